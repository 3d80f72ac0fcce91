/*
 * Support for the GoogleTest fixture. startSimulator launches the built simulator binary and
 * connects its control channel, and TearDown closes the channel and then stops the process. The
 * two static helpers read a UDP endpoint against a fixed deadline.
 */
#include "SimFixture.h"

#include <chrono>

namespace testsupport
{
namespace
{
std::int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
}
} // namespace

void SimFixture::TearDown()
{
    control.disconnect();
    sim.stop();
}

void SimFixture::startSimulator (const std::vector<std::string>& args)
{
    ASSERT_TRUE (sim.start (UNIT_SIM_BINARY, args)) << sim.error();
    ASSERT_TRUE (control.connect (sim.controlAddress(), sim.controlPort()));
}

std::optional<UdpEndpoint::Datagram> SimFixture::receiveMatching (UdpEndpoint& endpoint,
                                                                  const std::function<bool (const UdpEndpoint::Datagram&)>& accept,
                                                                  int timeoutMs)
{
    const auto deadline = nowMs() + timeoutMs;
    // left is recomputed from the fixed deadline, so rejected datagrams shorten the wait instead
    // of restarting it, and they are consumed and lost. Example: with 2000 ms and a rejected
    // datagram at 300 ms, the next wait is about 1700 ms.
    for (auto left = timeoutMs; left > 0; left = static_cast<int> (deadline - nowMs()))
    {
        auto datagram = endpoint.receive (left);
        if (datagram && accept (*datagram))
            return datagram;
    }
    return std::nullopt;
}

int SimFixture::countFor (UdpEndpoint& endpoint, int ms)
{
    int count = 0;
    const auto deadline = nowMs() + ms;
    for (auto left = ms; left > 0; left = static_cast<int> (deadline - nowMs()))
    {
        if (endpoint.receive (left))
            ++count;
    }
    return count;
}
} // namespace testsupport
