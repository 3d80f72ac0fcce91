#pragma once

#include "UnitState.h"

#include <string>

namespace unitsim
{
/** Builds the text of one state datagram from a unit's state, with the
    stream faults of that state applied.

    Normal form (one line):
        {"knobs": [[v0, min, max, 0, o0], ..., [brightness, 0, 1, 0, o13]], "comp": meter}
    that is, the knobs array closes with "]]," and one space comes before the
    quote that opens "comp", which is what the receiver cuts at.

    Stateless; callable from any thread.
*/
class StateDatagram
{
public:
    static std::string build (const UnitState& state);
};
} // namespace unitsim
