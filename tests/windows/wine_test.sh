#!/usr/bin/env bash
# ds2782-test.exe under Debian's wine, headless, in a prefix of its own.
#
# usage: wine_test.sh start|stop PREFIX
#        wine_test.sh run PREFIX EXE DLL          result with the bench's DLL
#        wine_test.sh missing-dll PREFIX EXE      no DlPortIO.dll anywhere
#        wine_test.sh imports OBJDUMP EXE DLL     import and export tables
#        WINEARCH=win32 for the 32-bit program: skipped (status 77) unless
#        DS2782_TEST_WIN32=1, which asks for Debian's wine32
set -euo pipefail
export WINEDEBUG=-all
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

fail() { echo "FAIL: $*" >&2; exit 1; }

if [[ ${WINEARCH:-} == win32 && $1 != imports ]]; then
  if [[ ${DS2782_TEST_WIN32:-0} != 1 ]]; then
    echo "skipped: the 32-bit program runs under wine only with DS2782_TEST_WIN32=1 (i386 multiarch and wine32)"
    exit 77
  fi
  wine=/usr/lib/wine/wine
  [[ -x $wine ]] || fail "DS2782_TEST_WIN32=1, but wine32 is not installed (no $wine)"
fi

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
  export WINEPREFIX=$2
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
  cp "$3" "$4" "$dir/"
  cd "$dir"
  expected=$'DS2782 I2C Test Routine \r\ntemp byte high 19, low 60 \r\ntemp is 25.375000 degrees C \r\n'
  for args in "" "--absent x \"two words\""; do
    # shellcheck disable=SC2086
    out=$(eval "\"$wine\" ./$(basename "$3") $args" </dev/null 2>"$dir/err"; echo "rc=$?")
    [[ $out == "${expected}rc=0" ]] || fail "args [$args]: $(printf %q "$out")"
    [[ ! -s $dir/err ]] || fail "args [$args]: stderr: $(cat "$dir/err")"
  done
  echo "ok: the default result with CRLF line ends, exit 0, arguments ignored"
  ;;
missing-dll)
  export WINEPREFIX=$2
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' EXIT
  cp "$3" "$dir/"
  cd "$dir"
  set +e
  out=$("$wine" "./$(basename "$3")" </dev/null 2>/dev/null)
  rc=$?
  set -e
  [[ -z $out ]] || fail "output without DlPortIO.dll: $out"
  [[ $rc != 0 ]] || fail "exit status 0 without DlPortIO.dll"
  echo "ok: without DlPortIO.dll the loader refuses to start it (status $rc)"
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
  [[ $exports == "DlPortReadPortUchar DlPortWritePortUchar " ]] || fail "DlPortIO.dll exports: $exports"
  echo "ok: imports $dlls; from DlPortIO.dll: $funcs; the bench's DLL exports $exports"
  ;;
*)
  fail "unknown command $1"
  ;;
esac
