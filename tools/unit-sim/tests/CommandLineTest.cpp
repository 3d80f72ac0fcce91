// The simulator's command line: help, refused arguments, startup failures.

#include "SimFixture.h"

#include <sys/wait.h>

#include <cstdio>
#include <memory>

namespace
{
// Runs the simulator binary through the shell with stderr merged into stdout. It returns
// everything printed and sets exitCode to the process's exit code, or -1 when the process did not
// exit normally.
std::string runAndCapture (const std::string& arguments, int& exitCode)
{
    const auto commandLine = std::string (UNIT_SIM_BINARY) + " " + arguments + " 2>&1";
    std::unique_ptr<FILE, int (*) (FILE*)> pipe (popen (commandLine.c_str(), "r"), pclose);
    std::string output;
    char buffer[4096];
    while (pipe != nullptr && fgets (buffer, sizeof (buffer), pipe.get()) != nullptr)
        output += buffer;
    const int status = pclose (pipe.release());
    exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    return output;
}
} // namespace

TEST (CommandLine, HelpDescribesOptionsAndFaults)
{
    int exitCode = -1;
    const auto help = runAndCapture ("--help", exitCode);
    EXPECT_EQ (exitCode, 0);
    for (const char* word : { "--unit", "--control", "--target", "--rate", "--fault", "keepopen", "flood", "READY" })
        EXPECT_NE (help.find (word), std::string::npos) << word;
}

TEST (CommandLine, RefusesBadArgumentsBeforeOpeningAnything)
{
    // Each argument list must be refused by the parser itself. main reports that with exit code 2,
    // which is distinct from the 1 it returns when startup fails.
    const std::vector<std::vector<std::string>> cases = {
        { "--bogus" },
        { "--unit" },
        { "--unit", "127.0.0.300" },
        { "--unit", "127.0.0.2,12345" },
        { "--unit", "127.0.0.2,01234 6789" },
        { "--unit", "127.0.0.2", "--unit", "127.0.0.2" },
        { "--rate", "-1" },
        { "--control", "127.0.0.1:70000" },
        { "--type", "has:colon" },
        { "--fault", "nosuch" },
        { "--fault", "slow" },
        { "--fault", "short=250" },
    };

    for (const auto& args : cases)
    {
        std::string joined;
        for (const auto& arg : args)
            joined += arg + " ";
        // All cases share the same assertions, so the trace names the argument list that failed.
        SCOPED_TRACE (joined);

        unitsim::SimProcess sim;
        // start is expected to fail here, and the status must show a normal exit with code 2.
        EXPECT_FALSE (sim.start (UNIT_SIM_BINARY, args));
        ASSERT_TRUE (WIFEXITED (sim.exitStatus()));
        EXPECT_EQ (WEXITSTATUS (sim.exitStatus()), 2);
    }
}

TEST (CommandLine, ReportsAUnitAddressThatIsAlreadyServed)
{
    unitsim::SimProcess first;
    ASSERT_TRUE (first.start (UNIT_SIM_BINARY, { "--unit", "127.0.0.2" })) << first.error();

    unitsim::SimProcess second;
    EXPECT_FALSE (second.start (UNIT_SIM_BINARY, { "--unit", "127.0.0.2" }));
    ASSERT_TRUE (WIFEXITED (second.exitStatus()));
    EXPECT_EQ (WEXITSTATUS (second.exitStatus()), 1);
}

TEST (CommandLine, ReadyLineNamesEveryUnitWithItsSerial)
{
    unitsim::SimProcess sim;
    ASSERT_TRUE (sim.start (UNIT_SIM_BINARY, { "--unit", "127.0.0.2,0123456789", "--unit", "127.0.0.3" })) << sim.error();

    const auto& line = sim.readyLine();
    EXPECT_NE (line.find ("127.0.0.2,0123456789"), std::string::npos) << line;
    // A unit without a given serial gets a 10-character one of its own.
    const auto second = line.find ("127.0.0.3,");
    ASSERT_NE (second, std::string::npos) << line;
    EXPECT_EQ (line.substr (second + 10).size(), 10u) << line;
    EXPECT_GT (sim.controlPort(), 0);
}
