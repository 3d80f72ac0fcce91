#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <qel_debug/qel_debug.h>
#include <qel_ids/qel_ids.h>

#include <atomic>

namespace QEL
{
//==============================================================================
/** The plug-in's ear for the unit: listens on UDP port DEVICE_PORT for the
    unit's state datagrams, accepts only those sent from DEVICE_IP, cuts each
    into a "knobs" and a "comp" document and publishes both in the settings
    tree, with the receiving status (UDP_CONNECTED, UDP_CONNECTION_REASON).

    Threads: the "UDP Receiver Thread" only reads, filters (against address
    and port snapshots kept current from the message thread) and cuts; it
    hands the newest documents and its newest status to the message thread
    (latest wins), where they are written to the settings tree. Constructor
    and destructor run on the message thread, and so does the tree listener
    (the device link's jobs write a copy of the tree; their changes reach
    this one on the message thread). Owned by the device processor.
*/
class UDPReceiver : private juce::Thread,
                    public juce::ValueTree::Listener
{
public:
    static constexpr int bufferSize = 65536;

    explicit UDPReceiver (juce::AudioProcessorValueTreeState& parameterState);
    ~UDPReceiver() override;

    bool isListening() const { return isThreadRunning(); }

    /** True while a listener holds its port (any thread). */
    bool isBound() const noexcept { return bound.load(); }

    /** Cuts a datagram at its first "]],": the knobs document is the text up
        to and including "]]" plus "}\"", the comp document "{" plus the text
        from four characters after the start of "]],". False without "]],". */
    static bool frameDatagram (const juce::String& text, juce::String& knobs, juce::String& comp);

    /** Takes one datagram that came from the unit's address (the receiver
        thread calls it for each such read): decodes it as UTF-8, cuts it with
        frameDatagram, hands the documents and the "Receiving data" status to
        the message thread and counts it. Any thread; the fuzz harness calls
        it directly. `sender`, when given, must still be the unit's address
        when the documents reach the message thread. */
    void acceptDatagram (const char* data, int size, const juce::String& sender = {});

    /** Datagrams accepted from the unit and handed over so far (any thread). */
    uint64_t getNumDatagramsAccepted() const noexcept { return datagramsAccepted.load(); }

    /** Datagrams from where the bound unit last was (LAST_DEVICE_IP) while it
        is not the unit's address: counted only, never taken, so that a unit
        that went quiet and streams again is looked for at once (any thread). */
    uint64_t getNumHeardFromLastAddress() const noexcept { return heardFromLastAddress.load(); }

    //==============================================================================
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

private:
    struct Status
    {
        bool isConnected;
        juce::String reason;
    };

    struct Documents
    {
        juce::String knobs, comp, sender;
    };

    void run() override;
    void listenOnce();
    void startListening();
    void applyHandedOver();
    void postStatus (bool isConnected, const juce::String& reason);
    void setConnectionStatus (bool isConnected, const juce::String& reason);
    void bindValues (juce::ValueTree& tree);
    void refreshSnapshots();
    bool isFinishing();
    void shutdownSocket();

    juce::ValueTree& tree;
    juce::Value devicePort, deviceIp, lastDeviceIp, connected, knobsJson, compJson, manualOverride, pluginInit;

    // From the message thread to the receiver thread.
    std::atomic<int> portFromMessageThread { 0 };
    juce::SpinLock addressLock;
    juce::String addressFromMessageThread, lastAddressFromMessageThread;

    // Set by the receiver thread while it holds its port.
    std::atomic<bool> bound { false };

    // Hand-over between a listener on its way out and a new port.
    juce::CriticalSection restartLock;
    bool restartWanted = false, exiting = false;

    // The socket, shut down from the message thread to end a blocking wait.
    juce::CriticalSection socketLock;
    std::unique_ptr<juce::DatagramSocket> socket;
    juce::HeapBlock<char> receiveBuffer;

    // From the receiver thread to the message thread: only the newest counts.
    LatestWins<Documents> documentsToMessageThread;
    LatestWins<Status> statusToMessageThread;
    std::atomic<uint64_t> datagramsAccepted { 0 };
    std::atomic<uint64_t> heardFromLastAddress { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (UDPReceiver)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UDPReceiver)
};
} // namespace QEL
