/*
 * Implements the simulator control client over a blocking TCP socket: each call sends one text
 * line and waits for one newline-terminated reply. Bytes that arrive past that newline are kept in
 * pending for the next call. command() and query() add an optional "@unit " prefix and interpret
 * the OK reply; the typed helpers only build command strings and parse the replies. A failed send
 * or receive, or a timeout, closes the socket, so later calls return empty until connect()
 * succeeds again.
 */
#include "SimControl.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace unitsim
{
namespace
{
std::int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
}

std::string formatDouble (double value)
{
    std::ostringstream stream;
    // Ten significant digits, so 0.1 prints as "0.1" and not as a long binary expansion.
    stream.precision (10);
    stream << value;
    return stream.str();
}

std::string decodeSpaces (std::string text)
{
    // Only %20 is decoded; searching again from position + 1 after each replacement turns "%2020"
    // into " 20", not into two spaces.
    for (auto position = text.find ("%20"); position != std::string::npos; position = text.find ("%20", position + 1))
        text.replace (position, 3, " ");
    return text;
}

/** Splits "N t:text t:text" into (time, text) entries. */
std::vector<std::pair<std::int64_t, std::string>> readEntries (const std::string& reply)
{
    // A reply "2 15:a 30:b%20c" gives (15, "a") and (30, "b c"); if the reply does not start with
    // a number, nothing is returned, and words without a colon are skipped.
    std::vector<std::pair<std::int64_t, std::string>> entries;
    std::istringstream stream (reply);
    std::size_t count = 0;
    if (! (stream >> count))
        return entries;
    std::string word;
    while (stream >> word)
    {
        const auto colon = word.find (':');
        if (colon == std::string::npos)
            continue;
        entries.emplace_back (std::strtoll (word.substr (0, colon).c_str(), nullptr, 10), decodeSpaces (word.substr (colon + 1)));
    }
    return entries;
}
} // namespace

SimControl::~SimControl()
{
    disconnect();
}

