#pragma once

#include "FaultSet.h"

#include <cstdint>
#include <string>

namespace unitsim
{
/** Builds the complete HTTP answers (status line, headers, body) of a unit.

    Stateless; callable from any thread.
*/
class PageBuilder
{
public:
    struct Identity
    {
        std::string address;
        std::string serial;
        std::string typeText;
        std::string deviceTag = "VARDORC";
    };

    /** The device page: at least 200 characters with the device tag, the
        type text, the serial and the field SNR: "serial"; the faults
        "short" and "404" change it. */
    static std::string devicePage (const Identity& identity, const FaultSet& faults);

    /** The info page, announcing the stream port as "port": N. */
    static std::string infoPage (const Identity& identity, std::uint16_t streamPort, const FaultSet& faults);

    static std::string knobAnswer();
    static std::string indexPage (const Identity& identity);
    static std::string notFound();
    static std::string badRequest();
};
} // namespace unitsim
