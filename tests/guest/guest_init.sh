#!/bin/busybox sh
# PID 1 of the emulated PC: runs ds2782-test and ds2782-probe through direct
# I/O, then through ppdev, and reports each run between markers on the
# console. ds2782.machine= on the kernel command line says which PC this is:
#   lpt1    a parallel port at 0x378
#   none    no parallel port at all
#   lpt2    the port moved to 0x278, with a build of the library for 0x278
#   chip    the port at 0x378 with a DS2782 behind it (guest_chip.sh)
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /tmp /run/lock
chmod 1777 /tmp /run/lock  # as on Debian: sticky, writable for all
echo 1 > /proc/sys/fs/protected_regular
[ -w /proc/sys/kernel/yama/ptrace_scope ] && echo 0 > /proc/sys/kernel/yama/ptrace_scope
echo 'user:x:1000:1000::/tmp:/bin/sh' >> /etc/passwd
echo 'other:x:1001:1001::/tmp:/bin/sh' >> /etc/passwd
echo 'lp:x:7:' > /etc/group

# run NAME COMMAND...: stdout to a file, so it is not a terminal
run() {
    name=$1
    shift
    "$@" >/tmp/out 2>/tmp/err
    rc=$?
    echo "=== begin $name"
    echo "--- stdout"
    cat /tmp/out
    echo "--- stderr"
    cat /tmp/err
    echo "=== end $name rc=$rc"
}

# an ordinary user with no capabilities; root needs no password for su
# lost NAME REDIRECTION: standard output that cannot be written
lost() {
    sh -c "/ds2782-test $2" 2>/tmp/err
    rc=$?
    echo "=== begin $1"
    echo "--- stdout"
    echo "--- stderr"
    cat /tmp/err
    echo "=== end $1 rc=$rc"
}

as_user() { su -s /bin/sh user -c "$*"; }
as_other() { su -s /bin/sh other -c "$*"; }
strace_() { /strace/ld.so --library-path /strace /strace/strace "$@"; }

# hold_start USER: USER's run keeps its lock and its ports while it waits to
# write its result into a full pipe; held_pid is that process.
hold_start() {
    rm -f /tmp/full
    mkfifo -m 0666 /tmp/full
    sleep 600 </tmp/full &
    reader=$!
    su -s /bin/sh "$1" -c "umask 077; (dd if=/dev/zero bs=4096 count=16 2>/dev/null; exec /ds2782-test) >/tmp/full" &
    holder=$!
    held_pid=
    for i in $(seq 100); do
        held_pid=$(pidof ds2782-test)
        [ -n "$held_pid" ] && grep -q '^CapPrm:[[:space:]]*0*$' /proc/$held_pid/status &&
            grep -q '^State:[[:space:]]*S' /proc/$held_pid/status && break
        held_pid=
        sleep 0.1
    done
}
hold_end() {
    kill $reader
    wait $holder
}

# attach NAME PID: the ordinary user tries to trace PID. strace says
# "attached" and goes on tracing, or is refused and ends; on a loaded host
# su and strace can take seconds to get there, so its word is waited for
# (up to 30 s) rather than a fixed time, and a tracer that got in is ended.
attach() {
    # The tracer's shell opens these after this one goes on: no earlier
    # run's words may be read as its own.
    rm -f /tmp/out /tmp/err
    su -s /bin/sh user -c "exec /strace/ld.so --library-path /strace /strace/strace -o /dev/null -p $2" \
        >/tmp/out 2>/tmp/err &
    tracer=$!
    i=0
    while [ $i -lt 300 ] && kill -0 $tracer 2>/dev/null && ! grep -q attached /tmp/err 2>/dev/null; do
        usleep 100000
        i=$((i + 1))
    done
    kill $tracer 2>/dev/null
    wait $tracer
    rc=$?
    echo "=== begin $1"
    echo "--- stdout"
    cat /tmp/out
    echo "--- stderr"
    cat /tmp/err
    echo "=== end $1 rc=$rc"
}

# show NAME FILE: a file the program wrote, for the host to check
show() {
    echo "=== begin $1"
    cat "$2"
    echo "=== end $1 rc=0"
}

M=/lib/modules
load_parport() { insmod $M/parport.ko && insmod $M/parport_pc.ko; }
machine=$(sed -n 's/.*ds2782\.machine=\([a-z0-9]*\).*/\1/p' /proc/cmdline)

