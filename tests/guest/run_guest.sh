#!/usr/bin/env bash
# Boots Debian's kernel in QEMU (software emulation) on one of three PCs and
# runs ds2782-test and ds2782-probe there, and checks every run:
#   lpt1   an ISA parallel port at 0x378 with a null chardev behind it.
#          Nothing is on the port's bus, so the status register reads SDA
#          high at every sample.
#   none   no parallel port at all (-parallel none, no isa-parallel).
#   lpt2   the port moved to 0x278; ds2782-test-0278 is the program with
#          the library built for that base.
#   chip   the port at 0x378 with a DS2782 behind it: QEMU's parallel
#          chardev answered from the bench by DS2782_CHIP_LIBRARY
#          (guest_chip.sh, check_chip.sh).
#
# usage: run_guest.sh MACHINE WORKDIR PROGRAM...
#   PROGRAMs are copied into the guest's / by their names: ds2782-test,
#   ds2782-probe, and where there are, ds2782-test-i386, ds2782-test-0278.
set -euo pipefail
machine=$1
work=$2
shift 2
programs=()
for p in "$@"; do programs+=("$(realpath "$p")"); done
here=$(dirname "$(realpath "$0")")
mkdir -p "$work/$machine"

# Debian's own kernel and its parport modules, fetched once per machine
# (the host) and shared by the three emulated PCs.
source "$here/kernel_cache.sh"
kernel_dir=$(kernel_files "$work/$machine")
echo "kernel: $(cat "$kernel_dir/complete"), from $kernel_dir"
kernel=$kernel_dir/vmlinuz
modules=$kernel_dir/modules
cd "$work/$machine"

# A small initramfs: busybox, the program, the modules, strace if we have it.
rm -rf root && mkdir -p root/{bin,etc,proc,sys,dev,lib/modules}
cp /bin/busybox root/bin/busybox
cp "$here/guest_init.sh" root/init
if [[ $machine == chip ]]; then
  cp "$here/guest_chip.sh" root/guest_chip.sh
  "$DS2782_CHIP_TABLE" names > root/chip-scenarios
fi
cp "$here/guest_signals.sh" root/guest_signals.sh
program=${programs[0]}
for p in "${programs[@]}"; do
  cp "$p" "root/$(basename "$p")"
  chmod 0755 "root/$(basename "$p")"
  # A dynamically linked build (the sanitizers') brings its libraries along.
  if ldd "$p" >/dev/null 2>&1; then
    for lib in $(ldd "$p" | awk '/=>/ {print $3} /^\t\/.*ld-linux/ {print $1}'); do
      mkdir -p "root$(dirname "$lib")"
      cp -L "$lib" "root$lib"
    done
  fi
