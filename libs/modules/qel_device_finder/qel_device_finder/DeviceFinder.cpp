/*
 * Chooses the unit to talk to and checks that it is the right one. findDevice first tries the
 * stored DEVICE_IP through loadAndCheck and otherwise sweeps with doABroadcast; both judge the
 * unit by its "/dinfo" page. On success, findDevice fetches the serial and the UDP port from the
 * chosen address and publishes flags in the settings tree. The settings tree and the client's
 * current IP and last response are the shared state: each verdict reads the response of the
 * request made just before it. The static judges take plain text, so they need no network.
 */
#include <optional>

namespace QEL
{
namespace
{
    // The text between the quotes of SNR: "...", when the field is there.
    std::optional<juce::String> serialField (const juce::String& text)
    {
        // The field begins after this six-character marker; for SNR: "A12" the result is "A12". An
        // empty field gives an empty string, not nullopt.
        const juce::String marker ("SNR: \"");
        const auto start = text.indexOf (marker);
        if (start < 0)
            return std::nullopt;
        const auto from = start + marker.length();
        const auto end = text.indexOfChar (from, '"');
        if (end < 0)
            return std::nullopt;
        return text.substring (from, end);
    }
} // namespace

DeviceFinder::DeviceFinder (TcpIp& clientToUse, Broadcast& broadcastToUse, juce::ValueTree& settingsTree,
                            SafeAndLoad& recordToUse)
    : client (clientToUse), broadcast (broadcastToUse), tree (settingsTree), record (&recordToUse)
{
    // A fresh DNAME_ARRAY child is appended on each construction; the listener added next is
    // removed in the destructor.
    dnameArray = juce::ValueTree (IDs::DNAME_ARRAY);
    tree.addChild (dnameArray, -1, nullptr);
    tree.addListener (this);
}

DeviceFinder::~DeviceFinder()
{
    tree.removeListener (this);
}

void DeviceFinder::log (int code, const juce::String& message, Debug::SourceLocation where) const
{
    // Each line is tagged with the DEVICE_NAME current in the tree.
    Debug::DebugLog (code, message, where, tree[IDs::DEVICE_NAME].toString().toRawUTF8());
}

bool DeviceFinder::isNotFoundAnswer (const juce::String& answer)
{
    // The error page is told by its status line ("HTTP/1.1 404 Not Found"), not
    // by "404" anywhere in the text: a serial number may well contain it.
    const auto statusLine = answer.upToFirstOccurrenceOf ("\n", false, false).trim();
    // For "HTTP/1.1 404 Not Found" the text after the first space is "404 Not Found", which
    // counts. An answer that does not start with "HTTP/" is never treated as an error page.
    if (! statusLine.startsWith ("HTTP/"))
        return false;
    return statusLine.fromFirstOccurrenceOf (" ", false, false).trimStart().startsWith ("404");
}

//==============================================================================
int DeviceFinder::checkRightDevice (int)
{
    const auto address = tree[IDs::DEVICE_IP].toString();
    if (client.getSite (0, "/dinfo", true, address) < 0)
        return -2;

    // The verdict rests on the client's last response, which the request above has just replaced.
    const auto answer = client.getLastResponse();
    const auto notFound = isNotFoundAnswer (answer);
    const auto length = answer.length();

    // The probe result only goes into the log; an error page and a short answer can both be
    // logged, and both give -1.
    if (notFound || length < 200)
    {
        const auto probe = client.checkSocketConnection();
        if (notFound)
            log (101, "Error in CheckRightDevice, find 404");
        if (length < 200)
            log (101, "Error in CheckRightDevice, length is " + juce::String (length) + " returned = " + answer + " "
                          + juce::String (probe));
        return -1;
    }

    return judgeDeviceAnswer (answer, tree[IDs::DEVICE_NAME].toString(), tree[IDs::SERIAL].toString(),
                              tree[IDs::DEVICE_QEL_TYPE].toString());
}

int DeviceFinder::judgeDeviceAnswer (const juce::String& answer, const juce::String& deviceName,
                                     const juce::String& serial, const juce::String& typeText)
{
    if (isNotFoundAnswer (answer) || answer.length() < 200)
        return -1;

    // With a serial, a missing device name gives -9 even when the serial matches, and a name
    // without the serial gives 2.
    if (serial.isNotEmpty())
    {
        const bool nameFound = answer.contains (deviceName);
        if (nameFound && answer.contains (serial))
            return 1;
        return nameFound ? 2 : -9;
    }

    // With no serial to compare, only this device's own page will do: any
    // web server on the network answers long pages, and the type text is
    // mostly empty (which every text contains).
    if (! isDevicePage (answer, deviceName))
        return -1;
    // An empty type text accepts any device page that passed the check above.
    return typeText.isEmpty() || answer.contains (typeText) ? 1 : -1;
}

bool DeviceFinder::isDevicePage (const juce::String& answer, const juce::String& deviceName)
{
    const auto serial = serialField (answer);
    // The field must exist and hold text: an answer with SNR: "" is refused.
    return ! isNotFoundAnswer (answer) && answer.length() >= 200 && Broadcast::namesDevice (answer, deviceName)
           && serial.has_value() && serial->isNotEmpty();
}

juce::String DeviceFinder::serialFromDeviceAnswer (const juce::String& text)
{
    if (isNotFoundAnswer (text) || text.length() < 200)
        return "Error";
    // A missing field gives "Error", but an empty field gives an empty string.
    return serialField (text).value_or ("Error");
}

DeviceFinder::InfoAnswer DeviceFinder::parseInfoAnswer (const juce::String& answer)
{
    // A 500 status anywhere in the text counts, not only in the status line.
    if (answer.contains ("HTTP/1.1 500"))
        return { InfoAnswer::Kind::serverError, -1 };

    // A "port" at index 0 falls through to noPort.
    const auto at = answer.indexOf ("port");
    if (at > 0)
    {
        // For "port": 5005, the seven characters "port": and a space are skipped, so characters 7
        // to 11 give "5005," and getIntValue reads 5005. Text that ends within those seven
        // characters gives emptyPort.
        const auto digits = answer.substring (at + 7, at + 12);
        if (digits.isEmpty())
            return { InfoAnswer::Kind::emptyPort, 0 };
        return { InfoAnswer::Kind::port, digits.getIntValue() };
    }

    return { InfoAnswer::Kind::noPort, -1 };
}

juce::String DeviceFinder::getSerialFromDevice (const juce::String& ip) const
{
    const auto text = client.getSiteText ("/dinfo", ip);
    if (text == "Error")
        return "Error";

    const auto notFound = isNotFoundAnswer (text);
    if (notFound || text.length() < 200)
    {
        const auto probe = client.checkSocketConnection();
        if (notFound)
            log (101, "Error in GetSerialFromDevice, find 404 " + juce::String (probe));
        if (text.length() < 200)
            log (101, "Error in GetSerialFromDevice, length is " + juce::String (text.length()) + " returned = " + text
                          + " " + juce::String (probe));
        return "Error";
    }

    return serialFromDeviceAnswer (text);
}

int DeviceFinder::getDevicePort (const juce::String& ip)
{
    bool answered = false;
    {
        const juce::ScopedLock sl (lock);
        // At most three requests, with a pause after each failure. The lock is held through the
        // requests and the pauses.
        const int pauses[] = { 100, 200, 300 };
        for (auto pause : pauses)
        {
            const auto result = client.getSite (0, "/info", false, ip);
            if (result >= 0)
            {
                answered = true;
                break;
            }
            // A refused connection gets no retry, and no port: the last answer
            // the client holds belongs to another request.
            if (result == -6)
                break;
            // A false return from the sleep ends the retries early.
            if (! NetworkStop::sleep (pause))
                break;
        }
    }

    if (! answered)
    {
        tree.setProperty (IDs::DEVICE_PORT, -1, nullptr);
        return -1;
    }

    // Only a port answer writes the port. An empty port or a server error leaves the tree as it
    // is, and a missing port clears both the port and the address below.
    const auto info = parseInfoAnswer (client.getLastResponse());
    switch (info.kind)
    {
        case InfoAnswer::Kind::serverError: return -1;
        case InfoAnswer::Kind::emptyPort: return 0;
        case InfoAnswer::Kind::port:
            tree.setProperty (IDs::DEVICE_PORT, info.port, nullptr);
            return info.port;
        case InfoAnswer::Kind::noPort:
            break;
    }

    tree.setProperty (IDs::DEVICE_PORT, 0, nullptr);
    tree.setProperty (IDs::DEVICE_IP, juce::String(), nullptr);
    return -1;
}

int DeviceFinder::probeUpToThreeTimes()
{
    // The three probes run without a pause; the first positive result is enough.
    for (int i = 0; i < 3; ++i)
        if (client.checkSocketConnection() > 0)
            return 1;
    return -1;
}

int DeviceFinder::loadAndCheck()
{
    const auto address = tree[IDs::DEVICE_IP].toString();
    // With no stored address there is no probe and no request.
    if (address.isEmpty())
        return -1;

    client.setIP (address);
    if (probeUpToThreeTimes() < 0)
        return -1;

    const auto check = checkRightDevice (0);
    if (check == 1)
        return 1;
    // The right name with another serial keeps the address; any other failed verdict clears it
    // only when the serial cannot be fetched.
    if (check == 2)
        return -1;

    log (121, "Could load a ip and a device is answering but has not the right device name or serial number");
    if (getSerialFromDevice (address) == "Error")
        tree.setProperty (IDs::DEVICE_IP, juce::String(), nullptr);
    return -1;
}

int DeviceFinder::doABroadcast()
{
    if (! broadcast.broadcastToAllInterfaces())
        return -1;

    // The number of answers comes from DEVICE_COUNT in the tree once the sweep has run.
    const int count = tree[IDs::DEVICE_COUNT];

    if (count == 1)
    {
        const auto address = broadcast.getLastAnswerIp();
        client.setIP (address);
        // The address is stored before the probe, so it stays in DEVICE_IP even when the probe or
        // the check fails.
        tree.setProperty (IDs::DEVICE_IP, address, nullptr);
        if (probeUpToThreeTimes() < 0)
            return -2;

        switch (checkRightDevice (0))
        {
            case -9: return -9;
            case 1: return 1;
            case 2: tree.setProperty (IDs::SERIAL_ALERT_WRONG_SERIAL, true, nullptr); return 2;
            default: return -1;
        }
    }

    if (count >= 2)
    {
        // Answers are indexed from 1. Each candidate is written to DEVICE_IP before its probe, so
        // the first unit to pass is the one left there.
        for (int index = 1; index <= count; ++index)
        {
            const auto candidate = broadcast.getAnswerIp (index);
            client.setIP (candidate);
            tree.setProperty (IDs::DEVICE_IP, candidate, nullptr);
            if (probeUpToThreeTimes() < 0)
                continue;

            const auto check = checkRightDevice (0);
            if (check == 1)
                return 1;
            if (check == 2)
            {
                // Each candidate with the wrong serial appends its own SERIAL_ARRAY child holding
                // the serial that unit broadcast.
                juce::ValueTree item (IDs::SERIAL_ARRAY_ITEM);
                item.setProperty (IDs::SERIAL, broadcast.getAnswerSerial (index), nullptr);
                juce::ValueTree wrongSerial (IDs::SERIAL_ARRAY);
                wrongSerial.appendChild (item, nullptr);
                tree.appendChild (wrongSerial, nullptr);
            }
        }
        // When no candidate passes, DEVICE_IP holds the last one tried; the result is 10 with no
        // known serial and 12 with one. A count below 1 gives -10.
        return tree[IDs::SERIAL].toString().isEmpty() ? 10 : 12;
    }

    return -10;
}

bool DeviceFinder::findDevice()
{
    if (loadAndCheck() >= 1)
    {
        log (35, "Device gefunden ");
        const auto address = tree[IDs::DEVICE_IP].toString();
        tree.setProperty (IDs::SERIAL, getSerialFromDevice (address), nullptr);
        // getDevicePort also writes DEVICE_PORT; this line overwrites it with the returned value,
        // so an answer with no port ends at -1, not 0.
        tree.setProperty (IDs::DEVICE_PORT, getDevicePort (address), nullptr);
        tree.setProperty (IDs::DEVICE_FINDER, false, nullptr);
        tree.setProperty (IDs::CONNECTION, true, nullptr);
        tree.setProperty (IDs::DEVICE_CHECKER, false, nullptr);
        tree.setProperty (IDs::DEVICE_FINDER_RESULT, 1, nullptr);
        tree.setProperty (IDs::DEVICE_FINDER_SEARCHING, false, nullptr);
        return true;
    }

    const auto result = doABroadcast();
    switch (result)
    {
        case 1:
        {
            log (35, " Mit Broadcast Device gefunden ");
            const auto address = tree[IDs::DEVICE_IP].toString();
            tree.setProperty (IDs::SERIAL, getSerialFromDevice (address), nullptr);
            tree.setProperty (IDs::DEVICE_PORT, getDevicePort (address), nullptr);
            tree.setProperty (IDs::DEVICE_FINDER, false, nullptr);
            tree.setProperty (IDs::CONNECTION, true, nullptr);
            tree.setProperty (IDs::DEVICE_FINDER_RESULT, 1, nullptr);
            tree.setProperty (IDs::DEVICE_FINDER_SEARCHING, false, nullptr);
            return true;
        }
        case 2:
            // Only the alert is set here; DEVICE_FINDER_SEARCHING keeps its value.
            tree.setProperty (IDs::SERIAL_ALERT_WRONG_SERIAL, true, nullptr);
            return true;
        case 10:
        case 12:
            tree.setProperty (IDs::SERIAL_ALERT_WRONG_SERIAL, true, nullptr);
            tree.setProperty (IDs::DEVICE_FINDER_RESULT, 1, nullptr);
            tree.setProperty (IDs::DEVICE_FINDER_SEARCHING, false, nullptr);
            return true;
        case -10:
            tree.setProperty (IDs::DEVICE_FINDER, false, nullptr);
            tree.setProperty (IDs::DEVICE_FINDER_RESULT, -1, nullptr);
            tree.setProperty (IDs::DEVICE_FINDER_SEARCHING, false, nullptr);
            return false;
        default:
            // For -1, -2 and -9, a second sweep runs when SERVER is set and more than one plug-in
            // is counted; its result is not used.
            if ((bool) tree[IDs::SERVER] && (int) tree[IDs::PLUGIN_COUNT] > 1)
                doABroadcast();
            tree.setProperty (IDs::DEVICE_FINDER_SEARCHING, false, nullptr);
            return false;
    }
}
} // namespace QEL
