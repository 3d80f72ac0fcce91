/*
 * Sends a unit's state datagrams over UDP, both on a schedule from its own thread and on demand
 * from the control channel. run loops until stopping: it copies the unit state, works out how many
 * datagrams are due since the current epoch at the current rate, sends them through send, and
 * sleeps until the next one is due or wake is called. send resolves the target, binds the socket
 * to the unit's address or the foreign source, and sends under sendLock, which serialises the
 * stream thread and control calls.
 */
#include "StateStreamer.h"

#include "Log.h"
#include "NetUtil.h"
#include "StateDatagram.h"
#include "Unit.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>

namespace unitsim
{
namespace
{
// A burst never exceeds this many datagrams, and a stream that fell more
// than a second behind starts counting afresh instead of catching up.
constexpr long long maxBurst = 2000;
// Longest sleep between state checks, in milliseconds, both when idle and while sending.
constexpr int idleWaitMs = 100;
} // namespace

StateStreamer::StateStreamer (Unit& owner)
    : unit (owner)
{
}

StateStreamer::~StateStreamer()
{
    stop();
    // Closed only after stop has joined the thread, so run no longer uses it.
    net::closeSocket (fd);
}

void StateStreamer::start()
{
    std::lock_guard<std::mutex> guard (lock);
    stopping = false;
    // Calling start while the thread is running only clears stopping.
    if (! thread.joinable())
        thread = std::thread ([this] { run(); });
}

void StateStreamer::stop()
{
    {
        std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }
    changed.notify_all();
    if (thread.joinable())
        thread.join();
}

void StateStreamer::wake()
{
    {
        std::lock_guard<std::mutex> guard (lock);
        // A counter rather than a flag: run records it before reading the state, so a change made
        // while it works still cuts the next wait short.
        ++wakeCount;
    }
    changed.notify_all();
}

bool StateStreamer::sendNow (int count, std::string& error)
{
    const auto state = unit.state();
    return send (state, StateDatagram::build (state), count, error);
}

bool StateStreamer::sendRaw (const std::string& text, std::string& error)
{
    return send (unit.state(), text, 1, error);
}

bool StateStreamer::send (const UnitState& state, const std::string& text, int count, std::string& error)
{
    const auto targetText = state.streamTarget();
    in_addr target {};
    if (targetText.empty())
    {
        error = "no stream target yet";
        return false;
    }
    if (! net::parseIPv4 (targetText, target))
    {
        error = "bad stream target '" + targetText + "'";
        return false;
    }

    std::lock_guard<std::mutex> guard (sendLock);

    const auto source = state.faults.foreign ? state.faults.foreignSource : unit.address();
    // Rebinds only when the source changed, e.g. when the foreign fault is turned on or off;
    // otherwise the open socket is reused.
    if (fd < 0 || boundSource.s_addr != source.s_addr)
    {
        net::closeSocket (fd);
        fd = net::openUdp (source, 0, false, false, error);
        if (fd < 0)
            return false;
        // Big enough for the largest datagram of the fault "oversize".
        int size = 1 << 20;
        setsockopt (fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof (size));
        boundSource = source;
    }

    sockaddr_in destination {};
    destination.sin_family = AF_INET;
    destination.sin_addr = target;
    destination.sin_port = htons (state.stream.port);

    // Dropped datagrams are neither counted nor reported; only other send errors end the loop.
    for (int i = 0; i < count; ++i)
    {
        auto sent = sendto (fd, text.data(), text.size(), MSG_NOSIGNAL,
                            reinterpret_cast<sockaddr*> (&destination), sizeof (destination));
        if (sent < 0)
        {
            // A full queue during a flood is what a real link does too: drop.
            if (errno == ENOBUFS || errno == EAGAIN || errno == ECONNREFUSED)
                continue;
            error = net::errnoText ("sendto " + targetText);
            return false;
        }
        ++unit.counters().datagrams;
    }
    return true;
}

void StateStreamer::run()
{
    std::int64_t epoch = 0;
    long long sent = 0;
    double activeRate = 0.0;
    bool active = false;
    int seenWake = -1;
    std::string lastError;

    for (;;)
    {
        {
            std::lock_guard<std::mutex> guard (lock);
            if (stopping)
                return;
            seenWake = wakeCount;
        }

        const auto state = unit.state();
        const auto rate = state.effectiveRate();
        const bool shouldSend = ! state.stream.paused && rate > 0.0 && ! state.streamTarget().empty();

        std::int64_t waitMicros = idleWaitMs * 1000LL;
        if (shouldSend)
        {
            const auto now = net::nowMicros();
            // A new rate, or sending again after an idle spell, starts a fresh epoch, so time
            // spent paused is never made up.
            if (! active || rate != activeRate)
            {
                epoch = now;
                sent = 0;
                activeRate = rate;
            }
            active = true;

            // Counts datagrams owed up to now, including one at the epoch itself. At 10 Hz, 250000
            // µs after the epoch, floor(2.5)+1 = 3.
            auto due = static_cast<long long> (std::floor (static_cast<double> (now - epoch) * rate / 1.0e6)) + 1;
            // More than one second's worth behind (at least one datagram) moves sent up so that
            // only one is due now.
            if (due - sent > std::max (1.0, rate))
                sent = due - 1;
            const auto burst = std::min (due - sent, maxBurst);

            if (burst > 0)
            {
                std::string error;
                if (! send (state, StateDatagram::build (state), static_cast<int> (burst), error))
                {
                    // Logs only when the error text changes, so a lasting failure is logged once
                    // rather than on every burst.
                    if (error != lastError)
                        log::error (unit.addressText() + ": " + error);
                    lastError = error;
                }
                else
                {
                    lastError.clear();
                }
                // Counted even when the send failed, so a failing target does not build up a
                // backlog.
                sent += burst;
            }

            // Time of the next datagram, sent/rate seconds after the epoch: at 10 Hz with 3 sent,
            // 300000 µs after it.
            const auto next = epoch + static_cast<std::int64_t> (static_cast<double> (sent) * 1.0e6 / rate);
            // After a burst, a past-due time gives 0 and the loop runs again at once. With nothing
            // due, the wait is at least 50 µs so rounding cannot make the loop spin.
            waitMicros = std::clamp<std::int64_t> (next - net::nowMicros(), burst > 0 ? 0 : 50, idleWaitMs * 1000LL);
        }
        else
        {
            active = false;
        }

        if (waitMicros > 0)
        {
            std::unique_lock<std::mutex> guard (lock);
            // Ends early on stop or on any wake after seenWake was read.
            changed.wait_for (guard, std::chrono::microseconds (waitMicros),
                              [&] { return stopping || wakeCount != seenWake; });
        }
    }
}
} // namespace unitsim
