// The state stream: JSON datagrams from the unit's own address.

#include "ContractReading.h"
#include "HttpFetch.h"
#include "MiniJson.h"
#include "SimFixture.h"

#include <functional>
#include <set>

using testsupport::MiniJson;
using testsupport::UdpEndpoint;
namespace contract = testsupport::contract;
namespace http = testsupport::http;

namespace
{
const std::string unit = "127.0.0.2";

/** A datagram read the way the plug-in reads it. */
struct StreamState
{
    // One element per knobs entry, 14 in all: the value and whether its override flag is non-zero.
    // comp is the integer meter reading.
    std::vector<double> values;
    std::vector<bool> overrides;
    long comp = 0;
};

/** Cuts the datagram like the receiver and parses both halves; fails the
    test (and returns nothing) where the plug-in would get nothing. */
std::optional<StreamState> readState (const std::string& text)
{
    // k is the first "]],". The framing check wants "comp" in quotes four characters later: after
    // the three bracket characters and one separator, as in `]], "comp"`.
    const auto k = text.find ("]],");
    const auto cut = contract::cutDatagram (text);
    if (! cut.framed || k + 4 >= text.size() || text.compare (k + 4, 6, "\"comp\"") != 0)
    {
        ADD_FAILURE() << "not framed as \"]],\" + one character + \"comp\": " << text.substr (0, 300);
        return std::nullopt;
    }

    const auto knobs = MiniJson::parse (cut.knobs, true);
    const auto comp = MiniJson::parse (cut.comp);
    if (! knobs || ! comp)
    {
        ADD_FAILURE() << "halves do not parse: " << cut.knobs << " | " << cut.comp;
        return std::nullopt;
    }

    const auto* entries = knobs->member ("knobs");
    const auto* meter = comp->member ("comp");
    // knobs must be an array of exactly 14 entries (controls 0 to 12, then brightness), and comp
    // must be an integer.
    if (entries == nullptr || entries->type != MiniJson::Type::array || entries->items.size() != 14
        || meter == nullptr || meter->type != MiniJson::Type::number || ! meter->isInteger)
    {
        ADD_FAILURE() << "unexpected members: " << text.substr (0, 300);
        return std::nullopt;
    }

    StreamState state;
    for (const auto& entry : entries->items)
    {
        // Each entry needs at least five items, with numbers at position 0 (the value) and
        // position 4 (the override flag).
        if (entry.type != MiniJson::Type::array || entry.items.size() < 5
            || entry.items[0].type != MiniJson::Type::number || entry.items[4].type != MiniJson::Type::number)
        {
            ADD_FAILURE() << "entry is not [value, _, _, _, override]: " << text.substr (0, 300);
            return std::nullopt;
        }
        state.values.push_back (entry.items[0].number);
        state.overrides.push_back (entry.items[4].number != 0.0);
    }
    state.comp = static_cast<long> (meter->number);
    return state;
}

class StateStream : public testsupport::SimFixture
{
protected:
    void start (std::vector<std::string> extra = {})
    {
        std::vector<std::string> args { "--unit", unit, "--target", "127.0.0.1", "--stream-port", "9000", "--rate", "50" };
        args.insert (args.end(), extra.begin(), extra.end());
        // The listener on port 9000 of every local address must be bound before the simulator
        // starts.
        ASSERT_TRUE (computer.isOpen()) << computer.error();
        ASSERT_NO_FATAL_FAILURE (startSimulator (args));
    }

    void ok (const std::string& line)
    {
        ASSERT_EQ (command (line).substr (0, 2), "OK") << line;
    }

    /** One datagram sent on demand while the stream is paused. */
    std::optional<UdpEndpoint::Datagram> sendOne (UdpEndpoint& endpoint)
    {
        // Drops leftovers for 30 ms so that the datagram received is the one this send produced.
        endpoint.drain (30);
        if (command ("send").substr (0, 2) != "OK")
            return std::nullopt;
        return endpoint.receive (2000);
    }

    // The plug-in's listening socket.
    UdpEndpoint computer { "0.0.0.0", 9000 };
};
} // namespace

TEST_F (StateStream, DatagramsComeFromTheUnitAndCutIntoTwoDocuments)
{
    ASSERT_NO_FATAL_FAILURE (start());

    // Without --paused the stream runs by itself, so a datagram should arrive within 2000 ms.
    const auto datagram = computer.receive (2000);
    ASSERT_TRUE (datagram.has_value());
    EXPECT_EQ (datagram->fromAddress, unit);
    // The text must fit one UDP datagram, parse whole as JSON, and also cut into two halves.
    // Brightness starts at 0.5 and the meter at 0.
    EXPECT_LE (datagram->text.size(), 65535u);
    EXPECT_TRUE (MiniJson::parse (datagram->text).has_value()) << datagram->text;

    const auto state = readState (datagram->text);
    ASSERT_TRUE (state.has_value());
    EXPECT_DOUBLE_EQ (state->values[13], 0.5);   // brightness
    EXPECT_EQ (state->comp, 0);
}

