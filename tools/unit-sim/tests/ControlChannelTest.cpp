// The control channel: unit selection, refused commands, ending the process.

#include "HttpFetch.h"
#include "SimFixture.h"

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace http = testsupport::http;

namespace
{
class ControlChannel : public testsupport::SimFixture
{
protected:
    void SetUp() override
    {
        // Two units with fixed serials and the stream paused, so replies can be checked against
        // known state.
        ASSERT_NO_FATAL_FAILURE (startSimulator ({ "--unit", "127.0.0.2,0123456789", "--unit", "127.0.0.3,9876543210",
                                                   "--paused" }));
    }
};
} // namespace

TEST_F (ControlChannel, UnitsAreChosenByAddressOrIndex)
{
    EXPECT_EQ (command ("units"), "OK 2 127.0.0.2,0123456789 127.0.0.3,9876543210");

    // get answers with the value and then the override flag, so "set 4 99 1" is read back as "99
    // 1".
    EXPECT_EQ (command ("@1 set 4 99 1"), "OK");
    EXPECT_EQ (command ("@127.0.0.3 get 4"), "OK 99 1");
    EXPECT_EQ (command ("get 4"), "OK 0 0");   // the first unit by default
    EXPECT_EQ (command ("@127.0.0.2 get 4"), "OK 0 0");

    // Only the second unit gets the fault; the first, untouched, still accepts connections.
    ASSERT_TRUE (control.setFault ("127.0.0.3", "noserver"));
    EXPECT_EQ (http::probe ("127.0.0.3"), ECONNREFUSED);
    EXPECT_EQ (http::probe ("127.0.0.2"), 0);
    EXPECT_EQ (command ("@1 faults"), "OK noserver");
    EXPECT_EQ (command ("faults"), "OK none");
}

TEST_F (ControlChannel, RefusedCommandsAnswerErrAndChangeNothing)
{
    // Each line is malformed, out of range (control 14, index @2 of two units) or names no unit.
    // Only the "ERR " prefix is checked, not the message.
    const std::vector<std::string> refused = {
        "",
        "bogus",
        "@127.0.0.9 get 1",
        "@2 get 1",
        "set 14 1",
        "set 1",
        "set 1 x",
        "set 1 5 2",
        "get",
        "meter 1.5",
        "rate -1",
        "target 127.0.0 9000",
        "target 127.0.0.1 0",
        "send 0",
        "knobs all",
        "fault",
        "fault nosuch",
        "fault slow",
        "fault split 1",
        "fault nonarray 14",
        "fault foreign 10.9.9.9",   // not an address of this machine
        "sendraw",
    };
    for (const auto& line : refused)
        EXPECT_EQ (command (line).substr (0, 4), "ERR ") << "'" << line << "'";

    // After all the refusals nothing may have changed: no faults, control 1 still at zero, and the
    // channel still answering.
    EXPECT_EQ (command ("faults"), "OK none");
    EXPECT_EQ (command ("get 1"), "OK 0 0");
    EXPECT_EQ (command ("ping"), "OK pong");
}

TEST_F (ControlChannel, FaultsCombineAndSwitchOffOneByOne)
{
    EXPECT_EQ (command ("fault slow 250"), "OK slow=250");
    EXPECT_EQ (command ("fault split 4 20"), "OK split=4,20 slow=250");
    EXPECT_EQ (command ("fault slow off"), "OK split=4,20");
    EXPECT_EQ (command ("fault clear"), "OK none");
}

TEST_F (ControlChannel, ClockIsTheMonotonicClockOfThisMachine)
{
    using namespace std::chrono;
    // The simulator's reading must fall between two steady-clock readings in microseconds taken
    // around the call. That holds only if both sides read the same monotonic clock on the same
    // scale.
    const auto before = duration_cast<microseconds> (steady_clock::now().time_since_epoch()).count();
    const auto simulator = control.now();
    const auto after = duration_cast<microseconds> (steady_clock::now().time_since_epoch()).count();
    EXPECT_GE (simulator, before);
    EXPECT_LE (simulator, after);
}

TEST_F (ControlChannel, QuitEndsTheProcessEvenWithConnectionsHangingOpen)
{
    // Both values are far longer than the 3000 ms wait for exit. The default unit holds its
    // connections open after answering, and unit 1 answers late.
    ASSERT_TRUE (control.setFault ({}, "keepopen 20000"));
    ASSERT_TRUE (control.setFault ("1", "slow 20000"));

    // One connection held after its answer, one waiting for a late answer.
    std::thread held ([] { http::fetchUntilClosed ("127.0.0.2", "/info", 5000); });
    std::thread waiting ([] { http::fetchUntilClosed ("127.0.0.3", "/info", 5000); });
    // Gives both connections time to reach their units before quit is sent.
    std::this_thread::sleep_for (std::chrono::milliseconds (200));

    EXPECT_EQ (command ("quit"), "OK bye");
    // Returns -1 if the process is still running after 3000 ms, which is checked below.
    const int status = sim.waitForExit (3000);
    // Each fetch gives up after 5000 ms at most, so these joins end even if a connection is never
    // closed.
    held.join();
    waiting.join();

    ASSERT_NE (status, -1) << "still running 3 s after quit";
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 0);
}

TEST_F (ControlChannel, TerminationSignalEndsTheProcessCleanly)
{
    // A status that is not a normal exit means the process had to be killed or crashed; a clean
    // exit after the signal has code 0.
    const int status = sim.stop (3000);
    ASSERT_TRUE (WIFEXITED (status)) << "needed SIGKILL or crashed: " << status;
    EXPECT_EQ (WEXITSTATUS (status), 0);
}
