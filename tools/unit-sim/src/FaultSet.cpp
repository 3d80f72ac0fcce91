#include "FaultSet.h"

#include "NetUtil.h"
#include "TextUtil.h"

namespace unitsim
{
namespace
{
// Largest payload of one IPv4 UDP datagram.
constexpr long maxDatagramBytes = 65507;

bool optionalInt (const std::vector<std::string>& args, std::size_t index, long minimum, long maximum,
                  int& target, std::string& error)
{
    if (index >= args.size())
        return true;
    long value = 0;
    if (! text::toInt (args[index], minimum, maximum, value))
    {
        error = "bad number '" + args[index] + "' (" + std::to_string (minimum) + ".." + std::to_string (maximum) + ")";
        return false;
    }
    target = static_cast<int> (value);
    return true;
}

bool requireArgs (const std::vector<std::string>& args, std::size_t minimum, std::size_t maximum,
                  const std::string& name, std::string& error)
{
    if (args.size() < minimum || args.size() > maximum)
    {
        error = "wrong number of arguments for fault '" + name + "'";
        return false;
    }
    return true;
}
} // namespace

bool FaultSet::apply (const std::vector<std::string>& words, std::string& error)
{
    if (words.empty())
    {
        error = "missing fault name";
        return false;
    }

    const auto& name = words[0];
    std::vector<std::string> args (words.begin() + 1, words.end());
    bool on = true;
    if (! args.empty() && args.back() == "off")
    {
        on = false;
        args.pop_back();
        if (! args.empty())
        {
            error = "'off' takes no arguments";
            return false;
        }
    }

    if (name == "clear")
    {
        if (! args.empty() || ! on)
        {
            error = "'clear' takes no arguments";
            return false;
        }
        *this = FaultSet();
        return true;
    }

    if (name == "split")
    {
        if (! requireArgs (args, 0, 2, name, error)
            || ! optionalInt (args, 0, 2, 64, splitParts, error)
            || ! optionalInt (args, 1, 0, 10000, splitDelayMs, error))
            return false;
        splitPage = on;
    }
    else if (name == "short")
    {
        if (! requireArgs (args, 0, 1, name, error) || ! optionalInt (args, 0, 1, 199, shortLength, error))
            return false;
        shortPage = on;
    }
    else if (name == "404")
    {
        if (! requireArgs (args, 0, 0, name, error))
            return false;
        page404 = on;
    }
    else if (name == "info500")
    {
        if (! requireArgs (args, 0, 0, name, error))
            return false;
        info500 = on;
    }
    else if (name == "noport")
    {
        if (! requireArgs (args, 0, 0, name, error))
            return false;
        infoNoPort = on;
    }
    else if (name == "keepopen")
    {
        if (! requireArgs (args, 0, 1, name, error) || ! optionalInt (args, 0, 1, 600000, keepOpenMs, error))
            return false;
        keepOpen = on;
    }
    else if (name == "slow")
    {
        int delay = 0;
        if (on && (! requireArgs (args, 1, 1, name, error) || ! optionalInt (args, 0, 1, 600000, delay, error)))
            return false;
        slowMs = on ? delay : 0;
    }
    else if (name == "noserver")
    {
        if (! requireArgs (args, 0, 0, name, error))
            return false;
        noServer = on;
    }
    else if (name == "nodiscovery")
    {
        if (! requireArgs (args, 0, 0, name, error))
            return false;
        noDiscovery = on;
    }
    else if (name == "nobrackets")
    {
        if (! requireArgs (args, 0, 0, name, error))
            return false;
        noBrackets = on;
    }
    else if (name == "badjson")
    {
        if (! requireArgs (args, 0, 0, name, error))
            return false;
        brokenJson = on;
    }
    else if (name == "nonarray")
    {
        int index = 2;
        if (! requireArgs (args, 0, 1, name, error) || ! optionalInt (args, 0, 0, 13, index, error))
            return false;
        nonArrayEntry = on ? index : -1;
    }
    else if (name == "foreign")
    {
        if (on)
        {
            in_addr address {};
            if (! requireArgs (args, 1, 1, name, error))
                return false;
            if (! net::parseIPv4 (args[0], address))
            {
                error = "bad address '" + args[0] + "'";
                return false;
            }
            foreignSource = address;
        }
        foreign = on;
    }
    else if (name == "oversize")
    {
        int bytes = static_cast<int> (maxDatagramBytes);
        if (! requireArgs (args, 0, 1, name, error) || ! optionalInt (args, 0, 1, maxDatagramBytes, bytes, error))
            return false;
        oversizeBytes = on ? bytes : 0;
    }
    else if (name == "flood")
    {
        double rate = 0.0;
        if (on)
        {
            if (! requireArgs (args, 1, 1, name, error))
                return false;
            if (! text::toDouble (args[0], rate) || rate <= 0.0 || rate > 1.0e6)
            {
                error = "bad rate '" + args[0] + "' (0 < rate <= 1000000)";
                return false;
            }
        }
        floodRate = on ? rate : 0.0;
    }
    else
    {
        error = "unknown fault '" + name + "'";
        return false;
    }
    return true;
}

std::string FaultSet::describe() const
{
    std::string result;
    auto add = [&result] (const std::string& word)
    {
        if (! result.empty())
            result += ' ';
        result += word;
    };

    if (splitPage)
        add ("split=" + std::to_string (splitParts) + "," + std::to_string (splitDelayMs));
    if (shortPage)
        add ("short=" + std::to_string (shortLength));
    if (page404)
        add ("404");
    if (info500)
        add ("info500");
    if (infoNoPort)
        add ("noport");
    if (keepOpen)
        add ("keepopen=" + std::to_string (keepOpenMs));
    if (slowMs > 0)
        add ("slow=" + std::to_string (slowMs));
    if (noServer)
        add ("noserver");
    if (noDiscovery)
        add ("nodiscovery");
    if (noBrackets)
        add ("nobrackets");
    if (brokenJson)
        add ("badjson");
    if (nonArrayEntry >= 0)
        add ("nonarray=" + std::to_string (nonArrayEntry));
    if (foreign)
        add ("foreign=" + net::formatIPv4 (foreignSource));
    if (oversizeBytes > 0)
        add ("oversize=" + std::to_string (oversizeBytes));
    if (floodRate > 0.0)
        add ("flood=" + text::formatNumber (floodRate));
    return result.empty() ? "none" : result;
}

const char* FaultSet::helpText()
{
    return "  split [PARTS [DELAY_MS]]  device page in PARTS TCP segments (3), DELAY_MS apart (50)\n"
           "  short [LENGTH]            device page of LENGTH characters in all (150), markers kept\n"
           "  404                       device page is an \"Error 404\" page (markers kept)\n"
           "  info500                   /info answers \"HTTP/1.1 500\"\n"
           "  noport                    /info answer without \"port\"\n"
           "  keepopen [MS]             connections stay open MS after an answer (10000)\n"
           "  slow MS                   every HTTP answer waits MS before it is sent\n"
           "  noserver                  port 80 closed: connections are refused\n"
           "  nodiscovery               discovery queries go unanswered\n"
           "  nobrackets                state datagrams without \"]],\"\n"
           "  badjson                   state datagrams framed as usual but not valid JSON\n"
           "  nonarray [INDEX]          knobs entry INDEX (2) sent as a bare number\n"
           "  foreign ADDR              state datagrams sent from ADDR instead of the unit\n"
           "  oversize [BYTES]          state datagrams padded to BYTES (65507)\n"
           "  flood RATE                RATE state datagrams per second\n"
           "  Append \"off\" to switch one off (\"slow off\"); \"clear\" switches all off.\n";
}
} // namespace unitsim
