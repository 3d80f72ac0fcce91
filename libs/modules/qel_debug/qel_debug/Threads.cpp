#include "Threads.h"

#include <cstdio>
#include <cstdlib>

namespace QEL::Threads
{
void reportWrongThread (const char* what, const char* file, int line) noexcept
{
    std::fprintf (stderr, "Wrong thread: %s:%d must run on the %s\n", file, line, what);
    std::fflush (stderr);
    std::abort();
}
} // namespace QEL::Threads
