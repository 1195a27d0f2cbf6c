# The Wine settings of the Windows tests: `source scripts/wine-env.sh`.
# Exports the Wine prefix and the settings every Wine run of the tree uses
# (scripts/windows-env.sh includes them). wine-run, wine-start and wine-stop
# read only this: they run once per Windows test program, and the libraries'
# key that windows-env.sh works out (two programs started) is not theirs to
# need. It builds and starts nothing; it leaves the caller's shell options
# alone.

export KAVRI_CACHE="${KAVRI_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kavri}"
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
