/*
 * Runs the built plug-in inside ClapHost against a simulated unit reached over a lab network. The
 * fixture gives each test a private home folder, starts the lab and the unit simulator, and loads
 * the plug-in. Each test then calls createPlugin, which collects parameter ids in host order, and
 * usually startAudio; after that, pumping and silent blocks let messages move between plug-in and
 * unit. The helpers compare what the host sees (get_value, reported output events) with the
 * simulator's control positions. TearDown destroys the plug-in before it checks the misbehaviour
 * log.
 */
#include <gtest/gtest.h>

#include "ClapHost.h"
#include "NetLab.h"
#include "SimUnits.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

// The built CLAP in the project's own CLAP host, with a unit on the network
// (the lab: this namespace at 192.0.2.1, the unit simulator at 192.0.2.2):
// what it describes, audio through it, host parameter changes reaching the
// unit, the unit's positions coming back as parameter changes, and a saved
// state recalling the unit.
namespace
{
using namespace vardo::test;

// One row per host parameter, pairing the host index with the unit's control number.
struct Control
{
    // Compared exactly against the name from get_info.
    const char* name;
    double maximum;   // minimum and default are 0
    // Used for simulator lookups and as the PARAM id expected in the saved chunk.
    int unit;         // the unit's control number
};

// Host order, as every format shows them.
constexpr Control controls[] = {
    { "Low Boost", 255, 1 }, { "Low Freq", 255, 3 }, { "High Freq", 255, 5 }, { "Hi Boost", 255, 7 },
    { "Output", 255, 9 },    { "Threshold", 255, 2 }, { "Attack", 255, 4 },   { "Release", 255, 6 },
    { "Ratio", 255, 8 },     { "Bypass", 1, 0 },      { "60 Hz", 1, 10 },     { "120 Hz", 1, 11 },
    { "Routing", 1, 12 },
};
// Derived from the table, so it is 13.
constexpr int numControls = (int) (sizeof (controls) / sizeof (controls[0]));
// The first nine rows are continuous knobs with maximum 255. Rows from index 9 on are switches
// with maximum 1, and only they are stepped.
constexpr int numKnobs = 9;
// The maximum frame count given to activate, and the largest block PassesAudioThroughBitExact
// sends.
constexpr std::uint32_t blockSize = 256;

// Knobs get 40 + 19·i + 0.5, so index 0 is 40.5 and index 8 is 192.5, each off a whole step.
// Switches alternate by parity: Bypass (9) 0, 60 Hz (10) 1, 120 Hz (11) 0, Routing (12) 1.
double sessionPosition (int index) { return index < numKnobs ? 40.0 + 19.0 * index + 0.5 : (index % 2 == 0 ? 1.0 : 0.0); }
// Knobs get 230 − 11·i (230 down to 142), and switches take the opposite of their session value.
// Every control therefore differs from sessionPosition, and a recall has to move each one.
double turnedPosition (int index) { return index < numKnobs ? 230.0 - 11.0 * index : (index % 2 == 0 ? 0.0 : 1.0); }

class ClapHostTest : public ::testing::Test
{
protected:
    // The order matters: HOME is set before anything can write, the lab exists before the
    // simulator is started inside its unit namespace, and the plug-in is loaded last.
    void SetUp() override
    {
        // Everything the plug-in writes goes to a home folder of this test's own.
        char folder[] = "/tmp/vardo-clap-XXXXXX";
        // mkdtemp rewrites the X's in the writable array and returns null on failure, which stops
        // the test here.
        ASSERT_NE (::mkdtemp (folder), nullptr);
        home = folder;
        ::setenv ("HOME", folder, 1);

        ASSERT_TRUE (lab.create ({ "192.0.2.2" })) << lab.error();
        // The simulator is started inside the unit's network namespace, which the lab hands over.
        ASSERT_TRUE (sim.start ({ "--unit", "192.0.2.2,0123456789", "--rate", "50", "--control", "192.0.2.2:7000" },
                               lab.enterUnitNamespace()))
            << sim.error();
        ASSERT_TRUE (host.load (VARDO_CLAP_PATH));
    }

    // destroy comes first so that anything the wrapper logs while deactivating or destroying is
    // already in misbehaviour when it is checked. gtest builds the streamed message only on
    // failure, so front() is read only when the list is non-empty.
    void TearDown() override
    {
        host.destroy();
        // The wrapper checks its host's calls (thread, order) and logs what it finds wrong.
        EXPECT_TRUE (host.misbehaviour.empty()) << host.misbehaviour.front();
        std::filesystem::remove_all (home);
    }

