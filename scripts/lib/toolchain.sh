# Shared by the scripts that build libraries from Debian's source packages into the toolchain
# cache (scripts/setup-windows, scripts/setup-tsan-qt). The caller sets $tool (its name, for
# messages) and $packages (the Debian packages it needs) before sourcing this file.

fail() { printf '%s: %s\n' "$tool" "$*" >&2; exit 1; }
say() { printf '%s: %s\n' "$tool" "$*" >&2; }

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo -n)

install_packages() {
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq || fail "apt-get update failed"
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null \
    || fail "could not install Debian packages: ${missing[*]}"
}

# Source packages come from the same mirror as the binary ones: add a deb-src entry for every
# deb entry of Debian's sources file (same URIs and suites), once.
enable_sources() {
  local list=/etc/apt/sources.list.d/velkor-deb-src.sources
  if apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Version:'; then return 0; fi
  [ -f /etc/apt/sources.list.d/debian.sources ] || fail "no /etc/apt/sources.list.d/debian.sources to derive deb-src entries from"
  say "adding deb-src entries ($list)"
  sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
    | "${sudo[@]}" tee "$list" >/dev/null
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq || fail "apt-get update failed after adding deb-src entries"
  apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Version:' || fail "the mirror lists no source for qt6-base"
}

src_version() { apt-cache showsrc "$1" | awk '/^Version:/ {print $2}' | sort -V | tail -n 1; }

cache_root() {
  if [ -n "${VELKOR_TOOLCHAIN_CACHE:-}" ]; then echo "$VELKOR_TOOLCHAIN_CACHE"; return; fi
  if mkdir -p /var/cache/velkor-toolchains 2>/dev/null && [ -w /var/cache/velkor-toolchains ]; then
    echo /var/cache/velkor-toolchains
  else
    echo "${XDG_CACHE_HOME:-$HOME/.cache}/velkor-toolchains"
  fi
}

# key NAME PARTS...: a short hash of everything that determines a build.
key() {
  local name=$1; shift
  printf '%s\n' "$@" | sha256sum | cut -c1-16 | sed "s/^/$name-/"
}

# fetch_source PACKAGE VERSION DIR: Debian's source, with its patches applied, unpacked in DIR.
fetch_source() {
  local pkg=$1 version=$2 dir=$3
  rm -rf "$dir" && mkdir -p "$dir"
  (cd "$dir" && apt-get source -qq --only-source "$pkg=$version" >"$dir/fetch.log" 2>&1) \
    || { tail -n 20 "$dir/fetch.log" >&2; fail "apt-get source $pkg=$version failed"; }
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

# lock_cache CACHE NAME: one build of NAME at a time per cache; a second run waits for the first
# and then finds its result. Holds the lock on file descriptor 9 until the script ends.
lock_cache() {
  exec 9>"$1/.lock${2:+-$2}"
  if ! flock -n 9; then
    say "waiting for another run that builds into $1"
    flock 9
  fi
}