done
have() { [[ -x root/$1 ]]; }
cp "$modules"/*.ko root/lib/modules/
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
chmod 0755 root/init
(cd root && find . | /bin/busybox cpio -o -H newc 2>/dev/null | gzip -1) > initrd.gz

qemu_env=()
case $machine in
lpt1) port=(-chardev null,id=lpt -device isa-parallel,chardev=lpt,iobase=0x378,irq=7) ;;
none) port=(-parallel none) ;;
lpt2) port=(-chardev null,id=lpt -device isa-parallel,chardev=lpt,iobase=0x278,irq=5) ;;
chip)
  # QEMU opens the path and claims it with PPCLAIM; the library in QEMU
  # takes both, and writes what reached the port to chip-record.txt.
  port=(-chardev "parallel,id=lpt,path=$work/chip/port" -device isa-parallel,chardev=lpt,iobase=0x378,irq=7)
  rm -f chip-record.txt
  qemu_env=(LD_PRELOAD="$DS2782_CHIP_LIBRARY" DS2782_CHIP_PORT="$work/chip/port" DS2782_CHIP_RECORD="$work/chip/chip-record.txt")
  ;;
*) echo "unknown machine $machine" >&2; exit 2 ;;
esac
# Two CPUs, so that a user's tracer runs beside the program it races. The
# races take most of a boot under software emulation, longer with a
# sanitizer's build: the limit stays under CTest's 300 s. With
# two emulated CPUs the kernel finds the TSC unsynchronised and falls back to
# a clock the vDSO cannot read, which would turn every clock_gettime of the
# paced port library into a system call: the emulator's TSC is one counter
# for both, so it is declared reliable.
# On a loaded host each emulated CPU gets a sliver of a core, and the
# kernel's early check that the timer interrupt arrives can give up and
# panic before /init: no_timer_check skips it, as virtual machines' kernels
# are booted. loglevel=1 lets only a panic's own lines onto the console.
qemu_rc=0
timeout 270 env "${qemu_env[@]}" qemu-system-x86_64 -machine pc,accel=tcg -smp 2 -m 256 -nodefaults -no-user-config \
  -display none -no-reboot -monitor none -serial file:console.log "${port[@]}" \
  -kernel "$kernel" -initrd initrd.gz \
  -append "console=ttyS0 quiet loglevel=1 panic=-1 no_timer_check tsc=reliable clocksource=tsc rdinit=/init ds2782.machine=$machine" \
  </dev/null || qemu_rc=$?
tr -d '\r' < console.log > console.txt
if ! grep -q '^=== guest done' console.txt; then
  case $qemu_rc in
  0) echo "the guest did not finish (it stopped by itself: a panic, or /init's end):" >&2 ;;
  124) echo "the guest did not finish within 270 s:" >&2 ;;
  *) echo "the guest did not finish: QEMU exited with status $qemu_rc:" >&2 ;;
  esac
  cat console.txt >&2
  exit 1
fi
echo "guest console: $work/$machine/console.txt"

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
# expect_refusal NAME TEXT [PREFIX]
expect_refusal() {
  local err prefix=${3:-"ds2782-test: parallel port at 0x378-0x379: "}
  err=$(part "$1" stderr)
  [[ $(status "$1") == 1 ]] || { bad "$1" "exit status $(status "$1")"; return; }
  [[ -z $(part "$1" stdout) ]] || { bad "$1" "output on stdout"; return; }
  [[ $(wc -l <<<"$err") == 1 && $err == "$prefix"*"$2"* ]] ||
    { bad "$1" "stderr is not the expected one line with '$2'"; return; }
  echo "ok   $1: $err"
}

# A run whose result cannot be written: said on stderr, exit 1.
expect_lost() {
  [[ $(status "$1") == 1 ]] || { bad "$1" "exit status $(status "$1")"; return; }
  [[ $(part "$1" stderr) == "ds2782-test: cannot write standard output: $2" ]] || { bad "$1" "stderr"; return; }
  echo "ok   $1"
}

# ds2782-probe on QEMU's port, which has no adapter and no pull-ups: the
# data register reads back, the status register holds QEMU's fixed levels
# with bit 5 clear (SDA reads high), so the idle bus looks right, but SDA
# held low is never seen. expect_probe NAME STATUS_VALUE
expect_probe() {
  local out err rc reads writes access
  out=$(part "$1" stdout)
  err=$(part "$1" stderr)
  rc=$(status "$1")
  [[ $rc == 1 ]] || { bad "$1" "exit status $rc"; return; }
  for line in "port 0x378: the data register reads back 0xFC: a port answers" \
              "status register 0x379 reads $2:" \
              "  bit 5     PAPER OUT  pin 12            0  SDA sense: SDA high" \
              "bus idle: SDA reads high with both lines released" \
              "summary: no START seen: SDA high for the whole run"; do
    grep -qx -- "$line" <<<"$out" || { bad "$1" "no line '$line'"; return; }
  done
  grep -q "^recorded the program's transaction: 348 port accesses in [0-9]* ns, written to " <<<"$out" ||
    { bad "$1" "no record of 348 accesses"; return; }
  reads=$(sed -n 's/^  status read  median *\([0-9]*\) ns.*/\1/p' <<<"$out")
  writes=$(sed -n 's/^  idle write   median *\([0-9]*\) ns.*/\1/p' <<<"$out")
  [[ $reads -gt 0 && $writes -gt 0 ]] || { bad "$1" "no access time measured"; return; }
  access=$(( (reads + writes + 1) / 2 ))
  grep -qx "timing at $access ns per port access (smallest seen; UM10204 minimum):" <<<"$out" ||
    { bad "$1" "no prediction at $access ns"; return; }
  # Patterns: the finding id's brackets escaped.
  local expected_err=("Error \[sda-path\]: SDA held low but status bit 5 still reads SDA high: the SDA path through the adapter does not work (data bit 1 to SDA, SDA to status bit 5 on pin 12), or nothing is connected")
  # tLOW is two accesses long: below 650 ns an access breaks fast mode's 1300 ns.
  if ((access < 650)); then
    expected_err+=("Error \[too-fast\]: at $access ns per access the bus breaks fast mode ("*)
    grep -q "^fails fast mode" <<<"$out" || { bad "$1" "fast mode not failed at $access ns"; return; }
  else
    grep -qx "meets fast mode (400 kHz)" <<<"$out" || { bad "$1" "fast mode not met at $access ns"; return; }
  fi
  mapfile -t err_lines <<<"$err"
  [[ ${#err_lines[@]} == "${#expected_err[@]}" ]] || { bad "$1" "stderr has ${#err_lines[@]} lines"; return; }
  for i in "${!expected_err[@]}"; do
    # shellcheck disable=SC2053
    [[ ${err_lines[i]} == ${expected_err[i]} ]] || { bad "$1" "stderr line $((i + 1))"; return; }
  done
  echo "ok   $1: status $2, $reads ns per read, $writes ns per write, SDA not following"
}

# The probe's recording decoded by sigrok: on the driven lines the program's
# transaction as the master drove it (nobody acknowledges, the master
# releases SDA for the read bytes); on the sampled SDA nothing, since QEMU's
# status never shows SDA low.
expect_probe_vcd() {
  local vcd=$work/$machine/$1.vcd skip driven sampled
  section "$1" > "$vcd"
  # Past the bus reset (a START and a STOP), which sigrok's decoder misreads.
  skip=$(awk '/^#/ {t=substr($0, 2)} /^[01]c$/ {c=substr($0,1,1)}
              /^[01]d$/ {d=substr($0,1,1); if (c == 1) {n++; time[n]=t}}
              END {print int((time[2] + time[3]) / 2)}' "$vcd")
  driven=$(sigrok-cli -I "vcd:skip=$skip" -i "$vcd" -P i2c:scl=SCL_driven:sda=SDA_driven -A i2c=addr-data 2>&1)
  sampled=$(sigrok-cli -I "vcd:skip=$skip" -i "$vcd" -P i2c:scl=SCL_driven:sda=SDA_sampled -A i2c=addr-data 2>&1)
  local expected="i2c-1: Start
i2c-1: Write
i2c-1: Address write: 32
i2c-1: NACK
i2c-1: Data write: 0A
i2c-1: NACK
i2c-1: Start repeat
i2c-1: Read
i2c-1: Address read: 32
i2c-1: NACK
i2c-1: Data read: FF
i2c-1: ACK
i2c-1: Data read: FF
i2c-1: NACK
i2c-1: Stop"
  [[ $driven == "$expected" ]] || { bad "$1" "sigrok on the driven lines: $driven"; return; }
  [[ -z $sampled ]] || { bad "$1" "sigrok on the sampled SDA: $sampled"; return; }
  echo "ok   $1: sigrok decodes the driven lines to the transaction, the sampled SDA to nothing"
}

# The probe on the library paced to 1500 ns: both medians and the access
# time it predicts at are 1500 ns or more, and through ppdev its timing
# batches are each access's ioctl and nothing between: the clock the
# pacing waits on is read without a system call.
paced_medians() {
  local out medians predicted
  out=$(part "$1" stdout)
  medians=$(sed -n 's/^  \(status read\|idle write\) *median *\([0-9]*\) ns.*/\2/p' <<<"$out" | tr '\n' ' ')
  predicted=$(sed -n 's/^predicted bus: the program.s transaction at \([0-9]*\) ns per access$/\1/p' <<<"$out")
  if [[ $out == *"paced: the port library makes each access take at least 1500 ns"* && $medians =~ ^([0-9]+)\ ([0-9]+)\ $ &&
        ${BASH_REMATCH[1]} -ge 1500 && ${BASH_REMATCH[2]} -ge 1500 && -n $predicted && $predicted -ge 1500 ]] &&
     grep -qx "timing at $predicted ns per port access (smallest seen; UM10204 minimum):" <<<"$out"; then
    echo "ok   $1: medians ${medians}ns, predicted at $predicted ns per access"
  else bad "$1" "medians '$medians', predicted '$predicted'"; fi
}
paced_check() {
  local runs
  if ! have ds2782-probe-paced; then echo "skip probe-paced: not built"; return; fi
  paced_medians probe-paced-direct
  paced_medians probe-paced
  if ! grep -q '^=== begin trace-paced' console.txt; then echo "skip trace-paced: no strace on this machine"; return; fi
  # The longest unbroken runs of PPRSTATUS and of PPWDATA: 2048 each (the
  # batches), where a clock read that took a system call would cut them
  # to one access.
  runs=$(section trace-paced | awk '
    { k = ($0 ~ /^ioctl\([0-9]+, PPRSTATUS/) ? "r" : ($0 ~ /^ioctl\([0-9]+, PPWDATA/) ? "w" : "" }
    k != "" && k == prev { n++ } k != prev { n = 1 }
    k != "" && n > best[k] { best[k] = n }
    { prev = k }
    END { print best["r"] + 0, best["w"] + 0 }')
  if [[ $runs =~ ^([0-9]+)\ ([0-9]+)$ ]] && ((BASH_REMATCH[1] >= 2048 && BASH_REMATCH[2] >= 2048)); then
    echo "ok   trace-paced: $runs ioctls in a row, no other system call among the paced accesses"
  else bad trace-paced "longest runs of PPRSTATUS and PPWDATA: $runs"; fi
}

no_port="no port answers: the data register reads 0xFF after writing 0xFC"
probe_prefix="ds2782-probe: parallel port at 0x378-0x379: "

case $machine in
chip) source "$here/check_chip.sh" ;;
none)
  # No port at all: whatever the path, no temperature and exit 1.
  expect_refusal noport-direct "$no_port"
  ! have ds2782-test-i386 || expect_refusal noport-direct-i386 "$no_port" "ds2782-test-i386: parallel port at 0x378-0x379: "
  expect_refusal noport-probe-direct "$no_port" "$probe_prefix"
  if [[ $(status noport-probe-help) == 0 && $(part noport-probe-help stdout) == "Usage: ds2782-probe "* &&
        -z $(part noport-probe-help stderr) ]]; then
    echo "ok   noport-probe-help: usage and exit 0 with no port"
  else bad noport-probe-help "rc $(status noport-probe-help): $(part noport-probe-help stderr)"; fi
  if [[ $(status noport-probe-bad-option) == 2 && $(part noport-probe-bad-option stderr) == "Error: unknown option: '--bogus'"* ]]; then
    echo "ok   noport-probe-bad-option: the option error and exit 2 with no port"
  else bad noport-probe-bad-option "rc $(status noport-probe-bad-option): $(part noport-probe-bad-option stderr)"; fi
  echo "     after loading parport_pc and ppdev: $(sed -n 's/^=== parports: //p' console.txt)"
  expect_refusal noport-modules "$no_port"
  expect_refusal noport-probe-modules "$no_port" "$probe_prefix"
  ;;
lpt2)
  # The port at 0x278: the default build finds nothing at 0x378 and names
  # the port that exists; the build for 0x278 runs on it.
  expect_refusal lpt2-default-direct "$no_port"
  expect_result lpt2-moved-direct
  echo "     $(grep '^=== base-addr' console.txt | sed 's/^=== //')"
  expect_refusal lpt2-default-ppdev "$no_port (no port at this address: none fitted, disabled in the firmware, or at another base); no parport here has that base, only parport0 at 0x278"
  expect_result lpt2-moved-ppdev
  if grep -q '^=== begin trace-lpt2' console.txt; then
    lpt2_trace=$(section trace-lpt2)
    if grep -q '^openat(AT_FDCWD, "/dev/parport0", O_RDWR|O_CLOEXEC) = 3' <<<"$lpt2_trace" &&
       grep -q '^ioctl(3, PPCLAIM' <<<"$lpt2_trace"; then
      echo "ok   trace-lpt2: the build for 0x278 claims /dev/parport0 through ppdev"
    else bad trace-lpt2 "no claim of /dev/parport0"; fi
  else
    echo "skip trace-lpt2: no strace on this machine"
  fi
  ;;
lpt1)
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
  expect_refusal "$1-lock-user-owned" "/run/lock/ds2782-test-0378.lock: owned by uid 1000, not root: its owner could remove it while a run holds it; remove it when no run holds it (only its owner or root can), then as root: systemd-tmpfiles --create ds2782-test.conf"
  if [[ $1 == cap ]]; then
    expect_refusal cap-no-lock "/run/lock/ds2782-test-0378.lock: none there, and this run cannot make one owned by root; as root: systemd-tmpfiles --create ds2782-test.conf"
  else
    expect_result setuid-no-lock
  fi
  if [[ $(status "$1-rm-while-held") != 0 && $(part "$1-rm-while-held" stderr) == *"Operation not permitted"* ]]; then
    echo "ok   $1-rm-while-held: $(part "$1-rm-while-held" stderr)"
  else bad "$1-rm-while-held" "another user removed the held lock"; fi
  expect_refusal "$1-after-rm" "in use by another run"
  expect_refusal "$1-dir-not-sticky" "/run/lock/ds2782-test-0378.lock: its directory /run/lock is writable by others and not sticky"
}
# race NAME RUNS: the tracer tried at least once in every run and never got in.
race() {
  local out
  out=$(part "$1" stdout)
  if [[ $(status "$1") == 0 && $out =~ ^runs\ $2\ attempts\ ([0-9]+)\ attached\ 0\ mem-opened\ 0$ ]] &&
     ((BASH_REMATCH[1] >= $2)); then
    echo "ok   $1: $out"
  else bad "$1" "the user's tracer got in, or never tried: $out"; fi
}
if grep -q '^=== begin cap-held' console.txt; then
  privileged cap root
else
  bad cap-held "no file-capability runs (setcap missing here, or no xattrs in the guest)"
fi
privileged setuid root
race race-setuid-test 40
race race-setuid-probe 20
if [[ $(status race-control) == 1 && $(part race-control stdout) =~ attached\ [1-9] ]]; then
  echo "ok   race-control: the tracer gets into the user's own process: $(part race-control stdout)"
else bad race-control "the tracer did not get into even the user's own process: the races saw nothing"; fi
expect_result parport-without-ppdev
expect_result ppdev
source "$here/guest_signals_check.sh"
signals_check
expect_result ppdev-slow-reader
if have ds2782-test-i386; then
  expect_result direct-i386
  expect_result ppdev-i386
fi
expect_result ppdev-args
expect_refusal ppdev-user "/dev/parport0: Permission denied; join group lp"
expect_result ppdev-group-lp
expect_lost ppdev-full "No space left on device"
expect_lost ppdev-closed "Bad file descriptor"
expect_refusal ppdev-busy "in use by another driver"
# Before parport_pc loads, QEMU's status has its EPP time-out bit 0 set;
# parport_pc clears it when it probes the port.
expect_probe probe-direct 0xD9
expect_probe probe-ppdev 0xD8
expect_probe_vcd probe-direct-vcd
expect_probe_vcd probe-ppdev-vcd
paced_check

# Before the banner the library checks that a port answers: one write of
# the data register and one read of it back. Between the first and the
# last of the program's own port accesses a run makes no other system call:
# through ppdev, only the 348 ioctls; through direct I/O, none at all
# between setting up standard output (before the banner) and writing it out
# at exit.
if grep -q '^=== begin trace-' console.txt; then
  ppdev_run=$(section trace-ppdev | awk '
    {line[NR]=$0}
    /^ioctl\(3, PP(WDATA|RSTATUS)/ {last=NR}
    END {
      check=0
      for (i=1; i<=NR; i++) if (line[i] ~ /^ioctl\(3, PPRDATA/) {check=i; break}
      before = check > 1 && line[check-1] ~ /^ioctl\(3, PPWDATA/ ? "PPWDATA+PPRDATA" : "no-check"
      for (i=1; i<check-1; i++) if (line[i] ~ /^ioctl\(3, PP(WDATA|RDATA|RSTATUS)/) before="access-before-check"
      # the banner comes first: stdio sets up standard output there
      first=0
      for (i=check+1; i<=NR; i++) if (line[i] ~ /^ioctl\(3, PPWDATA/) {first=i; break}
      w=0; r=0; other=0
      for (i=first; i<=last; i++) {
        if (line[i] ~ /^ioctl\(3, PPWDATA/) w++
        else if (line[i] ~ /^ioctl\(3, PPRSTATUS/) r++
        else other++
      }
      print before, w, r, other
    }')
  if [[ $ppdev_run == "PPWDATA+PPRDATA 144 204 0" ]]; then
    echo "ok   trace-ppdev: the check's PPWDATA and PPRDATA, then 144 PPWDATA, 204 PPRSTATUS, nothing else"
  else bad trace-ppdev "check, then writes, reads, other calls: $ppdev_run"; fi
  # Root's runs too end with no capability left, whichever way they came.
  for t in direct ppdev; do
    # Not grep -q on a pipe: under pipefail, the writer killed by SIGPIPE
    # when grep stops early would fail the check.
    if grep -qx 'capset({version=_LINUX_CAPABILITY_VERSION_3, pid=0}, {effective=0, permitted=0, inheritable=0}) = 0' \
         <<<"$(section trace-$t)"; then
      echo "ok   trace-$t: root's run gives up every capability"
    else bad trace-$t "root's run kept its capabilities"; fi
  done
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

  ;;
esac

((failures == 0)) || { echo "$failures guest check(s) failed" >&2; exit 1; }
