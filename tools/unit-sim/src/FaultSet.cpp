/*
 * Parses fault commands into a FaultSet's fields and describes them back. apply looks the name up
 * in the faults table, checks the argument count when switching a fault on, runs the entry's read
 * function for its arguments and then sets its flag. A fault without a flag keeps its on state in
 * its value field alone, e.g. slowMs > 0 or nonArrayEntry >= 0, as describe tests it. describe and
 * helpText walk the same fields and table, so they change together with the table.
 */
#include "FaultSet.h"

#include "NetUtil.h"
#include "TextUtil.h"

#include <algorithm>
#include <iterator>

namespace unitsim
{
namespace
{
// Largest payload of one IPv4 UDP datagram.
constexpr long maxDatagramBytes = 65507;

using Args = std::vector<std::string>;

// A missing argument leaves target untouched and succeeds, so the field keeps the value it held
// before. Unparsable or out-of-range text fails with the range in the message, e.g. "bad number
// '70' (2..64)".
bool optionalInt (const Args& args, std::size_t index, long minimum, long maximum,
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

/** One fault: how many arguments it takes when switched on, the flag it
    switches (if it has one) and what reads its arguments (if any). Switched
    off it gets no arguments. */
struct Fault
{
    const char* name;
    const char* argsSynopsis;
    const char* help;
    std::size_t minArgs, maxArgs;
    // Null when the fault's on state lives in its value field alone.
    bool FaultSet::*flag;
    bool (*read) (FaultSet&, const Args&, bool on, std::string& error);
};

const Fault faults[] = {
    { "split", "[PARTS [DELAY_MS]]", "device page in PARTS TCP segments (3), DELAY_MS apart (50)", 0, 2,
      &FaultSet::splitPage,
      [] (FaultSet& f, const Args& args, bool, std::string& error)
      {
          // "split 4 20" sets splitParts to 4 and splitDelayMs to 20; "split" alone keeps both as
          // they were.
          return optionalInt (args, 0, 2, 64, f.splitParts, error)
              && optionalInt (args, 1, 0, 10000, f.splitDelayMs, error);
      } },
    { "short", "[LENGTH]", "device page of LENGTH characters in all (150), markers kept", 0, 1, &FaultSet::shortPage,
      [] (FaultSet& f, const Args& args, bool, std::string& error)
      { return optionalInt (args, 0, 1, 199, f.shortLength, error); } },
    { "404", "", "device page is an \"Error 404\" page (markers kept)", 0, 0, &FaultSet::page404, nullptr },
    { "info500", "", "/info answers \"HTTP/1.1 500\"", 0, 0, &FaultSet::info500, nullptr },
    { "noport", "", "/info answer without \"port\"", 0, 0, &FaultSet::infoNoPort, nullptr },
    { "keepopen", "[MS]", "connections stay open MS after an answer (10000)", 0, 1, &FaultSet::keepOpen,
      [] (FaultSet& f, const Args& args, bool, std::string& error)
      { return optionalInt (args, 0, 1, 600000, f.keepOpenMs, error); } },
    { "slow", "MS", "every HTTP answer waits MS before it is sent", 1, 1, nullptr,
      [] (FaultSet& f, const Args& args, bool on, std::string& error)
      {
          int delay = 0;
          // "slow off" arrives here with no arguments: optionalInt leaves delay at 0, and slowMs
          // becomes 0.
          if (! optionalInt (args, 0, 1, 600000, delay, error))
              return false;
          f.slowMs = on ? delay : 0;
          return true;
      } },
    { "noserver", "", "port 80 closed: connections are refused", 0, 0, &FaultSet::noServer, nullptr },
    { "nodiscovery", "", "discovery queries go unanswered", 0, 0, &FaultSet::noDiscovery, nullptr },
    { "late", "MS", "discovery answers wait MS before they are sent", 1, 1, nullptr,
      [] (FaultSet& f, const Args& args, bool on, std::string& error)
      {
          int delay = 0;
          if (! optionalInt (args, 0, 1, 10000, delay, error))
              return false;
          f.lateAnswerMs = on ? delay : 0;
          return true;
      } },
    { "nobrackets", "", "state datagrams without \"]],\"", 0, 0, &FaultSet::noBrackets, nullptr },
    { "badjson", "", "state datagrams framed as usual but not valid JSON", 0, 0, &FaultSet::brokenJson, nullptr },
    { "nonarray", "[INDEX]", "knobs entry INDEX (2) sent as a bare number", 0, 1, nullptr,
      [] (FaultSet& f, const Args& args, bool on, std::string& error)
      {
          // Index 2 when no argument is given; -1 marks the fault off.
          int index = 2;
          if (! optionalInt (args, 0, 0, 13, index, error))
              return false;
          f.nonArrayEntry = on ? index : -1;
          return true;
      } },
    { "foreign", "ADDR", "state datagrams sent from ADDR instead of the unit", 1, 1, &FaultSet::foreign,
      [] (FaultSet& f, const Args& args, bool on, std::string& error)
      {
          // When switching off, args is empty, so args[0] must not be read; foreignSource keeps
          // its last value while the flag goes false.
          if (! on)
              return true;
          in_addr address {};
          if (! net::parseIPv4 (args[0], address))
          {
              error = "bad address '" + args[0] + "'";
              return false;
          }
          f.foreignSource = address;
          return true;
      } },
    { "oversize", "[BYTES]", "state datagrams padded to BYTES (65507)", 0, 1, nullptr,
      [] (FaultSet& f, const Args& args, bool on, std::string& error)
      {
          // Without an argument the padding size is the largest IPv4 UDP payload.
          int bytes = static_cast<int> (maxDatagramBytes);
          if (! optionalInt (args, 0, 1, maxDatagramBytes, bytes, error))
              return false;
          f.oversizeBytes = on ? bytes : 0;
          return true;
      } },
    { "flood", "RATE", "RATE state datagrams per second", 1, 1, nullptr,
      [] (FaultSet& f, const Args& args, bool on, std::string& error)
      {
          double rate = 0.0;
          // Testing on first keeps args[0] unread for "flood off".
          if (on && (! text::toDouble (args[0], rate) || rate <= 0.0 || rate > 1.0e6))
          {
              error = "bad rate '" + args[0] + "' (0 < rate <= 1000000)";
              return false;
          }
          f.floodRate = on ? rate : 0.0;
          return true;
      } },
};
} // namespace

bool FaultSet::apply (const std::vector<std::string>& words, std::string& error)
{
    if (words.empty())
    {
        error = "missing fault name";
        return false;
    }

    const auto& name = words[0];
    // Every word after the name; the argument-count check uses this list after "off" is removed.
    Args args (words.begin() + 1, words.end());
    bool on = true;
    // "off" is recognized only as the last word and only alone: "slow 5 off" is refused.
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

    // Resets every field to a default-constructed FaultSet; any argument, including "off", is
    // refused.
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

    const auto fault = std::find_if (std::begin (faults), std::end (faults),
                                     [&name] (const Fault& each) { return name == each.name; });
    if (fault == std::end (faults))
    {
        error = "unknown fault '" + name + "'";
        return false;
    }
    // Checked only when switching on; switching off never has arguments, as the "off" check above
    // ensures.
    if (on && (args.size() < fault->minArgs || args.size() > fault->maxArgs))
    {
        error = "wrong number of arguments for fault '" + name + "'";
        return false;
    }
    // read runs before the flag is set, so a refused argument leaves the flag unchanged. A read
    // may still have written earlier fields before failing, e.g. splitParts when only the delay is
    // bad.
    if (fault->read != nullptr && ! fault->read (*this, args, on, error))
        return false;
    // Member-pointer assignment: "404" sets page404 to true, and "404 off" sets it to false.
    if (fault->flag != nullptr)
        this->*fault->flag = on;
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

    // Fixed order, not the order the faults were switched on; each active fault gives one word in
    // the NAME=ARG,ARG form that --fault accepts.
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
    if (lateAnswerMs > 0)
        add ("late=" + std::to_string (lateAnswerMs));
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
    // "none" when no fault is on.
    return result.empty() ? "none" : result;
}

std::string FaultSet::helpText()
{
    std::string result;
    // An empty synopsis adds no space, so a fault without arguments, such as "404", gets no
    // trailing blank.
    for (const auto& fault : faults)
        result += text::helpLine (fault.name + std::string (*fault.argsSynopsis != 0 ? " " : "") + fault.argsSynopsis,
                                  fault.help);
    return result + "  Append \"off\" to switch one off (\"slow off\"); \"clear\" switches all off.\n";
}
} // namespace unitsim
