# shellcheck shell=sh disable=SC2010,SC2034
# Sourced by the emulated PC's init (busybox sh): the real-port programs
# ended by each signal whose default action ends a process, at several
# moments of their runs, and what they leave on the port: the data register
# read through /dev/port after each run must be 0xFC, both lines released.
# Before each run the register is set to 0xFC too, so that a value left is
# the program's. One line per run for the host (run_guest.sh checks them):
#   === signal NAME rc=STATUS data=XX temps=N
# temps counts the output files' temporary files left in /tmp/sig.

# The data register at 0x378 (888), read and written as root through
# /dev/port, beside whatever program has the port.
port_peek() { dd if=/dev/port bs=1 skip=888 count=1 2>/dev/null | od -An -tx1 | tr -d ' \n'; }
port_idle() { printf '\374' | dd of=/dev/port bs=1 seek=888 count=1 conv=notrunc 2>/dev/null; }

# signal_run NAME DELAY_US SIGNAL MARK COMMAND...: COMMAND runs in the
# foreground of a shell of its own (so that it starts with no signal
# ignored, as from a terminal); a helper beside it waits for MARK in its
# output (when not empty), then DELAY_US, then sends SIGNAL.
signal_run() {
    name=$1 delay=$2 sig=$3 mark=$4
    shift 4
    port_idle
    rm -rf /tmp/sig
    mkdir -p /tmp/sig
    sh -c 'd=$0; s=$1; m=$2; shift 2
           (n=0
            while [ -n "$m" ] && ! grep -q "$m" /tmp/sig/out 2>/dev/null && [ $n -lt 600 ]; do
                n=$((n + 1)); usleep 5000
            done
            usleep $d; kill -$s $$ 2>/dev/null) &
           exec timeout 30 "$@" >/tmp/sig/out 2>/tmp/sig/err' "$delay" "$sig" "$mark" "$@"
    rc=$?
    echo "=== signal $name rc=$rc data=$(port_peek) temps=$(ls -A /tmp/sig | grep -c '^\.ds2782-')"
}

# Every signal at one or more moments: HUP (a closed terminal or SSH
# session), INT, QUIT, PIPE, TERM, USR1, USR2, ALRM, and a few rarer ones.
ENDING="HUP INT QUIT PIPE TERM USR1 USR2 ALRM VTALRM XCPU PROF"

# signal_cases HOW SIGNALS: HOW (direct or ppdev) names the runs.
signal_cases() {
    how=$1 signals=$2
    ulimit -c 0  # QUIT, XCPU: no core files in the guest's memory
    for s in $signals; do
        signal_run "$how-hold-both-low-$s" 0 $s '^holding:' /ds2782-probe --hold both-low
    done
    i=0
    for s in $signals; do
        i=$((i + 1))
        # The toggle at several points of its period (1 ms, 500 us each half).
        signal_run "$how-toggle-scl-$s" $((i * 137)) $s '^toggling:' /ds2782-probe --toggle scl
    done
    # The checks, the recorded run and ds2782-test cut short at moments
    # from their start to their end (here a run takes a few milliseconds):
    # each signal at a moment of its own.
    i=0
    for s in $signals; do
        signal_run "$how-checks-$s" $((i * 700)) $s '' /ds2782-probe
        signal_run "$how-record-$s" $((i * 800)) $s '' /ds2782-probe --record /tmp/sig/r.vcd --json /tmp/sig/r.json
        signal_run "$how-test-$s" $((i * 300)) $s '' /ds2782-test
        i=$((i + 1))
    done
    # A reader gone: the hold's first line, with SCL held, meets a closed
    # pipe (the reader ends before the probe starts).
    port_idle
    rm -f /tmp/sig-rc
    { usleep 200000; timeout 30 /ds2782-probe --hold scl-low; echo $? >/tmp/sig-rc; } | true
    echo "=== signal $how-hold-into-closed-pipe rc=$(cat /tmp/sig-rc) data=$(port_peek) temps=0"
    ulimit -c unlimited
}

