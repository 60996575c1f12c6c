#!/usr/bin/env bash
# scripts/install-packages, with apt-get and sudo replaced by stand-ins
# that only record how they were called: as root it calls apt-get itself,
# as a user sudo, and with neither it names the packages and exits 1; with
# everything installed it does nothing.
#
# usage: install_packages_test.sh SOURCE_DIR
set -euo pipefail
source "$(dirname "$(realpath "$0")")/../support/table.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
# A copy the plain user can reach: the tree may live in root's home.
script=$tmp/install-packages
cp "$(realpath "$1")/scripts/install-packages" "$script"
chmod 755 "$script"
missing=ds2782-no-such-package
present=coreutils

# Stand-ins, each appending its command line to $tmp/calls.
mkdir -p "$tmp/apt" "$tmp/sudo"
printf '#!/bin/sh\necho "apt-get $*" >> %s/calls\n' "$tmp" > "$tmp/apt/apt-get"
printf '#!/bin/sh\necho "sudo $*" >> %s/calls\n' "$tmp" > "$tmp/sudo/sudo"
chmod 755 "$tmp"/apt/apt-get "$tmp"/sudo/sudo

as_user=()
if [[ $(id -u) == 0 ]]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  touch "$tmp/calls" && chmod 666 "$tmp/calls"
fi

# case | who | stand-ins on PATH | packages | exit | stderr names | calls (first words)
cases="
root installs with apt-get       | root | apt      | $present $missing | 0 | Installing: $missing | apt-get apt-get
user installs through sudo       | user | apt sudo | $present $missing | 0 | Installing: $missing | sudo sudo
user without sudo is told what   | user | apt      | $present $missing | 1 | apt-get install --no-install-recommends $missing | -
nothing missing, nothing done    | user | apt sudo | $present          | 0 | -                   | -
"
failures=0
seen=0
skipped=0
while IFS=$'\x1f' read -r name who standins packages want_rc want_err want_calls; do
  run=()
  if [[ $who == root ]]; then
    [[ $(id -u) == 0 ]] || { echo "skip $name: not root"; skipped=$((skipped + 1)); continue; }
  else
    run=("${as_user[@]}")
  fi
  path=/usr/bin:/bin
  for s in $standins; do path=$tmp/$s:$path; done
  : > "$tmp/calls"
  # shellcheck disable=SC2086
  rc=0; "${run[@]}" env PATH="$path" "$script" $packages >"$tmp/out" 2>"$tmp/err" || rc=$?
  calls=$(awk '{print $1}' "$tmp/calls" | tr '\n' ' ' | sed 's/ $//')
  problem=""
  [[ $rc == "$want_rc" ]] || problem+=" exit $rc, expected $want_rc;"
  [[ ! -s $tmp/out ]] || problem+=" something on stdout;"
  if [[ $want_err == - ]]; then [[ ! -s $tmp/err ]] || problem+=" something on stderr;"
  else grep -qF -- "$want_err" "$tmp/err" || problem+=" stderr lacks [$want_err];"; fi
  [[ ${calls:--} == "$want_calls" ]] || problem+=" calls [$calls], expected [$want_calls];"
  if [[ $want_calls != - ]]; then
    grep -q -- "install -y --no-install-recommends $missing\$" "$tmp/calls" || problem+=" not installed without recommends, or more than the missing one;"
    ! grep -q -- " $present" "$tmp/calls" || problem+=" asked for $present, which is installed;"
  fi
  seen=$((seen + 1))
  if [[ -n $problem ]]; then
    echo "FAIL $name:$problem stderr: $(cat "$tmp/err"); calls: $(cat "$tmp/calls")" >&2
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
done < <(table_rows "$cases")
rows=$(table_rows "$cases" | wc -l)
((rows == 4 && seen + skipped == rows)) || { echo "FAIL: $seen of $rows cases ran, $skipped skipped" >&2; exit 1; }
((failures == 0)) || { echo "$failures case(s) failed" >&2; exit 1; }
