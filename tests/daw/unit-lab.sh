# Sourced by the DAW tests after scripts/lab.sh's make_lab (as root inside
# scripts/netjail): the unit simulator in the unit's namespace, and its
# control channel. Uses $work (the test's folder) and $holder (the lab).
#   start_unit_sim SIM UNIT_ARGS...   starts it (control channel 192.0.2.2:7000,
#                                     log $work/unit.log, pid $work/sim.pid) and
#                                     waits until it is ready
#   unit_command COMMAND              one command on the control channel; prints the reply line
#   unit_now                          the unit's 13 controls, space-separated
#   unit_knobs                        the knob commands it received, as "ID/VALUE..." queries
#   wait_for SECONDS CONDITION        waits for a shell condition; false when time ran out
unit_control_host=192.0.2.2 unit_control_port=7000

start_unit_sim() {
    local sim="$1"
    shift
    nsenter -t "$holder" -n -- "$sim" "$@" --rate 50 --control "$unit_control_host:$unit_control_port" -v \
        >"$work/unit-ready.txt" 2>"$work/unit.log" &
    echo $! >"$work/sim.pid"
    for _ in $(seq 1 200); do grep -q READY "$work/unit-ready.txt" 2>/dev/null && break; sleep 0.025; done
    if ! grep -q READY "$work/unit-ready.txt"; then
        echo "unit-lab: the unit simulator never got ready" >&2
        cat "$work/unit.log" >&2
        return 1
    fi
}

unit_command() {
    local reply
    exec 9<>"/dev/tcp/$unit_control_host/$unit_control_port"
    printf '%s\n' "$1" >&9
    IFS= read -r -t 5 reply <&9 || reply=""
    exec 9<&-
    printf '%s\n' "$reply"
}

unit_now() {
    for id in $(seq 0 12); do printf '%s ' "$(unit_command "get $id" | cut -d' ' -f2)"; done
}

unit_knobs() { unit_command knobs | cut -d' ' -f3- | sed -E 's/[0-9]+://g'; }

wait_for() {
    local deadline=$(($(date +%s) + $1))
    shift
    until eval "$@"; do
        [ "$(date +%s)" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}
