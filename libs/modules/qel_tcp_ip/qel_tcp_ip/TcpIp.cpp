namespace QEL
{
//==============================================================================
int64_t TcpIp::expectedAnswerLength (const char* data, size_t size)
{
    const std::string_view text (data, size);
    const auto headerEnd = text.find ("\r\n\r\n");
    if (headerEnd == std::string_view::npos)
        return -1;

    const auto headers = textFromUtf8Bytes (data, headerEnd);
    for (const auto& line : juce::StringArray::fromLines (headers))
        if (line.startsWithIgnoreCase ("Content-Length:"))
        {
            // A negative length, or one past the client's buffer, is no length:
            // read on until the unit closes, the buffer is full or the time-out
            // passes (a huge one overflowed the sum below).
            const auto declared = line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
            if (declared < 0 || declared > (int64_t) answerBufferSize)
                return -1;
            return (int64_t) (headerEnd + 4) + declared;
        }

    return -1;
}

//==============================================================================
TcpIp::TcpIp (SafeAndLoad& recordToUse, juce::ValueTree& settingsTree)
    : record (&recordToUse), tree (settingsTree)
{
    deviceIp.referTo (tree.getPropertyAsValue (IDs::DEVICE_IP, nullptr));
    deviceName.referTo (tree.getPropertyAsValue (IDs::DEVICE_NAME, nullptr));
    tree.addListener (this);
}

TcpIp::~TcpIp()
{
    tree.removeListener (this);
}

void TcpIp::log (int code, const juce::String& message, Debug::SourceLocation where) const
{
    Debug::DebugLog (code, message, where, deviceName.toString().toRawUTF8());
}

//==============================================================================
int TcpIp::request (const juce::String& address, const juce::String& page, const juce::String& host, ReadMode mode,
                    juce::String& answer)
{
    if (page.isEmpty())
    {
        log (202, "No webpage specified");
        return -3;
    }
    if (host.isEmpty())
        return -3;

    // The address is used to connect and the host text goes into the request:
    // anything but a plain dotted quad is treated as a unit that is not there.
    uint32_t target = 0;
    if (! parseDottedQuad (address, target) || ! isDottedQuad (host))
        return -6;

    const auto requestText = "GET " + page + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: keep-alive\r\n\r\n";

    auto socket = Socket::openTcp();
    if (! socket.isOpen())
    {
        log (204, "Socket creation failed");
        return -5;
    }

    if (socket.connect (target, httpPort, Deadline::afterMs (requestTimeoutMs)) != Socket::ConnectResult::connected)
        return -6;

    // Once connected, sending and reading share one deadline: the whole
    // exchange ends within the connect time-out plus requestTimeoutMs.
    const auto deadline = Deadline::afterMs (requestTimeoutMs);
    const auto bytes = requestText.toStdString();
    if (! socket.write (bytes.data(), bytes.size(), deadline))
    {
        log (206, "Error while sending HTTP request");
        return -7;
    }

    juce::HeapBlock<char> buffer ((size_t) answerBufferSize, true);
    const size_t capacity = (size_t) answerBufferSize - 1;
    size_t received = 0;

    // Until the unit closes, the buffer is full or the time-out passes; the
    // whole answer also ends once Content-Length is met. One deadline for all
    // reads, so a unit that trickles bytes cannot hold the caller longer.
    auto lastStatus = Socket::Status::data;
    while (received < capacity)
    {
        const auto chunk = socket.read (buffer + received, capacity - received, deadline);
        lastStatus = chunk.status;
        if (chunk.status != Socket::Status::data)
            break;
        received += chunk.size;

        if (mode == ReadMode::wholeAnswer)
        {
            const auto expected = expectedAnswerLength (buffer, received);
            if (expected >= 0 && (int64_t) received >= expected)
                break;
        }
    }

    // Read until closed, the answer is what the unit sent before it closed:
    // what a time-out cut off (a slow unit, nothing yet or half a page) is no
    // answer, unless its Content-Length shows it whole.
    const auto cutOffByTimeOut = [&]
    {
        if (lastStatus != Socket::Status::timedOut)
            return false;
        const auto expected = expectedAnswerLength (buffer, received);
        return expected < 0 || (int64_t) received < expected;
    };

    if ((mode == ReadMode::wholeAnswer && received < 1) || (mode == ReadMode::untilClosed && cutOffByTimeOut()))
    {
        log (207, "Error while reading HTTP response");
        return -8;
    }

    answer = textFromUtf8Bytes (buffer, received);
    return 1;
}

int TcpIp::getSite (int, juce::String page, bool readWholeAnswer, const juce::String& host)
{
    juce::String answer;
    const auto result = request (deviceIp.toString(), page, host,
                                 readWholeAnswer ? ReadMode::wholeAnswer : ReadMode::untilClosed, answer);
    if (result == 1)
        lastResponse = answer;
    return result;
}

juce::String TcpIp::getSiteText (const juce::String& page, const juce::String& host)
{
    juce::String answer;
    if (request (host, page, host, ReadMode::wholeAnswer, answer) != 1)
        return "Error";
    return answer;
}

int TcpIp::checkSocketConnection()
{
    uint32_t target = 0;
    const bool validAddress = parseDottedQuad (deviceIp.toString(), target);

    auto socket = Socket::openTcp();
    if (! socket.isOpen())
        return -1;

    if (! validAddress)
    {
        log (3, "Error connecting");
        return -1;
    }

    switch (socket.connect (target, httpPort, Deadline::afterMs (probeTimeoutMs)))
    {
        case Socket::ConnectResult::connected: return 1;
        case Socket::ConnectResult::notStarted: log (3, "Error connecting"); return -1;
        case Socket::ConnectResult::timedOut: log (2, "Timeout or error()"); return -1;
        case Socket::ConnectResult::failed: log (1, "Error in connection"); return -1;
    }
    return -1;
}

//==============================================================================
juce::File TcpIp::getRememberedAddressFile (const juce::String& instanceFolder)
{
    const auto zuno = Debug::getLogFolder().getChildFile ("ZUNO");
    return (instanceFolder.isEmpty() ? zuno : zuno.getChildFile (instanceFolder)).getChildFile ("IP.txt");
}

void TcpIp::setIP (juce::String ip)
{
    auto& settings = record->tree;
    settings.setProperty (IDs::EXIT_LOAD_AND_SAFE, true, nullptr);

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto folderName = (bool) settings[IDs::SERVER] ? juce::String ("1") : settings[IDs::SLAVE_INDEX].toString();

    // The folder name may come from a host project: it must stay one plain name.
    const bool safeName = folderName.isEmpty() || Debug::isSafeTag (folderName);

    if (home.isDirectory() && safeName)
    {
        const auto file = getRememberedAddressFile (folderName);
        file.getParentDirectory().createDirectory();
        if (auto* out = std::fopen (file.getFullPathName().toRawUTF8(), "wb"))
        {
            const auto text = ip.toStdString();
            std::fwrite (text.data(), 1, text.size(), out);
            std::fclose (out);
        }
    }

    settings.setProperty (IDs::EXIT_LOAD_AND_SAFE, false, nullptr);
    settings.setProperty (IDs::SLAVE_CONNECTED_IP, ip, nullptr);
}

//==============================================================================
void TcpIp::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    juce::ignoreUnused (changed);

    if (property == IDs::DEVICE_IP)
        setIP (deviceIp.toString());
    else if (property == IDs::TCP_QUIT)
        tree.setProperty (IDs::TCP_EXIT, true, nullptr);
}

void TcpIp::valueTreeRedirected (juce::ValueTree& newTree)
{
    deviceIp.referTo (newTree.getPropertyAsValue (IDs::DEVICE_IP, nullptr));
    deviceName.referTo (newTree.getPropertyAsValue (IDs::DEVICE_NAME, nullptr));
}
} // namespace QEL
