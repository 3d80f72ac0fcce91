/*
 * Launches the simulator as a child process, with standard input from /dev/null and standard
 * output on a pipe. It then waits for the child's first output line, which must start with READY
 * and contain control=address:port. The parsed address and port, the ready line, the exit status
 * and any error text are kept in members. stop() sends SIGTERM and then, if needed, SIGKILL, and
 * waitForExit() reaps the child and closes the pipe; the destructor calls stop().
 */
#include "SimProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace unitsim
{
namespace
{
std::int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
}
} // namespace

SimProcess::~SimProcess()
{
    stop();
}

bool SimProcess::start (const std::string& binary, const std::vector<std::string>& args, int timeoutMs)
{
    stop();
    lastError.clear();
    ready.clear();
    lastStatus = -1;

    std::vector<std::string> arguments { binary };
    arguments.insert (arguments.end(), args.begin(), args.end());
    // A control endpoint is added only when the caller passed no --control; port 0 is requested,
    // and the real port is read back from the ready line.
    if (std::find (args.begin(), args.end(), "--control") == args.end())
    {
        arguments.push_back ("--control");
        arguments.push_back ("127.0.0.1:0");
    }

    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    int pipeFds[2];
    // O_CLOEXEC keeps both pipe ends out of the child except through the dup2 onto its standard
    // output.
    if (pipe2 (pipeFds, O_CLOEXEC) != 0)
    {
        lastError = std::string ("pipe: ") + std::strerror (errno);
        return false;
    }

    // posix_spawn, not fork: the parent may be a many-threaded test process.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, pipeFds[1], 1);
    int result = posix_spawn (&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    // Closing the parent's write end lets read() return 0 once the child closes its output, which
    // the loop below reports as an early end.
    close (pipeFds[1]);
    outputFd = pipeFds[0];

    if (result != 0)
    {
        pid = -1;
        lastError = "cannot start " + binary + ": " + std::strerror (result);
        close (outputFd);
        outputFd = -1;
        return false;
    }

    std::string output;
    const auto deadline = nowMs() + timeoutMs;
    // Reads until the first newline with one deadline across all reads; anything after that
    // newline is discarded.
    while (output.find ('\n') == std::string::npos)
    {
        const auto left = deadline - nowMs();
        pollfd entry { outputFd, POLLIN, 0 };
        if (left <= 0 || poll (&entry, 1, static_cast<int> (left)) <= 0)
        {
            lastError = "no ready line within " + std::to_string (timeoutMs) + " ms";
            stop();
            return false;
        }
        char buffer[512];
        auto received = read (outputFd, buffer, sizeof (buffer));
        if (received <= 0)
        {
            lastError = "simulator ended before it was ready (see its standard error)";
            stop();
            return false;
        }
        output.append (buffer, static_cast<std::size_t> (received));
    }

    ready = output.substr (0, output.find ('\n'));
    const auto key = ready.find ("control=");
    const auto colon = key == std::string::npos ? std::string::npos : ready.find (':', key);
    if (ready.compare (0, 5, "READY") != 0 || colon == std::string::npos)
    {
        lastError = "unexpected first line: " + ready;
        stop();
        return false;
    }
    address = ready.substr (key + 8, colon - key - 8);
    port = std::atoi (ready.c_str() + colon + 1);
    return true;
}

int SimProcess::waitForExit (int timeoutMs)
{
    if (pid <= 0)
        return -1;
    const auto deadline = nowMs() + timeoutMs;
    for (;;)
    {
        int status = 0;
        const auto result = waitpid (pid, &status, WNOHANG);
        // ECHILD means there is no child left to reap; lastStatus is then -1.
        if (result == pid || (result < 0 && errno == ECHILD))
        {
            pid = -1;
            lastStatus = result > 0 ? status : -1;
            if (outputFd >= 0)
                close (outputFd);
            outputFd = -1;
            return lastStatus;
        }
        if (nowMs() >= deadline)
            return -1;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}

int SimProcess::stop (int timeoutMs)
{
    if (pid <= 0)
        return -1;
    kill (pid, SIGTERM);
    auto status = waitForExit (timeoutMs);
    // If pid is still set, waitForExit timed out after SIGTERM, so the child gets SIGKILL and is
    // waited for again.
    if (pid > 0)
    {
        kill (pid, SIGKILL);
        status = waitForExit (timeoutMs);
    }
    return status;
}
} // namespace unitsim