    // ids[i] is the id of the i-th parameter in get_info order, which the tests treat as
    // controls[i]. ASSERTs here return only from this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void createPlugin()
    {
        ASSERT_TRUE (host.create (VARDO_CLAP_ID));
        params = host.extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
        ASSERT_NE (params, nullptr);
        ids.clear();
        for (std::uint32_t i = 0; i < params->count (host.plugin()); ++i)
        {
            clap_param_info_t info {};
            ASSERT_TRUE (params->get_info (host.plugin(), i, &info));
            ids.push_back (info.id);
        }
    }

    // activate must come before startProcessing. 48 kHz and blockSize frames are the same for
    // every test.
    void startAudio()
    {
        ASSERT_TRUE (host.activate (48000.0, blockSize));
        ASSERT_TRUE (host.startProcessing());
    }

    // −1 lies below every parameter's minimum of 0, so a failing get_value shows up as a mismatch
    // and never as a match.
    double hostValue (int index)
    {
        double value = -1.0;
        return params->get_value (host.plugin(), ids[(std::size_t) index], &value) ? value : -1.0;
    }

    // NaN until the plug-in reports the parameter. NaN equals nothing, so waits on it keep going.
    double reported (int index) const { return host.reportedValue (ids[(std::size_t) index]); }

    // True only if the simulator knows the control and its position is within 0.01 of the one
    // given.
    bool unitAt (int index, double position)
    {
        const auto control = sim.control.control ("", controls[index].unit);
        return control && std::abs (control->first - position) < 0.01;
    }

    /** Runs the main loop with a block of audio every turn, as a playing host does. */
    bool playUntil (int timeoutMs, const std::function<bool()>& test)
    {
        // Plays one silent block before every check, so the plug-in's output events are collected
        // and its audio side runs between main-loop turns.
        return host.pumpUntil (timeoutMs,
                               [&]
                               {
                                   host.processSilence();
                                   return test();
                               });
    }

    /** Waits until the plug-in has taken the unit's positions over and told the host. */
    void waitForTakeOver (int index, double position)
    {
        // Both the reported output event and get_value must equal the position exactly. On timeout
        // the message also carries the simulator's stats.
        ASSERT_TRUE (playUntil (10000, [&] { return reported (index) == position && hostValue (index) == position; }))
            << controls[index].name << ": reported " << reported (index) << ", value " << hostValue (index)
            << "\nunit: " << sim.control.request ("stats");
    }

    std::string home;
    NetLab lab;
    SimUnits sim;
    ClapHost host;
    // Set by createPlugin; null until then.
    const clap_plugin_params_t* params = nullptr;
    std::vector<clap_id> ids;
};
} // namespace

