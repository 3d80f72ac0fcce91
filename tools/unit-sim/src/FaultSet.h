#pragma once

#include <netinet/in.h>

#include <string>
#include <vector>

namespace unitsim
{
/** The misbehaviours a test can switch on for one unit.

    A plain record with its parser. Each unit keeps one inside its state and
    hands copies to its server threads; it is only changed under the unit's
    lock (control channel thread) and read from copies.
*/
class FaultSet
{
public:
    // Device page
    bool splitPage = false;     // sent in several TCP segments with pauses between
    int splitParts = 3;
    int splitDelayMs = 50;
    bool shortPage = false;     // whole answer shorter than the 200 characters relied on
    int shortLength = 150;
    bool page404 = false;       // an error page carrying "404"

    // Info page
    bool info500 = false;       // status line "HTTP/1.1 500"
    bool infoNoPort = false;    // no "port" in the answer

    // Every HTTP answer
    bool keepOpen = false;      // connection stays open after the answer
    int keepOpenMs = 10000;
    int slowMs = 0;             // delay before answering
    bool noServer = false;      // nothing listens: connections are refused

    // Discovery
    bool noDiscovery = false;   // discovery queries go unanswered
    int lateAnswerMs = 0;       // discovery answers wait this long

    // State stream
    bool noBrackets = false;    // no "]]," between the knobs and "comp"
    bool brokenJson = false;    // framing intact, JSON unparseable
    int nonArrayEntry = -1;     // that knobs entry sent as a bare number
    bool foreign = false;       // datagrams sent from foreignSource instead
    in_addr foreignSource {};
    int oversizeBytes = 0;      // datagrams padded to this size
    double floodRate = 0.0;     // datagrams per second, overriding the rate

    /** Switches one fault: words are the name and its arguments; a last word
        "off" switches it off, the name "clear" switches everything off.
        Returns false with error set for an unknown name or bad arguments. */
    bool apply (const std::vector<std::string>& words, std::string& error);

    /** Active faults as "name[=args]" words separated by spaces, or "none". */
    std::string describe() const;

    /** One line per fault, for --help. */
    static std::string helpText();
};
} // namespace unitsim
