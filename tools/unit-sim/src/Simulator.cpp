#include "Simulator.h"

#include "ControlServer.h"
#include "DiscoveryResponder.h"
#include "HttpServer.h"
#include "NetUtil.h"
#include "StateDatagram.h"
#include "StateStreamer.h"
#include "TextUtil.h"
#include "Unit.h"

#include <chrono>

namespace unitsim
{
namespace
{
std::string ok (const std::string& text = {})
{
    return text.empty() ? "OK" : "OK " + text;
}

std::string err (const std::string& text)
{
    return "ERR " + text;
}

std::string entryList (const std::vector<RequestLog::Entry>& entries)
{
    std::string reply = std::to_string (entries.size());
    for (const auto& entry : entries)
    {
        std::string text;
        for (char c : entry.text)
            text += (c == ' ' ? std::string ("%20") : std::string (1, c));
        reply += " " + std::to_string (entry.arrivalMicros) + ":" + text;
    }
    return reply;
}

const char* commandSummary =
    "commands ([@ADDR|@INDEX] selects a unit, default the first): ping | now | units | help | quit"
    " | set ID VALUE [0|1] | get ID | meter N | brightness V | state | pause | resume | rate HZ"
    " | target [auto [PORT] | ADDR PORT] | send [N] | sendraw TEXT | knobs [clear] | requests [clear]"
    " | stats | fault NAME [ARGS] [off] | fault clear | faults";
} // namespace

Simulator::Simulator (SimulatorConfig configToUse)
    : config (std::move (configToUse))
{
    for (const auto& unitConfig : config.units)
        units.push_back (std::make_unique<Unit> (unitConfig));
}

Simulator::~Simulator()
{
    stop();
}

bool Simulator::start (std::string& error)
{
    for (auto& unit : units)
    {
        if (! unit->start (error))
            return false;
    }

    std::vector<Unit*> unitPointers;
    for (auto& unit : units)
        unitPointers.push_back (unit.get());
    discovery = std::make_unique<DiscoveryResponder> (unitPointers, config.discoveryPort);
    if (! discovery->start (error))
        return false;

    control = std::make_unique<ControlServer> ([this] (const std::string& line, bool& quit) { return execute (line, quit); },
                                               [this] { requestQuit(); });
    return control->start (config.controlAddress, config.controlPort, error);
}

void Simulator::stop()
{
    if (control != nullptr)
        control->stop();
    if (discovery != nullptr)
        discovery->stop();
    for (auto& unit : units)
        unit->stop();
}

std::string Simulator::readyLine() const
{
    std::string line = "READY control=" + net::formatIPv4 (config.controlAddress) + ":"
                     + std::to_string (control != nullptr ? control->port() : 0) + " units=";
    for (std::size_t i = 0; i < units.size(); ++i)
        line += (i > 0 ? ";" : "") + units[i]->addressText() + "," + units[i]->serial();
    return line;
}

bool Simulator::waitForQuit (int waitMs)
{
    std::unique_lock<std::mutex> guard (quitLock);
    return quitSignal.wait_for (guard, std::chrono::milliseconds (waitMs), [this] { return quitRequested; });
}

void Simulator::requestQuit()
{
    {
        std::lock_guard<std::mutex> guard (quitLock);
        quitRequested = true;
    }
    quitSignal.notify_all();
}

Unit* Simulator::findUnit (const std::string& selector)
{
    long index = 0;
    if (text::toInt (selector, 0, static_cast<long> (units.size()) - 1, index))
        return units[static_cast<std::size_t> (index)].get();
    for (auto& unit : units)
        if (unit->addressText() == selector)
            return unit.get();
    return nullptr;
}

std::string Simulator::execute (const std::string& line, bool& quit)
{
    auto words = text::words (line);
    if (words.empty())
        return err ("empty command");

    Unit* unit = units.front().get();
    if (words[0][0] == '@')
    {
        unit = findUnit (words[0].substr (1));
        if (unit == nullptr)
            return err ("no unit " + words[0].substr (1));
        words.erase (words.begin());
        if (words.empty())
            return err ("empty command");
    }

    const auto& command = words[0];
    if (command == "ping")
        return ok ("pong");
    if (command == "now")
        return ok (std::to_string (net::nowMicros()));
    if (command == "help")
        return ok (commandSummary);
    if (command == "units")
    {
        std::string reply = std::to_string (units.size());
        for (auto& each : units)
            reply += " " + each->addressText() + "," + each->serial();
        return ok (reply);
    }
    if (command == "quit")
    {
        quit = true;
        return ok ("bye");
    }
    return executeOnUnit (*unit, words, line, quit);
}

std::string Simulator::executeOnUnit (Unit& unit, const std::vector<std::string>& words, const std::string& line, bool&)
{
    const auto& command = words[0];
    const auto argCount = words.size() - 1;

    if (command == "set")
    {
        long id = 0;
        double value = 0.0;
        long overridden = 0;
        if (argCount < 2 || argCount > 3 || ! text::toInt (words[1], 0, UnitState::numEntries - 1, id)
            || ! text::toDouble (words[2], value) || (argCount == 3 && ! text::toInt (words[3], 0, 1, overridden)))
            return err ("usage: set ID(0-13) VALUE [OVERRIDE 0|1]");
        unit.update ([&] (UnitState& state)
                     {
                         state.values[static_cast<std::size_t> (id)] = value;
                         state.overrides[static_cast<std::size_t> (id)] = overridden != 0;
                     });
        return ok();
    }
    if (command == "get")
    {
        long id = 0;
        if (argCount != 1 || ! text::toInt (words[1], 0, UnitState::numEntries - 1, id))
            return err ("usage: get ID(0-13)");
        const auto state = unit.state();
        return ok (text::formatNumber (state.values[static_cast<std::size_t> (id)]) + " "
                   + (state.overrides[static_cast<std::size_t> (id)] ? "1" : "0"));
    }
    if (command == "meter")
    {
        long meter = 0;
        if (argCount != 1 || ! text::toInt (words[1], -1000000, 1000000, meter))
            return err ("usage: meter N");
        unit.update ([meter] (UnitState& state) { state.meter = static_cast<int> (meter); });
        return ok();
    }
    if (command == "brightness")
    {
        double value = 0.0;
        if (argCount != 1 || ! text::toDouble (words[1], value))
            return err ("usage: brightness V");
        unit.update ([value] (UnitState& state) { state.values[UnitState::brightnessEntry] = value; });
        return ok();
    }
    if (command == "state")
    {
        auto state = unit.state();
        state.faults = FaultSet();
        return ok (StateDatagram::build (state));
    }
    if (command == "pause" || command == "resume")
    {
        const bool paused = command == "pause";
        unit.update ([paused] (UnitState& state) { state.stream.paused = paused; });
        return ok();
    }
    if (command == "rate")
    {
        double rate = 0.0;
        if (argCount != 1 || ! text::toDouble (words[1], rate) || rate < 0.0 || rate > 1.0e6)
            return err ("usage: rate HZ (0 to 1000000)");
        unit.update ([rate] (UnitState& state) { state.stream.rateHz = rate; });
        return ok();
    }
    if (command == "target")
    {
        long port = 0;
        in_addr address {};
        if (argCount == 0)
        {
        }
        else if (words[1] == "auto" && argCount <= 2)
        {
            if (argCount == 2 && ! text::toInt (words[2], 1, 65535, port))
                return err ("bad port '" + words[2] + "'");
            unit.update ([port] (UnitState& state)
                         {
                             state.stream.autoTarget = true;
                             if (port > 0)
                                 state.stream.port = static_cast<std::uint16_t> (port);
                         });
        }
        else if (argCount == 2 && net::parseIPv4 (words[1], address) && text::toInt (words[2], 1, 65535, port))
        {
            unit.update ([&] (UnitState& state)
                         {
                             state.stream.autoTarget = false;
                             state.stream.targetAddress = words[1];
                             state.stream.port = static_cast<std::uint16_t> (port);
                         });
        }
        else
        {
            return err ("usage: target [auto [PORT] | ADDR PORT]");
        }
        const auto state = unit.state();
        const auto resolved = state.streamTarget();
        return ok ((state.stream.autoTarget ? std::string ("auto") : state.stream.targetAddress) + " "
                   + std::to_string (state.stream.port) + " " + (resolved.empty() ? "-" : resolved));
    }
    if (command == "send")
    {
        long count = 1;
        if (argCount > 1 || (argCount == 1 && ! text::toInt (words[1], 1, 100000, count)))
            return err ("usage: send [N (1-100000)]");
        std::string error;
        if (! unit.streamer().sendNow (static_cast<int> (count), error))
            return err (error);
        return ok (std::to_string (count));
    }
    if (command == "sendraw")
    {
        const auto start = line.find ("sendraw");
        auto raw = line.substr (start + 7);
        if (! raw.empty() && raw[0] == ' ')
            raw.erase (0, 1);
        if (raw.empty())
            return err ("usage: sendraw TEXT");
        std::string error;
        if (! unit.streamer().sendRaw (raw, error))
            return err (error);
        return ok (std::to_string (raw.size()));
    }
    if (command == "knobs" || command == "requests")
    {
        const bool knobs = command == "knobs";
        if (argCount == 1 && words[1] == "clear")
        {
            if (knobs)
                unit.log().clearKnobCommands();
            else
                unit.log().clearRequests();
            return ok();
        }
        if (argCount != 0)
            return err ("usage: " + command + " [clear]");
        return ok (entryList (knobs ? unit.log().knobCommands() : unit.log().requests()));
    }
    if (command == "stats")
    {
        auto& counters = unit.counters();
        return ok ("datagrams=" + std::to_string (counters.datagrams.load())
                   + " discovery=" + std::to_string (counters.discoveryAnswers.load())
                   + " http=" + std::to_string (counters.httpRequests.load())
                   + " probes=" + std::to_string (counters.probes.load())
                   + " knobs=" + std::to_string (counters.knobCommands.load()));
    }
    if (command == "fault")
        return applyFault (unit, words);
    if (command == "faults")
        return ok (unit.state().faults.describe());

    return err ("unknown command '" + command + "'");
}

std::string Simulator::applyFault (Unit& unit, const std::vector<std::string>& words)
{
    const std::vector<std::string> faultWords (words.begin() + 1, words.end());

    // Check the whole change first, so a refused one leaves the unit as it was.
    auto faults = unit.state().faults;
    std::string error;
    if (! faults.apply (faultWords, error))
        return err (error);

    if (faults.foreign)
    {
        int probe = net::openUdp (faults.foreignSource, 0, false, false, error);
        if (probe < 0)
            return err ("foreign address is not local: " + error);
        net::closeSocket (probe);
    }

    unit.update ([&faultWords] (UnitState& state)
                 {
                     std::string ignored;
                     state.faults.apply (faultWords, ignored);
                 });

    // Reply only once the port is really open or closed.
    if (! unit.http().waitUntilListening (! faults.noServer, 3000))
        return err (faults.noServer ? "port still open" : "could not reopen the HTTP port");
    return ok (unit.state().faults.describe());
}
} // namespace unitsim
