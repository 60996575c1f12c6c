#!/usr/bin/env bash
# Boots Debian's kernel in QEMU (software emulation) on a PC with an ISA
# parallel port at 0x378 and a null chardev behind it, runs ds2782-test
# there, and checks every run. Nothing is on the port's bus, so the status
# register reads SDA high at every sample.
#
# usage: run_guest.sh DS2782_TEST WORKDIR [DS2782_TEST_I386]
set -euo pipefail
program=$(realpath "$1")
work=$2
program_i386=${3:+$(realpath "$3")}
here=$(dirname "$(realpath "$0")")
mkdir -p "$work"
cd "$work"

# Debian's own kernel and its parport modules, fetched once per machine.
source "$here/kernel_cache.sh"
kernel=$(kernel_files "$PWD")
rm -rf modules && cp -r "$kernel/modules" modules && cp "$kernel/vmlinuz" vmlinuz
echo "kernel: $(cat "$kernel/complete"), from $kernel"

# A small initramfs: busybox, the program, the modules, strace if we have it.
rm -rf root && mkdir -p root/{bin,etc,proc,sys,dev,lib/modules}
cp /bin/busybox root/bin/busybox
cp "$here/guest_init.sh" root/init
cp "$program" root/ds2782-test
[[ -z $program_i386 ]] || cp "$program_i386" root/ds2782-test-i386
# A dynamically linked build (the sanitizers') brings its libraries along.
if ldd "$program" >/dev/null 2>&1; then
  for lib in $(ldd "$program" | awk '/=>/ {print $3} /^\t\/.*ld-linux/ {print $1}'); do
    mkdir -p "root$(dirname "$lib")"
    cp -L "$lib" "root$lib"
  done
