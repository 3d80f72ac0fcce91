#include "IpClient.h"

IpClient::IpClient (bool isServingSide)
    : juce::InterprocessConnection (! isServingSide), servingSide (isServingSide)
{
}

IpClient::~IpClient()
{
    disconnect();
}

void IpClient::connectionMade()
{
    sendMessage (juce::MemoryBlock (greetingToClient, std::strlen (greetingToClient)));

    if (servingSide)
    {
        // Still inside the accept: closing now leaves the reader nothing to read.
        disconnect (0, juce::InterprocessConnection::Notify::no);
        ended = true;
    }
}

void IpClient::connectionLost()
{
    ended = true;
}
