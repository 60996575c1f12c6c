#!/usr/bin/env bash
# The first Quick start command on a pristine Debian 12: a bookworm root made
# by mmdebstrap (apt and git, from this machine's apt sources, nothing
# else), a fresh clone of the repository's HEAD, and scripts/sim run there as
# root with no sudo. It must install what the build needs, build, and print
# the default run's three lines; a second run must neither install nor
# configure again.
#
# usage: fresh_root_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src=$(realpath "$1")
work=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v mmdebstrap >/dev/null || fail "mmdebstrap is not installed"

# This machine's Debian sources (deb822 as Debian 12 writes them, or the
# one-line sources.list).
sources=""
for f in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list.d/*debian*.sources /etc/apt/sources.list; do
  [[ -s $f ]] && { sources=$f; break; }
done
[[ -n $sources ]] || fail "no Debian apt sources on this machine"

rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
head=$(git -C "$src" rev-parse --short HEAD)
git -C "$src" bundle create "$work/ds2782.bundle" HEAD 2>/dev/null
if [[ -n $(git -C "$src" status --porcelain --untracked-files=no) ]]; then
  echo "note: the clone is of HEAD ($head); uncommitted changes are not in it"
fi

# Runs in the root as root, from a login-like environment: results are
# files, so that a failing step still reaches the checks below.
cat > "$work/in_root.sh" <<'INNER'
set -u
r=/root/results
mkdir -p $r
command -v sudo > $r/sudo
git clone -q /root/ds2782.bundle /root/ds2782 2> $r/clone.err || exit 0
cd /root/ds2782
scripts/sim > $r/first.out 2> $r/first.err; echo $? > $r/first.rc
scripts/sim --no-ack register > $r/again.out 2> $r/again.err; echo $? > $r/again.rc
INNER

root_path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
start=$SECONDS
# As root mmdebstrap works in root mode; as a user in its unshare mode,
# which needs entries in /etc/subuid and /etc/subgid.
mmdebstrap --variant=apt --include=git \
  --customize-hook="copy-in $work/ds2782.bundle $work/in_root.sh /root" \
  --customize-hook="chroot \"\$1\" /usr/bin/env -i HOME=/root LOGNAME=root TERM=dumb PATH=$root_path /bin/sh /root/in_root.sh" \
  --customize-hook="copy-out /root/results $work" \
  bookworm /dev/null "$sources" >"$work/mmdebstrap.log" 2>&1 ||
  { tail -n 30 "$work/mmdebstrap.log" >&2; fail "mmdebstrap failed (log: $work/mmdebstrap.log)"; }
echo "root made and both runs done in $((SECONDS - start)) s"

r=$work/results
[[ -f $r/first.rc ]] || fail "the clone failed: $(cat "$r/clone.err" 2>/dev/null)"
[[ ! -s $r/sudo ]] || fail "the root has sudo: $(cat "$r/sudo")"
show() { echo "--- stdout"; cat "$r/$1.out"; echo "--- stderr (last lines)"; tail -n 20 "$r/$1.err"; } >&2

default_run=$'DS2782 I2C Test Routine \ntemp byte high 19, low 60 \ntemp is 25.375000 degrees C '
[[ $(cat "$r/first.rc") == 0 && $(cat "$r/first.out") == "$default_run" ]] ||
  { show first; fail "first run: exit $(cat "$r/first.rc"), not the default run's three lines"; }
grep -q '^Installing: ' "$r/first.err" || fail "first run: installed nothing in a pristine root?"
echo "ok: first run in the pristine root: $(sed -n 's/^Installing: //p' "$r/first.err") installed, the three lines printed"

# A refused register byte: the read that follows returns registers 0x00
# and 0x01, which read 0xFF.
refused_register=$'DS2782 I2C Test Routine \nno register acknowledge \ntemp byte high ff, low FF \ntemp is 255.875000 degrees C '
[[ $(cat "$r/again.rc") == 0 && $(cat "$r/again.out") == "$refused_register" ]] ||
  { show again; fail "second run with --no-ack register: exit $(cat "$r/again.rc"), unexpected output"; }
! grep -q '^Installing: ' "$r/again.err" || { show again; fail "second run installed again"; }
! grep -q -- '^-- Configuring' "$r/again.err" || { show again; fail "second run configured again"; }
echo "ok: second run passes its arguments on, installs nothing and does not configure again"
rm -rf "$work"
