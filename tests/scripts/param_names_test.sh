#!/bin/sh
# Every value-parameterised test has a name of its own in the reports:
# gtest's default, the case's index (Values/SimBadOptions.X/3), says
# nothing about which case failed.
# usage: param_names_test.sh TEST_PROGRAM...
status=0
for program in "$@"; do
  list=$("$program" --gtest_list_tests) || { echo "Error: $program --gtest_list_tests failed" >&2; exit 1; }
  [ -n "$list" ] || { echo "Error: $program lists no tests" >&2; exit 1; }
  numbered=$(printf '%s\n' "$list" | awk '
    /^[^ ]/ { suite = $1 }
    /^  / && $1 ~ /\/[0-9]+$/ { print "  " suite $1 }')
  if [ -n "$numbered" ]; then
    echo "$(basename "$program"): named by their index, not their case:"
    printf '%s\n' "$numbered"
    status=1
  fi
done
exit $status