TEST_F (StateStream, HandTurnedControlsMeterAndBrightnessShowInTheStream)
{
    ASSERT_NO_FATAL_FAILURE (start ({ "--paused" }));
    // Control 3 is set with its override flag, controls 10 and 8 without one. The meter -12 and
    // brightness 0.75 must all show in the next datagram.
    ASSERT_TRUE (control.setControl ({}, 3, 128, true));
    ASSERT_TRUE (control.setControl ({}, 10, 1, false));
    ASSERT_TRUE (control.setControl ({}, 8, 33.33, false));
    ASSERT_TRUE (control.setMeter ({}, -12));
    ASSERT_TRUE (control.setBrightness ({}, 0.75));

    const auto datagram = sendOne (computer);
    ASSERT_TRUE (datagram.has_value());
    const auto state = readState (datagram->text);
    ASSERT_TRUE (state.has_value());

    EXPECT_DOUBLE_EQ (state->values[3], 128.0);
    EXPECT_TRUE (state->overrides[3]);
    EXPECT_DOUBLE_EQ (state->values[10], 1.0);
    EXPECT_FALSE (state->overrides[10]);
    EXPECT_DOUBLE_EQ (state->values[8], 33.33);
    EXPECT_DOUBLE_EQ (state->values[13], 0.75);
    EXPECT_EQ (state->comp, -12);

    // Releasing the override keeps the value at 128 and clears only the flag.
    ASSERT_TRUE (control.setControl ({}, 3, 128, false));
    const auto released = sendOne (computer);
    ASSERT_TRUE (released.has_value());
    const auto releasedState = readState (released->text);
    ASSERT_TRUE (releasedState.has_value());
    EXPECT_DOUBLE_EQ (releasedState->values[3], 128.0);
    EXPECT_FALSE (releasedState->overrides[3]);
}

TEST_F (StateStream, PauseStopsTheStreamAndSendDeliversOnDemand)
{
    ASSERT_NO_FATAL_FAILURE (start());
    ASSERT_TRUE (computer.receive (2000).has_value());

    ASSERT_TRUE (control.pause ({}));
    // The 100 ms drain drops datagrams already in flight; after that none may arrive for 400 ms,
    // and sendNow 3 must deliver exactly three.
    computer.drain (100);
    EXPECT_EQ (countFor (computer, 400), 0);

    ASSERT_TRUE (control.sendNow ({}, 3));
    EXPECT_EQ (countFor (computer, 300), 3);

    ASSERT_TRUE (control.resume ({}));
    EXPECT_TRUE (computer.receive (1000).has_value());
}

TEST_F (StateStream, RateSetsHowOftenDatagramsCome)
{
    ASSERT_NO_FATAL_FAILURE (start ({ "--paused" }));

    // Loose bounds: they tell a working rate from an ignored one, nothing finer.
    ASSERT_TRUE (control.setRate ({}, 100));
    ASSERT_TRUE (control.resume ({}));
    // At 100 Hz one second should bring about 100 datagrams, and at 2 Hz about 2. The bounds 40 to
    // 150 and 1 to 4 allow for jitter; rate 0 stops the stream.
    const int fast = countFor (computer, 1000);
    EXPECT_GE (fast, 40);
    EXPECT_LE (fast, 150);

    ASSERT_TRUE (control.setRate ({}, 2));
    computer.drain (30);
    const int slow = countFor (computer, 1000);
    EXPECT_GE (slow, 1);
    EXPECT_LE (slow, 4);

    ASSERT_TRUE (control.setRate ({}, 0));
    computer.drain (100);
    EXPECT_EQ (countFor (computer, 400), 0);
}

TEST_F (StateStream, AutomaticTargetIsTheLastHttpClientUntilOneIsSet)
{
    // No --target, so the stream follows the last HTTP client, and nothing is sent before one has
    // connected.
    std::vector<std::string> args { "--unit", unit, "--stream-port", "9000" };
    ASSERT_NO_FATAL_FAILURE (startSimulator (args));
    UdpEndpoint elsewhere { "127.0.0.1", 9001 };
    ASSERT_TRUE (elsewhere.isOpen()) << elsewhere.error();

    // No client yet: nothing to send to.
    EXPECT_EQ (countFor (computer, 300), 0);

    ASSERT_EQ (http::fetchUntilClosed (unit, "/info", 2000, "127.0.0.5").connectError, 0);
    const auto first = computer.receive (2000);
    ASSERT_TRUE (first.has_value());
    EXPECT_EQ (first->fromAddress, unit);
    EXPECT_EQ (command ("target"), "OK auto 9000 127.0.0.5");

    // Setting a target ends the automatic mode: datagrams now reach port 9001, and the all-address
    // listener on 9000 gets none.
    ASSERT_TRUE (control.setTarget ({}, "127.0.0.1", 9001));
    EXPECT_TRUE (elsewhere.receive (2000).has_value());
    computer.drain (100);
    EXPECT_EQ (countFor (computer, 300), 0);
}

