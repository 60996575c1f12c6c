# shellcheck shell=bash
# Sourced by run_guest.sh on the PC with a port at 0x378: the checks of the
# runs guest_signals.sh made (its lines "=== signal NAME rc=... data=...
# temps=..."), the lock a user's run did not make, and lp's port refused
# to direct I/O.

# The signals' numbers on x86 Linux, for the status a run ended with.
declare -A SIGNAL_NUMBER=([HUP]=1 [INT]=2 [QUIT]=3 [USR1]=10 [USR2]=12 [PIPE]=13 [ALRM]=14 [TERM]=15
                          [XCPU]=24 [VTALRM]=26 [PROF]=27)

signals_check() {
  local line name rc data temps sig kind runs=0 wrong=()
  declare -A cut=()
  while read -r line; do
    if [[ ! $line =~ ^===\ signal\ ([a-z]+)-([a-z-]+)-([A-Z0-9]+)\ rc=([0-9]+)\ data=([0-9a-f]*)\ temps=([0-9]+)$ &&
          ! $line =~ ^===\ signal\ ([a-z]+)-(hold-into-closed-pipe)()\ rc=([0-9]+)\ data=([0-9a-f]*)\ temps=([0-9]+)$ ]]; then
      wrong+=("unreadable: $line")
      continue
    fi
    name=${BASH_REMATCH[1]}-${BASH_REMATCH[2]}-${BASH_REMATCH[3]} kind=${BASH_REMATCH[1]}-${BASH_REMATCH[2]}
    sig=${BASH_REMATCH[3]} rc=${BASH_REMATCH[4]} data=${BASH_REMATCH[5]} temps=${BASH_REMATCH[6]}
    runs=$((runs + 1))
    # Whatever the moment: both lines released, no temporary file left.
    [[ $data == fc ]] || wrong+=("$name: the data register reads 0x$data after the run (rc $rc)")
    [[ $temps == 0 ]] || wrong+=("$name: $temps temporary files left")
    if [[ $kind == *-hold-* || $kind == *-toggle-* ]]; then
      # The hold's own end on INT and TERM; any other signal ends the probe
      # as that signal would, after the lines are released.
      local want=0
      [[ -z $sig || $sig == INT || $sig == TERM ]] || want=$((128 + SIGNAL_NUMBER[$sig]))
      [[ -z $sig ]] && want=$((128 + SIGNAL_NUMBER[PIPE]))
      [[ $rc == "$want" ]] || wrong+=("$name: status $rc, not $want")
    elif [[ $kind == *-traced-test && $rc != $((128 + SIGNAL_NUMBER[$sig])) ]]; then
      # Under strace the signal lands inside ds2782-test's transaction: it
      # must end the run (a handler left behind by the port's claim, say,
      # must not swallow it).
      wrong+=("$name: status $rc, not ended by SIG$sig")
    elif ((rc > 128)); then
      [[ $rc == $((128 + SIGNAL_NUMBER[$sig])) ]] || wrong+=("$name: ended with status $rc, not by SIG$sig")
      cut[$kind]=$((${cut[$kind]:-0} + 1))
    fi
  done < <(grep '^=== signal ' console.txt)
  # 11 signals each for the hold, the toggle, the checks, the recorded run
  # and ds2782-test by direct I/O, 6 each through ppdev, a hold into a
  # closed pipe each way; and under strace 8 each for ds2782-test and the
  # recorded run.
  local traced=0 kinds=(direct-checks direct-record direct-test ppdev-checks ppdev-record ppdev-test)
  if grep -q '^=== signal ppdev-traced-' console.txt; then
    traced=16 kinds+=(ppdev-traced-test ppdev-traced-record)
  else
    echo "skip signals under strace: no strace on this machine"
  fi
  ((runs == 11 * 5 + 6 * 5 + 2 + traced)) || wrong+=("$runs signal runs, not $((11 * 5 + 6 * 5 + 2 + traced))")
  # Runs the signal cut short, not ones that ended before it came: without
  # them the moments tried would show nothing.
  for kind in "${kinds[@]}"; do
    ((${cut[$kind]:-0} >= 2)) || wrong+=("$kind: ${cut[$kind]:-0} runs cut short by their signal, too few to show anything")
  done
  if ((${#wrong[@]} == 0)); then
    echo "ok   signals: $runs runs ended by a signal at several moments leave both lines released and no temporary file;" \
         "cut short: $(for k in "${!cut[@]}"; do printf '%s %s, ' "$k" "${cut[$k]}"; done)"
  else
    for w in "${wrong[@]}"; do echo "FAIL signals: $w" >&2; done
    failures=$((failures + 1))
  fi

  expect_refusal lock-not-made-by-user "ioperm: Operation not permitted"
  if grep -qx '=== lock-after-user absent' console.txt; then
    echo "ok   lock-after-user: a user's run without the right to the port made no lock"
  else bad lock-after-user "the user's run made the lock"; fi

  local err
  err=$(part probe-setuid-hidden-dir stderr)
  if [[ $(status probe-setuid-hidden-dir) == 1 && $err == *"Permission denied"* && $err != *directory* ]]; then
    echo "ok   probe-setuid-hidden-dir: the set-user-ID probe tells nothing of a directory the user cannot see: $err"
  else bad probe-setuid-hidden-dir "rc $(status probe-setuid-hidden-dir): $err"; fi
  err=$(part probe-setuid-seen-dir stderr)
  if [[ $(status probe-setuid-seen-dir) == 2 && $err == "Error: --record names a directory, not a file: '/tmp'"* ]]; then
    echo "ok   probe-setuid-seen-dir: refused before the port, exit 2"
  else bad probe-setuid-seen-dir "rc $(status probe-setuid-seen-dir): $err"; fi

  local active
  active=$(sed -n 's/^=== lp-active-before //p' console.txt)
  if [[ $active == lp ]]; then
    expect_refusal lp-printing "parport0 in use by the kernel's lp driver: direct I/O would write between its bytes; unload it (modprobe -r lp), or load ppdev (modprobe ppdev), which shares the port"
  else bad lp-printing "lp never held the port while it printed (active: '$active'): nothing was checked"; fi
}
