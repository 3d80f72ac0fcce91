#include "StateDatagram.h"

#include "TextUtil.h"

namespace unitsim
{
std::string StateDatagram::build (const UnitState& state)
{
    const auto& faults = state.faults;

    std::string text = "{\"knobs\": [";
    for (int entry = 0; entry < UnitState::numEntries; ++entry)
    {
        if (entry > 0)
            text += ", ";

        const auto value = text::formatNumber (state.values[entry]);
        if (entry == faults.nonArrayEntry)
        {
            text += value;
            continue;
        }

        text += "[" + value
              + ", " + text::formatNumber (UnitState::minimumOf (entry))
              + ", " + text::formatNumber (UnitState::maximumOf (entry))
              + ", 0, " + (state.overrides[entry] ? "1" : "0") + "]";
    }
    text += "]";

    // A space before the comma keeps the JSON valid but removes the "]]," cut.
    text += faults.noBrackets ? " , " : ", ";
    text += "\"comp\": " + std::to_string (state.meter);

    if (faults.brokenJson)
    {
        // Every member loses its colon: both halves fail to parse, the cut stays.
        for (auto position = text.find ("\":"); position != std::string::npos; position = text.find ("\":", position))
            text[position + 1] = '=';
    }

    if (faults.oversizeBytes > 0 && text.size() + 1 < static_cast<std::size_t> (faults.oversizeBytes))
        text.append (static_cast<std::size_t> (faults.oversizeBytes) - text.size() - 1, ' ');

    text += "}";
    return text;
}
} // namespace unitsim
