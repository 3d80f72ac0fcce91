// One host process that loads a VST2 library itself, for the load-cost
// benchmarks: no framework on the host side, so the process costs what the
// plug-in costs.
//
//   vardo_load_once PLUGIN.so
//       loads the library, makes one instance, opens and closes it, lets the
//       library go (what a host's plug-in scan does)
//   vardo_load_once --save CHUNK [--wait-for TEXT] PLUGIN.so
//       one instance; waits (at most 20 s) until its saved state contains
//       TEXT, then writes the state to CHUNK
//   vardo_load_once --restore CHUNK --instances N PLUGIN.so
//       N instances, each opened, given the saved state and started, the way
//       a host restores a project; prints "restored_us <micros>" from before
//       loading the library to the last instance started, then closes them
//
// Exit code 0 on success, 1 on failure (the reason on standard error), 2 for
// bad arguments. Run it inside scripts/netjail: the plug-in uses the network.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Vst2Abi.h"

namespace
{
//==============================================================================
// The VST 2.4 binary interface, as the host tests use it.
using namespace vardo::test::vst2;
constexpr int32_t audioMasterVersion = 1;

// The plainest host there is: VST 2.4, and no to everything else.
intptr_t hostCallback (Effect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

intptr_t dispatch (Effect* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                   float opt = 0.0f)
{
    return effect->dispatcher (effect, opcode, index, value, ptr, opt);
}

int fail (const std::string& reason)
{
    std::fprintf (stderr, "vardo_load_once: %s\n", reason.c_str());
    return 1;
}

//==============================================================================
/** The plug-in library, open while this lives. Main thread only. */
class Library
{
public:
    explicit Library (const std::string& path)
        : handle (::dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        if (handle == nullptr)
            error = ::dlerror();
        else if ((entry = reinterpret_cast<Effect* (*) (HostCallback)> (::dlsym (handle, "VSTPluginMain"))) == nullptr)
            error = "VSTPluginMain is not exported";
    }

    ~Library()
    {
        if (handle != nullptr)
            ::dlclose (handle);
    }

    Library (const Library&) = delete;
    Library& operator= (const Library&) = delete;

    /** A new opened instance, or nullptr. */
    Effect* open()
    {
        if (entry == nullptr)
            return nullptr;
        auto* effect = entry (hostCallback);
        if (effect != nullptr)
            dispatch (effect, effOpen);
        return effect;
    }

    std::string error;

private:
    void* handle = nullptr;
    Effect* (*entry) (HostCallback) = nullptr;
};

std::string savedState (Effect* effect)
{
    void* data = nullptr;
    const auto size = dispatch (effect, effGetChunk, 0, 0, &data);
    if (size <= 0 || data == nullptr)
        return {};
    return std::string (static_cast<const char*> (data), static_cast<size_t> (size));
}

//==============================================================================
int loadOnce (const std::string& plugin)
{
    Library library (plugin);
    auto* effect = library.open();
    if (effect == nullptr)
        return fail ("no instance of " + plugin + ": " + library.error);
    dispatch (effect, effClose);
    return 0;
}

int save (const std::string& plugin, const std::string& chunkFile, const std::string& waitFor)
{
    Library library (plugin);
    auto* effect = library.open();
    if (effect == nullptr)
        return fail ("no instance of " + plugin + ": " + library.error);

    // The instance finds the unit on its own threads; its saved state shows when.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    auto state = savedState (effect);
    while (state.find (waitFor) == std::string::npos && std::chrono::steady_clock::now() < end)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        state = savedState (effect);
    }
    dispatch (effect, effClose);

    if (state.empty() || state.find (waitFor) == std::string::npos)
        return fail ("the saved state never contained " + waitFor);
    std::ofstream out (chunkFile, std::ios::binary);
    out.write (state.data(), static_cast<std::streamsize> (state.size()));
    return out.good() ? 0 : fail ("cannot write " + chunkFile);
}

int restore (const std::string& plugin, const std::string& chunkFile, int instances)
{
    std::ifstream in (chunkFile, std::ios::binary);
    std::string chunk ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    if (chunk.empty())
        return fail ("no saved state in " + chunkFile);

    const auto start = std::chrono::steady_clock::now();
    Library library (plugin);
    std::vector<Effect*> effects;
    for (int i = 0; i < instances; ++i)
    {
        auto* effect = library.open();
        if (effect == nullptr)
            break;
        effects.push_back (effect);
        dispatch (effect, effSetSampleRate, 0, 0, nullptr, 48000.0f);
        dispatch (effect, effSetBlockSize, 0, 512);
        dispatch (effect, effSetChunk, 0, static_cast<intptr_t> (chunk.size()), chunk.data());
        dispatch (effect, effMainsChanged, 0, 1);
    }
    const auto restored = std::chrono::steady_clock::now();
    const auto allThere = effects.size() == static_cast<size_t> (instances);

    if (allThere)
    {
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds> (restored - start).count();
        std::printf ("restored_us %lld\n", static_cast<long long> (micros));
        std::fflush (stdout);
    }

    // The instances go before the library does.
    for (auto* effect : effects)
    {
        dispatch (effect, effMainsChanged, 0, 0);
        dispatch (effect, effClose);
    }
    return allThere ? 0 : fail ("no instance of " + plugin + ": " + library.error);
}

int usage()
{
    std::fprintf (stderr, "usage: vardo_load_once [--save CHUNK [--wait-for TEXT] | --restore CHUNK --instances N] "
                          "PLUGIN.so\n");
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    std::string plugin, saveTo, restoreFrom, waitFor;
    int instances = 1;
    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--save" && hasValue)
            saveTo = argv[++i];
        else if (argument == "--wait-for" && hasValue)
            waitFor = argv[++i];
        else if (argument == "--restore" && hasValue)
            restoreFrom = argv[++i];
        else if (argument == "--instances" && hasValue)
            instances = std::atoi (argv[++i]);
        else if (plugin.empty() && argument.rfind ("--", 0) != 0)
            plugin = argument;
        else
            return usage();
    }
    if (plugin.empty() || instances < 1 || (! saveTo.empty() && ! restoreFrom.empty()))
        return usage();

    if (! saveTo.empty())
        return save (plugin, saveTo, waitFor);
    if (! restoreFrom.empty())
        return restore (plugin, restoreFrom, instances);
    return loadOnce (plugin);
}