if [ "$machine" = none ]; then
    run noport-direct /ds2782-test
    [ -x /ds2782-test-i386 ] && run noport-direct-i386 /ds2782-test-i386
    run noport-probe-direct /ds2782-probe
    # The probe sets up the port after its options: these need none.
    run noport-probe-help as_user /ds2782-probe --help
    run noport-probe-bad-option as_user /ds2782-probe --bogus
    load_parport
    insmod $M/ppdev.ko
    echo "=== parports: $(ls /proc/sys/dev/parport 2>&1)"
    run noport-modules /ds2782-test
    run noport-probe-modules /ds2782-probe
    echo "=== guest done"
    poweroff -f
fi

if [ "$machine" = lpt2 ]; then
    run lpt2-default-direct /ds2782-test
    run lpt2-moved-direct /ds2782-test-0278
    load_parport
    insmod $M/ppdev.ko
    echo "=== base-addr $(cat /proc/sys/dev/parport/parport0/base-addr 2>&1)"
    run lpt2-default-ppdev /ds2782-test
    run lpt2-moved-ppdev /ds2782-test-0278
    if [ -x /strace/strace ]; then
        ASAN_OPTIONS=detect_leaks=0 /strace/ld.so --library-path /strace /strace/strace -e trace=openat,ioctl -o /tmp/trace-lpt2 /ds2782-test-0278 >/dev/null 2>&1
        show trace-lpt2 /tmp/trace-lpt2
    fi
    echo "=== guest done"
    poweroff -f
fi

if [ "$machine" = chip ]; then
    . /guest_chip.sh
    echo "=== guest done"
    poweroff -f
fi

run probe-direct /ds2782-probe --record /tmp/probe-direct.vcd
show probe-direct-vcd /tmp/probe-direct.vcd
# Direct I/O is the fast path: paced, each access takes 1500 ns or more.
run probe-paced-direct /ds2782-probe-paced
run direct /ds2782-test
run direct-args /ds2782-test --absent "" "$(printf '\377\376')" -x
lost direct-full '>/dev/full'
lost direct-closed '>&-'
# Every signal that would end a run, at several moments: the lines released.
. /guest_signals.sh
signal_cases direct "$ENDING"
lock_not_made_case
run direct-user as_user /ds2782-test
chmod 4755 /ds2782-test
run direct-setuid as_user /ds2782-test
chmod 0755 /ds2782-test
if [ -x /strace/strace ]; then
    ASAN_OPTIONS=detect_leaks=0 /strace/ld.so --library-path /strace /strace/strace -o /tmp/trace-direct /ds2782-test >/dev/null 2>&1
fi

# Installed with file capabilities and set-user-ID root, with two ordinary
# users: one lock for both, and no tracing of the program after it has
# given up its privilege. fs.suid_dumpable=1 leaves that to the program
# alone: the kernel would let the user attach to a process it left dumpable.
setcap_() { /setcap/ld.so --library-path /setcap /setcap/setcap "$@"; }
L=/run/lock/ds2782-test-0378.lock
# root_lock: the lock as the package's tmpfiles entry makes it at boot.
root_lock() { rm -f $L; touch $L; chmod 0644 $L; }
privileged() {
    kind=$1
    root_lock
    hold_start user
    echo "=== begin $kind-held"
    echo "--- stdout"
    if [ -n "$held_pid" ]; then
        grep -E '^(Uid|CapPrm|CapEff):' /proc/$held_pid/status | tr -s ' \t' ' '
        echo "environ owner $(stat -c %u /proc/$held_pid/environ)"
        echo "lock $(stat -c '%a %U' /run/lock/ds2782-test-0378.lock)"
    fi
    echo "--- stderr"
    echo "=== end $kind-held rc=0"
    run $kind-other-while-held as_other /ds2782-test
    run $kind-user-while-held as_user /ds2782-test
    run $kind-root-while-held /ds2782-test
    # A process of the user's own, as the control: the user may trace it.
    as_user sleep 30 &
    control_pid=
    for i in $(seq 100); do
        control_pid=$(pidof sleep | tr ' ' '\n' | while read p; do
            [ "$(stat -c %u /proc/$p/environ)" = 1000 ] && echo $p; done | head -n 1)
        [ -n "$control_pid" ] && break
        sleep 0.1
    done
    attach $kind-attach-control "$control_pid"
    [ -n "$held_pid" ] && attach $kind-attach-held "$held_pid"
    hold_end
    kill $(pidof sleep) 2>/dev/null
    # The other user opens the lock after the first one's run.
    run $kind-other-after as_other /ds2782-test

    # A lock a user made is one that user may remove while a run holds it:
    # no privileged run trusts it.
    rm -f $L
    as_user touch $L
    run $kind-lock-user-owned as_other /ds2782-test
    as_user rm -f $L
    # With no lock, a set-user-ID run makes it as root; a file-capability
    # run cannot, and says how it is made.
    run $kind-no-lock as_user /ds2782-test
    [ -e $L ] || root_lock
    # A user's rm between two runs, while the first holds the lock: refused
    # in the sticky directory, and the second run is refused too.
    hold_start user
    run $kind-rm-while-held as_other rm -f $L
    run $kind-after-rm as_other /ds2782-test
    hold_end
    # A lock directory anyone may write and that is not sticky: anyone
    # could remove the lock there during a run.
    chmod 0777 /run/lock
    run $kind-dir-not-sticky as_user /ds2782-test
    chmod 1777 /run/lock
}
echo 1 > /proc/sys/fs/suid_dumpable
if [ -x /setcap/setcap ] && setcap_ cap_sys_rawio+ep /ds2782-test; then
    privileged cap
    setcap_ -r /ds2782-test
