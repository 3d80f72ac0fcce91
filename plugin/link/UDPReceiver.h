#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <qel_debug/qel_debug.h>
#include <qel_ids/qel_ids.h>

#include "UnitDirectory.h"

#include <atomic>
#include <memory>

namespace QEL
{
//==============================================================================
/** The plug-in's ear for the unit: takes the unit's state datagrams on UDP
    port DEVICE_PORT from DEVICE_IP, cuts each into a "knobs" and a "comp"
    document and publishes both in the settings tree, with the receiving
    status (UDP_CONNECTED, UDP_CONNECTION_REASON).

    The port itself is read by the computer's unit directory, which hands
    each datagram to the instance bound to its sender, whichever process
    reads the port: this receiver is the instance's member there and keeps
    the directory told of the unit it is bound to (serial, address, last
    address, port).

    Threads: takeStreamDatagram runs on the directory's stream or link
    thread; it filters against address snapshots kept current from the
    message thread and hands the newest documents and status to the message
    thread (latest wins), where they are written to the settings tree.
    Constructor, destructor and the tree listener on the message thread.
    Owned by the device processor.
*/
class UDPReceiver : public StreamSink,
                    public juce::ValueTree::Listener
{
public:
    static constexpr int bufferSize = 65536;

    UDPReceiver (juce::AudioProcessorValueTreeState& parameterState, std::shared_ptr<UnitDirectory> directory);
    ~UDPReceiver() override;

    /** True while the unit's port is read for this instance, here or by the
        serving process (message thread). */
    bool isListening() const;
    bool isBound() const { return isListening(); }

    /** The instance's member number in the directory. */
    int getMember() const noexcept { return member; }

    /** True for the first instance of the process that serves the instance link. */
    bool joinedFirstInServingProcess() const noexcept { return firstInServingProcess; }

    UnitDirectory& getDirectory() noexcept { return *directory; }

    /** Cuts a datagram at its first "]],": the knobs document is the text up
        to and including "]]" plus "}\"", the comp document "{" plus the text
        from four characters after the start of "]],". False without "]],". */
    static bool frameDatagram (const juce::String& text, juce::String& knobs, juce::String& comp);

    /** Takes one datagram that came from the unit's address: decodes it as
        UTF-8, cuts it with frameDatagram, hands the documents and the
        "Receiving data" status to the message thread and counts it. Any
        thread; the fuzz harness calls it directly. `sender`, when given, must
        still be the unit's address when the documents reach the message thread. */
    void acceptDatagram (const char* data, int size, const juce::String& sender = {});

    /** Datagrams accepted from the unit and handed over so far (any thread). */
    uint64_t getNumDatagramsAccepted() const noexcept { return datagramsAccepted.load(); }

    /** Datagrams from where the bound unit last was (LAST_DEVICE_IP) while it
        is not the unit's address: counted only, never taken, so that a unit
        that went quiet and streams again is looked for at once (any thread). */
    uint64_t getNumHeardFromLastAddress() const noexcept { return heardFromLastAddress.load(); }

    //==============================================================================
    void takeStreamDatagram (const char* data, int size, const juce::String& sender) override;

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

    void applyHandedOver();
    void postStatus (bool isConnected, const juce::String& reason);
    void setConnectionStatus (bool isConnected, const juce::String& reason);
    void bindValues (juce::ValueTree& tree);
    void refreshSnapshots();
    void tellDirectory();

    juce::ValueTree& tree;
    std::shared_ptr<UnitDirectory> directory;
    int member = 0;
    bool firstInServingProcess = false;
    juce::Value devicePort, deviceIp, lastDeviceIp, serial, connected, knobsJson, compJson, manualOverride, pluginInit;

    // The port the unit streams to: a failed port request (-1, 0) keeps it.
    int listenPort = 0;

    // From the message thread to the stream threads.
    juce::SpinLock addressLock;
    juce::String addressFromMessageThread, lastAddressFromMessageThread;
    std::atomic<bool> leaving { false };

    // From the stream threads to the message thread: only the newest counts.
    LatestWins<Documents> documentsToMessageThread;
    LatestWins<Status> statusToMessageThread;
    std::atomic<uint64_t> datagramsAccepted { 0 };
    std::atomic<uint64_t> heardFromLastAddress { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (UDPReceiver)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UDPReceiver)
};
} // namespace QEL
