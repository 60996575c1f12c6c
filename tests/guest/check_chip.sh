# The checks of the emulated PC with a DS2782 behind its port (sourced by
# run_guest.sh, with its section, part, status and bad, in $work/chip).
# Each run's "=== chip NAME for RUN" line on the console is paired with the
# bench's record of that bus (chip-record.txt, one part per bus in the same
# order), so every check can see what reached the chip as well as what the
# program printed.
#
# QEMU passes a data write on only when it changes the register, so the
# program's own sequence is compared with its repeats folded.

records=$work/chip/record
rm -rf "$records" && mkdir -p "$records"
awk -v dir="$records" '/^=== scenario / {n++; f = sprintf("%s/%03d", dir, n)} {print > f}' chip-record.txt
declare -A record_of
n=1  # the first part is the boot's: the firmware's and the kernel's accesses
while read -r _ _ scenario _ run; do
  n=$((n + 1))
  record_of[$run]=$(printf '%s/%03d' "$records" "$n")
  [[ $(head -n 1 "${record_of[$run]}" 2>/dev/null) == "=== scenario $scenario" ]] ||
    { bad "$run" "the bench's record has no part for $scenario here"; record_of[$run]=/dev/null; }
done < <(grep '^=== chip ' console.txt)
if grep -q '^=== no /dev/port' console.txt; then bad chip-switch "no /dev/port in the guest"; fi

# The accesses of the data and status registers in a run's record, as
# "W 0378 FC" and "R 0379 D8".
accesses() { awk '$1 == "W" || $1 == "R" {print $1, $2, $3}' "${record_of[$1]:-/dev/null}"; }
# The data writes: value, SCL and SDA after it, and the time in ns.
writes() { awk '$1 == "W" {sub("scl=", "", $4); sub("sda=", "", $5); sub("t=", "", $6); print $3, $4, $5, $6}' "${record_of[$1]:-/dev/null}"; }
# Repeated data writes dropped, as QEMU drops them.
fold_repeats() { awk '$1 == "W" {if ($3 == last) next; last = $3} {print}'; }

# ds2782-test on each bus of the table: the table's lines, and at the port
# the library's check (0xFC written and read back), then the program's
# accesses as ds2782-sim's port log has them on the same bus.
declare -A sim_log
expect_chip_run() {
  local run=$1 scenario=$2 expected args log got
  expected=$("$DS2782_CHIP_TABLE" output "$scenario")
  [[ $(status "$run") == 0 ]] || { bad "$run" "exit status $(status "$run")"; return; }
  [[ $(part "$run" stdout) == "$expected" ]] || { bad "$run" "not the table's output for $scenario"; return; }
  [[ -z $(part "$run" stderr) ]] || { bad "$run" "something on stderr"; return; }
  if [[ -z ${sim_log[$scenario]:-} ]]; then
    mapfile -t args < <("$DS2782_CHIP_TABLE" sim-args "$scenario")
    log=$work/chip/sim-$scenario.log
    "$DS2782_SIM" "${args[@]}" --port-log "$log" >/dev/null
    sim_log[$scenario]=$(printf 'W 0378 FC\nR 0378 FC\n' | cat - "$log" | fold_repeats)
  fi
  got=$(accesses "$run")
  [[ $got == "${sim_log[$scenario]}" ]] ||
    { bad "$run" "the bench saw $(wc -l <<<"$got") accesses, not the program's: $(diff <(echo "${sim_log[$scenario]}") <(echo "$got") | head -n 5 | tr '\n' ' ')"; return; }
  if [[ $run == test-direct-* ]] && grep -qv '^[WR=]' "${record_of[$run]:-/dev/null}"; then
    bad "$run" "direct I/O reached more than the data and status registers"; return
  fi
  echo "ok   $run: the table's lines; the bench saw the program's $(wc -l <<<"$got") accesses, repeats folded"
}

# A line of the run's stdout, exactly.
has_line() { grep -qxF -- "$2" <<<"$(part "$1" stdout)"; }
# Both medians of a paced run, status read then idle write.
paced_medians() {
  part "$1" stdout | sed -n 's/^  \(status read\|idle write\) *median *\([0-9]*\) ns.*/\2/p' | tr '\n' ' '
}
# Never below the 1500 ns setting. By direct I/O an access costs about
# 100 ns, so the wait sets each one and the median stays near the setting:
# at most 2000 ns, which a wait by sleeping (tens of microseconds) or a
# second wait per access (3000 ns) exceeds. Through ppdev each access is a
# system call that QEMU forwards to the host, whose cost follows the host's
# load (1100 ns alone, 1757 ns median seen on a busy machine): only the
# floor can be judged there. within_pacing MEDIANS PATH
within_pacing() {
  [[ $1 =~ ^([0-9]+)\ ([0-9]+)\ $ ]] && ((BASH_REMATCH[1] >= 1500 && BASH_REMATCH[2] >= 1500)) || return 1
  [[ $2 != direct ]] || ((BASH_REMATCH[1] <= 2000 && BASH_REMATCH[2] <= 2000))
}
chip_line="chip: a device answers at 0x32 (START, 0x64, STOP): SCL reaches it"

