#pragma once

namespace QEL
{
//==============================================================================
/** The plug-in's minimal HTTP/1.1 client towards the unit.

    One plain TCP connection to port 80 per request, a fixed-form GET, the
    answer read into memory, the socket closed again; a connection probe; and
    the remembered-address file kept up to date when the unit's address
    changes. Callers search the raw answer text themselves.

    Every step is bounded, through Socket: connecting, sending and reading the
    answer get requestTimeoutMs each (the answer in all, however it arrives),
    the probe's connect probeTimeoutMs.

    Only a dotted-quad IPv4 text is ever used on the network: any other
    address or host text fails exactly like a unit that cannot be reached.

    Threads: every operation runs on, and blocks, its caller (the message
    thread, or a discovery job while the message thread waits for it); never
    the audio thread. Two callers must not run requests at the same time.
    Owned by the device processor.
*/
class TcpIp : public juce::ValueTree::Listener
{
public:
    static constexpr int httpPort = 80;
    static constexpr int requestTimeoutMs = 2000;
    static constexpr int probeTimeoutMs = 1000;
    static constexpr int answerBufferSize = 524288;

    TcpIp (SafeAndLoad& record, juce::ValueTree& settingsTree);
    ~TcpIp() override;

    /** GET `page` from the unit at DEVICE_IP with "Host: " `host`. Returns 1
        and fills the last response, or -3 (no page or host), -5 (no socket),
        -6 (no connection), -7 (send failed), -8 (no answer: nothing read, or,
        without readWholeAnswer, the time-out passed before the unit closed
        the connection and before its Content-Length was met). Without
        readWholeAnswer the answer is read until the unit closes the
        connection (or the buffer is full). */
    int getSite (int unused, juce::String page, bool readWholeAnswer, const juce::String& host);

    /** The same request to the address `host` itself, whole answer; the text
        or "Error". Leaves the last response alone. */
    juce::String getSiteText (const juce::String& page, const juce::String& host);

    /** 1 when a TCP connection to port 80 of DEVICE_IP is accepted within 1 s, else -1. */
    int checkSocketConnection();

    /** Records a new unit address: remembered-address file and SLAVE_CONNECTED_IP. */
    void setIP (juce::String ip);

    const juce::String& getLastResponse() const noexcept { return lastResponse; }

    /** Length of the whole answer once its headers are in (the bytes received
        so far), from Content-Length; -1 while unknown, and for a length that
        is negative or larger than answerBufferSize. Any thread. */
    static int64_t expectedAnswerLength (const char* data, size_t size);

    /** The remembered-address file for the given folder name ("1" for the serving instance). */
    static juce::File getRememberedAddressFile (const juce::String& instanceFolder);

    //==============================================================================
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

private:
    enum class ReadMode
    {
        wholeAnswer,
        untilClosed
    };

    int request (const juce::String& address, const juce::String& page, const juce::String& host, ReadMode mode,
                 juce::String& answer);
    // One log line, naming the file and line of the step that calls it.
    void log (int code, const juce::String& message,
              Debug::SourceLocation where = Debug::SourceLocation::current()) const;

    SafeAndLoad* record;
    juce::ValueTree& tree;
    juce::Value deviceIp;
    juce::String lastResponse;
    juce::Value deviceName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TcpIp)
};
} // namespace QEL
