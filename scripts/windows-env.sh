# Environment of the Windows build: `source scripts/windows-env.sh`.
# Exports where the mingw-built libraries live (KAVRI_WINDEPS, keyed by a hash
# of their recipe, so a changed recipe gets a fresh folder and an unchanged one
# is reused by every clone, CI run and later session), and the Wine settings
# the test runner uses. It builds and starts nothing; it leaves the caller's
# shell options alone.

_kavri_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

export KAVRI_CACHE="${KAVRI_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kavri}"

# The recipe: the build script and the versions of the packages whose files it
# reads (the cross compiler, the mingw headers, the stb headers).
_kavri_key=$({
  cat "$_kavri_top/scripts/build-windows-deps.sh"
  dpkg-query -W -f='${Package} ${Version}\n' g++-mingw-w64-x86-64-posix \
    gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libstb-dev 2>/dev/null || true
} | sha256sum | cut -c1-16)
export KAVRI_WINDEPS="$KAVRI_CACHE/windeps-$_kavri_key"
# KAVRI_WINEPREFIX picks another prefix (and so another server): the test
# driver keeps its own, apart from the one used by hand. KAVRI_WINE_SLOT N
# (above 0) picks the prefix "<that>-N" beside it, so that display programs can
# run side by side, each on a desktop of its own (scripts/wine-run).
export WINEPREFIX="${KAVRI_WINEPREFIX:-$KAVRI_CACHE/wine}"
if [ "${KAVRI_WINE_SLOT:-0}" != 0 ]; then
  WINEPREFIX="$WINEPREFIX-$KAVRI_WINE_SLOT"
fi
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset _kavri_top _kavri_key
