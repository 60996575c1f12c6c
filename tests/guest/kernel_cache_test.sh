#!/usr/bin/env bash
# The emulated PC's kernel cache, with the archive replaced by a stand-in:
# which directory serves, and how often the package is fetched, for an
# empty, current, stale, half-written and unwritable cache.
#
# usage: kernel_cache_test.sh
set -euo pipefail
here=$(dirname "$(realpath "$0")")
source "$here/kernel_cache.sh"
source "$here/../support/table.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp/home  # never the real cache

A=linux-image-6.1.0-1-amd64_6.1.1-1
B=linux-image-6.1.0-2-amd64_6.1.2-1

# The archive's stand-in: the candidate is $archive_candidate ("" = no package
# lists); a fetch counts itself and fails when $offline is set.
kernel_candidate() { [[ -z $archive_candidate ]] || echo "${archive_candidate/_/ }"; }
kernel_fetch() {
  echo x >> "$case_dir/fetches"
  [[ -z $offline ]] || return 1
  # Another run finishes its own fetch of the same kernel meanwhile.
  if [[ $before == A-meanwhile ]]; then cached "$A" && touch "$cache/$A/theirs"; fi
  mkdir -p "$2/modules" && echo "$1" > "$2/vmlinuz" && touch "$2/modules/parport.ko"
}
cached() { mkdir -p "$cache/$1/modules" && echo "${1%_*}" > "$cache/$1/vmlinuz" && echo "$1" > "$cache/$1/complete"; }

# case | cache before | candidate | offline | served from | fetches | gone after
cases='
empty cache                  | -             | A | - | cache A    | 1 | -
current kernel cached        | A             | A | - | cache A    | 0 | -
stale: newer kernel fetched  | A             | B | - | cache B    | 1 | A
stale and offline            | A             | B | y | cache A    | 1 | -
no package lists             | A             | - | - | cache A    | 0 | -
half-written entry           | A-half        | A | - | cache A    | 1 | -
fetched by another run too   | A-meanwhile   | A | - | cache A    | 1 | -
unwritable cache             | unwritable    | A | - | fallback A | 1 | -
unwritable, tree has it      | unwritable+A  | A | - | fallback A | 0 | -
nothing anywhere, no lists   | -             | - | - | none       | 0 | -
'
failures=0
n=0
while IFS=$'\x1f' read -r name before cand off served fetches gone; do
  n=$((n + 1))
  case_dir=$tmp/$n
  mkdir -p "$case_dir/tree"
  XDG_CACHE_HOME=$case_dir/cache-home
  case $before in
  unwritable*) touch "$case_dir/file"; XDG_CACHE_HOME=$case_dir/file/cache-home ;;
  esac
  export XDG_CACHE_HOME
  cache=$XDG_CACHE_HOME/ds2782-test/kernel
  case $before in
  A) cached "$A" ;;
  A-half) mkdir -p "$cache/$A" && echo truncated > "$cache/$A/vmlinuz" ;;
  unwritable+A) mkdir -p "$case_dir/tree/kernel/modules" && echo "${A%_*}" > "$case_dir/tree/kernel/vmlinuz" &&
                echo "$A" > "$case_dir/tree/kernel/complete" ;;
  esac
  archive_candidate=${cand/-/}; [[ -z $archive_candidate ]] || archive_candidate=${!archive_candidate}
  offline=${off/-/}
  touch "$case_dir/fetches"

  got=$(kernel_files "$case_dir/tree" 2>"$case_dir/err") && rc=0 || rc=$?
  got_fetches=$(wc -l < "$case_dir/fetches")
  key=${served#* }; [[ $key == none ]] || key=${!key}
  case $served in
  cache*) want=$cache/$key ;;
  fallback*) want=$case_dir/tree/kernel ;;
  none) want="" ;;
  esac
  problem=""
  if [[ -z $want ]]; then
    [[ $rc != 0 && -z $got ]] || problem="served $got, expected a failure"
    [[ -s $case_dir/err ]] || problem="failed without saying why"
  elif [[ $rc != 0 || $got != "$want" ]]; then
    problem="served [$got] (rc $rc), expected $want"
  elif [[ $(cat "$got/vmlinuz") != "${key%_*}" || ! -f $got/complete ]]; then
    problem="$got does not hold ${key%_*}, complete"
  fi
  [[ $got_fetches == "$fetches" ]] || problem+=" fetched $got_fetches times, expected $fetches"
  if [[ $gone != - ]] && [[ -e $cache/${!gone} ]]; then problem+=" the old ${!gone} is still cached"; fi
  # The first complete copy stays where it is: its emulated PC may be reading it.
  if [[ $before == A-meanwhile && ! -e $cache/$A/theirs ]]; then problem+=" the other run's copy was replaced"; fi
  if [[ -n $problem ]]; then
    echo "FAIL $name: $problem; stderr: $(cat "$case_dir/err")" >&2
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
done < <(table_rows "$cases")
((n == 10)) || { echo "FAIL: read $n cases, not 10" >&2; exit 1; }
((failures == 0)) || { echo "$failures of $n cases failed" >&2; exit 1; }
