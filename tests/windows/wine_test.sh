#!/usr/bin/env bash
# ds2782-test.exe under Debian's wine, headless, in a prefix of its own.
#
# usage: wine_test.sh start|stop PREFIX
#        wine_test.sh run PREFIX EXE DLL          result with the bench's DLL
#        wine_test.sh probe PREFIX EXE DLL        ds2782-probe with the bench's DLL
#        wine_test.sh missing-dll PREFIX EXE      no DlPortIO.dll in the program's folder
#        wine_test.sh layout EXE... BENCH_DIR     no DLL beside the programs, the bench's apart
#        wine_test.sh imports OBJDUMP EXE DLL     import and export tables
#        WINEARCH=win32 for the 32-bit program: skipped (status 77) unless
#        DS2782_TEST_WIN32=1, which asks for Debian's wine32
set -euo pipefail
export WINEDEBUG=-all
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

fail() { echo "FAIL: $*" >&2; exit 1; }

# What the bench's DLL says on stderr when it is loaded, once a run.
notice=$'Warning: this DlPortIO.dll is the simulated bench, not a port: no parallel port is driven, every reading is made up\r'

if [[ ${WINEARCH:-} == win32 && $1 != imports ]]; then
  if [[ ${DS2782_TEST_WIN32:-0} != 1 ]]; then
    echo "skipped: the 32-bit program runs under wine only with DS2782_TEST_WIN32=1 (i386 multiarch and wine32)"
    exit 77
  fi
  wine=/usr/lib/wine/wine
  [[ -x $wine ]] || fail "DS2782_TEST_WIN32=1, but wine32 is not installed (no $wine)"
fi

# scratch PREFIX FILE...: into a directory of our own that holds the files
scratch() {
  export WINEPREFIX=$1
  shift
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
  cp "$@" "$dir/"
  cd "$dir"
}

case $1 in
start)
  # wine's background processes inherit the caller's stdio: start them
  # detached, so that ctest's pipes close when each test ends.
  export WINEPREFIX=$2
  mkdir -p "$WINEPREFIX"
  "$wineserver" -p </dev/null >/dev/null 2>&1
  "$wine" cmd /c exit </dev/null >/dev/null 2>&1
  ;;
stop)
  WINEPREFIX=$2 "$wineserver" -k </dev/null >/dev/null 2>&1 || true
  ;;
run)
  scratch "$2" "$3" "$4"
  expected=$'DS2782 I2C Test Routine \r\ntemp byte high 19, low 60 \r\ntemp is 25.375000 degrees C \r\n'
  for args in "" "--absent x \"two words\""; do
    # shellcheck disable=SC2086
    out=$(eval "\"$wine\" ./$(basename "$3") $args" </dev/null 2>"$dir/err"; echo "rc=$?")
    [[ $out == "${expected}rc=0" ]] || fail "args [$args]: $(printf %q "$out")"
    [[ $(cat "$dir/err") == "$notice" ]] || fail "args [$args]: stderr, not the bench's notice alone: $(cat "$dir/err")"
  done
  echo "ok: the default result with CRLF line ends, exit 0, arguments ignored, the bench's notice on stderr"
  ;;