TEST_F (StateStream, EveryUnitStreamsFromItsOwnAddress)
{
    // Two more units are added. Up to 200 receives are read, stopping once all three sender
    // addresses have been seen.
    ASSERT_NO_FATAL_FAILURE (start ({ "--unit", "127.0.0.3", "--unit", "127.0.0.4" }));

    std::set<std::string> senders;
    for (int i = 0; i < 200 && senders.size() < 3; ++i)
    {
        if (auto datagram = computer.receive (1000))
            senders.insert (datagram->fromAddress);
    }
    EXPECT_EQ (senders, (std::set<std::string> { "127.0.0.2", "127.0.0.3", "127.0.0.4" }));
}

TEST_F (StateStream, StreamFaultsSpoilTheDatagramsAsAsked)
{
    ASSERT_NO_FATAL_FAILURE (start ({ "--paused" }));

    struct Case
    {
        std::string fault;
        std::function<void (const UdpEndpoint::Datagram&)> check;
    };
    // nobrackets drops the "]]," framing yet stays valid JSON. badjson keeps the framing but
    // spoils both halves. nonarray 2 makes entry 2 a plain number. foreign sends from another
    // local address. oversize makes the datagram 60000 bytes, or 65507 (the largest IPv4 UDP
    // payload) without a size.
    const std::vector<Case> cases = {
        { "nobrackets",
          [] (const UdpEndpoint::Datagram& d)
          {
              EXPECT_EQ (d.text.find ("]],"), std::string::npos);
              EXPECT_FALSE (contract::cutDatagram (d.text).framed);
              EXPECT_TRUE (MiniJson::parse (d.text).has_value()) << d.text;
          } },
        { "badjson",
          [] (const UdpEndpoint::Datagram& d)
          {
              const auto cut = contract::cutDatagram (d.text);
              ASSERT_TRUE (cut.framed) << d.text;
              EXPECT_FALSE (MiniJson::parse (cut.knobs, true).has_value()) << cut.knobs;
              EXPECT_FALSE (MiniJson::parse (cut.comp, true).has_value()) << cut.comp;
          } },
        { "nonarray 2",
          [] (const UdpEndpoint::Datagram& d)
          {
              const auto json = MiniJson::parse (d.text);
              ASSERT_TRUE (json.has_value()) << d.text;
              const auto& entries = json->member ("knobs")->items;
              ASSERT_EQ (entries.size(), 14u);
              EXPECT_EQ (entries[1].type, MiniJson::Type::array);
              EXPECT_EQ (entries[2].type, MiniJson::Type::number);
              EXPECT_EQ (entries[3].type, MiniJson::Type::array);
              EXPECT_TRUE (contract::cutDatagram (d.text).framed);
          } },
        { "foreign 127.0.0.77",
          [] (const UdpEndpoint::Datagram& d)
          {
              EXPECT_EQ (d.fromAddress, "127.0.0.77");
              EXPECT_TRUE (readState (d.text).has_value());
          } },
        { "oversize 60000",
          [] (const UdpEndpoint::Datagram& d)
          {
              EXPECT_EQ (d.text.size(), 60000u);
              EXPECT_EQ (d.fromAddress, unit);
              EXPECT_TRUE (readState (d.text).has_value());
          } },
        { "oversize",
          [] (const UdpEndpoint::Datagram& d) { EXPECT_EQ (d.text.size(), 65507u); } },
    };

    // Each fault is cleared before the next, so every check sees one fault. The final send shows
    // normal datagrams come back.
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.fault);
        ASSERT_NO_FATAL_FAILURE (ok ("fault " + testCase.fault));
        const auto datagram = sendOne (computer);
        ASSERT_TRUE (datagram.has_value());
        testCase.check (*datagram);
        ASSERT_NO_FATAL_FAILURE (ok ("fault clear"));
    }

    const auto normal = sendOne (computer);
    ASSERT_TRUE (normal.has_value());
    EXPECT_EQ (normal->fromAddress, unit);
    EXPECT_TRUE (readState (normal->text).has_value());
}

TEST_F (StateStream, FloodSendsFarMoreThanTheRate)
{
    // A positive flood rate overrides the rate in effectiveRate, so flood=2000 should bring at
    // least 500 datagrams in a second. Once it is off, the rate of 5 allows about 10 at most.
    ASSERT_NO_FATAL_FAILURE (start ({ "--rate", "5", "--fault", "flood=2000" }));
    EXPECT_GE (countFor (computer, 1000), 500);

    ASSERT_NO_FATAL_FAILURE (ok ("fault flood off"));
    computer.drain (100);
    EXPECT_LE (countFor (computer, 1000), 10);
}

TEST_F (StateStream, RawTextIsSentAsItIsFromTheUnit)
{
    ASSERT_NO_FATAL_FAILURE (start ({ "--paused" }));
    const std::string text = "{\"knobs\": [[1, 0, 0, 0, 1]], \"comp\": 7}";
    // The text goes out unchanged as one datagram from the unit's address, even while the stream
    // is paused.
    ASSERT_TRUE (control.sendRaw ({}, text));

    const auto datagram = computer.receive (2000);
    ASSERT_TRUE (datagram.has_value());
    EXPECT_EQ (datagram->text, text);
    EXPECT_EQ (datagram->fromAddress, unit);
}