# traced_run NAME DELAY_US SIGNAL MARK COUNT PROGRAM ARGS...: PROGRAM on
# ppdev under strace, which stops it at every ioctl and so draws each port
# access out: its transaction then lasts long enough, half of it with SCL
# held low, for a signal DELAY_US after the COUNTth MARK in the trace (the
# port's claim, or the probe's writes counted into its recorded run) to
# land in the middle of it.
traced_run() {
    name=$1 delay=$2 sig=$3 mark=$4 count=$5
    shift 5
    port_idle
    rm -rf /tmp/sig
    mkdir -p /tmp/sig
    (n=0
     while c=$(grep -c "$mark" /tmp/sig/trace 2>/dev/null); [ "${c:-0}" -lt "$count" ] && [ $n -lt 2000 ]; do
         n=$((n + 1)); usleep 2000
     done
     usleep $delay
     kill -$sig $(pidof "$(basename "$1")") 2>/dev/null) &
    helper=$!
    strace_ -o /tmp/sig/trace -e trace=ioctl,openat timeout 60 "$@" >/tmp/sig/out 2>/tmp/sig/err
    rc=$?
    wait $helper
    echo "=== signal $name rc=$rc data=$(port_peek) temps=$(ls -A /tmp/sig | grep -c '^\.ds2782-')"
}

traced_cases() {
    [ -x /strace/strace ] || return 0
    ulimit -c 0
    i=0
    for s in HUP INT QUIT PIPE TERM USR1 USR2 ALRM; do
        i=$((i + 1))
        traced_run "ppdev-traced-test-$s" $((i * 3000)) $s PPCLAIM 1 /ds2782-test
    done
    i=0
    for s in HUP INT QUIT PIPE TERM USR1 USR2 ALRM; do
        i=$((i + 1))
        # The checks and the access timing make some 2050 writes here
        # (SDA never follows on this port: no chip check); the recorded
        # transaction's 144 follow.
        traced_run "ppdev-traced-record-$s" 0 $s PPWDATA $((2055 + i * 10)) /ds2782-probe --record /tmp/sig/r.vcd
    done
    ulimit -c unlimited
}

# The lock: a run without the right to the port, as an ordinary user, with
# no lock there, is refused by ioperm and leaves no lock behind.
lock_not_made_case() {
    rm -f /run/lock/ds2782-test-0378.lock
    run lock-not-made-by-user as_user /ds2782-test
    echo "=== lock-after-user $( [ -e /run/lock/ds2782-test-0378.lock ] && echo present || echo absent)"
}

# lp printing on parport_pc, no ppdev: direct I/O is refused, naming lp.
# lp holds the port only while it writes: the run starts once the port
# shows lp active, and what active showed is reported.
lp_active_case() {
    rmmod ppdev 2>/dev/null
    [ -e /dev/lp0 ] || mknod /dev/lp0 c 6 0
    dd if=/dev/zero of=/dev/lp0 bs=1M count=64 2>/dev/null &
    printer=$!
    seen=none
    for i in $(seq 200); do
        seen=$(cat /proc/sys/dev/parport/parport0/devices/active 2>/dev/null)
        [ "$seen" = lp ] && break
        usleep 10000
    done
    run lp-printing /ds2782-test
    echo "=== lp-active-before $seen"
    kill $printer 2>/dev/null
    wait $printer 2>/dev/null
}

# The set-user-ID probe checks its output names with the user's rights: a
# directory the user cannot see into is not told apart (the run goes on
# and fails to write there, as the user would), one the user can see is
# refused before the port.
setuid_names_case() {
    mkdir -p /secret/d
    chmod 0700 /secret
    # A sanitizer's build without LeakSanitizer, which cannot run in a
    # set-user-ID process (see the races).
    run probe-setuid-hidden-dir as_user ASAN_OPTIONS=detect_leaks=0 /ds2782-probe --record /secret/d
    run probe-setuid-seen-dir as_user ASAN_OPTIONS=detect_leaks=0 /ds2782-probe --record /tmp
    rm -rf /secret
}
