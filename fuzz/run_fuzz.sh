#!/bin/sh
# Runs a libFuzzer target and reports the coverage it reached.
#
#   run_fuzz.sh run TARGET SEEDS WORK SECONDS
#       fuzz for SECONDS from the seeds; new inputs and findings go to WORK
#   run_fuzz.sh seeds TARGET SEEDS MIN_EDGES MIN_FEATURES
#       run the seeds once: fails when they reach fewer edges or features
#       than they are known to cover (the code under test lost its
#       coverage instrumentation, or the seeds lost their reach)
set -eu
mode=$1 target=$2 seeds=$3
name=$(basename "$target")
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# "#N DONE cov: E ft: F corp: ..." is libFuzzer's last status line.
coverage() { sed -n 's/^#[0-9]*[[:space:]]*\(INITED\|DONE\)[[:space:]]*cov: \([0-9]*\) ft: \([0-9]*\).*/\2 \3/p' "$log" | tail -n 1; }

case $mode in
run)
  work=$4 seconds=$5
  mkdir -p "$work/corpus"
  status=0
  "$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$work/" \
    "$work/corpus" "$seeds" >"$log" 2>&1 || status=$?
  cat "$log"
  set -- $(coverage)
  [ $# -eq 2 ] || { echo "$name: no coverage reported" >&2; exit 1; }
  echo "$name: reached $1 edges, $2 features in $seconds s (exit status $status)"
  exit $status
  ;;
seeds)
  min_edges=$4 min_features=$5
  "$target" -runs=0 "$seeds" >"$log" 2>&1 || { cat "$log"; exit 1; }
  set -- $(coverage)
  [ $# -eq 2 ] || { cat "$log"; echo "$name: no coverage reported: nothing measured" >&2; exit 1; }
  echo "$name: the seeds reach $1 edges, $2 features (floor: $min_edges edges, $min_features features)"
  if [ "$1" -lt "$min_edges" ] || [ "$2" -lt "$min_features" ]; then
    echo "$name: coverage below the floor: is the code under test still built with -fsanitize=fuzzer-no-link?" >&2
    exit 1
  fi
  ;;
*)
  echo "usage: run_fuzz.sh run|seeds TARGET SEEDS ..." >&2
  exit 2
  ;;
esac