fi
chmod 4755 /ds2782-test
privileged setuid
# The user's tracer against both set-user-ID programs as they give up
# root: every attach and every open of their memory must fail. The control
# is a process of the user's own, which the tracer must get into. A
# sanitizer's build has LeakSanitizer, which makes the process dumpable
# again at its exit to trace itself: that is the test build's, not the
# program's, and it is turned off here (the installed programs have none).
chmod 4755 /ds2782-probe
root_lock
setuid_names_case
run race-setuid-test as_user ASAN_OPTIONS=detect_leaks=0 /race-attach 40 /ds2782-test
run race-setuid-probe as_user ASAN_OPTIONS=detect_leaks=0 /race-attach 20 /ds2782-probe
run race-control as_user /race-attach 3 /bin/sleep 0.3
chmod 0755 /ds2782-test /ds2782-probe
echo 0 > /proc/sys/fs/suid_dumpable

# The 32-bit x86 build, where there is one: direct I/O before parport loads.
[ -x /ds2782-test-i386 ] && run direct-i386 /ds2782-test-i386

insmod $M/parport.ko && insmod $M/parport_pc.ko
# parport0 at 0x378 but no ppdev node yet: direct I/O still serves.
run parport-without-ppdev /ds2782-test
insmod $M/ppdev.ko
echo "=== base-addr $(cat /proc/sys/dev/parport/parport0/base-addr 2>&1)"
run ppdev /ds2782-test
signal_cases ppdev "HUP INT PIPE TERM USR1 ALRM"
traced_cases
# A ppdev run that outlives the claim's two-second time-out: its result
# waits three seconds in a full pipe. The alarm that bounded the claim must
# be off by then, or it ends the run.
run ppdev-slow-reader sh -c 'set -o pipefail; (dd if=/dev/zero bs=4096 count=16 2>/dev/null; exec /ds2782-test) |
    (sleep 3; tail -c +65537)'
run probe-ppdev /ds2782-probe --record /tmp/probe-ppdev.vcd
show probe-ppdev-vcd /tmp/probe-ppdev.vcd
# Paced to 1500 ns per access: the probe's timing, and what a paced run
# asks of the kernel (through ppdev, each access one ioctl and nothing else).
run probe-paced /ds2782-probe-paced
if [ -x /strace/strace ]; then
    strace_ -o /tmp/trace-paced /ds2782-probe-paced >/dev/null 2>&1
    show trace-paced /tmp/trace-paced
fi
[ -x /ds2782-test-i386 ] && run ppdev-i386 /ds2782-test-i386
run ppdev-args /ds2782-test --absent "" "$(printf '\377\376')" -x
lost ppdev-full '>/dev/full'
lost ppdev-closed '>&-'
run ppdev-user as_user /ds2782-test
chgrp lp /dev/parport0
chmod 0660 /dev/parport0
echo 'lp:x:7:user' > /etc/group
run ppdev-group-lp as_user /ds2782-test
if [ -x /strace/strace ]; then
    ASAN_OPTIONS=detect_leaks=0 /strace/ld.so --library-path /strace /strace/strace -o /tmp/trace-ppdev /ds2782-test >/dev/null 2>&1
    for t in direct ppdev; do
        echo "=== begin trace-$t"
        cat /tmp/trace-$t
        echo "=== end trace-$t rc=0"
    done
fi
insmod $M/lp.ko
run ppdev-busy /ds2782-test
lp_active_case
echo "=== guest done"
poweroff -f
