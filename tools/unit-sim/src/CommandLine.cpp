/*
 * Turns argv into a SimulatorConfig in two passes. Each option is looked up in the options table,
 * and its apply function stores its value into a Parse; the Parse gathers settings shared by all
 * units, the unit addresses and the raw fault words. Once every option is read, parse adds the
 * default unit when none was given, applies the faults to the shared settings and copies those
 * settings into one UnitConfig per unit. usage and optionsHelp build the help text from the same
 * tables, so a new option or fault shows up there without further changes.
 */
#include "CommandLine.h"

#include "NetUtil.h"
#include "TextUtil.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <set>

namespace unitsim
{
namespace
{
// allowZero lowers the accepted minimum from 1 to 0, so "0" passes only where it means any free
// port (--control); port is written only when the text is accepted.
bool parsePort (const std::string& text, bool allowZero, std::uint16_t& port)
{
    long value = 0;
    if (! text::toInt (text, allowZero ? 0 : 1, 65535, value))
        return false;
    port = static_cast<std::uint16_t> (value);
    return true;
}

// Exactly ten ASCII letters or digits; the cast to unsigned char keeps std::isalnum defined for
// chars with the high bit set.
bool isValidSerial (const std::string& serial)
{
    if (serial.size() != 10)
        return false;
    for (char c : serial)
        if (! std::isalnum (static_cast<unsigned char> (c)))
            return false;
    return true;
}

// One --unit value before defaults are filled in; an empty serial or tag means it was not given.
struct UnitArgument
{
    in_addr address {};
    std::string serial;
    std::string deviceTag;
};

/** What the options gather; the units are made from it once all are read. */
struct Parse
{
    // Written directly for settings that are not per unit: control address and port, discovery
    // port and verbose.
    SimulatorConfig& config;
    // Template copied into every unit's UnitConfig at the end of parse, so options that hold for
    // all units write here.
    UnitConfig shared {};
    std::vector<UnitArgument> units {};
    // One word list per --fault, applied only after the option loop.
    std::vector<std::vector<std::string>> faults {};
    std::string error {}; // set when a refusal needs more than "bad value"
    bool helpAsked = false;
};

bool readUnit (Parse& parse, const std::string& argument)
{
    UnitArgument unit;
    const auto comma = argument.find (',');
    if (! net::parseIPv4 (argument.substr (0, comma), unit.address))
        return false;
    if (comma != std::string::npos)
    {
        unit.serial = argument.substr (comma + 1);
        // A third field names another device: a unit the plug-in must not take.
        if (const auto tagComma = unit.serial.find (','); tagComma != std::string::npos)
        {
            unit.deviceTag = unit.serial.substr (tagComma + 1);
            unit.serial = unit.serial.substr (0, tagComma);
            if (unit.deviceTag.empty() || unit.deviceTag.find_first_of (" \r\n\"") != std::string::npos)
            {
                parse.error = "device tag '" + unit.deviceTag + "' must be one word";
                return false;
            }
        }
        // A trailing comma with nothing after it leaves an empty serial, which is refused here
        // rather than falling back to defaultSerial.
        if (! isValidSerial (unit.serial))
        {
            parse.error = "serial '" + unit.serial + "' is not 10 letters or digits";
            return false;
        }
    }
    parse.units.push_back (unit);
    return true;
}

bool readControl (Parse& parse, const std::string& argument)
{
    const auto colon = argument.rfind (':');
    const auto portText = colon == std::string::npos ? argument : argument.substr (colon + 1);
    return parsePort (portText, true, parse.config.controlPort)
        && (colon == std::string::npos || net::parseIPv4 (argument.substr (0, colon), parse.config.controlAddress));
}

// "auto" switches autoTarget on; anything else must parse as IPv4. It is then stored as the text
// given and switches autoTarget off; the parsed address serves only as a check.
bool readTarget (Parse& parse, const std::string& argument)
{
    auto& stream = parse.shared.initialState.stream;
    in_addr address {};
    if (argument == "auto")
    {
        stream.autoTarget = true;
        return true;
    }
    if (! net::parseIPv4 (argument, address))
        return false;
    stream.autoTarget = false;
    stream.targetAddress = argument;
    return true;
}

/** One option: its spellings, the value it takes (none for a switch), its
    line in --help and what it does with the value. A false return refuses
    the value. */
struct Option
{
    const char* name;
    const char* alias;
    // Null for a switch: parse then passes an empty value and does not consume the next argument.
    const char* value;
    const char* help;
    bool (*apply) (Parse&, const std::string& value);
};

// The order here is the order of the help lines; lambdas without captures convert to the apply
// function pointer.
const Option options[] = {
    { "--unit", nullptr, "ADDR[,SERIAL[,TAG]]",
      "add a unit at IPv4 address ADDR with a 10-character serial\n"
      "(TAG: the device name it answers with, default VARDORC)\n"
      "(repeatable; default one unit at 127.0.0.2; serial default\n"
      "\"10\" + 8 digits from the address)",
      readUnit },
    { "--control", nullptr, "[ADDR:]PORT", "control channel (default 127.0.0.1:0, 0 = any free port)", readControl },
    { "--http-port", nullptr, "PORT", "HTTP port of every unit (default 80)",
      [] (Parse& parse, const std::string& value) { return parsePort (value, false, parse.shared.httpPort); } },
    { "--discovery-port", nullptr, "PORT", "discovery port (default 4029)",
      [] (Parse& parse, const std::string& value) { return parsePort (value, false, parse.config.discoveryPort); } },
    { "--stream-port", nullptr, "PORT", "port the state is sent to and /info announces (default 9000)",
      [] (Parse& parse, const std::string& value)
      { return parsePort (value, false, parse.shared.initialState.stream.port); } },
    { "--target", nullptr, "ADDR|auto", "stream destination; auto = the last HTTP client (default)", readTarget },
    { "--rate", nullptr, "HZ", "state datagrams per second (default 25; 0 = none)",
      [] (Parse& parse, const std::string& value)
      {
          // Unparsable text or a rate outside 0 to 1e6 is refused; 0 is accepted.
          double rate = 0.0;
          if (! text::toDouble (value, rate) || rate < 0.0 || rate > 1.0e6)
              return false;
          parse.shared.initialState.stream.rateHz = rate;
          return true;
      } },
    { "--paused", nullptr, nullptr, "start with the stream paused",
      [] (Parse& parse, const std::string&)
      {
          parse.shared.initialState.stream.paused = true;
          return true;
      } },
    { "--meter", nullptr, "N", "start value of the compressor meter (default 0)",
      [] (Parse& parse, const std::string& value)
      {
          long meter = 0;
          if (! text::toInt (value, -1000000, 1000000, meter))
              return false;
          parse.shared.initialState.meter = static_cast<int> (meter);
          return true;
      } },
    { "--brightness", nullptr, "V", "start brightness, knobs entry 13 (default 0.5)",
      [] (Parse& parse, const std::string& value)
      { return text::toDouble (value, parse.shared.initialState.values[UnitState::brightnessEntry]); } },
    { "--type", nullptr, "TEXT", "device type text on the device page (default Vardo)",
      [] (Parse& parse, const std::string& value)
      {
          // Refuses empty text, more than 64 characters, or any quote, colon, CR or LF.
          if (value.empty() || value.size() > 64 || value.find_first_of ("\":\r\n") != std::string::npos)
              return false;
          parse.shared.typeText = value;
          return true;
      } },
    { "--fault", nullptr, "NAME[=ARG[,ARG]]", "start with a fault on, for every unit (repeatable)",
      [] (Parse& parse, const std::string& value)
      {
          // Checked once all options are read, against the unit's fault set.
          std::string words = value;
          // "split=4,20" becomes the words "split", "4", "20", the word list FaultSet::apply
          // takes.
          for (auto& c : words)
              if (c == '=' || c == ',')
                  c = ' ';
          parse.faults.push_back (text::words (words));
          return true;
      } },
    { "--verbose", "-v", nullptr, "log requests and commands to standard error",
      [] (Parse& parse, const std::string&)
      {
          parse.config.verbose = true;
          return true;
      } },
    { "--help", "-h", nullptr, "this text",
      [] (Parse& parse, const std::string&)
      {
          parse.helpAsked = true;
          return true;
      } },
};

// Each synopsis is the name, then ", alias" and " VALUE" when present, e.g. "--verbose, -v" or
// "--unit ADDR[,SERIAL[,TAG]]".
std::string optionsHelp()
{
    std::string result;
    for (const auto& option : options)
    {
        std::string synopsis = option.name;
        if (option.alias != nullptr)
            synopsis += std::string (", ") + option.alias;
        if (option.value != nullptr)
            synopsis += std::string (" ") + option.value;
        result += text::helpLine (synopsis, option.help);
    }
    return result;
}
} // namespace

std::string CommandLine::defaultSerial (in_addr address)
{
    auto number = ntohl (address.s_addr) % 100000000u;
    for (;;)
    {
        char buffer[16];
        // %08u zero-pads to eight digits, so the serial is always ten characters and fits the
        // 16-byte buffer.
        std::snprintf (buffer, sizeof (buffer), "10%08u", number);
        std::string serial = buffer;
        if (serial.find ("404") == std::string::npos)
            return serial;
        number = (number + 1) % 100000000u;
    }
}

CommandLine::Outcome CommandLine::parse (int argc, const char* const* argv, SimulatorConfig& config, std::string& error)
{
    Parse parse { config };
    // Set before any option is read, so a --control value without an address keeps 127.0.0.1.
    net::parseIPv4 ("127.0.0.1", config.controlAddress);

    for (int i = 1; i < argc; ++i)
    {
        const std::string name = argv[i];
        // Matches the exact long name or alias only; there is no "--name=value" form, the value is
        // always the next argument.
        const auto option = std::find_if (std::begin (options), std::end (options),
                                          [&name] (const Option& each)
                                          { return name == each.name || (each.alias != nullptr && name == each.alias); });
        if (option == std::end (options))
        {
            error = "unknown option " + name;
            return Outcome::error;
        }
        std::string value;
        if (option->value != nullptr)
        {
            if (i + 1 >= argc)
            {
                error = "missing value after " + name;
                return Outcome::error;
            }
            // Consumed here, so an option's value is never looked up as an option itself, even
            // when it starts with "--".
            value = argv[++i];
        }
        if (! option->apply (parse, value))
        {
            // parse.error holds the more specific message set by readUnit; otherwise the message
            // names the refused value.
            error = parse.error.empty() ? "bad value '" + value + "' for " + name : parse.error;
            return Outcome::error;
        }
        // Help stops the parse at once: later options are not read and config may be partly
        // filled.
        if (parse.helpAsked)
            return Outcome::help;
    }

    if (parse.units.empty())
    {
        UnitArgument unit;
        net::parseIPv4 ("127.0.0.2", unit.address);
        parse.units.push_back (unit);
    }

    // Applied in command-line order to the shared state, so a later "slow off" undoes an earlier
    // "slow=200". The first refused fault ends the parse with FaultSet's message.
    for (const auto& words : parse.faults)
    {
        if (! parse.shared.initialState.faults.apply (words, error))
            return Outcome::error;
    }

    // Compared on the raw address, so the same address given twice is refused even with different
    // serials.
    std::set<in_addr_t> seen;
    for (const auto& unit : parse.units)
    {
        if (! seen.insert (unit.address.s_addr).second)
        {
            error = "unit " + net::formatIPv4 (unit.address) + " given twice";
            return Outcome::error;
        }
        // A full copy of the shared settings, so units share no state; only the address, the
        // serial and, when given, the device tag differ.
        auto unitConfig = parse.shared;
        unitConfig.address = unit.address;
        unitConfig.serial = unit.serial.empty() ? defaultSerial (unit.address) : unit.serial;
        if (! unit.deviceTag.empty())
            unitConfig.deviceTag = unit.deviceTag;
        config.units.push_back (unitConfig);
    }
    return Outcome::run;
}

// The option and fault lines come from the tables; the rest is fixed text.
std::string CommandLine::usage()
{
    return std::string (
               "usage: unit-sim [options]\n"
               "\n"
               "Plays one or more Morvane Vardo units on the network: discovery on UDP 4029,\n"
               "HTTP (/dinfo, /info, /knob?) on TCP 80 of each unit's address, and a stream of\n"
               "state datagrams from that address. Run it only in an isolated network namespace.\n"
               "\n"
               "options:\n")
         + optionsHelp()
         + "\n"
           "faults:\n"
         + FaultSet::helpText()
         + "\n"
           "Once every socket is open it prints one line to standard output:\n"
           "  READY control=ADDR:PORT units=ADDR,SERIAL[;ADDR,SERIAL...]\n"
           "Control channel: send \"help\" for the commands. SIGINT/SIGTERM or \"quit\" ends it.\n";
}
} // namespace unitsim