TEST_F (ClapHostTest, DescribesAStereoEffectWithTheThirteenControls)
{
    // The factory must offer exactly one plug-in, at index 0.
    ASSERT_EQ (host.factory()->get_plugin_count (host.factory()), 1u);
    const auto* descriptor = host.factory()->get_plugin_descriptor (host.factory(), 0);
    ASSERT_NE (descriptor, nullptr);
    EXPECT_STREQ (descriptor->id, VARDO_CLAP_ID);
    EXPECT_STREQ (descriptor->name, "Vardo RC");
    EXPECT_STREQ (descriptor->vendor, "Morvane");
    std::set<std::string> features;
    // The feature list is null-terminated; the first check also covers a null list.
    for (auto* feature = descriptor->features; feature != nullptr && *feature != nullptr; ++feature)
        features.insert (*feature);
    // Compared as sets, so order does not matter but extra features fail.
    EXPECT_EQ (features, (std::set<std::string> { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_STEREO }));

    ASSERT_NO_FATAL_FAILURE (createPlugin());
    ASSERT_EQ ((int) ids.size(), numControls);
    for (int i = 0; i < numControls; ++i)
    {
        SCOPED_TRACE (controls[i].name);
        clap_param_info_t info {};
        ASSERT_TRUE (params->get_info (host.plugin(), (std::uint32_t) i, &info));
        EXPECT_STREQ (info.name, controls[i].name);
        EXPECT_EQ (info.min_value, 0.0);
        EXPECT_EQ (info.max_value, controls[i].maximum);
        EXPECT_EQ (info.default_value, 0.0);
        EXPECT_TRUE (info.flags & CLAP_PARAM_IS_AUTOMATABLE);
        // Stepped exactly when the row is a switch, i.e. i ≥ numKnobs.
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, i >= numKnobs) << "only the switches step";

        // The host's text for a value, and back.
        char text[64] = {};
        // Round trip at the maximum: text back to value must give the same raw value.
        ASSERT_TRUE (params->value_to_text (host.plugin(), info.id, controls[i].maximum, text, sizeof (text)));
        double back = -1.0;
        EXPECT_TRUE (params->text_to_value (host.plugin(), info.id, text, &back));
        EXPECT_EQ (back, controls[i].maximum) << "text \"" << text << "\"";
    }
    // Every id must be distinct, or events would reach the wrong parameter.
    std::set<clap_id> distinct (ids.begin(), ids.end());
    EXPECT_EQ ((int) distinct.size(), numControls);

    // A knob's text is its place on the panel's 0-10 scale, one decimal; a
    // typed panel value is the raw value; switches read On/Off.
    const auto output = ids[4], bypass = ids[9];
    // Text is raw / 255 · 10 to one decimal: 153 gives 6.0 and 64 gives 2.509…, shown as "2.5".
    const std::pair<double, const char*> shown[] = { { 153.0, "6.0" }, { 0.0, "0.0" }, { 255.0, "10.0" }, { 64.0, "2.5" } };
    for (const auto& [raw, expected] : shown)
    {
        char text[64] = {};
        ASSERT_TRUE (params->value_to_text (host.plugin(), output, raw, text, sizeof (text)));
        EXPECT_STREQ (text, expected) << "raw " << raw;
    }
    // Typed text maps back linearly, so "2.5" gives 2.5 · 25.5 = 63.75, not the 64 that printed as
    // "2.5".
    const std::pair<const char*, double> typed[] = { { "6", 153.0 }, { "6.0", 153.0 }, { "10", 255.0 }, { "2.5", 63.75 } };
    for (const auto& [entered, raw] : typed)
    {
        double value = -1.0;
        ASSERT_TRUE (params->text_to_value (host.plugin(), output, entered, &value));
        EXPECT_NEAR (value, raw, 0.01) << "typed " << entered;
    }
    // The Bypass switch reads On at 1 and Off at 0.
    for (const auto& [value, expected] : { std::pair<double, const char*> { 1.0, "On" }, { 0.0, "Off" } })
    {
        char text[64] = {};
        ASSERT_TRUE (params->value_to_text (host.plugin(), bypass, value, text, sizeof (text)));
        EXPECT_STREQ (text, expected);
    }

    const auto* ports = host.extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE (ports, nullptr);
    // Each direction must have a single main stereo port with two channels.
    for (const bool isInput : { true, false })
    {
        SCOPED_TRACE (isInput ? "input" : "output");
        ASSERT_EQ (ports->count (host.plugin(), isInput), 1u);
        clap_audio_port_info_t port {};
        ASSERT_TRUE (ports->get (host.plugin(), 0, isInput, &port));
        EXPECT_EQ (port.channel_count, 2u);
        EXPECT_STREQ (port.port_type, CLAP_PORT_STEREO);
        EXPECT_TRUE (port.flags & CLAP_AUDIO_PORT_IS_MAIN);
    }

    const auto* latency = host.extension<clap_plugin_latency_t> (CLAP_EXT_LATENCY);
    ASSERT_NE (latency, nullptr);
    // Latency is read after activate.
    ASSERT_TRUE (host.activate (48000.0, blockSize));
    EXPECT_EQ (latency->get (host.plugin()), 0u);
    EXPECT_NE (host.extension<clap_plugin_state_t> (CLAP_EXT_STATE), nullptr);

    // The framework in the plug-in runs its message loop from the host's timer.
    EXPECT_GE (host.timersRegistered, 1);
}

