/*
 * Prepares a test process's surroundings: a throwaway home folder with the XDG variables cleared,
 * a private Xvfb display with window-manager atoms registered on it, and a way to run this test
 * binary again as a child limited to a gtest filter. usePrivateDisplay does its setup once per
 * process through a function-local static and registers the atoms only after the server's socket
 * file has appeared. The X library is opened at run time rather than linked, and its display
 * connection is held in a static that is never closed.
 */
#include "TestEnvironment.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <spawn.h>
#include <unistd.h>

// Read by spawnThisProgram to pass this process's whole environment on to the child.
extern char** environ;
#include <juce_events/juce_events.h>

namespace vardo::test
{
juce::File useFreshHome()
{
    // A new name in the temporary folder, made into an empty directory before HOME points at it.
    const auto home = juce::File::createTempFile ("vardo-home");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    // Cleared so that code consulting these variables falls back to paths under the new HOME
    // instead of the user's own.
    for (const auto* name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR", "XDG_CACHE_HOME" })
        ::unsetenv (name);
    return home;
}

/** With no window manager running, the framework looks up window-manager
    names that nobody has registered and sends them as 0, which the server
    refuses. Registering them first, as a window manager would, avoids that. */
bool internWindowManagerAtoms (const juce::String& display)
{
    static juce::DynamicLibrary x11; // unloading it would take the framework's copy too
    if (! x11.open ("libX11.so.6"))
        return false;
    using OpenDisplay = void* (*) (const char*);
    using InternAtom = unsigned long (*) (void*, const char*, int);
    // Looked up by name, so the test binary needs no link-time dependency on X11; a missing symbol
    // makes the whole call fail.
    auto openDisplay = reinterpret_cast<OpenDisplay> (x11.getFunction ("XOpenDisplay"));
    auto internAtom = reinterpret_cast<InternAtom> (x11.getFunction ("XInternAtom"));
    if (openDisplay == nullptr || internAtom == nullptr)
        return false;
    // Kept where LeakSanitizer can see it: it stays open on purpose.
    static void* connection = openDisplay (display.toRawUTF8());
    // The static is initialised once, so if the first open fails every later call also returns
    // false here.
    if (connection == nullptr)
        return false;
    // The last argument 0 asks the server to create each name that does not exist yet, which is
    // what registers it.
    for (auto* name : { "WM_STATE", "WM_CHANGE_STATE", "WM_DELETE_WINDOW", "WM_PROTOCOLS", "WM_TAKE_FOCUS", "KWM_WIN_DECORATION",
                        "_WIN_HINTS", "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_MOTIF_WM_HINTS", "_NET_ACTIVE_WINDOW",
                        "_NET_FRAME_EXTENTS", "_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_FULLSCREEN", "_NET_WM_ACTION_MINIMIZE",
                        "_NET_WM_ACTION_RESIZE", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ICON", "_NET_WM_PID", "_NET_WM_PING",
                        "_NET_WM_STATE", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_HIDDEN",
                        "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_SKIP_TASKBAR",
                        "_NET_WM_USER_TIME", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_NORMAL",
                        "_NET_WORKAREA", "_XEMBED", "_XEMBED_INFO" })
        internAtom (connection, name, 0);
    // Left open: with "-terminate" the server would end with its last client.
    return true;
}

bool usePrivateDisplay (int width, int height)
{
    // Runs only on the first call; later calls return that first result even when they pass
    // another size.
    static const bool started = [&]
    {
        // A display number derived from the process id so parallel test processes rarely collide:
        // pid 12345 gives 12345 % 4000 = 345, so ":1045", always within :700 to :4699.
        const auto display = ":" + juce::String (700 + (int) (::getpid() % 4000));
        juce::ChildProcess xvfb;
        if (! xvfb.start (juce::StringArray { "Xvfb", display, "-terminate", "-nolisten", "tcp", "-screen", "0",
                                              juce::String (width) + "x" + juce::String (height) + "x24" },
                          0))
            return false;
        // Xvfb creates this socket when it is ready for clients; waiting for it keeps DISPLAY from
        // being set before a connection could succeed.
        const auto socket = juce::File ("/tmp/.X11-unix/X" + display.substring (1));
        if (! waitFor ([&] { return socket.exists(); }, 5000))
            return false;
        ::setenv ("DISPLAY", display.toRawUTF8(), 1);
        // The display counts as started only if the atoms could be registered on it too.
        return internWindowManagerAtoms (display);
    }();
    return started;
}

int spawnThisProgram (const std::string& gtestFilter, const std::vector<std::string>& extraEnvironment,
                      const std::vector<std::string>& prefix)
{
    // Zeroed and read with one byte to spare, because readlink writes no terminating null.
    char exe[4096] = {};
    if (::readlink ("/proc/self/exe", exe, sizeof (exe) - 1) <= 0)
        return -1;

    // The prefix words come first, so with a prefix the program started is the prefix's first word
    // and this binary becomes one of its arguments.
    std::vector<std::string> arguments (prefix);
    arguments.emplace_back (exe);
    arguments.push_back ("--gtest_filter=" + gtestFilter);
    // These pointers point into `arguments` and `env`, which must stay alive until posix_spawn has
    // returned.
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back (a.data());
    argv.push_back (nullptr);
    // The extra "NAME=value" entries are placed before the inherited ones.
    std::vector<std::string> env (extraEnvironment);
    for (char** e = environ; *e != nullptr; ++e)
        env.emplace_back (*e);
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] is used as a path; the child is not waited for
    // here, only its id is returned.
    if (::posix_spawn (&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return (int) pid;
}

} // namespace vardo::test
