# Sourced by the demo and the Ardour tests, as root inside scripts/netjail:
# makes the unit's network namespace beside this one, joined by a veth pair,
# 192.0.2.1 here and 192.0.2.2 there. Sets `holder` to the process that keeps
# the unit's namespace; enter it with `nsenter -t "$holder" -n -- CMD`.
# The caller's clean-up deletes vlab0 and kills $holder.
make_lab() {
    unshare --net -- sleep 3600 &
    holder=$!
    # Wait until the holder has its own namespace (and is no longer unshare itself).
    for _ in $(seq 1 200); do
        [ "$(readlink "/proc/$holder/ns/net")" != "$(readlink /proc/self/ns/net)" ] && \
            [ "$(readlink "/proc/$holder/exe")" != "$(readlink -f "$(command -v unshare)")" ] && break
        sleep 0.01
    done
    ip link add vlab0 type veth peer name vlab1 netns "$holder"
    ip addr add 192.0.2.1/24 brd + dev vlab0
    ip link set vlab0 up
    nsenter -t "$holder" -n -- ip link set lo up
    nsenter -t "$holder" -n -- ip addr add 192.0.2.2/24 brd + dev vlab1
    nsenter -t "$holder" -n -- ip link set vlab1 up
    for _ in $(seq 1 300); do ip link show vlab0 | grep -q 'state UP' && break; sleep 0.01; done
}