probe)
  # The simulated DLL is a sound adapter with a DS2782 on it; the probe
  # takes its accesses' time from the bench's own clock (1000 ns each), so
  # everything passes, the timing too (it would fail fast mode below 650 ns).
  scratch "$2" "$3" "$4"
  set +e
  "$wine" "./$(basename "$3")" --record run.vcd </dev/null >out.txt 2>err.txt
  rc=$?
  set -e
  [[ $rc == 0 || $rc == 1 ]] || fail "exit status $rc: $(cat err.txt)"
  grep -q $'\r$' out.txt || fail "no CR LF line ends"
  out=$(tr -d '\r' < out.txt)
  [[ $(head -n 1 err.txt) == "$notice" ]] || fail "stderr does not start with the bench's notice: $(cat err.txt)"
  err=$(tail -n +2 err.txt | tr -d '\r')
  for line in "port 0x378: the data register reads back 0xFC: a port answers" \
              "status register 0x379 reads 0xD8:" \
              "bus idle: SDA reads high with both lines released" \
              "SDA path: status bit 5 follows SDA held low and released (a START and a STOP)" \
              "access time (2048 status reads and 2048 idle writes, the bench's simulated access time, not a measurement):" \
              "transfer: w1@0x32 0x0a r2 = 0x19 0x60"; do
    grep -qxF -- "$line" <<<"$out" || fail "no line '$line' in: $out"
  done
  access=$(sed -n 's/^predicted bus: the program.s transaction at \([0-9]*\) ns per access$/\1/p' <<<"$out")
  [[ -n $access ]] || fail "no prediction in: $out"
  grep -q "^recorded the program's transaction: 348 port accesses in " <<<"$out" || fail "no record of 348 accesses"
  [[ -s run.vcd ]] || fail "no VCD written"
  if ((access < 650)); then
    [[ $rc == 1 && $err == "Error [too-fast]: at $access ns per access the bus breaks fast mode ("* &&
       $(wc -l <<<"$err") == 1 ]] || fail "at $access ns: exit $rc, stderr: $err"
  else
    [[ $rc == 0 && -z $err ]] || fail "at $access ns: exit $rc, stderr: $err"
  fi
  echo "ok: the probe finds the simulated adapter sound, $access ns per access, and records the transaction"
  ;;
missing-dll)
  # In the folder the build made it in, as a copy of that folder would run.
  export WINEPREFIX=$2
  cd "$(dirname "$3")"
  set +e
  out=$("$wine" "./$(basename "$3")" </dev/null 2>/dev/null)
  rc=$?
  set -e
  [[ -z $out ]] || fail "output without DlPortIO.dll: $out"
  [[ $rc != 0 ]] || fail "exit status 0 without DlPortIO.dll"
  echo "ok: without DlPortIO.dll the loader refuses to start it (status $rc)"
  ;;
layout)
  # The real programs' folder holds no DLL of the same name; the bench's
  # folder holds it with the very programs.
  bench_dir=${*: -1}
  for exe in "${@:2:$#-2}"; do
    found=$(find "$(dirname "$exe")" -maxdepth 1 -iname dlportio.dll)
    [[ -z $found ]] || fail "a DlPortIO.dll beside $(basename "$exe"): $found"
    cmp -s "$exe" "$bench_dir/$(basename "$exe")" || fail "no copy of $(basename "$exe") as built in $bench_dir"
  done
  [[ -f $bench_dir/DlPortIO.dll ]] || fail "no DlPortIO.dll in $bench_dir"
  echo "ok: no DlPortIO.dll beside the programs; the bench's in $(basename "$bench_dir")/ with copies of them"
  ;;
imports)
  objdump=$2
  exe_headers=$("$objdump" -p "$3")
  dll_headers=$("$objdump" -p "$4")
  # DLLs the program may import besides DlPortIO.dll: Windows' own.
  dlls=$(sed -n 's/^\tDLL Name: //p' <<<"$exe_headers" | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
  [[ $dlls == "dlportio.dll kernel32.dll msvcrt.dll " ]] || fail "imported DLLs: $dlls"
  funcs=$(awk '/DLL Name: DlPortIO.dll/ {on=1; next} on && /^[[:space:]]*$/ {exit} on && NF==3 {print $3}' <<<"$exe_headers" |
          sort | tr '\n' ' ')
  [[ $funcs == "DlPortReadPortUchar DlPortWritePortUchar " ]] || fail "functions from DlPortIO.dll: $funcs"
  exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^\t\[/ {print $NF} on && /^$/ {on=0}' <<<"$dll_headers" |
            sort | tr '\n' ' ')
  # The two port functions, and the bench's clock that the probe asks for.
  [[ $exports == "DlPortBenchNowNs DlPortReadPortUchar DlPortWritePortUchar " ]] || fail "DlPortIO.dll exports: $exports"
  echo "ok: imports $dlls; from DlPortIO.dll: $funcs; the bench's DLL exports $exports"
  ;;
*)
  fail "unknown command $1"
  ;;
esac
