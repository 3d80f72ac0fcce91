/*
 * Runs the simulator process. It builds one Unit per configured unit and starts every unit, then
 * the discovery responder over all of them, then the control server, whose lines come back here
 * through execute. execute splits a line into words and picks the target unit from an optional
 * leading @ADDR or @INDEX selector, defaulting to the first unit. It then looks the command name
 * up in the commands table and runs that handler with a Call bundle. Handlers read a unit through
 * state() copies and change it through update(), so each change happens under the unit's lock and
 * then wakes its streamer and HTTP server.
 */
#include "Simulator.h"

#include "ControlServer.h"
#include "DiscoveryResponder.h"
#include "HttpServer.h"
#include "NetUtil.h"
#include "StateDatagram.h"
#include "StateStreamer.h"
#include "TextUtil.h"
#include "Unit.h"

#include <algorithm>
#include <chrono>
#include <iterator>

namespace unitsim
{
namespace
{
// Every reply starts with OK, and a non-empty text follows after one space: ok() gives "OK" and
// ok("pong") gives "OK pong".
std::string ok (const std::string& text = {})
{
    return text.empty() ? "OK" : "OK " + text;
}

std::string err (const std::string& text)
{
    return "ERR " + text;
}

// Formats a log as its entry count followed by one MICROS:TEXT item per entry. Spaces inside the
// text become %20 so each item stays one word, e.g. "2 1500:/a 1800:/x%20y".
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

// Checks the change on a copy of the unit's faults, then applies the same words to the live state,
// then waits until the HTTP port matches the noServer setting before replying.
std::string applyFault (Unit& unit, const std::vector<std::string>& faultWords)
{
    // Check the whole change first, so a refused one leaves the unit as it was.
    auto faults = unit.state().faults;
    std::string error;
    if (! faults.apply (faultWords, error))
        return err (error);

    // The streamer later binds its socket to this source, so a throwaway UDP socket is opened and
    // closed on it here to prove it is bindable before anything is committed.
    if (faults.foreign)
    {
        int probe = net::openUdp (faults.foreignSource, 0, false, false, error);
        if (probe < 0)
            return err ("foreign address is not local: " + error);
        net::closeSocket (probe);
    }

    // The copy already accepted these words, so the error text of this second apply is discarded.
    unit.update ([&faultWords] (UnitState& state)
                 {
                     std::string ignored;
                     state.faults.apply (faultWords, ignored);
                 });

    // Reply only once the port is really open or closed.
    if (! unit.http().waitUntilListening (! faults.noServer, 3000))
        return err (faults.noServer ? "port still open" : "could not reopen the HTTP port");
    // Describes the faults from a fresh state copy, so the reply shows what the unit now holds.
    return ok (unit.state().faults.describe());
}

/** One control-channel command as it arrived: the unit it is for (the first
    unless chosen), the words after the command, and the whole line. */
struct Call
{
    Unit& unit;
    // All units, for commands such as units that list every one.
    const std::vector<std::unique_ptr<Unit>>& units;
    const std::string& name;
    // Only the words after the command name; the selector and the name are already removed.
    std::vector<std::string> args;
    // The unparsed line, used by sendraw, which needs the original spacing.
    const std::string& line;
    // Refers to the caller's flag; the quit command sets it.
    bool& quit;
};

// Shared by knobs and requests. The single word clear empties the chosen list, no words lists it,
// and anything else is a usage error.
std::string requestLog (Call& call, bool knobs)
{
    auto& log = call.unit.log();
    if (call.args.size() == 1 && call.args[0] == "clear")
    {
        if (knobs)
            log.clearKnobCommands();
        else
            log.clearRequests();
        return ok();
    }
    if (! call.args.empty())
        return err ("usage: " + call.name + " [clear]");
    return ok (entryList (knobs ? log.knobCommands() : log.requests()));
}

std::string setPaused (Call& call, bool paused)
{
    // update also wakes the streamer, so the new paused flag is seen without waiting out the idle
    // period.
    call.unit.update ([paused] (UnitState& state) { state.stream.paused = paused; });
    return ok();
}

// Declared ahead because the help handler refers to it before the commands table it walks is
// defined.
std::string commandSummary();

/** One command: its name, its part of the "help" reply and what it does.
    Every command answers one line, "OK ..." or "ERR <reason>". */
struct Command
{
    const char* name;
    const char* synopsis;
    // The captureless lambdas in the table convert to this plain function pointer.
    std::string (*run) (Call&);
};

// execute looks commands up here by exact name, and the first match wins. This order is also the
// order of the help summary.
const Command commands[] = {
    { "ping", "ping", [] (Call&) { return ok ("pong"); } },
    { "now", "now", [] (Call&) { return ok (std::to_string (net::nowMicros())); } },
    { "units", "units",
      [] (Call& call)
      {
          std::string reply = std::to_string (call.units.size());
          for (auto& each : call.units)
              reply += " " + each->addressText() + "," + each->serial();
          return ok (reply);
      } },
    { "help", "help", [] (Call&) { return ok (commandSummary()); } },
    { "quit", "quit",
      [] (Call& call)
      {
          call.quit = true;
          return ok ("bye");
      } },
    { "set", "set ID VALUE [0|1]",
      [] (Call& call)
      {
          const auto& args = call.args;
          long id = 0;
          double value = 0.0;
          long overridden = 0;
          // Takes two or three words: ID within 0..numEntries-1, a finite value, and an optional
          // flag of 0 or 1. Without the flag, overridden stays 0, so setting a value also clears
          // its override.
          if (args.size() < 2 || args.size() > 3 || ! text::toInt (args[0], 0, UnitState::numEntries - 1, id)
              || ! text::toDouble (args[1], value) || (args.size() == 3 && ! text::toInt (args[2], 0, 1, overridden)))
              return err ("usage: set ID(0-13) VALUE [OVERRIDE 0|1]");
          call.unit.update ([&] (UnitState& state)
                            {
                                state.values[static_cast<std::size_t> (id)] = value;
                                state.overrides[static_cast<std::size_t> (id)] = overridden != 0;
                            });
          return ok();
      } },
    { "get", "get ID",
      [] (Call& call)
      {
          long id = 0;
          if (call.args.size() != 1 || ! text::toInt (call.args[0], 0, UnitState::numEntries - 1, id))
              return err ("usage: get ID(0-13)");
          // Reply is the value in formatNumber form plus the override flag, e.g. "OK 12.5 1".
          const auto state = call.unit.state();
          return ok (text::formatNumber (state.values[static_cast<std::size_t> (id)]) + " "
                     + (state.overrides[static_cast<std::size_t> (id)] ? "1" : "0"));
      } },
    { "meter", "meter N",
      [] (Call& call)
      {
          long meter = 0;
          // The range keeps the value within int before the cast below.
          if (call.args.size() != 1 || ! text::toInt (call.args[0], -1000000, 1000000, meter))
              return err ("usage: meter N");
          call.unit.update ([meter] (UnitState& state) { state.meter = static_cast<int> (meter); });
          return ok();
      } },
    { "brightness", "brightness V",
      [] (Call& call)
      {
          double value = 0.0;
          if (call.args.size() != 1 || ! text::toDouble (call.args[0], value))
              return err ("usage: brightness V");
          // Sets only the value; the override flag of that entry stays as it was.
          call.unit.update ([value] (UnitState& state) { state.values[UnitState::brightnessEntry] = value; });
          return ok();
      } },
    { "state", "state",
      [] (Call& call)
      {
          auto state = call.unit.state();
          // Faults are cleared on the copy, so the reply shows the normal datagram form rather
          // than the faulted text the streamer would send.
          state.faults = FaultSet();
          return ok (StateDatagram::build (state));
      } },
    { "pause", "pause", [] (Call& call) { return setPaused (call, true); } },
    { "resume", "resume", [] (Call& call) { return setPaused (call, false); } },
    { "rate", "rate HZ",
      [] (Call& call)
      {
          double rate = 0.0;
          // Rates outside 0..1000000 Hz are refused, as are non-numeric and non-finite values.
          if (call.args.size() != 1 || ! text::toDouble (call.args[0], rate) || rate < 0.0 || rate > 1.0e6)
              return err ("usage: rate HZ (0 to 1000000)");
          call.unit.update ([rate] (UnitState& state) { state.stream.rateHz = rate; });
          return ok();
      } },
    { "target", "target [auto [PORT] | ADDR PORT]",
      [] (Call& call)
      {
          const auto& args = call.args;
          long port = 0;
          in_addr address {};
          // With "auto" and no port, port stays 0 and the lambda keeps the current port.
          if (! args.empty() && args[0] == "auto" && args.size() <= 2)
          {
              if (args.size() == 2 && ! text::toInt (args[1], 1, 65535, port))
                  return err ("bad port '" + args[1] + "'");
              call.unit.update ([port] (UnitState& state)
                                {
                                    state.stream.autoTarget = true;
                                    if (port > 0)
                                        state.stream.port = static_cast<std::uint16_t> (port);
                                });
          }
          else if (args.size() == 2 && net::parseIPv4 (args[0], address) && text::toInt (args[1], 1, 65535, port))
          {
              // The address is stored as the text typed; parseIPv4 only checked that it parses.
              call.unit.update ([&] (UnitState& state)
                                {
                                    state.stream.autoTarget = false;
                                    state.stream.targetAddress = args[0];
                                    state.stream.port = static_cast<std::uint16_t> (port);
                                });
          }
          else if (! args.empty())
          {
              // Any other non-empty argument list is refused; with no arguments the command only
              // reports.
              return err ("usage: target [auto [PORT] | ADDR PORT]");
          }
          // Every successful form replies with the mode, the port and the resolved target, or "-"
          // when none resolves yet, e.g. "OK auto 7000 -".
          const auto state = call.unit.state();
          const auto resolved = state.streamTarget();
          return ok ((state.stream.autoTarget ? std::string ("auto") : state.stream.targetAddress) + " "
                     + std::to_string (state.stream.port) + " " + (resolved.empty() ? "-" : resolved));
      } },
    { "send", "send [N]",
      [] (Call& call)
      {
          long count = 1;
          // With no argument, one datagram is sent; N is limited to 1..100000.
          if (call.args.size() > 1 || (call.args.size() == 1 && ! text::toInt (call.args[0], 1, 100000, count)))
              return err ("usage: send [N (1-100000)]");
          std::string error;
          // Sends even while paused; the error text comes from the streamer, e.g. when no target
          // is known yet.
          if (! call.unit.streamer().sendNow (static_cast<int> (count), error))
              return err (error);
          return ok (std::to_string (count));
      } },
    { "sendraw", "sendraw TEXT",
      [] (Call& call)
      {
          // The rest of the line as it came, inner spaces and all.
          const auto start = call.line.find ("sendraw");
          // Adding 7 skips the word itself, and only one following space is dropped: "sendraw  a
          // b" sends " a b" with its extra space.
          auto raw = call.line.substr (start + 7);
          if (! raw.empty() && raw[0] == ' ')
              raw.erase (0, 1);
          if (raw.empty())
              return err ("usage: sendraw TEXT");
          std::string error;
          if (! call.unit.streamer().sendRaw (raw, error))
              return err (error);
          // Replies with the number of bytes sent.
          return ok (std::to_string (raw.size()));
      } },
    { "knobs", "knobs [clear]", [] (Call& call) { return requestLog (call, true); } },
    { "requests", "requests [clear]", [] (Call& call) { return requestLog (call, false); } },
    { "stats", "stats",
      [] (Call& call)
      {
          auto& counters = call.unit.counters();
          // Each counter is loaded separately, so the five values need not come from the same
          // instant.
          return ok ("datagrams=" + std::to_string (counters.datagrams.load())
                     + " discovery=" + std::to_string (counters.discoveryAnswers.load())
                     + " http=" + std::to_string (counters.httpRequests.load())
                     + " probes=" + std::to_string (counters.probes.load())
                     + " knobs=" + std::to_string (counters.knobCommands.load()));
      } },
    { "fault", "fault NAME [ARGS] [off] | fault clear", [] (Call& call) { return applyFault (call.unit, call.args); } },
    { "faults", "faults", [] (Call& call) { return ok (call.unit.state().faults.describe()); } },
};

std::string commandSummary()
{
    // Help reply is this prefix followed by every synopsis, joined by " | ".
    std::string summary = "commands ([@ADDR|@INDEX] selects a unit, default the first):";
    const char* separator = " ";
    for (const auto& command : commands)
    {
        summary += separator;
        summary += command.synopsis;
        separator = " | ";
    }
    return summary;
}
} // namespace

// Units are created but not started; no sockets open until start.
Simulator::Simulator (SimulatorConfig configToUse)
    : config (std::move (configToUse))
{
    for (const auto& unitConfig : config.units)
        units.push_back (std::make_unique<Unit> (unitConfig));
}

Simulator::~Simulator()
{
    // stop checks control and discovery for null, so it also runs correctly after a failed start
    // or none at all.
    stop();
}

// Starts every unit, then discovery, then control. The first failure returns false with error
// filled, leaving whatever already started running until stop.
bool Simulator::start (std::string& error)
{
    for (auto& unit : units)
    {
        if (! unit->start (error))
            return false;
    }

    // Discovery gets raw pointers, while the unique_ptrs in units keep owning the units.
    std::vector<Unit*> unitPointers;
    for (auto& unit : units)
        unitPointers.push_back (unit.get());
    discovery = std::make_unique<DiscoveryResponder> (unitPointers, config.discoveryPort);
    if (! discovery->start (error))
        return false;

    // The control server calls back into this Simulator through these two callbacks; stop
    // therefore stops it first.
    control = std::make_unique<ControlServer> ([this] (const std::string& line, bool& quit) { return execute (line, quit); },
                                               [this] { requestQuit(); });
    return control->start (config.controlAddress, config.controlPort, error);
}

void Simulator::stop()
{
    // Order is control, then discovery, then each unit's streamer and HTTP server.
    if (control != nullptr)
        control->stop();
    if (discovery != nullptr)
        discovery->stop();
    for (auto& unit : units)
        unit->stop();
}

std::string Simulator::readyLine() const
{
    // Port 0 is shown when the control server was never created.
    std::string line = "READY control=" + net::formatIPv4 (config.controlAddress) + ":"
                     + std::to_string (control != nullptr ? control->port() : 0) + " units=";
    for (std::size_t i = 0; i < units.size(); ++i)
        line += (i > 0 ? ";" : "") + units[i]->addressText() + "," + units[i]->serial();
    return line;
}

bool Simulator::waitForQuit (int waitMs)
{
    std::unique_lock<std::mutex> guard (quitLock);
    // The predicate covers spurious wakeups and a quit requested before the wait began.
    return quitSignal.wait_for (guard, std::chrono::milliseconds (waitMs), [this] { return quitRequested; });
}

void Simulator::requestQuit()
{
    {
        // The flag is set under the lock so a waiter cannot miss it between checking the predicate
        // and sleeping.
        std::lock_guard<std::mutex> guard (quitLock);
        quitRequested = true;
    }
    quitSignal.notify_all();
}

// A selector that parses as an index 0..size-1 wins; otherwise it is compared with each unit's
// address text. With two units, "1" picks the second, and "5" falls through to the address search
// and finds nothing.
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

    // Default target when no @ selector is given.
    Unit* unit = units.front().get();
    if (words[0][0] == '@')
    {
        unit = findUnit (words[0].substr (1));
        if (unit == nullptr)
            return err ("no unit " + words[0].substr (1));
        // The selector is dropped so the command name is again words[0].
        words.erase (words.begin());
        if (words.empty())
            return err ("empty command");
    }

    const auto& name = words[0];
    const auto command = std::find_if (std::begin (commands), std::end (commands),
                                       [&name] (const Command& each) { return name == each.name; });
    if (command == std::end (commands))
        return err ("unknown command '" + name + "'");

    // Call holds references to name, line and quit that live only for this call, so a handler must
    // not keep them.
    Call call { *unit, units, name, { words.begin() + 1, words.end() }, line, quit };
    return command->run (call);
}
} // namespace unitsim
