#pragma once

#include <clap/clap.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vardo::test
{
//==============================================================================
/** Events in the host's hands: a list the plug-in reads (input()) or fills
    (output()). Each event is copied whole. Used on one thread at a time. */
class ClapEvents
{
public:
    ClapEvents();
    ClapEvents (const ClapEvents&) = delete;
    ClapEvents& operator= (const ClapEvents&) = delete;

    void add (const clap_event_header_t& event);
    void clear() { events.clear(); }
    std::size_t size() const { return events.size(); }
    const clap_event_header_t* get (std::size_t index) const;

    const clap_input_events_t* input() const { return &inputEvents; }
    const clap_output_events_t* output() const { return &outputEvents; }

    /** A parameter change as a host sends it, in the parameter's own range. */
    static clap_event_param_value_t paramValue (clap_id id, double value, std::uint32_t time = 0);

private:
    std::vector<std::vector<std::uint64_t>> events; // 8-byte aligned copies
    clap_input_events_t inputEvents {};
    clap_output_events_t outputEvents {};
};

//==============================================================================
/** A small CLAP host: loads a .clap with dlopen, creates its plug-in and
    services what the plug-in asks of its host.

    Threads, as CLAP has them: the thread that made the ClapHost is the main
    thread; it loads, creates, loads and saves state, and runs the main loop
    in pump() (the plug-in's timers, its on_main_thread requests, parameter
    flushes while not processing). process() and start/stop_processing run on
    an audio thread of the host's own, which the main thread waits for.
    The framework inside the plug-in runs its message loop from the timer the
    wrapper registers (timer-support), so nothing of it happens unless the
    test pumps. Owned by one test. */
class ClapHost
{
public:
    ClapHost();
    ~ClapHost();

    ClapHost (const ClapHost&) = delete;
    ClapHost& operator= (const ClapHost&) = delete;

    /** dlopen, clap_entry->init and the plug-in factory. */
    bool load (const std::string& path);
    const clap_plugin_factory_t* factory() const { return pluginFactory; }

    /** create_plugin and init; the plug-in's extensions are read here. */
    bool create (const std::string& pluginId);
    /** deactivate if needed, then destroy. */
    void destroy();
    const clap_plugin_t* plugin() const { return instance; }

    template <typename Extension>
    const Extension* extension (const char* id) const
    {
        return instance != nullptr ? static_cast<const Extension*> (instance->get_extension (instance, id)) : nullptr;
    }

    //==============================================================================
    /** Runs the main loop for this long. */
    void pump (int milliseconds);
    /** Runs the main loop until test() holds (checked every few milliseconds) or the time is up. */
    bool pumpUntil (int timeoutMs, const std::function<bool()>& test);

    //==============================================================================
    bool activate (double sampleRate, std::uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    bool isProcessing() const { return processing; }

    /** One block of stereo float audio on the audio thread; the plug-in's
        output events are collected (see reportedValue). in and out may be the
        same buffers (in place). */
    clap_process_status process (float* const* in, float* const* out, std::uint32_t frames, const ClapEvents& events);
    /** A block of silence with these events. */
    clap_process_status processSilence (const ClapEvents& events = {});

    /** params.flush while not processing: on the audio thread while active, else on the main thread. */
    void flush (const ClapEvents& events = {});

    //==============================================================================
    // What the plug-in told its host.

    /** The last value the plug-in reported for a parameter through output
        events (process or flush); NaN when none came. */
    double reportedValue (clap_id param) const;
    void forgetReportedValues() { reported.clear(); }

    std::set<std::string> extensionsAsked;   // host extensions the plug-in asked for (under askedLock)
    std::mutex askedLock;
    int timersRegistered = 0;
    int mainThreadCallbacks = 0;              // on_main_thread calls the plug-in asked for
    int flushesServed = 0;
    std::uint32_t rescanFlags = 0;            // params.rescan, all flags seen
    bool restartRequested = false;
    std::vector<std::string> misbehaviour;    // log lines the plug-in wrote about the host or itself

private:
    struct Timer
    {
        clap_id id;
        std::uint32_t periodMs;
        std::int64_t dueMs;
    };

    static ClapHost& from (const clap_host_t* host) { return *static_cast<ClapHost*> (host->host_data); }
    static std::int64_t nowMs();
    bool onMainThread() const { return std::this_thread::get_id() == mainThread; }
    void collect (const ClapEvents& out);
    void onAudioThread (const std::function<void()>& job);
    void audioLoop();

    clap_host_t host {};
    std::thread::id mainThread;
    void* library = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* pluginFactory = nullptr;
    const clap_plugin_t* instance = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_timer_support_t* timerSupport = nullptr;
    bool active = false, processing = false;
    std::uint32_t blockSize = 0;

    std::vector<Timer> timers;
    clap_id nextTimerId = 1;
    std::atomic<bool> callbackRequested { false }, flushRequested { false }, processRequested { false };
    std::map<clap_id, double> reported;

    // The audio thread: one job at a time, the main thread waits for it.
    std::thread audio;
    std::mutex audioLock;
    std::condition_variable audioWake;
    std::function<void()> audioJob;
    bool audioJobDone = false, audioQuit = false;
    std::thread::id audioThreadId;
};
} // namespace vardo::test
