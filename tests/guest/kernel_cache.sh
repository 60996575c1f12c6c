# Debian's kernel and its parport modules for the emulated PC, fetched once
# per machine: ${XDG_CACHE_HOME:-~/.cache}/ds2782-test/kernel/PACKAGE_VERSION/
# holds vmlinuz, modules/ and, written last, "complete". A newer kernel in
# the archive replaces the cached one; offline, the cached one still serves.
# Where the cache cannot be written, the kernel is kept in the build tree.
#
# Sourced by run_guest.sh: kernel_files FALLBACK_DIR prints the directory
# with vmlinuz and modules/.

KERNEL_MODULES=(parport/parport parport/parport_pc char/ppdev char/lp)

# "PACKAGE VERSION" of the kernel linux-image-amd64 points at; nothing when
# the package lists do not know it (and cannot be updated).
kernel_candidate() {
  local pkg version
  image() { apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/ {print $2; exit}'; }
  pkg=$(image)
  if [[ -z $pkg && $(id -u) == 0 ]]; then apt-get update -qq >&2 && pkg=$(image); fi
  [[ -n $pkg ]] || return 0
  version=$(apt-cache show --no-all-versions "$pkg" 2>/dev/null | awk '/^Version:/ {print $2; exit}')
  echo "$pkg ${version:-unknown}"
}

# kernel_fetch PACKAGE DIR: vmlinuz and modules/ from the package, into DIR.
kernel_fetch() {
  local deb=$2/deb m sandbox=()
  # Root downloads as itself: _apt may not enter a private cache.
  [[ $(id -u) != 0 ]] || sandbox=(-o APT::Sandbox::User=root)
  mkdir -p "$deb" "$2/modules" &&
    (cd "$deb" && apt-get "${sandbox[@]}" download "$1" >/dev/null && dpkg-deb -x ./*.deb x) || return 1
  for m in "${KERNEL_MODULES[@]}"; do
    cp "$deb"/x/lib/modules/*/kernel/drivers/$m.ko "$2/modules/" || return 1
  done
  cp "$deb"/x/boot/vmlinuz-* "$2/vmlinuz" && rm -rf "$deb"
}

# kernel_into DIR KEY PACKAGE: fetches into a fresh DIR, marked complete.
kernel_into() {
  rm -rf "$1" && mkdir -p "$1" && kernel_fetch "$3" "$1" && echo "$2" > "$1/complete"
}

kernel_files() {
  local fallback=$1/kernel cache_home=${XDG_CACHE_HOME:-} cache candidate key tmp entry
  [[ $cache_home == /* ]] || cache_home=${HOME:+$HOME/.cache}
  cache=${cache_home:+$cache_home/ds2782-test/kernel}
  candidate=$(kernel_candidate)
  key=${candidate/ /_}

  if [[ -n $key && -n $cache && -f $cache/$key/complete ]]; then
    echo "$cache/$key"
    return
  fi
  # Fetch into a private directory and rename it into place: a run that
  # is interrupted, or two runs at once, never leave half a kernel.
  if [[ -n $key && -n $cache ]] && mkdir -p "$cache" 2>/dev/null &&
     tmp=$(mktemp -d "$cache/.fetch.XXXXXX" 2>/dev/null); then
    if kernel_into "$tmp" "$key" "${candidate% *}"; then
      # A run that finished its fetch first keeps its copy: another run's
      # emulated PC may be reading it now. Only a half-written entry goes.
      if [[ -e $cache/$key && ! -f $cache/$key/complete ]]; then
        rm -rf "$cache/$key.partial"
        mv -T "$cache/$key" "$cache/$key.partial" 2>/dev/null || true
      fi
      if [[ -f $cache/$key/complete ]] || mv -T "$tmp" "$cache/$key" 2>/dev/null || [[ -f $cache/$key/complete ]]; then
        rm -rf "$tmp" "$cache/$key.partial"
        for entry in "$cache"/*; do
          [[ $entry == "$cache/$key" ]] || rm -rf "$entry"
        done
        echo "$cache/$key"
        return
      fi
    fi
    rm -rf "$tmp"
    echo "cannot fetch $key into $cache" >&2
  fi
  # Offline, or no package lists: the newest kernel cached, if any.
  if [[ -n $cache ]]; then
    entry=$(ls -t "$cache"/*/complete 2>/dev/null | head -n 1)
    if [[ -n $entry ]]; then
      entry=$(dirname "$entry")
      echo "using the cached kernel $(basename "$entry")${key:+ instead of $key}" >&2
      echo "$entry"
      return
    fi
  fi
  # No cache to be had: the build tree keeps its own.
  if [[ -f $fallback/complete && ( -z $key || $(cat "$fallback/complete") == "$key" ) ]]; then
    echo "$fallback"
    return
  fi
  [[ -n $key ]] || { echo "cannot find the linux-image package (no package lists?)" >&2; return 1; }
  echo "the kernel cache ${cache:-(no HOME)} cannot be written: fetching $key into $fallback" >&2
  kernel_into "$fallback" "$key" "${candidate% *}" || { echo "cannot fetch $key" >&2; return 1; }
  echo "$fallback"
}
