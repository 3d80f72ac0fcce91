#include "CommandLine.h"

#include "NetUtil.h"
#include "TextUtil.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <set>

namespace unitsim
{
namespace
{
bool parsePort (const std::string& text, bool allowZero, std::uint16_t& port)
{
    long value = 0;
    if (! text::toInt (text, allowZero ? 0 : 1, 65535, value))
        return false;
    port = static_cast<std::uint16_t> (value);
    return true;
}

bool isValidSerial (const std::string& serial)
{
    if (serial.size() != 10)
        return false;
    for (char c : serial)
        if (! std::isalnum (static_cast<unsigned char> (c)))
            return false;
    return true;
}
} // namespace

std::string CommandLine::defaultSerial (in_addr address)
{
    auto number = ntohl (address.s_addr) % 100000000u;
    for (;;)
    {
        char buffer[16];
        std::snprintf (buffer, sizeof (buffer), "10%08u", number);
        std::string serial = buffer;
        if (serial.find ("404") == std::string::npos)
            return serial;
        number = (number + 1) % 100000000u;
    }
}

CommandLine::Outcome CommandLine::parse (int argc, const char* const* argv, SimulatorConfig& config, std::string& error)
{
    struct UnitArgument
    {
        in_addr address {};
        std::string serial;
        std::string deviceTag;
    };

    std::vector<UnitArgument> unitArguments;
    UnitConfig shared;
    std::vector<std::vector<std::string>> faults;
    net::parseIPv4 ("127.0.0.1", config.controlAddress);

    for (int i = 1; i < argc; ++i)
    {
        const std::string option = argv[i];
        auto value = [&] (std::string& out)
        {
            if (i + 1 >= argc)
            {
                error = "missing value after " + option;
                return false;
            }
            out = argv[++i];
            return true;
        };
        auto bad = [&] (const std::string& text)
        {
            error = "bad value '" + text + "' for " + option;
            return Outcome::error;
        };

        std::string argument;
        if (option == "--help" || option == "-h")
            return Outcome::help;
        if (option == "--verbose" || option == "-v")
        {
            config.verbose = true;
            continue;
        }
        if (option == "--paused")
        {
            shared.initialState.stream.paused = true;
            continue;
        }
        static const std::set<std::string> withValue { "--unit", "--control", "--http-port", "--discovery-port",
                                                       "--stream-port", "--target", "--rate", "--meter",
                                                       "--brightness", "--type", "--fault" };
        if (withValue.count (option) == 0)
        {
            error = "unknown option " + option;
            return Outcome::error;
        }
        if (! value (argument))
            return Outcome::error;

        if (option == "--unit")
        {
            UnitArgument unit;
            const auto comma = argument.find (',');
            const auto addressText = argument.substr (0, comma);
            if (! net::parseIPv4 (addressText, unit.address))
                return bad (argument);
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
                        error = "device tag '" + unit.deviceTag + "' must be one word";
                        return Outcome::error;
                    }
                }
                if (! isValidSerial (unit.serial))
                {
                    error = "serial '" + unit.serial + "' is not 10 letters or digits";
                    return Outcome::error;
                }
            }
            unitArguments.push_back (unit);
        }
        else if (option == "--control")
        {
            const auto colon = argument.rfind (':');
            const auto portText = colon == std::string::npos ? argument : argument.substr (colon + 1);
            if (! parsePort (portText, true, config.controlPort)
                || (colon != std::string::npos && ! net::parseIPv4 (argument.substr (0, colon), config.controlAddress)))
                return bad (argument);
        }
        else if (option == "--http-port")
        {
            if (! parsePort (argument, false, shared.httpPort))
                return bad (argument);
        }
        else if (option == "--discovery-port")
        {
            if (! parsePort (argument, false, config.discoveryPort))
                return bad (argument);
        }
        else if (option == "--stream-port")
        {
            if (! parsePort (argument, false, shared.initialState.stream.port))
                return bad (argument);
        }
        else if (option == "--target")
        {
            in_addr address {};
            if (argument == "auto")
            {
                shared.initialState.stream.autoTarget = true;
            }
            else if (net::parseIPv4 (argument, address))
            {
                shared.initialState.stream.autoTarget = false;
                shared.initialState.stream.targetAddress = argument;
            }
            else
            {
                return bad (argument);
            }
        }
        else if (option == "--rate")
        {
            double rate = 0.0;
            if (! text::toDouble (argument, rate) || rate < 0.0 || rate > 1.0e6)
                return bad (argument);
            shared.initialState.stream.rateHz = rate;
        }
        else if (option == "--meter")
        {
            long meter = 0;
            if (! text::toInt (argument, -1000000, 1000000, meter))
                return bad (argument);
            shared.initialState.meter = static_cast<int> (meter);
        }
        else if (option == "--brightness")
        {
            double brightness = 0.0;
            if (! text::toDouble (argument, brightness))
                return bad (argument);
            shared.initialState.values[UnitState::brightnessEntry] = brightness;
        }
        else if (option == "--type")
        {
            if (argument.empty() || argument.size() > 64 || argument.find_first_of ("\":\r\n") != std::string::npos)
                return bad (argument);
            shared.typeText = argument;
        }
        else if (option == "--fault")
        {
            std::string words = argument;
            for (auto& c : words)
                if (c == '=' || c == ',')
                    c = ' ';
            faults.push_back (text::words (words));
        }
    }

    if (unitArguments.empty())
    {
        UnitArgument unit;
        net::parseIPv4 ("127.0.0.2", unit.address);
        unitArguments.push_back (unit);
    }

    for (const auto& words : faults)
    {
        if (! shared.initialState.faults.apply (words, error))
            return Outcome::error;
    }

    std::set<in_addr_t> seen;
    for (const auto& unit : unitArguments)
    {
        if (! seen.insert (unit.address.s_addr).second)
        {
            error = "unit " + net::formatIPv4 (unit.address) + " given twice";
            return Outcome::error;
        }
        auto unitConfig = shared;
        unitConfig.address = unit.address;
        unitConfig.serial = unit.serial.empty() ? defaultSerial (unit.address) : unit.serial;
        if (! unit.deviceTag.empty())
            unitConfig.deviceTag = unit.deviceTag;
        config.units.push_back (unitConfig);
    }
    return Outcome::run;
}