bool SimControl::connect (const std::string& address, int port, int timeoutMs)
{
    // Any earlier socket and its buffered reply bytes are dropped first.
    disconnect();
    sockaddr_in destination {};
    destination.sin_family = AF_INET;
    destination.sin_port = htons (static_cast<std::uint16_t> (port));
    if (inet_pton (AF_INET, address.c_str(), &destination.sin_addr) != 1)
        return false;

    // Retries every 20 ms until the deadline, so the simulator may start listening after the first
    // attempt; each failed attempt closes its socket through disconnect().
    const auto deadline = nowMs() + timeoutMs;
    for (;;)
    {
        fd = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect (fd, reinterpret_cast<sockaddr*> (&destination), sizeof (destination)) == 0)
            return true;
        disconnect();
        if (nowMs() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}

void SimControl::disconnect()
{
    if (fd >= 0)
        close (fd);
    fd = -1;
    // Clearing pending stops leftover bytes from an old connection from being read as a reply on a
    // new one.
    pending.clear();
}

std::string SimControl::request (const std::string& line, int timeoutMs)
{
    if (fd < 0)
        return {};

    const auto out = line + "\n";
    std::size_t offset = 0;
    while (offset < out.size())
    {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; after a
        // partial send the loop sends the rest.
        auto sent = send (fd, out.data() + offset, out.size() - offset, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
        {
            disconnect();
            return {};
        }
        offset += static_cast<std::size_t> (sent);
    }

    const auto deadline = nowMs() + timeoutMs;
    for (;;)
    {
        // A reply that is already buffered from an earlier read is returned without waiting.
        const auto lineEnd = pending.find ('\n');
        if (lineEnd != std::string::npos)
        {
            auto reply = pending.substr (0, lineEnd);
            pending.erase (0, lineEnd + 1);
            return reply;
        }

        // left is worked out again on each pass, so the total wait over several partial reads
        // stays within timeoutMs.
        const auto left = deadline - nowMs();
        pollfd entry { fd, POLLIN, 0 };
        if (left <= 0 || poll (&entry, 1, static_cast<int> (left)) <= 0)
        {
            // A late reply would answer the next command: drop the channel.
            disconnect();
            return {};
        }
        char buffer[4096];
        auto received = recv (fd, buffer, sizeof (buffer), 0);
        // Zero means the peer closed the connection.
        if (received <= 0)
        {
            disconnect();
            return {};
        }
        pending.append (buffer, static_cast<std::size_t> (received));
    }
}

std::string SimControl::prefix (const std::string& unit)
{
    // An empty unit sends the line unchanged; unit "1" gives "@1 " before the command.
    return unit.empty() ? std::string() : "@" + unit + " ";
}

bool SimControl::command (const std::string& unit, const std::string& line)
{
    // The empty reply of a failed channel does not start with "OK", so the result is false.
    return request (prefix (unit) + line).compare (0, 2, "OK") == 0;
}

std::optional<std::string> SimControl::query (const std::string& unit, const std::string& line)
{
    const auto reply = request (prefix (unit) + line);
    // A bare OK gives empty text, which differs from nullopt; nullopt covers any other reply and a
    // failed channel.
    if (reply == "OK")
        return std::string();
    if (reply.compare (0, 3, "OK ") != 0)
        return std::nullopt;
    return reply.substr (3);
}

bool SimControl::setControl (const std::string& unit, int id, double value, bool overridden)
{
    // For example, setControl("", 3, 0.5, true) sends "set 3 0.5 1".
    return command (unit, "set " + std::to_string (id) + " " + formatDouble (value) + (overridden ? " 1" : " 0"));
}

std::optional<std::pair<double, bool>> SimControl::control (const std::string& unit, int id)
{
    const auto reply = query (unit, "get " + std::to_string (id));
    if (! reply)
        return std::nullopt;
    std::istringstream stream (*reply);
    double value = 0.0;
    int overridden = 0;
    // The reply has to hold a number and then an integer flag, such as "0.5 1"; anything else
    // gives nullopt.
    if (! (stream >> value >> overridden))
        return std::nullopt;
    return std::make_pair (value, overridden != 0);
}

bool SimControl::setMeter (const std::string& unit, int value)
{
    return command (unit, "meter " + std::to_string (value));
}

bool SimControl::setBrightness (const std::string& unit, double value)
{
    return command (unit, "brightness " + formatDouble (value));
}

bool SimControl::pause (const std::string& unit)
{
    return command (unit, "pause");
}

bool SimControl::resume (const std::string& unit)
{
    return command (unit, "resume");
}

bool SimControl::setRate (const std::string& unit, double hz)
{
    return command (unit, "rate " + formatDouble (hz));
}

bool SimControl::setTarget (const std::string& unit, const std::string& address, int port)
{
    return command (unit, "target " + address + " " + std::to_string (port));
}

bool SimControl::setAutoTarget (const std::string& unit, int port)
{
    // A port of 0 or less sends "target auto" with no port.
    return command (unit, port > 0 ? "target auto " + std::to_string (port) : std::string ("target auto"));
}

bool SimControl::sendNow (const std::string& unit, int count)
{
    return command (unit, "send " + std::to_string (count));
}

bool SimControl::sendRaw (const std::string& unit, const std::string& text)
{
    return command (unit, "sendraw " + text);
}

std::vector<KnobCommand> SimControl::knobCommands (const std::string& unit)
{
    std::vector<KnobCommand> commands;
    if (const auto reply = query (unit, "knobs"))
    {
        for (auto& [time, text] : readEntries (*reply))
            commands.push_back ({ time, text, parsePairs (text) });
    }
    return commands;
}

bool SimControl::clearKnobCommands (const std::string& unit)
{
    return command (unit, "knobs clear");
}

std::vector<HttpRequest> SimControl::requests (const std::string& unit)
{
    std::vector<HttpRequest> result;
    if (const auto reply = query (unit, "requests"))
    {
        for (auto& [time, text] : readEntries (*reply))
            result.push_back ({ time, text });
    }
    return result;
}

bool SimControl::clearRequests (const std::string& unit)
{
    return command (unit, "requests clear");
}

bool SimControl::setFault (const std::string& unit, const std::string& faultAndArgs)
{
    return command (unit, "fault " + faultAndArgs);
}

bool SimControl::clearFault (const std::string& unit, const std::string& faultName)
{
    return command (unit, "fault " + faultName + " off");
}

bool SimControl::clearFaults (const std::string& unit)
{
    return command (unit, "fault clear");
}

std::int64_t SimControl::now()
{
    const auto reply = query ({}, "now");
    // A failed or rejected query gives 0.
    return reply ? std::strtoll (reply->c_str(), nullptr, 10) : 0;
}

bool SimControl::quit()
{
    return command ({}, "quit");
}

std::vector<std::pair<std::string, std::string>> SimControl::parsePairs (const std::string& query)
{
    std::vector<std::string> tokens;
    std::string::size_type start = 0;
    for (;;)
    {
        // Splits at every slash and keeps empty tokens, so "1/12.5/3" gives the tokens 1, 12.5 and
        // 3.
        const auto slash = query.find ('/', start);
        tokens.push_back (query.substr (start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }

    std::vector<std::pair<std::string, std::string>> pairs;
    // Tokens are taken two at a time, so an odd last token is dropped; "1/12.5/3" gives only (1,
    // 12.5), and an empty query gives one empty token and no pairs.
    for (std::size_t i = 0; i + 1 < tokens.size(); i += 2)
        pairs.emplace_back (tokens[i], tokens[i + 1]);
    return pairs;
}
} // namespace unitsim
