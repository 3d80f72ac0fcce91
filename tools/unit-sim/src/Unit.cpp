/*
 * Holds one unit's state behind its lock and ties it to the unit's HTTP server and state streamer,
 * both built with a reference back to it. Readers get copies through state, writers go through
 * update or applyKnobQuery, and update then calls stateChanged, which wakes both servers.
 */
#include "Unit.h"

#include "HttpServer.h"
#include "NetUtil.h"
#include "StateStreamer.h"
#include "TextUtil.h"

#include <algorithm>

namespace unitsim
{
Unit::Unit (UnitConfig configToUse)
    : config (std::move (configToUse)),
      addressString (net::formatIPv4 (config.address)),
      current (config.initialState)
{
    // Both keep a reference to this unit and are created after its config, address text and state
    // are set.
    httpServer = std::make_unique<HttpServer> (*this);
    stateStreamer = std::make_unique<StateStreamer> (*this);
}

Unit::~Unit()
{
    stop();
}

bool Unit::start (std::string& error)
{
    // The stream starts only once the HTTP side is up; a failed start leaves the streamer not
    // started.
    if (! httpServer->start (error))
        return false;
    stateStreamer->start();
    return true;
}

void Unit::stop()
{
    // The streamer stops first, joining its thread, then the HTTP server.
    stateStreamer->stop();
    httpServer->stop();
}

UnitState Unit::state() const
{
    std::lock_guard<std::mutex> guard (lock);
    return current;
}

bool Unit::applyKnobQuery (const std::string& query)
{
    const auto tokens = text::split (query, '/');
    // An odd token count means a trailing id without a value: "1/12.5/3" applies id 1 and returns
    // false.
    bool wellFormed = tokens.size() % 2 == 0;

    std::lock_guard<std::mutex> guard (lock);
    for (std::size_t i = 0; i + 1 < tokens.size(); i += 2)
    {
        long id = 0;
        double value = 0.0;
        // An id outside 0..numControls-1 or a non-numeric value marks the query malformed, but
        // later pairs are still applied.
        if (! text::toInt (tokens[i], 0, UnitState::numControls - 1, id) || ! text::toDouble (tokens[i + 1], value))
        {
            wellFormed = false;
            continue;
        }
        // The front panel cannot go past its ends.
        current.values[static_cast<std::size_t> (id)] = std::clamp (value, UnitState::minimumOf (static_cast<int> (id)),
                                                                    UnitState::maximumOf (static_cast<int> (id)));
    }
    return wellFormed;
}

std::string Unit::discoveryAnswer() const
{
    // The first ":" must be the one of "SNR: ", whose serial starts 3 characters later.
    return "Morvane " + config.deviceTag + " SNR: \"" + config.serial + "\" IP " + addressString + " TYPE " + config.typeText;
}

void Unit::stateChanged()
{
    stateStreamer->wake();
    httpServer->wake();
}
} // namespace unitsim
