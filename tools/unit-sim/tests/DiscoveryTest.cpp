// Discovery: the query on UDP 4029, answered to the sender's port 4028.

#include "ContractReading.h"
#include "SimFixture.h"

#include <map>

using testsupport::UdpEndpoint;
namespace contract = testsupport::contract;

namespace
{
// Only this exact text is answered. The last test case shows that a letter short, a trailing
// newline or lower case gets no reply.
const std::string query = "Ciao Mac ist hier";

class Discovery : public testsupport::SimFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE (startSimulator ({ "--unit", "127.0.0.2,0123456789", "--unit", "127.0.0.3,A1B2C3D4E5" }));
        ASSERT_TRUE (finder.isOpen()) << finder.error();
    }

    /** Every answer until none has come for quietMs. */
    std::vector<UdpEndpoint::Datagram> answers (int quietMs = 1000)
    {
        std::vector<UdpEndpoint::Datagram> result;
        // Caps the collection at 16 datagrams, so a stream of replies cannot keep the loop
        // reading.
        while (result.size() < 16)
        {
            auto datagram = finder.receive (quietMs);
            if (! datagram)
                break;
            result.push_back (*datagram);
        }
        return result;
    }

    // The plug-in's side: all addresses, port 4028, broadcast allowed.
    UdpEndpoint finder { "0.0.0.0", 4028, true };
    // The serial each unit was started with, keyed by the address its answer must come from.
    const std::map<std::string, std::string> serials { { "127.0.0.2", "0123456789" }, { "127.0.0.3", "A1B2C3D4E5" } };
};
} // namespace

TEST_F (Discovery, BroadcastIsAnsweredByEveryUnitFromItsOwnAddress)
{
    ASSERT_TRUE (finder.sendTo ("127.255.255.255", 4029, query));

    const auto received = answers();
    ASSERT_EQ (received.size(), 2u);

    std::map<std::string, int> seen;
    for (const auto& answer : received)
    {
        SCOPED_TRACE (answer.fromAddress + ": " + answer.text);
        ASSERT_EQ (serials.count (answer.fromAddress), 1u);
        ++seen[answer.fromAddress];
        // An answer must fit in 512 bytes, hold the device tag as a whole word, and carry the
        // serial of the unit whose address it came from.
        EXPECT_LE (answer.text.size(), 512u);
        EXPECT_TRUE (contract::containsWholeWord (answer.text, contract::deviceTag));
        EXPECT_EQ (contract::serialFromDiscoveryAnswer (answer.text), serials.at (answer.fromAddress));
    }
    // Two answers from two distinct addresses: one per unit, none from the same unit twice.
    EXPECT_EQ (seen.size(), 2u);
}

TEST_F (Discovery, QueryToOneAddressIsAnsweredByThatUnitAlone)
{
    ASSERT_TRUE (finder.sendTo ("127.0.0.3", 4029, query));

    const auto received = answers (500);
    ASSERT_EQ (received.size(), 1u);
    EXPECT_EQ (received[0].fromAddress, "127.0.0.3");
    EXPECT_EQ (contract::serialFromDiscoveryAnswer (received[0].text), "A1B2C3D4E5");
}

TEST_F (Discovery, OtherDatagramsAndOtherAddressesGetNoAnswer)
{
    // Near misses of the query, an unrelated text, and the real query sent to an address without a
    // unit must all go unanswered within 300 ms.
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "127.255.255.255", "Ciao Mac ist hie" },
        { "127.255.255.255", "Ciao Mac ist hier\n" },
        { "127.255.255.255", "ciao mac ist hier" },
        { "127.0.0.2", "hello" },
        { "127.0.0.9", query },   // no unit lives there
    };
    for (const auto& [address, text] : cases)
    {
        SCOPED_TRACE (address + " '" + text + "'");
        ASSERT_TRUE (finder.sendTo (address, 4029, text));
        EXPECT_TRUE (answers (300).empty());
    }
}

TEST_F (Discovery, SilentUnitLeavesTheOthersAnswering)
{
    ASSERT_EQ (command ("@127.0.0.2 fault nodiscovery").substr (0, 2), "OK");
    ASSERT_TRUE (finder.sendTo ("127.255.255.255", 4029, query));

    const auto received = answers (500);
    ASSERT_EQ (received.size(), 1u);
    EXPECT_EQ (received[0].fromAddress, "127.0.0.3");

    ASSERT_EQ (command ("@127.0.0.2 fault nodiscovery off").substr (0, 2), "OK");
    ASSERT_TRUE (finder.sendTo ("127.0.0.2", 4029, query));
    EXPECT_EQ (answers (500).size(), 1u);
}
