#pragma once

namespace QEL
{
//==============================================================================
/** Decides which unit the instance talks to and verifies it.

    Tries the known DEVICE_IP first, otherwise runs a broadcast sweep and
    probes the units that answered; fetches the serial number ("/dinfo") and
    the UDP port ("/info") and publishes the outcome in the settings tree.

    Threads: every operation runs on, and blocks, the calling thread (the
    message thread). Owned by the device processor; uses the processor's HTTP
    client and broadcast sender.
*/
class DeviceFinder : public juce::ValueTree::Listener
{
public:
    DeviceFinder (TcpIp& client, Broadcast& broadcast, juce::ValueTree& settingsTree, SafeAndLoad& record);
    ~DeviceFinder() override;

    /** 1 right unit, 2 right device with another serial, -9 device name not
        found, -1 unusable answer, -2 request failed. */
    int checkRightDevice (int unused);

    juce::String getSerialFromDevice (const juce::String& ip) const;

    /** The unit's UDP port (also written to DEVICE_PORT), 0, or -1. */
    int getDevicePort (const juce::String& ip);

    /** 1 when the known address is the right unit, else -1. */
    int loadAndCheck();

    /** Sweep and probe: 1, 2, 10, 12, -1, -2, -9 or -10. */
    int doABroadcast();

    /** The whole search; true when it ended with a unit to follow up. */
    bool findDevice();

    /** True when an HTTP answer is an error page by its status line. */
    static bool isNotFoundAnswer (const juce::String& answer);

    /** The verdict of checkRightDevice on a "/dinfo" answer: -1 for an error
        page or fewer than 200 characters; with a known serial 1 (name and
        serial found), 2 (name only) or -9; without one 1 for a device page of
        this unit (isDevicePage) that holds the type text, when there is one,
        else -1. */
    static int judgeDeviceAnswer (const juce::String& answer, const juce::String& deviceName,
                                  const juce::String& serial, const juce::String& typeText);

    /** True for the device page of a unit of this device: not an error page,
        at least 200 characters, the device name as a whole word (as in a
        discovery answer) and a non-empty SNR: "..." field. Any thread. */
    static bool isDevicePage (const juce::String& answer, const juce::String& deviceName);

    /** The text between the quotes of SNR: "..." in a "/dinfo" answer, or
        "Error" for an error page, fewer than 200 characters or no such field. */
    static juce::String serialFromDeviceAnswer (const juce::String& answer);

    /** What an "/info" answer says about the unit's UDP port. */
    struct InfoAnswer
    {
        enum class Kind
        {
            serverError, // "HTTP/1.1 500": no port, nothing changes
            emptyPort,   // "port" found but nothing after it: 0, nothing changes
            port,        // the number from the characters 7 to 11 after "port"
            noPort       // no "port" after the first character: the address is dropped
        };
        Kind kind;
        int port;
    };
    static InfoAnswer parseInfoAnswer (const juce::String& answer);

private:
    int probeUpToThreeTimes();
    // One log line, naming the file and line of the step that calls it.
    void log (int code, const juce::String& message,
              Debug::SourceLocation where = Debug::SourceLocation::current()) const;

    TcpIp& client;
    Broadcast& broadcast;
    juce::ValueTree& tree;
    juce::ValueTree dnameArray;
    SafeAndLoad* record;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceFinder)
};
} // namespace QEL
