#!/usr/bin/env bash
# scripts/measure counts only programs that ran to a clean end: one that
# exits non-zero or dies fails the measurement, and says so.
#
# usage: measure_test.sh SIM
set -uo pipefail
measure=$(dirname "$0")/../scripts/measure
sim=$1
failures=0

# expected status (0 or "fail"), the message it must print, the command
cases=(
  "0|^[0-9]+$|$sim"
  "fail|exited with status 1|/bin/false"
  "fail|exited with status 2|$sim --no-such-option"
  'fail|died with signal 11|/bin/sh -c kill\ -SEGV\ \$\$'
  'fail|died with signal 6|/bin/sh -c kill\ -ABRT\ \$\$'
)
for c in "${cases[@]}"; do
  IFS='|' read -r want message command <<<"$c"
  eval "args=($command)"
  out=$("$measure" --count "${args[@]}" 2>&1)
  status=$?
  if [[ $want == 0 && $status -ne 0 ]] || [[ $want == fail && $status -eq 0 ]]; then
    echo "FAIL: $command: measure exited $status"
    failures=$((failures + 1))
  elif ! grep -Eq "$message" <<<"$out"; then
    echo "FAIL: $command: expected '$message' in: $out"
    failures=$((failures + 1))
  else
    echo "ok: $command: $out"
  fi
done
exit $((failures > 0))
