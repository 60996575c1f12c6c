#!/usr/bin/env bash
# Installs the build into a temporary root and runs what was installed;
# renders the man pages; builds the .deb and checks what it carries.
#
# usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
for f in usr/bin/ds2782-test usr/bin/ds2782-sim usr/bin/ds2782-probe usr/bin/ds2782-probe-sim \
         usr/share/man/man1/ds2782-test.1.gz usr/share/man/man1/ds2782-sim.1.gz \
         usr/share/man/man1/ds2782-probe.1.gz usr/share/doc/ds2782/README.md usr/share/doc/ds2782/report.schema.json usr/lib/tmpfiles.d/ds2782-test.conf; do
  [[ -e $root/$f ]] || fail "not installed: /$f"
done

out=$("$root/usr/bin/ds2782-sim")
[[ $out == $'DS2782 I2C Test Routine \ntemp byte high 19, low 60 \ntemp is 25.375000 degrees C ' ]] ||
  fail "installed ds2782-sim printed: $out"
out=$("$root/usr/bin/ds2782-probe-sim")
[[ $out == *$'\nthe adapter looks sound' ]] || fail "installed ds2782-probe-sim printed: $out"
echo "ok: installed ds2782-sim and ds2782-probe-sim run"

# The lock the program takes, as systemd-tmpfiles would make it at boot.
if command -v systemd-tmpfiles >/dev/null; then
  mkdir -p "$root/run/lock"
  systemd-tmpfiles --root="$root" --create "$root/usr/lib/tmpfiles.d/ds2782-test.conf" ||
    fail "systemd-tmpfiles refused ds2782-test.conf"
  [[ $(stat -c '%F %a %U' "$root/run/lock/ds2782-test-0378.lock") == "regular empty file 644 root" ]] ||
    fail "the lock made from tmpfiles.d: $(stat -c '%F %a %U' "$root/run/lock/ds2782-test-0378.lock")"
  echo "ok: tmpfiles.d makes the lock"
else
  echo "skip: no systemd-tmpfiles here: the tmpfiles.d entry was not tried"
fi

for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "$(basename "$page"): $warnings"
  [[ $(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | wc -l) -gt 20 ]] || fail "$(basename "$page") renders empty"
done
echo "ok: man pages render without warnings"

(cd "$build" && cpack -G DEB -B "$root/deb" >/dev/null)
deb=$(ls "$root"/deb/*.deb)
[[ $(dpkg-deb -f "$deb" Package) == ds2782 ]] || fail "package name"
[[ $(dpkg-deb -f "$deb" Section) == electronics ]] || fail "section"
# Static programs depend on nothing; a dynamic build (the sanitizers') on libc.
depends=$(dpkg-deb -f "$deb" Depends)
if ldd "$root/usr/bin/ds2782-sim" >/dev/null 2>&1; then
  [[ $depends == *libc6* ]] || fail "Depends lacks libc6: $depends"
else
  [[ -z $depends ]] || fail "Depends: $depends"
fi
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/ds2782-test ./usr/bin/ds2782-sim ./usr/bin/ds2782-probe ./usr/bin/ds2782-probe-sim \
         ./usr/share/man/man1/ds2782-test.1.gz ./usr/share/man/man1/ds2782-sim.1.gz \
         ./usr/share/man/man1/ds2782-probe.1.gz ./usr/lib/tmpfiles.d/ds2782-test.conf; do
  grep -qx -- "$f" <<<"$contents" || fail "not in the package: $f"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -qx './postinst' || fail "no postinst to make the lock"
echo "ok: $(basename "$deb")"