TEST_F (ClapHostTest, PassesAudioThroughBitExact)
{
    ASSERT_NO_FATAL_FAILURE (createPlugin());
    ASSERT_NO_FATAL_FAILURE (startAudio());

    // Full scale and beyond, signed zeros, a subnormal, a NaN; the rest a fixed pseudo-random signal.
    const float special[] = { 0.0f, -0.0f, 1.0f, -1.0f, 4.0f, 1.0e-40f, -1.0e-40f, std::nanf ("") };
    // A fixed seed makes the signal the same on every run.
    std::uint32_t seed = 12345;
    const auto next = [&]
    {
        seed = seed * 1664525u + 1013904223u;
        // Maps the 32-bit state to [−1, 1).
        return (float) ((double) seed / 4294967296.0 * 2.0 - 1.0);
    };

    // Separate and in-place buffers, each with a full block, a single frame and a partial block of
    // 100.
    for (const bool inPlace : { false, true })
        for (const std::uint32_t frames : { blockSize, 1u, 100u })
        {
            SCOPED_TRACE ((inPlace ? "in place, " : "separate buffers, ") + std::to_string (frames) + " frames");
            std::vector<float> source[2], in[2], out[2];
            for (int c = 0; c < 2; ++c)
            {
                for (std::uint32_t n = 0; n < frames; ++n)
                    source[c].push_back (n < 8 ? special[(n + (std::uint32_t) c) % 8] : next());
                in[c] = source[c];
                // Output is prefilled with 0.5, so output the plug-in never writes cannot pass for
                // the source.
                out[c].assign (frames, 0.5f);
            }
            float* inputs[] = { in[0].data(), in[1].data() };
            float* outputs[] = { out[0].data(), out[1].data() };
            // In place, the input pointers are passed as outputs too.
            ASSERT_EQ (host.process (inputs, inPlace ? inputs : outputs, frames, {}), CLAP_PROCESS_CONTINUE);

            for (int c = 0; c < 2; ++c)
            {
                const auto& result = inPlace ? in[c] : out[c];
                // memcmp compares bits, so −0.0 against 0.0 and the NaN count; == would treat NaN
                // as unequal and the two zeros as equal.
                EXPECT_EQ (std::memcmp (result.data(), source[c].data(), frames * sizeof (float)), 0) << "channel " << c;
            }
        }
}

TEST_F (ClapHostTest, TakesTheUnitOverAndReportsItsPositionsToTheHost)
{
    // The unit is set before the plug-in exists, so these positions are what it finds on
    // connecting.
    ASSERT_TRUE (sim.control.setControl ("", controls[1].unit, 128.0));   // Low Freq
    ASSERT_TRUE (sim.control.setControl ("", controls[12].unit, 1.0));    // Routing
    ASSERT_NO_FATAL_FAILURE (createPlugin());
    ASSERT_NO_FATAL_FAILURE (startAudio());

    ASSERT_NO_FATAL_FAILURE (waitForTakeOver (1, 128.0));
    ASSERT_NO_FATAL_FAILURE (waitForTakeOver (12, 1.0));
    // Passing requires a report to have come, since no report gives NaN.
    EXPECT_EQ (reported (0), 0.0) << "Low Boost, at 0 on the unit";

    // Plays for 300 ms with a test that never holds, only to let time pass.
    playUntil (300, [] { return false; });
    std::string sent;
    for (const auto& command : sim.control.knobCommands (""))
        sent += " " + command.query;
    // Any knob command sent to the unit after take-over means its own positions were echoed back.
    EXPECT_TRUE (sent.empty()) << "the unit's own positions were sent back to it:" << sent;

    // A control turned on the unit by hand is followed.
    ASSERT_TRUE (sim.control.setControl ("", controls[5].unit, 99.0, true));   // Threshold
    ASSERT_NO_FATAL_FAILURE (waitForTakeOver (5, 99.0));
}

TEST_F (ClapHostTest, ParameterChangesFromTheHostReachTheUnit)
{
    ASSERT_NO_FATAL_FAILURE (createPlugin());
    ASSERT_NO_FATAL_FAILURE (startAudio());
    ASSERT_TRUE (sim.control.setControl ("", controls[1].unit, 128.0));
    ASSERT_NO_FATAL_FAILURE (waitForTakeOver (1, 128.0));

    struct Change
    {
        int index;
        double value;
        bool throughFlush;   // params.flush while not processing, else an event in a block
    };
    // A mix of knobs and switches, a fractional value (17.5), and both delivery routes.
    const Change changes[] = { { 0, 200.0, false }, { 12, 1.0, false }, { 8, 17.5, false }, { 5, 33.0, true }, { 10, 1.0, true } };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (std::string (controls[change.index].name) + (change.throughFlush ? " through a flush" : " in a block"));
        ClapEvents events;
        const auto event = ClapEvents::paramValue (ids[(std::size_t) change.index], change.value);
        events.add (event.header);

        if (change.throughFlush)
        {
            // flush is only served while not processing. The wait pumps without playing, and
            // processing restarts afterwards.
            host.stopProcessing();
            host.flush (events);
            EXPECT_TRUE (host.pumpUntil (5000, [&] { return unitAt (change.index, change.value); }))
                << "the unit never got it";
            ASSERT_TRUE (host.startProcessing());
        }
        else
        {
            // The change goes in as an event at time 0 of a silent block.
            ASSERT_EQ (host.processSilence (events), CLAP_PROCESS_CONTINUE);
            EXPECT_TRUE (playUntil (5000, [&] { return unitAt (change.index, change.value); })) << "the unit never got it";
        }
        // get_value must reflect the change after the unit has it.
        EXPECT_EQ (hostValue (change.index), change.value);
    }
}