std::string CommandLine::usage()
{
    return std::string (
               "usage: unit-sim [options]\n"
               "\n"
               "Plays one or more Morvane Vardo units on the network: discovery on UDP 4029,\n"
               "HTTP (/dinfo, /info, /knob?) on TCP 80 of each unit's address, and a stream of\n"
               "state datagrams from that address. Run it only in an isolated network namespace.\n"
               "\n"
               "options:\n"
               "  --unit ADDR[,SERIAL[,TAG]] add a unit at IPv4 address ADDR with a 10-character serial\n"
               "                            (TAG: the device name it answers with, default VARDORC)\n"
               "                            (repeatable; default one unit at 127.0.0.2; serial default\n"
               "                            \"10\" + 8 digits from the address)\n"
               "  --control [ADDR:]PORT     control channel (default 127.0.0.1:0, 0 = any free port)\n"
               "  --http-port PORT          HTTP port of every unit (default 80)\n"
               "  --discovery-port PORT     discovery port (default 4029)\n"
               "  --stream-port PORT        port the state is sent to and /info announces (default 9000)\n"
               "  --target ADDR|auto        stream destination; auto = the last HTTP client (default)\n"
               "  --rate HZ                 state datagrams per second (default 25; 0 = none)\n"
               "  --paused                  start with the stream paused\n"
               "  --meter N                 start value of the compressor meter (default 0)\n"
               "  --brightness V            start brightness, knobs entry 13 (default 0.5)\n"
               "  --type TEXT               device type text on the device page (default Vardo)\n"
               "  --fault NAME[=ARG[,ARG]]  start with a fault on, for every unit (repeatable)\n"
               "  --verbose, -v             log requests and commands to standard error\n"
               "  --help, -h                this text\n"
               "\n"
               "faults:\n")
         + FaultSet::helpText()
         + "\n"
           "Once every socket is open it prints one line to standard output:\n"
           "  READY control=ADDR:PORT units=ADDR,SERIAL[;ADDR,SERIAL...]\n"
           "Control channel: send \"help\" for the commands. SIGINT/SIGTERM or \"quit\" ends it.\n";
}
} // namespace unitsim
