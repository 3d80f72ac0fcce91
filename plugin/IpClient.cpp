/*
 * Sends greetingToClient as soon as a connection is made, and passes a lost connection on to
 * onConnectionLost when one is set.
 */
#include "IpClient.h"

IpClient::IpClient() : juce::InterprocessConnection (true)
{
}

IpClient::~IpClient()
{
    disconnect();
}

void IpClient::connectionMade()
{
    sendMessage (juce::MemoryBlock (greetingToClient, std::strlen (greetingToClient)));
}

void IpClient::connectionLost()
{
    if (onConnectionLost)
        onConnectionLost();
}