TEST_F (ClapHostTest, ASavedStateRecallsTheUnit)
{
    ASSERT_NO_FATAL_FAILURE (createPlugin());
    ASSERT_NO_FATAL_FAILURE (startAudio());
    ASSERT_TRUE (sim.control.setControl ("", controls[1].unit, 128.0));
    ASSERT_NO_FATAL_FAILURE (waitForTakeOver (1, 128.0));

    ClapEvents events;
    // All thirteen session positions go in one block.
    for (int i = 0; i < numControls; ++i)
    {
        const auto event = ClapEvents::paramValue (ids[(std::size_t) i], sessionPosition (i));
        events.add (event.header);
    }
    host.processSilence (events);
    ASSERT_TRUE (playUntil (8000,
                            [&]
                            {
                                for (int i = 0; i < numControls; ++i)
                                    if (! unitAt (i, sessionPosition (i)))
                                        return false;
                                return true;
                            }))
        << "the session's positions never reached the unit";

    // The project's copy of the state, as a host saves it.
    std::vector<char> saved;
    // Appends every write to saved and reports the whole size as written.
    clap_ostream_t out { &saved, [] (const clap_ostream_t* stream, const void* buffer, std::uint64_t size) -> std::int64_t
                         {
                             auto* bytes = static_cast<const char*> (buffer);
                             static_cast<std::vector<char>*> (stream->ctx)->insert (static_cast<std::vector<char>*> (stream->ctx)->end(), bytes, bytes + size);
                             return (std::int64_t) size;
                         } };
    const auto* state = host.extension<clap_plugin_state_t> (CLAP_EXT_STATE);
    ASSERT_NE (state, nullptr);
    ASSERT_TRUE (state->save (host.plugin(), &out));

    // It is the host chunk every format keeps ("VC2!", the unit's control
    // numbers as parameter ids), so it moves between formats.
    ASSERT_GT (saved.size(), 8u);
    // The chunk starts with this four-byte tag.
    EXPECT_EQ (std::string (saved.data(), 4), "VC2!");
    // The first eight bytes are skipped; the rest is searched as text.
    const std::string text (saved.begin() + 8, saved.end());
    for (int i = 0; i < numControls; ++i)
        EXPECT_NE (text.find ("<PARAM id=\"" + std::to_string (controls[i].unit) + "\""), std::string::npos)
            << "no parameter " << controls[i].unit << " in the chunk";

    // The project closed, the unit turned by hand meanwhile, the project opened again.
    host.destroy();
    // While no plug-in exists, every control is moved away from the session positions.
    for (int i = 0; i < numControls; ++i)
        ASSERT_TRUE (sim.control.setControl ("", controls[i].unit, turnedPosition (i)));

    ASSERT_NO_FATAL_FAILURE (createPlugin());
    // Holds the saved bytes by reference, with a read offset.
    struct Reader
    {
        const std::vector<char>& bytes;
        std::size_t at;
    } reader { saved, 0 };
    clap_istream_t in { &reader, [] (const clap_istream_t* stream, void* buffer, std::uint64_t size) -> std::int64_t
                        {
                            auto& r = *static_cast<Reader*> (stream->ctx);
                            // Returns at most what remains, so reads at the end give 0.
                            const auto n = std::min<std::size_t> ((std::size_t) size, r.bytes.size() - r.at);
                            std::memcpy (buffer, r.bytes.data() + r.at, n);
                            r.at += n;
                            return (std::int64_t) n;
                        } };
    // The state is loaded before activate, as a host opening a project does.
    ASSERT_TRUE (host.extension<clap_plugin_state_t> (CLAP_EXT_STATE)->load (host.plugin(), &in));
    ASSERT_NO_FATAL_FAILURE (startAudio());

    // Both the unit and the host values must come back to the session positions, so the loaded
    // state wins over the positions turned on the unit.
    EXPECT_TRUE (playUntil (10000,
                            [&]
                            {
                                for (int i = 0; i < numControls; ++i)
                                    if (! unitAt (i, sessionPosition (i)) || hostValue (i) != sessionPosition (i))
                                        return false;
                                return true;
                            }))
        << "host Low Boost " << hostValue (0) << ", unit Low Boost "
        << (sim.control.control ("", 1) ? sim.control.control ("", 1)->first : -1.0);
}
