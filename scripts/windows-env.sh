# Environment of the Windows build: `source scripts/windows-env.sh`.
# Exports where the mingw-built libraries live (KAVRI_WINDEPS, keyed by a hash
# of their recipe, so a changed recipe gets a fresh folder and an unchanged one
# is reused by every clone, CI run and later session), and the Wine settings
# the test runner uses (scripts/wine-env.sh). It builds and starts nothing; it
# leaves the caller's shell options alone.

_kavri_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The cache folder (KAVRI_CACHE), the Wine prefix and settings.
# shellcheck source=wine-env.sh
source "$_kavri_top/scripts/wine-env.sh"

# The recipe: the build script and the versions of the packages whose files it
# reads (the cross compiler, the mingw headers, the stb headers).
_kavri_key=$({
  cat "$_kavri_top/scripts/build-windows-deps.sh"
  dpkg-query -W -f='${Package} ${Version}\n' g++-mingw-w64-x86-64-posix \
    gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libstb-dev 2>/dev/null || true
} | sha256sum | cut -c1-16)
export KAVRI_WINDEPS="$KAVRI_CACHE/windeps-$_kavri_key"
unset _kavri_top _kavri_key
