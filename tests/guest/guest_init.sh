#!/bin/busybox sh
# PID 1 of the emulated PC: runs ds2782-test through direct I/O, then
# through ppdev, and reports each run between markers on the console.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mkdir -p /tmp /run/lock
echo 'user:x:1000:1000::/tmp:/bin/sh' >> /etc/passwd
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

M=/lib/modules

run direct /ds2782-test
run direct-args /ds2782-test --absent "" "$(printf '\377\376')" -x
lost direct-full '>/dev/full'
lost direct-closed '>&-'
run direct-user as_user /ds2782-test
chmod 4755 /ds2782-test
run direct-setuid as_user /ds2782-test
chmod 0755 /ds2782-test
if [ -x /strace/strace ]; then
    ASAN_OPTIONS=detect_leaks=0 /strace/ld.so --library-path /strace /strace/strace -o /tmp/trace-direct /ds2782-test >/dev/null 2>&1
fi

# The 32-bit x86 build, where there is one: direct I/O before parport loads.
[ -x /ds2782-test-i386 ] && run direct-i386 /ds2782-test-i386

insmod $M/parport.ko && insmod $M/parport_pc.ko
# parport0 at 0x378 but no ppdev node yet: direct I/O still serves.
run parport-without-ppdev /ds2782-test
insmod $M/ppdev.ko
echo "=== base-addr $(cat /proc/sys/dev/parport/parport0/base-addr 2>&1)"
run ppdev /ds2782-test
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
echo "=== guest done"
poweroff -f