# ds2782-probe against the chip, by direct I/O or through ppdev.
expect_chip_probe() {
  local path=$1 run access reads writes err medians
  # Unpaced: the chip answers; at QEMU's speed the bus is too fast, and
  # the probe names the pacing that mends it.
  run=probe-$path
  reads=$(part "$run" stdout | sed -n 's/^  status read  median *\([0-9]*\) ns.*/\1/p')
  writes=$(part "$run" stdout | sed -n 's/^  idle write   median *\([0-9]*\) ns.*/\1/p')
  access=$(( (${reads:-0} + ${writes:-0} + 1) / 2 ))
  err=$(part "$run" stderr)
  if ! has_line "$run" "$chip_line"; then bad "$run" "the chip not found"
  elif ((access < 650)); then
    if [[ $(status "$run") == 1 && $(wc -l <<<"$err") == 1 &&
          $err == "Error [too-fast]: at $access ns per access the bus breaks fast mode ("*"): the port is too fast for the DS2782; build the port library with each access paced, cmake -DDS2782_MIN_ACCESS_NS="* ]]; then
      echo "ok   $run: the chip answers; at $access ns per access the probe names the pacing"
    else bad "$run" "rc $(status "$run"), no pacing named at $access ns: $err"; fi
  elif [[ $path == direct ]]; then bad "$run" "direct I/O took $access ns per access: no fast port to see"
  elif [[ $(status "$run") == 0 && -z $err ]] && has_line "$run" "meets fast mode (400 kHz)"; then
    echo "ok   $run: the chip answers; at $access ns per access (ppdev's system calls) fast mode is met"
  else bad "$run" "rc $(status "$run") at $access ns: $err"; fi

  # Paced: the chip, a sound adapter, exit 0, each access at least 1500 ns
  # (and at most 2000 by direct I/O, where the wait is all there is to see).
  run=probe-paced-$path
  medians=$(paced_medians "$run")
  local ceiling="at most 2000 ns"
  [[ $path == direct ]] || ceiling="at least 1500 ns; ppdev's own cost follows the host's load"
  if [[ $(status "$run") == 0 && -z $(part "$run" stderr) ]] && has_line "$run" "$chip_line" &&
     has_line "$run" "the adapter looks sound" && within_pacing "$medians" "$path"; then
    echo "ok   $run: the chip answers, the adapter looks sound, medians ${medians}ns ($ceiling)"
  else bad "$run" "rc $(status "$run"), medians '$medians' ($ceiling)"; fi

  # No chip: said, exit 1.
  run=probe-absent-$path
  err=$(part "$run" stderr)
  if [[ $(status "$run") == 1 && $(wc -l <<<"$err") == 1 && $err == "Error [no-chip]: no device answers at 0x32 (START, 0x64, STOP: not acknowledged)"* ]] &&
     ! has_line "$run" "$chip_line"; then
    echo "ok   $run: $err"
  else bad "$run" "rc $(status "$run"): $err"; fi

  # The scan: i2cdetect's table with 0x32 alone, laid out here by hand.
  run=probe-scan-$path
  local table row col cell expected
  expected="     0  1  2  3  4  5  6  7  8  9  a  b  c  d  e  f"
  for row in 0 1 2 3 4 5 6 7; do
    line="${row}0: "
    for col in 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15; do
      cell=$((row * 16 + col))
      if ((cell < 0x08 || cell > 0x77)); then line+="   "
      elif ((cell == 0x32)); then line+="32 "
      else line+="-- "; fi
    done
    expected+=$'\n'"$line"
  done
  table=$(part "$run" stdout | awk '/^     0  1  2/ {on = 1} on {print} /^70:/ {exit}')
  if [[ $(status "$run") == 0 && $table == "$expected" ]]; then
    echo "ok   $run: the whole table, 0x32 alone"
  else bad "$run" "rc $(status "$run"), table: $table"; fi

  # A chip stuck in a byte it sends: it holds SDA low from the start (status
  # 0xF8). Register 0x0A holds 0x19, bits 7 to 5 zero: the chip lets SDA go
  # after the third clock, so the bus clear takes 3 clocks, and the bench
  # first reads SDA high after the third fall of SCL.
  run=probe-stuck-$path
  local falls
  falls=$(awk '$1 == "W" {scl = $4 == "scl=1"; if (was && !scl) n++; was = scl}
               $1 == "R" && $2 == "0379" && $3 == "D8" {print n + 0; exit}
               NR == 1 {was = 1}' "${record_of[$run]:-/dev/null}")
  if [[ $(status "$run") == 0 && -z $(part "$run" stderr) && $(accesses "$run" | awk '$2 == "0379" {print $3; exit}') == F8 ]] &&
     has_line "$run" "status register 0x379 reads 0xF8:" &&
     has_line "$run" "bus clear: SDA was held by a device stuck in a byte; freed after 3 clocks, then a STOP" &&
     has_line "$run" "$chip_line" && [[ $falls == 3 ]]; then
    echo "ok   $run: SDA held low by the chip, freed after 3 clocks; the chip then answers"
  else bad "$run" "rc $(status "$run"), the bench saw SDA high first after ${falls:-no} SCL falls"; fi
}

# --hold LINES: the hold's write puts the lines where the probe says, nothing
# moves them until the signal, then both are released and read back. The
# signal comes a second after the probe starts, and a loaded host's
# emulated PC takes up to a few hundred ms to get the probe to its hold: a
# hold of 100 ms or more waited for the signal, one that did not ends
# within a few ms of its write.
# expect_hold RUN VALUE SCL SDA (the wire's levels, 0 low, worked out from
# the adapter: data bit 0 pulls SCL, bit 1 SDA)
expect_hold() {
  local run=$1 value=$2 scl=$3 sda=$4 last_two held_ns
  local nl=$'\n'
  last_two=$(writes "$run" | tail -n 2)
  if [[ $last_two =~ ^$value\ $scl\ $sda\ ([0-9]+)${nl}FC\ 1\ 1\ ([0-9]+)$ ]]; then
    held_ns=$((BASH_REMATCH[2] - BASH_REMATCH[1]))
  else
    bad "$run" "the bench's last writes: $(tr '\n' ' ' <<<"$last_two")"; return
  fi
  if [[ $(status "$run") == 0 ]] && has_line "$run" "released: both lines, the data register reads back 0xFC" &&
     part "$run" stdout | grep -q "^holding: .*(data register 0x$value) until interrupted$" &&
     [[ $(accesses "$run" | tail -n 1) == "R 0378 FC" ]] && ((held_ns >= 100000000)); then
    echo "ok   $run: the bench held SCL=$scl SDA=$sda for $((held_ns / 1000000)) ms, then both released"
  else bad "$run" "rc $(status "$run"), held $held_ns ns"; fi
}

# --toggle LINE: the line low and released in turn, starting low, the other
# line released, ending with both released. Each write waits half of the
# 1 kHz period: some 1,800 writes in the second unloaded, a third of that on
# a loaded host; 50 or more show that it went on until the signal.
expect_toggle() {
  local run=$1 low=$2 scl=$3 sda=$4 seq
  # After the library's check (0xFC written and read back).
  seq=$(writes "$run" | tail -n +2 | awk -v low="$low $scl $sda" '
    { v = $1 " " $2 " " $3; want = (NR % 2 == 1) ? low : "FC 1 1"; if (v != want) {print "wrong", NR, v; exit} n++ }
    END { if (n % 2 == 1 || v != "FC 1 1") print "not released"; else print n }')
  if [[ $(status "$run") == 0 && $seq =~ ^[0-9]+$ ]] && ((seq >= 50)) &&
     has_line "$run" "released: both lines, the data register reads back 0xFC"; then
    # QEMU folds a first write of 0xFC into the check's: the bench sees
    # where the toggle first moves a line, not whether it began released.
    echo "ok   $run: $((seq / 2)) times low and released in turn, the first change low, ending released"
  else bad "$run" "rc $(status "$run"), the bench's writes: $seq"; fi
}

# Every bus of the table that says what the program prints on it.
mapfile -t table_runs < <("$DS2782_CHIP_TABLE" names | while read -r s; do
  "$DS2782_CHIP_TABLE" output "$s" >/dev/null 2>&1 && echo "$s"; done)
for strong in Default NoDevice RefusedAddress RefusedRegister RefusedRead SdaLow; do
  [[ " ${table_runs[*]} " == *" $strong "* ]] || bad chip-table "no $strong among the table's buses: ${table_runs[*]}"
done
for path in direct ppdev; do
  for scenario in "${table_runs[@]}"; do
    expect_chip_run "test-$path-$scenario" "$scenario"
    if have ds2782-test-i386; then expect_chip_run "test-$path-i386-$scenario" "$scenario"; fi
  done
  expect_chip_probe $path
done
expect_hold hold-direct-scl-low FD 0 1
expect_hold hold-direct-both-low FF 0 0
expect_hold hold-ppdev-sda-low FE 1 0
expect_toggle toggle-direct-sda FE 1 0
expect_toggle toggle-ppdev-scl FD 0 1
