/*
 * A small CLAP host for tests. It loads a plug-in library with dlopen, creates one instance and
 * drives it from the test's thread, which it treats as the main thread, while a private thread
 * stands in as the audio thread. A test calls load, create, activate and startProcessing, then
 * process or processSilence; between blocks, pump and pumpUntil serve on_main_thread requests,
 * timers and flush requests. The plug-in's requests to the host set flags and counters the test
 * can read, and parameter values the plug-in sends out are gathered in `reported`. Each
 * audio-thread call goes through onAudioThread, which hands one job to that thread and waits for
 * it.
 */
#include "ClapHost.h"

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>

namespace vardo::test
{
//==============================================================================
ClapEvents::ClapEvents()
{
    // The lists carry a pointer back to this object, and each callback casts `ctx` to reach it, so
    // the object must stay where it is while the plug-in holds its lists.
    inputEvents.ctx = this;
    inputEvents.size = [] (const clap_input_events_t* list) -> std::uint32_t
    { return (std::uint32_t) static_cast<const ClapEvents*> (list->ctx)->size(); };
    inputEvents.get = [] (const clap_input_events_t* list, std::uint32_t index)
    { return static_cast<const ClapEvents*> (list->ctx)->get (index); };

    outputEvents.ctx = this;
    outputEvents.try_push = [] (const clap_output_events_t* list, const clap_event_header_t* event)
    {
        // Pushing always succeeds; the event is copied, so the plug-in may reuse its own storage.
        static_cast<ClapEvents*> (list->ctx)->add (*event);
        return true;
    };
}

void ClapEvents::add (const clap_event_header_t& event)
{
    // The copy is kept in 8-byte words so it is aligned for the double fields of the event
    // structs. Example: a 36-byte event takes (36 + 7) / 8 = 5 words, 40 bytes.
    std::vector<std::uint64_t> copy ((event.size + 7) / 8);
    std::memcpy (copy.data(), &event, event.size);
    events.push_back (std::move (copy));
}

const clap_event_header_t* ClapEvents::get (std::size_t index) const
{
    // An index past the end gives null.
    return index < events.size() ? reinterpret_cast<const clap_event_header_t*> (events[index].data()) : nullptr;
}

clap_event_param_value_t ClapEvents::paramValue (clap_id id, double value, std::uint32_t time)
{
    clap_event_param_value_t event {};
    event.header.size = sizeof (event);
    event.header.time = time;
    event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    event.header.type = CLAP_EVENT_PARAM_VALUE;
    event.param_id = id;
    event.cookie = nullptr;
    // -1 in note, port, channel and key is CLAP's wildcard: the value applies to the parameter as
    // a whole.
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    return event;
}

std::int64_t ClapHost::nowMs()
{
    // A steady clock, so deadlines and timer due times don't jump with the wall clock.
    return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The thread that constructs the host is the one taken as the main thread.
ClapHost::ClapHost() : mainThread (std::this_thread::get_id())
{
    host.clap_version = CLAP_VERSION;
    host.host_data = this;
    host.name = "Vardo RC test host";
    host.vendor = "Vardo RC tests";
    host.url = "";
    host.version = "1";

    host.get_extension = [] (const clap_host_t* h, const char* id) -> const void*
    {
        // These tables are static and shared by every host; each callback finds its own host
        // through from().
        static const clap_host_timer_support_t timerSupportOfHost {
            [] (const clap_host_t* h2, std::uint32_t periodMs, clap_id* timerId)
            {
                auto& self = from (h2);
                // A timer asked for off the main thread is refused. A timer granted is first due
                // one period from now.
                if (! self.onMainThread())
                    return false;
                *timerId = self.nextTimerId++;
                self.timers.push_back ({ *timerId, periodMs, nowMs() + periodMs });
                ++self.timersRegistered;
                return true;
            },
            [] (const clap_host_t* h2, clap_id timerId)
            {
                auto& registered = from (h2).timers;
                for (auto it = registered.begin(); it != registered.end(); ++it)
                    if (it->id == timerId)
                    {
                        registered.erase (it);
                        return true;
                    }
                // Unregistering an unknown id reports false.
                return false;
            }
        };
        // Rescan flags add up until the test reads them; a clear request is ignored; a flush
        // request only sets a flag.
        static const clap_host_params_t paramsOfHost {
            [] (const clap_host_t* h2, clap_param_rescan_flags flags) { from (h2).rescanFlags |= flags; },
            [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
            // Any thread: served by the next block while processing, by the main loop otherwise.
            [] (const clap_host_t* h2) { from (h2).flushRequested = true; }
        };
        static const clap_host_state_t state { [] (const clap_host_t*) {} };
        // A latency change and an audio-port rescan both count as a restart request; every rescan
        // flag is reported supported.
        static const clap_host_latency_t latency { [] (const clap_host_t* h2) { from (h2).restartRequested = true; } };
        static const clap_host_audio_ports_t audioPorts {
            [] (const clap_host_t*, std::uint32_t) { return true; },
            [] (const clap_host_t* h2, std::uint32_t) { from (h2).restartRequested = true; }
        };
        static const clap_host_log_t log {
            [] (const clap_host_t* h2, clap_log_severity severity, const char* message)
            {
                std::cerr << "plug-in log (" << severity << "): " << message << "\n";
                // Misbehaviour reports are kept too, for a test to check.
                if (severity == CLAP_LOG_HOST_MISBEHAVING || severity == CLAP_LOG_PLUGIN_MISBEHAVING)
                    from (h2).misbehaviour.emplace_back (message);
            }
        };
        static const clap_host_thread_check_t threads {
            [] (const clap_host_t* h2) { return from (h2).onMainThread(); },
            [] (const clap_host_t* h2) { return std::this_thread::get_id() == from (h2).audioThreadId; }
        };

        auto& self = from (h);
        const std::string name (id);
        {
            // get_extension may be called from any thread, so the record is locked.
            const std::lock_guard<std::mutex> lock (self.askedLock);
            self.extensionsAsked.insert (name);
        }
        if (name == CLAP_EXT_TIMER_SUPPORT) return &timerSupportOfHost;
        if (name == CLAP_EXT_PARAMS) return &paramsOfHost;
        if (name == CLAP_EXT_STATE) return &state;
        if (name == CLAP_EXT_LATENCY) return &latency;
        if (name == CLAP_EXT_AUDIO_PORTS) return &audioPorts;
        if (name == CLAP_EXT_LOG) return &log;
        if (name == CLAP_EXT_THREAD_CHECK) return &threads;
        return nullptr;
    };
    host.request_restart = [] (const clap_host_t* h) { from (h).restartRequested = true; };
    host.request_process = [] (const clap_host_t* h) { from (h).processRequested = true; };
    host.request_callback = [] (const clap_host_t* h) { from (h).callbackRequested = true; };

    // The audio thread starts at once and waits for jobs; its id serves thread-check's
    // is_audio_thread.
    audio = std::thread ([this] { audioLoop(); });
    audioThreadId = audio.get_id();
}

ClapHost::~ClapHost()
{
    // The instance goes while the audio thread still runs, since its deactivation may need that
    // thread. After that, deinit before dlclose, because the entry lives in the library.
    destroy();
    {
        const std::lock_guard<std::mutex> lock (audioLock);
        audioQuit = true;
    }
    audioWake.notify_all();
    audio.join();

    if (entry != nullptr)
        entry->deinit();
    if (library != nullptr)
        ::dlclose (library);
}

bool ClapHost::load (const std::string& path)
{
    // RTLD_NOW resolves every symbol at load, so a missing symbol fails here instead of later.
    library = ::dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        std::cerr << "dlopen: " << ::dlerror() << "\n";
        return false;
    }
    entry = static_cast<const clap_plugin_entry_t*> (::dlsym (library, "clap_entry"));
    if (entry == nullptr || ! clap_version_is_compatible (entry->clap_version) || ! entry->init (path.c_str()))
    {
        // A failed entry is forgotten, so the destructor does not call deinit on it.
        entry = nullptr;
        return false;
    }
    pluginFactory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    return pluginFactory != nullptr;
}

bool ClapHost::create (const std::string& pluginId)
{
    // Needs a successful load: pluginFactory is used without a check.
    instance = pluginFactory->create_plugin (pluginFactory, &host, pluginId.c_str());
    if (instance == nullptr || ! instance->init (instance))
        return false;
    // Either extension may be absent: timers then never fire and flush does nothing.
    params = extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    timerSupport = extension<clap_plugin_timer_support_t> (CLAP_EXT_TIMER_SUPPORT);
    return true;
}

void ClapHost::destroy()
{
    if (instance == nullptr)
        return;
    // Deactivating stops processing first, as CLAP requires.
    deactivate();
    instance->destroy (instance);
    instance = nullptr;
    params = nullptr;
    timerSupport = nullptr;
    // Timer ids and reported values belong to the old instance.
    timers.clear();
    reported.clear();
}

//==============================================================================
void ClapHost::pump (int milliseconds)
{
    pumpUntil (milliseconds, [] { return false; });
}

bool ClapHost::pumpUntil (int timeoutMs, const std::function<bool()>& test)
{
    const auto deadline = nowMs() + timeoutMs;
    for (;;)
    {
        if (instance != nullptr)
        {
            // exchange clears the flag, so any number of requests made since the last pass give
            // one callback.
            if (callbackRequested.exchange (false))
            {
                ++mainThreadCallbacks;
                instance->on_main_thread (instance);
            }

            const auto now = nowMs();
            // An index loop, because on_timer may register a new timer and grow the vector. A due
            // timer fires once per pass and its next due time counts from now, so a late pass
            // fires no backlog.
            for (std::size_t i = 0; i < timers.size(); ++i)
                if (timers[i].dueMs <= now && timerSupport != nullptr)
                {
                    timers[i].dueMs = now + timers[i].periodMs;
                    timerSupport->on_timer (instance, timers[i].id);
                }

            // While processing, a flush request waits for the next block, which serves it.
            if (! processing && flushRequested.exchange (false))
                flush();
        }

        // The test runs after the servicing, so it sees that pass's effects; between passes the
        // loop sleeps 2 ms.
        if (test())
            return true;
        if (nowMs() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}

//==============================================================================
bool ClapHost::activate (double sampleRate, std::uint32_t maxFrames)
{
    blockSize = maxFrames;
    // The minimum frame count is 1, so blocks of any size up to maxFrames may be sent.
    active = instance->activate (instance, sampleRate, 1, maxFrames);
    return active;
}

void ClapHost::deactivate()
{
    stopProcessing();
    if (active)
        instance->deactivate (instance);
    active = false;
}

bool ClapHost::startProcessing()
{
    // start_processing and stop_processing are called on the audio thread, as CLAP requires.
    onAudioThread ([this] { processing = instance->start_processing (instance); });
    return processing;
}

void ClapHost::stopProcessing()
{
    if (! processing)
        return;
    onAudioThread ([this] { instance->stop_processing (instance); });
    processing = false;
}

clap_process_status ClapHost::process (float* const* in, float* const* out, std::uint32_t frames, const ClapEvents& events)
{
    // One stereo port in and one out; `in` and `out` may be the same buffers.
    clap_audio_buffer_t input {}, output {};
    input.data32 = const_cast<float**> (in);
    input.channel_count = 2;
    output.data32 = const_cast<float**> (out);
    output.channel_count = 2;

    ClapEvents produced;
    clap_process_t block {};
    // -1 means no steady time is given.
    block.steady_time = -1;
    block.frames_count = frames;
    block.audio_inputs = &input;
    block.audio_outputs = &output;
    block.audio_inputs_count = 1;
    block.audio_outputs_count = 1;
    block.in_events = events.input();
    block.out_events = produced.output();

    clap_process_status status = CLAP_PROCESS_ERROR;
    onAudioThread (
        [&]
        {
            // A flush asked for while processing is served by this block.
            flushRequested = false;
            status = instance->process (instance, &block);
        });
    // Values the plug-in sent in this block become the latest reported ones.
    collect (produced);
    return status;
}

clap_process_status ClapHost::processSilence (const ClapEvents& events)
{
    // One block of activate()'s size, processed in place in zeroed buffers.
    std::vector<float> left (blockSize, 0.0f), right (blockSize, 0.0f);
    float* channels[] = { left.data(), right.data() };
    return process (channels, channels, blockSize, events);
}

void ClapHost::flush (const ClapEvents& events)
{
    if (params == nullptr)
        return;
    // An active plug-in flushes on the audio thread, an inactive one on the main thread.
    ClapEvents produced;
    const auto run = [&] { params->flush (instance, events.input(), produced.output()); };
    if (active)
        onAudioThread (run);
    else
        run();
    // Counted even when served on the audio thread, so a test can tell flushes happened.
    ++flushesServed;
    collect (produced);
}

double ClapHost::reportedValue (clap_id param) const
{
    const auto found = reported.find (param);
    // NaN for a parameter the plug-in never reported; test with std::isnan.
    return found != reported.end() ? found->second : std::numeric_limits<double>::quiet_NaN();
}

void ClapHost::collect (const ClapEvents& out)
{
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        const auto* event = out.get (i);
        if (event->space_id == CLAP_CORE_EVENT_SPACE_ID && event->type == CLAP_EVENT_PARAM_VALUE)
        {
            const auto* change = reinterpret_cast<const clap_event_param_value_t*> (event);
            // The last value sent wins.
            reported[change->param_id] = change->value;
        }
    }
}

//==============================================================================
void ClapHost::onAudioThread (const std::function<void()>& job)
{
    // One job at a time: the caller blocks until the audio thread marks it done; wait releases the
    // lock meanwhile.
    std::unique_lock<std::mutex> lock (audioLock);
    audioJob = job;
    audioJobDone = false;
    audioWake.notify_all();
    audioWake.wait (lock, [this] { return audioJobDone; });
}

void ClapHost::audioLoop()
{
    std::unique_lock<std::mutex> lock (audioLock);
    for (;;)
    {
        audioWake.wait (lock, [this] { return audioQuit || audioJob != nullptr; });
        if (audioQuit)
            return;
        auto job = std::move (audioJob);
        audioJob = nullptr;
        // The job runs with the lock released, so the job itself may take time without holding the
        // mutex.
        lock.unlock();
        job();
        lock.lock();
        audioJobDone = true;
        audioWake.notify_all();
    }
}
} // namespace vardo::test
