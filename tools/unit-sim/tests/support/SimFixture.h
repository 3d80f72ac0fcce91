#pragma once

#include "SimControl.h"
#include "SimProcess.h"
#include "UdpEndpoint.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport
{
/** Base of the tests that run the real simulator: starts it (path from the
    build) and connects its control channel; stops it after each test.

    Owned by GoogleTest, one per test, on the test's thread.
*/
class SimFixture : public ::testing::Test
{
protected:
    void TearDown() override;

    /** Starts the simulator with these arguments; a failure fails the test
        (wrap the call in ASSERT_NO_FATAL_FAILURE). */
    void startSimulator (const std::vector<std::string>& args);

    /** One control command; the reply line. */
    std::string command (const std::string& line) { return control.request (line); }

    /** The first datagram within timeoutMs for which accept is true. */
    static std::optional<UdpEndpoint::Datagram> receiveMatching (UdpEndpoint& endpoint,
                                                                 const std::function<bool (const UdpEndpoint::Datagram&)>& accept,
                                                                 int timeoutMs = 2000);

    /** How many datagrams arrive within ms. */
    static int countFor (UdpEndpoint& endpoint, int ms);

    unitsim::SimProcess sim;
    unitsim::SimControl control;
};
} // namespace testsupport
