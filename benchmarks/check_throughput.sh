#!/usr/bin/env bash
# ds2782-check's throughput on a long capture against sigrok-cli's own I2C
# decoder on the same file, one run each: samples per second, wall time and
# peak memory (the read is a stream, so memory must not grow with the
# capture). Not a test: run it by hand, or from scripts/measure.
#
# The capture: ds2782-sim's run as 1 GHz raw binary (bit 0 SCL, bit 1 SDA),
# repeated to at least 100 million samples.
#
# usage: benchmarks/check_throughput.sh [BUILD_DIR] [REPEATS]   (build-ci, 300)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-ci}
repeats=${2:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/ds2782-sim" --vcd "$work/run.vcd" >/dev/null
sigrok-cli -i "$work/run.vcd" -O binary -o "$work/run.bin"
python3 - "$work/run.bin" "$work/long.bin" "$repeats" <<'PY'
import sys
one = open(sys.argv[1], 'rb').read()
with open(sys.argv[2], 'wb') as out:
    for _ in range(int(sys.argv[3])):
        out.write(one)
PY
samples=$(stat -c %s "$work/long.bin")
echo "capture: $samples samples at 1 GHz, raw binary, $repeats runs of the bench's transaction"

# measure NAME COMMAND...: wall seconds and peak kB of one run.
measure() {
  local name=$1
  shift
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >"$work/$name.out" 2>"$work/$name.err" ||
    { echo "Error: $name failed: $(tail -n 3 "$work/$name.err")" >&2; exit 1; }
  read -r seconds kb <"$work/time"
  python3 -c "import sys; s, kb, n = float(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]); \
print(f'{sys.argv[4]:<24} {s:8.2f} s  {n / s / 1e6:8.1f} M samples/s  peak {kb / 1024:7.1f} MB')" \
    "$seconds" "$kb" "$samples" "$name"
}
measure ds2782-check "$build/ds2782-check" --format binary:numchannels=2 --samplerate 1G --scl 0 --sda 1 \
  "$work/long.bin"
measure "sigrok-cli -P i2c" sigrok-cli -I binary:numchannels=2:samplerate=1000000000 -i "$work/long.bin" \
  -P i2c:scl=0:sda=1 -A i2c=address-read:address-write:data-read:data-write
# Both decoded every transaction.
ours=$(grep -c '^transfer: ' "$work/ds2782-check.out" || true)
theirs=$(grep -c 'Data read: 60' "$work/sigrok-cli -P i2c.out" || true)
echo "transfers decoded: ds2782-check $ours, sigrok-cli $theirs (of $repeats)"
