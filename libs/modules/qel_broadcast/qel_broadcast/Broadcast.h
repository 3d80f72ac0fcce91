#pragma once

#include <atomic>
#include <memory>

namespace QEL
{
//==============================================================================
/** Finds units on the local network without knowing their address.

    Sends "Ciao Mac ist hier" from UDP port 4028 to the broadcast address of
    every running IPv4 interface (port 4029), keeps the answers that name the
    device and records the answering addresses and serial numbers in the
    settings tree.

    Threads: broadcastToAllInterfaces runs on the caller's thread (the message
    thread) and blocks it until every interface job has finished; the jobs run
    on the sender's own pool and write the settings tree only under `lock`
    while the caller waits, so the tree is never touched from two threads at
    once. The getters take the same lock. Each exchange (doABroadcast) opens
    and closes a UDP Socket of its own on the thread that runs it. Owned by
    the device processor.
*/
class Broadcast : public juce::ValueTree::Listener
{
public:
    static constexpr int localPort = 4028;
    static constexpr int unitPort = 4029;
    static constexpr int answerWaitMs = 1000;
    /** A sweep is over this long after it began, whatever keeps arriving. */
    static constexpr int maxSweepMs = 2000;
    static constexpr int maxAnswerSize = 512;
    /** Distinct answering addresses listed (DEVICE_IP_LIST, the answer
        tables); answers from further new addresses are ignored. */
    static constexpr int maxListedUnits = 32;
    static constexpr const char* helloText = "Ciao Mac ist hier";

    Broadcast (juce::ValueTree& settingsTree, const juce::String& deviceName);
    ~Broadcast() override;

    /** One sweep over all interfaces; returns when every job has finished.
        False when it could not start (no usable interface). */
    bool broadcastToAllInterfaces();

    /** One exchange on one interface: 1 something arrived, -6 nothing within
        the first second, -5 a read failed, 10 no socket. */
    int doABroadcast (unsigned int broadcastAddress);

    /** One answer datagram (at most maxAnswerSize bytes) from the host-order
        address `senderHostOrder`: decoded as UTF-8 and, when it names the
        device, recorded with its serial. doABroadcast calls it for every
        datagram; the fuzz harness calls it directly. Any thread. */
    void takeAnswer (const char* data, int size, uint32_t senderHostOrder);

    bool containsIP (const juce::String& ip);
    void addIPAddress (const juce::String& ip, const juce::String& serial);

    juce::String getLastAnswerIp() const;
    juce::String getAnswerIp (int index) const;
    juce::String getAnswerSerial (int index) const;

    /** The accepted-answer rules, for the finder and tests: the device name as
        a whole word, and the serial 3 characters after the first ":". */
    static bool namesDevice (const juce::String& answer, const juce::String& deviceName);
    static juce::String serialFromAnswer (const juce::String& answer);

    /** Broadcast addresses of the running, non-loopback IPv4 interfaces, host order. */
    static juce::Array<uint32_t> findInterfaceTargets (bool& enumerationFailed);

    //==============================================================================
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

private:
    class BroadcastJob;
    struct SweepCounters
    {
        std::atomic<int> remaining { 0 };
        std::atomic<int> answered { 0 };
        std::atomic<bool> lastWritesDone { false };
        Deadline deadline = Deadline::afterMs (0);
    };

    int exchangeOnInterface (uint32_t broadcastAddress, Deadline sweepDeadline);

    void handleAnswer (const juce::String& answer, const juce::String& address);
    void completeJob (SweepCounters& counters, bool answered, const juce::String& address, const juce::String& serial);
    void setBroadcastFlag (bool running);
    juce::ValueTree currentDeviceIpList();

    juce::ValueTree& tree;
    juce::String deviceName;
    juce::String lastAnswerIp, lastAnswerSerial;
    juce::String lastAnswerIpSerial; // the serial that came with lastAnswerIp
    int answerCounter = 0;
    juce::Array<juce::String> answerIps;
    juce::Array<juce::String> answerSerials;
    bool listFullLogged = false; // once per sweep
    // Made by the first sweep: an instance that never searches starts no threads.
    std::unique_ptr<juce::ThreadPool> broadcastPool;
    mutable juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Broadcast)
};
} // namespace QEL
