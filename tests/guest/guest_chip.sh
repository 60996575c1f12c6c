# The emulated PC with a DS2782 behind its port at 0x378 (sourced by
# /init, with its run and show): QEMU answers the port from the bench
# (chip_behind_port.cpp). Before each run the bus is set anew with chip
# NAME, and the host pairs the runs' "=== chip" lines with the bench's
# record, one part per bus, in order.

# chip NAME: a fresh bus NAME behind the port, by the five data-register
# writes the library takes as the switch: 0xA7 0x3C 0x96 0x5B and NAME's
# place in /chip-scenarios. Through /dev/port, one byte at a time (a longer
# write would go on to the next registers).
chip() {
    place=0
    while read -r n; do
        [ "$n" = "$1" ] && break
        place=$((place + 1))
    done </chip-scenarios
    for b in 167 60 150 91 $place; do
        printf "\\$(printf %03o $b)" | dd of=/dev/port bs=1 seek=888 count=1 conv=notrunc 2>/dev/null
    done
    echo "=== chip $1 for $2"
}

# on NAME SCENARIO COMMAND...: a run on a fresh bus
on() {
    name=$1
    chip "$2" "$name"
    shift 2
    run "$name" "$@"
}

# held NAME SCENARIO SECONDS PROBE-OPTION...: the probe holds or toggles the
# lines until SIGINT, SECONDS after it started
held() {
    name=$1
    chip "$2" "$name"
    seconds=$3
    shift 3
    run "$name" sh -c "/ds2782-probe $* & pid=\$!; sleep $seconds; kill -INT \$pid; wait \$pid"
}

# The program on each bus of the exact-output table, 64- and 32-bit, and
# the probe: its checks, the scan, the bus clear, the hold and the toggle.
chip_runs() {
    path=$1
    for s in $(grep -vx StuckByte /chip-scenarios); do
        on test-$path-$s $s /ds2782-test
        [ -x /ds2782-test-i386 ] && on test-$path-i386-$s $s /ds2782-test-i386
    done
    on probe-$path Default /ds2782-probe
    on probe-paced-$path Default /ds2782-probe-paced
    on probe-absent-$path NoDevice /ds2782-probe-paced
    on probe-scan-$path Default /ds2782-probe-paced --scan
    on probe-stuck-$path StuckByte /ds2782-probe-paced
}

[ -e /dev/port ] || echo "=== no /dev/port: the bus cannot be switched"
chip_runs direct
held hold-direct-scl-low Default 1 --hold scl-low
held hold-direct-both-low Default 1 --hold both-low
held toggle-direct-sda Default 1 --toggle sda
# parport_pc's probe of the port writes it too: on a bus of its own.
chip Default loading-parport_pc
load_parport
insmod $M/ppdev.ko
chip_runs ppdev
held hold-ppdev-sda-low Default 1 --hold sda-low
held toggle-ppdev-scl Default 1 --toggle scl
