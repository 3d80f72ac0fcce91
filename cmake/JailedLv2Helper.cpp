// The LV2 build loads the built plug-in once to write its .ttl files (the
// framework's helper does it). The plug-in opens sockets as it is constructed,
// so the build runs this in the helper's place: it runs the framework's helper
// inside scripts/netjail (a network namespace with only loopback), with a home
// folder of its own for the files the plug-in writes.
// Single-threaded; run by the build, one process per plug-in built.

#include <cstdio>
#include <unistd.h>
#include <vector>

int main (int argc, char** argv)
{
    std::vector<const char*> args{VARDO_NETJAIL, "env", "HOME=" VARDO_LV2_HELPER_HOME, VARDO_FRAMEWORK_LV2_HELPER};
    for (int i = 1; i < argc; ++i)
        args.push_back (argv[i]);
    args.push_back (nullptr);

    // execv takes char* const[] for historical reasons; it does not write them.
    ::execv (args[0], const_cast<char* const*> (args.data()));
    std::perror (VARDO_NETJAIL);
    return 1;
}