fi
cp modules/*.ko root/lib/modules/
echo 'root:x:0:0::/:/bin/sh' > root/etc/passwd
if command -v strace >/dev/null; then
  mkdir root/strace
  cp "$(command -v strace)" root/strace/strace
  for lib in $(ldd "$(command -v strace)" | awk '/=>/ {print $3}'); do cp "$lib" root/strace/; done
  cp "$(ldd "$(command -v strace)" | awk '/ld-linux/ {print $1}')" root/strace/ld.so
fi
# setcap, for the file-capability install.
if command -v setcap >/dev/null; then
  mkdir root/setcap
  cp "$(command -v setcap)" root/setcap/setcap
  for lib in $(ldd "$(command -v setcap)" | awk '/=>/ {print $3}'); do cp "$lib" root/setcap/; done
  cp "$(ldd "$(command -v setcap)" | awk '/ld-linux/ {print $1}')" root/setcap/ld.so
fi
chmod 0755 root/init root/ds2782-test
(cd root && find . | /bin/busybox cpio -o -H newc 2>/dev/null | gzip -1) > initrd.gz

timeout 120 qemu-system-x86_64 -machine pc,accel=tcg -m 256 -nodefaults -no-user-config \
  -display none -no-reboot -monitor none -serial file:console.log \
  -chardev null,id=lpt -device isa-parallel,chardev=lpt,iobase=0x378,irq=7 \
  -kernel vmlinuz -initrd initrd.gz \
  -append "console=ttyS0 quiet loglevel=0 panic=-1 rdinit=/init" </dev/null
tr -d '\r' < console.log > console.txt
grep -q '^=== guest done' console.txt || { echo "the guest did not finish:" >&2; cat console.txt >&2; exit 1; }
echo "guest console: $work/console.txt"

# --- checks -------------------------------------------------------------
failures=0
nothing_on_the_bus='DS2782 I2C Test Routine 
no address acknowledge 
no register acknowledge 
no read acknowledge 
temp byte high ff, low FF 
temp is 255.875000 degrees C '

section() { awk -v n="$1" '$0 == "=== begin " n {on=1; next} on && /^=== end / {exit} on' console.txt; }
part() { section "$1" | awk -v p="$2" '/^--- / {on = ($0 == "--- " p); next} on'; }
status() { sed -n "s/^=== end $1 rc=//p" console.txt; }
bad() { echo "FAIL $1: $2" >&2; section "$1" >&2; failures=$((failures + 1)); }

# A run that reaches the bus: the result of an empty bus, and exit 0.
expect_result() {
  [[ $(status "$1") == 0 ]] || { bad "$1" "exit status $(status "$1")"; return; }
  [[ $(part "$1" stdout) == "$nothing_on_the_bus" ]] || { bad "$1" "unexpected output"; return; }
  [[ -z $(part "$1" stderr) ]] || { bad "$1" "something on stderr"; return; }
  echo "ok   $1"
}

# A run refused before the banner: one line on stderr, exit 1.
expect_refusal() {
  local err
  err=$(part "$1" stderr)
  [[ $(status "$1") == 1 ]] || { bad "$1" "exit status $(status "$1")"; return; }
  [[ -z $(part "$1" stdout) ]] || { bad "$1" "output on stdout"; return; }
  [[ $(wc -l <<<"$err") == 1 && $err == "ds2782-test: parallel port at 0x378-0x379: "*"$2"* ]] ||
    { bad "$1" "stderr is not the expected one line with '$2'"; return; }
  echo "ok   $1: $err"
}

# A run whose result cannot be written: said on stderr, exit 1.
expect_lost() {
  [[ $(status "$1") == 1 ]] || { bad "$1" "exit status $(status "$1")"; return; }
  [[ $(part "$1" stderr) == "ds2782-test: cannot write standard output: $2" ]] || { bad "$1" "stderr"; return; }
  echo "ok   $1"
}

expect_result direct
expect_result direct-args
expect_refusal direct-user "ioperm: Operation not permitted; grant CAP_SYS_RAWIO or run as root (setcap cap_sys_rawio+ep ds2782-test), or load ppdev and join group lp"
expect_result direct-setuid
expect_lost direct-full "No space left on device"
expect_lost direct-closed "Bad file descriptor"
# Installed with file capabilities and set-user-ID root: a user's run holds
# the lock after the drop, and no one else runs nor traces it.
privileged() {
  local held
  held=$(part "$1-held" stdout)
  if [[ $held == *"CapPrm: 0000000000000000"*"environ owner 0"*"lock 644 $2" ]]; then
    echo "ok   $1-held: $(tr '\n' ' ' <<<"$held")"
  else bad "$1-held" "the user's run did not hold the lock after the drop, undumpable"; fi
  expect_refusal "$1-other-while-held" "in use by another run"
  expect_refusal "$1-user-while-held" "in use by another run"
  expect_refusal "$1-root-while-held" "in use by another run"
  if [[ $(part "$1-attach-control" stderr) == *"attached"* ]]; then
    echo "ok   $1-attach-control: the user can trace a process of its own"
  else bad "$1-attach-control" "the user could not trace even its own sleep: the next check would see nothing"; fi
  if [[ $(status "$1-attach-held") != 0 && $(part "$1-attach-held" stderr) == *"Operation not permitted"* ]]; then
    echo "ok   $1-attach-held: $(part "$1-attach-held" stderr)"
  else bad "$1-attach-held" "the user attached to the program after the drop"; fi
  expect_result "$1-other-after"
}
if grep -q '^=== begin cap-held' console.txt; then
  privileged cap user
else
  bad cap-held "no file-capability runs (setcap missing here, or no xattrs in the guest)"
fi
privileged setuid root
expect_result parport-without-ppdev
expect_result ppdev
if [[ -n $program_i386 ]]; then
  expect_result direct-i386
  expect_result ppdev-i386
fi
expect_result ppdev-args
expect_refusal ppdev-user "/dev/parport0: Permission denied; join group lp"
expect_result ppdev-group-lp
expect_lost ppdev-full "No space left on device"
expect_lost ppdev-closed "Bad file descriptor"
expect_refusal ppdev-busy "in use by another driver"

# Between the first and the last port access a run makes no other system
# call: through ppdev, only the 348 ioctls; through direct I/O, none at all
# between setting up standard output (before the banner) and writing it out
# at exit.
if grep -q '^=== begin trace-' console.txt; then
  ppdev_run=$(section trace-ppdev | awk '
    /^ioctl\(3, PP(WDATA|RSTATUS)/ {n++; last=NR}
    {line[NR]=$0}
    END {
      first=0
      for (i=1; i<=NR; i++) if (line[i] ~ /^ioctl\(3, PPWDATA/) {first=i; break}
      other=0
      for (i=first; i<=last; i++) if (line[i] !~ /^ioctl\(3, PP(WDATA|RSTATUS)/) other++
      w=0; r=0
      for (i=first; i<=last; i++) { if (line[i] ~ /PPWDATA/) w++; else if (line[i] ~ /PPRSTATUS/) r++ }
      print w, r, other
    }')
  if [[ $ppdev_run == "144 204 0" ]]; then echo "ok   trace-ppdev: 144 PPWDATA, 204 PPRSTATUS, nothing else"
  else bad trace-ppdev "writes, reads, other calls between them: $ppdev_run"; fi
  if ldd "$program" >/dev/null 2>&1; then
    echo "skip trace-direct: a dynamic (sanitizer) build allocates through its own runtime"
  else
    direct_tail=$(section trace-direct | awk '/^ioctl\(1, TCGETS/ {on=1; next} /^\+\+\+/ {exit} on {sub(/\(.*/, ""); printf "%s ", $0}')
    if [[ $direct_tail == "write exit_group " ]]; then echo "ok   trace-direct: no system call during the run"
    else bad trace-direct "system calls after standard output was set up: $direct_tail"; fi
  fi
else
  echo "skip traces: no strace on this machine"
fi

((failures == 0)) || { echo "$failures guest check(s) failed" >&2; exit 1; }
