#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace QEL
{
//==============================================================================
/** Finds units on the local network without knowing their address.

    Sends "Ciao Mac ist hier" from UDP port 4028 to the broadcast address of
    every running IPv4 interface (port 4029), keeps the answers that name the
    device and records the answering addresses and serial numbers in the
    settings tree.

    One sweep is one socket on port 4028 for every interface: a socket per
    interface would clash on the port, and the later ones would hear nothing.
    Who puts the sweep on the wire can be replaced (setExchange): several
    instances on one computer then share one sweep, and the answers come back
    in the order in which they should be taken.

    Threads: broadcastToAllInterfaces and doABroadcast run on, and block, the
    caller's thread (the device link's); the settings tree is written under
    `lock`, which the getters take too. Owned by the device processor.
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

    /** One answer datagram as it arrived. */
    struct Answer
    {
        uint32_t senderHostOrder = 0;
        std::string bytes;
    };
    using Answers = std::vector<Answer>;

    /** The outcome of a sweep on the wire: 1 something arrived, -6 nothing
        within the first second, -5 a read failed, 10 no socket. */
    struct Sweep
    {
        int outcome = -6;
        Answers answers;
    };

    /** Puts a sweep to these broadcast addresses on the wire, or has it put
        there, and returns the answers (any thread; it may wait up to the
        sweep's deadline). */
    using Exchange = std::function<Sweep (const juce::Array<uint32_t>& targets)>;

    /** What a sweep on the wire does next, asked after every new answer and
        at least every steerSliceMs while it listens. */
    enum class Steer
    {
        listen,        // keep listening
        sayHelloAgain, // send the hello once more (a unit switched on since hears it), then listen
        end            // the sweep is over
    };
    /** Given the answers so far, the time since the sweep began and the time
        of the last answer (-1: none yet), both in milliseconds. Called on the
        sweep's thread. */
    using Steering = std::function<Steer (const Answers& soFar, int elapsedMs, int lastAnswerMs)>;
    static constexpr int steerSliceMs = 10;

    /** The plain rule: over once the units have been silent for answerWaitMs. */
    static Steer untilSilent (int elapsedMs, int lastAnswerMs) noexcept
    {
        return elapsedMs - juce::jmax (0, lastAnswerMs) >= answerWaitMs ? Steer::end : Steer::listen;
    }

    Broadcast (juce::ValueTree& settingsTree, const juce::String& deviceName);
    ~Broadcast() override;

    /** Replaces the sweep on the wire (set before the first sweep; the
        caller's thread). Empty: sweepOnWire. */
    void setExchange (Exchange exchangeToUse);

    /** One sweep from one socket on port 4028: the hello to each target,
        then answers for as long as `steering` says (without one: until the
        units have been silent for answerWaitMs), never past the deadline. A
        port held by another sweep is tried again for up to a second. Any
        thread; honours the caller's NetworkStop. */
    static Sweep sweepOnWire (const juce::Array<uint32_t>& targets, Deadline deadline, const Steering& steering = {});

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

    /** The same interfaces with their net masks (host order). */
    struct Interface
    {
        uint32_t broadcast = 0, netmask = 0;
    };
    static juce::Array<Interface> findInterfaces (bool& enumerationFailed);

    //==============================================================================
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

private:
    Sweep runExchange (const juce::Array<uint32_t>& targets);
    void handleAnswer (const juce::String& answer, const juce::String& address);
    void completeInterface (bool answered, bool last, int answeredSoFar);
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
    Exchange exchange;
    mutable juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Broadcast)
};
} // namespace QEL
