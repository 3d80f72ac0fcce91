#pragma once

#include <gtest/gtest.h>
#include <qel_broadcast/qel_broadcast.h>
#include <qel_device_finder/qel_device_finder.h>
#include <qel_tcp_ip/qel_tcp_ip.h>

#include "SimUnits.h"
#include "TestEnvironment.h"

namespace vardo::test
{
//==============================================================================
/** A settings tree with the network link built on it the way the processor
    builds it, in a fresh home folder. */
class LinkFixture : public ::testing::Test
{
protected:
    LinkFixture()
    {
        home = useFreshHome();
        tree.setProperty (QEL::IDs::DEVICE_NAME, "VARDORC", nullptr);
        record = std::make_unique<QEL::SafeAndLoad> (tree, "VARDORC");
        broadcast = std::make_unique<QEL::Broadcast> (tree, "VARDORC");
        client = std::make_unique<QEL::TcpIp> (*record, tree);
        finder = std::make_unique<QEL::DeviceFinder> (*client, *broadcast, tree, *record);
    }

    ~LinkFixture() override
    {
        finder.reset();
        client.reset();
        broadcast.reset();
    }

    void setDeviceIp (const juce::String& address) { tree.setProperty (QEL::IDs::DEVICE_IP, address, nullptr); }

    juce::String logText() const
    {
        return home.getChildFile (".local/share/Morvanelle/VARDORC/Log.txt").loadFileAsString();
    }

    juce::File home;
    juce::ValueTree tree { "VARDORC" };
    std::unique_ptr<QEL::SafeAndLoad> record;
    std::unique_ptr<QEL::Broadcast> broadcast;
    std::unique_ptr<QEL::TcpIp> client;
    std::unique_ptr<QEL::DeviceFinder> finder;
    SimUnits sim;
};

/** Routes a test-net range into loopback, where nothing answers: connects to it time out. */
inline void routeBlackHole()
{
    std::system ("ip route add 198.51.100.0/24 dev lo 2>/dev/null");
}
constexpr const char* silentAddress = "198.51.100.7";
} // namespace vardo::test
