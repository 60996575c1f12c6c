#!/usr/bin/env bash
# Installs the build into a temporary root and runs what was installed;
# renders the man pages; builds the .deb, checks what it carries and has
# lintian check it.
#
# usage: install_test.sh BUILD_DIR SOURCE_DIR PROJECT_VERSION
set -euo pipefail
build=$(realpath "$1")
src=$(realpath "$2")
version=$3
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
for f in usr/bin/ds2782-test usr/bin/ds2782-sim usr/bin/ds2782-probe usr/bin/ds2782-probe-sim \
         usr/share/man/man1/ds2782-test.1.gz usr/share/man/man1/ds2782-sim.1.gz \
         usr/share/man/man1/ds2782-probe.1.gz usr/share/man/man1/ds2782-probe-sim.1.gz \
         usr/share/doc/ds2782/README.md usr/share/doc/ds2782/docs/report.schema.json usr/share/doc/ds2782/copyright usr/share/doc/ds2782/changelog.gz \
         usr/lib/tmpfiles.d/ds2782-test.conf; do
  [[ -e $root/$f ]] || fail "not installed: /$f"
done
# ds2782-check, where the build found libsigrok (the CI installs it).
check_files=()
if [[ -x $build/ds2782-check ]]; then
  check_files=(usr/bin/ds2782-check usr/share/man/man1/ds2782-check.1.gz)
  for f in "${check_files[@]}"; do
    [[ -e $root/$f ]] || fail "not installed: /$f"
  done
  "$root/usr/bin/ds2782-check" --version | grep -qx "ds2782-check (ds2782) $version" ||
    fail "installed ds2782-check does not run"
  echo "ok: installed ds2782-check runs"
fi
# The README's pages and pictures beside it, where its links lead.
docs=0
for f in "$src"/docs/*.md "$src"/docs/*.svg; do
  [[ -e $f ]] || continue
  cmp -s "$f" "$root/usr/share/doc/ds2782/docs/$(basename "$f")" || fail "not installed as it is: docs/$(basename "$f")"
  docs=$((docs + 1))
done
((docs > 0)) || fail "no docs/ pages or pictures in the source tree to check"
echo "ok: the README and its $docs docs/ files installed"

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

# Each page found by name as man finds it,
# carrying the project's version.
for page in "$root"/usr/share/man/man1/*.1.gz; do
  name=$(basename "$page" .1.gz)
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -M "$root/usr/share/man" 1 "$name" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "$name(1): $warnings"
  rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -M "$root/usr/share/man" 1 "$name" 2>/dev/null)
  [[ $(wc -l <<<"$rendered") -gt 20 ]] || fail "$name(1) renders empty"
  [[ $(tail -n 1 <<<"$rendered") == *"ds2782 $version"* ]] || fail "$name(1) is not of version $version"
  # SEE ALSO names every other tool's page.
  for other in ds2782-test ds2782-sim ds2782-probe; do
    [[ $other == "${name%-sim}" || $other == "$name" ]] && continue
    sed -n '/^SEE ALSO/,/^[A-Z]/p' <<<"$rendered" | grep -q "$other(1)" || fail "$name(1): SEE ALSO lacks $other(1)"
  done
done
echo "ok: man pages render without warnings"

(cd "$build" && cpack -G DEB -B "$root/deb" >/dev/null)
deb=$(ls "$root"/deb/*.deb)
[[ $(dpkg-deb -f "$deb" Package) == ds2782 ]] || fail "package name"
[[ $(dpkg-deb -f "$deb" Section) == electronics ]] || fail "section"
# Static programs depend on nothing; a dynamic build (the sanitizers') on
# libc; ds2782-check on libsigrok, whose only build is a shared library.
depends=$(dpkg-deb -f "$deb" Depends)
if ((${#check_files[@]})); then
  [[ $depends == *libsigrok4* ]] || fail "Depends lacks libsigrok4: $depends"
elif ldd "$root/usr/bin/ds2782-sim" >/dev/null 2>&1; then
  [[ $depends == *libc6* ]] || fail "Depends lacks libc6: $depends"
else
  [[ -z $depends ]] || fail "Depends: $depends"
fi
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/ds2782-test ./usr/bin/ds2782-sim ./usr/bin/ds2782-probe ./usr/bin/ds2782-probe-sim \
         ./usr/share/man/man1/ds2782-test.1.gz ./usr/share/man/man1/ds2782-sim.1.gz \
         ./usr/share/man/man1/ds2782-probe.1.gz ./usr/lib/tmpfiles.d/ds2782-test.conf "${check_files[@]/#/./}"; do
  grep -qx -- "$f" <<<"$contents" || fail "not in the package: $f"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -qx './postinst' || fail "no postinst to make the lock"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "package version $(dpkg-deb -f "$deb" Version), not $version"
# The changelog's newest entry is this version; the copyright file is
# machine-readable (lintian checks its fields).
dpkg-deb -x "$deb" "$root/unpacked"
changelog_version=$(zcat "$root/unpacked/usr/share/doc/ds2782/changelog.gz" | dpkg-parsechangelog -l - -S Version)
[[ $changelog_version == "$version" ]] || fail "changelog.gz's newest entry is $changelog_version, not $version"
# gzip -9n: no file name, no time stamp (header bytes 3 to 7), best compression (byte 8).
[[ $(od -An -tx1 -j3 -N6 "$root/unpacked/usr/share/doc/ds2782/changelog.gz" | tr -d ' \n') == 000000000002 ]] ||
  fail "changelog.gz carries a name or a time, or is not gzip -9"
head -n 1 "$root/unpacked/usr/share/doc/ds2782/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' || fail "copyright is not DEP-5"
echo "ok: $(basename "$deb")"

# lintian, every level: clean, or a tag in the package's overrides with its
# reason. It warns that it runs as root, which the tests do.
status=0
report=$(lintian --info --display-experimental --pedantic --fail-on error,warning,info,pedantic "$deb" 2>&1) ||
  status=$?
report=$(grep -v '^running with root privileges is not recommended!$' <<<"$report" || true)
((status == 0)) && [[ -z $report ]] || fail "lintian (exit $status): $report"
echo "ok: lintian finds nothing the overrides do not explain"
