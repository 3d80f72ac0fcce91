#pragma once

#include <string>

/** Diagnostic lines on standard error (standard output carries only the
    ready line, which a parent process waits for).

    Free functions, callable from any thread; lines never interleave.
*/
namespace unitsim::log
{
void setVerbose (bool shouldBeVerbose);
bool isVerbose();

/** Always printed. */
void error (const std::string& line);

/** Printed with --verbose only. */
void info (const std::string& line);
} // namespace unitsim::log
