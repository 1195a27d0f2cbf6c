#!/usr/bin/env bash
# Builds the third-party libraries of the Windows build as static mingw-w64
# libraries from Debian's source packages, into $KAVRI_WINDEPS (a cache folder
# outside the clone keyed by a hash of this recipe: see windows-env.sh).
#
#   scripts/build-windows-deps.sh              the libraries of `make windows`
#   scripts/build-windows-deps.sh --benchmark  Google Benchmark besides, for
#                                              `make bench-windows` only
#
# Idempotent: when $KAVRI_WINDEPS/.complete (.complete-benchmark) exists it returns at once; an
# interrupted run resumes with the libraries it had not finished. Source
# packages come from the machine's own Debian sources with deb-src enabled in
# a private apt configuration (nothing under /etc is changed).
#
# Libraries: SQLite (amalgamation), curl with Schannel, simdjson, pugixml, RE2,
# libwebp, qrcodegen (C++), fmt (compiled once, as natively, not header-only),
# libjpeg-turbo, libpng (with its own zlib), and with --benchmark Google
# Benchmark (for the benchmarks of the Windows-only packages, run under Wine,
# `make bench-windows`); stb headers are
# copied from the machine. libgcrypt and libgpg-error come prebuilt from Debian's mingw packages
# in /usr/x86_64-w64-mingw32. There is no zlib for mingw in Debian 12: libpng's
# block builds one for itself.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=windows-env.sh
source "$top/scripts/windows-env.sh"
prefix=$KAVRI_WINDEPS
say() { echo "windeps: $*"; }

# The benchmark library is built only when asked for: no build of `make test`
# links it (the Windows benchmarks are not in the Windows build's default
# target), and it was a tenth of the libraries' CPU time.
benchmark=0
[ "${1:-}" = --benchmark ] && benchmark=1
done_mark="$prefix/.complete"
if [ "$benchmark" = 1 ]; then
  [ -f "$prefix/.complete" ] || { say "build the other libraries first (scripts/build-windows-deps.sh)" >&2; exit 1; }
  done_mark="$prefix/.complete-benchmark"
fi

if [ -f "$done_mark" ]; then
  say "up to date ($prefix)"
  exit 0
fi

mkdir -p "$KAVRI_CACHE"
exec 9>"$prefix.lock"
if ! flock -n 9; then
  say "another build of $prefix is running; waiting for it"
  flock 9
fi
if [ -f "$done_mark" ]; then
  say "up to date ($prefix)"
  exit 0
fi

started=$(date +%s)
host=x86_64-w64-mingw32
export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib
for tool in "$CC" "$CXX" cmake ninja dpkg-source tclsh perl python3 make; do
  command -v "$tool" >/dev/null || { say "missing $tool (run scripts/setup.sh)" >&2; exit 1; }
done
[ -f /usr/share/unicode/UnicodeData.txt ] || { say "missing unicode-data (run scripts/setup.sh)" >&2; exit 1; }

jobs=$(nproc)
work="$prefix.work"
mkdir -p "$prefix/include" "$prefix/lib" "$work/stamps" "$work/logs" "$work/src"
say "building into $prefix (work folder $work, $jobs jobs)"

# The libraries: "<name> <Debian source package>", longest first: each is
# fetched and built in a job of its own, and the run takes as long as the
# longest, so that one (SQLite: the one compile of its amalgamation, 40 CPU s)
# starts at once.
libraries=(
  "sqlite sqlite3"
  "curl curl"
  "re2 re2"
  "jpeg libjpeg-turbo"
  "png libpng1.6"
  "webp libwebp"
  "pugixml pugixml"
  "simdjson simdjson"
  "fmt fmtlib"
  "qrcodegen qr-code-generator"
)
[ "$benchmark" = 1 ] && libraries=("benchmark benchmark")

# ---------------------------------------------------------------- sources
# A private apt state whose sources are the machine's own entries turned into
# deb-src entries.
apt_dir="$work/apt"
apt_opts=()
setup_apt() {
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial"
  local f out="$apt_dir/sources.list.d/kavri-src.sources"
  : >"$out"
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822 stanzas: keep those of type deb, typed deb-src instead.
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[^\n]*(^|[ \t])deb([ \t]|\n|$)/ {
           gsub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$f" >>"$out"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$apt_dir/sources.list.d/kavri-src.list"
  done
  apt_opts=(-q -o "Dir::Etc::sourcelist=/dev/null" -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
            -o "Dir::State::Lists=$apt_dir/lists" -o "APT::Sandbox::User=root")
  say "apt-get update (deb-src of the machine's sources)"
  if ! apt-get "${apt_opts[@]}" update >"$work/logs/apt-update.log" 2>&1; then
    say "warning: apt-get update reported errors (see $work/logs/apt-update.log)"
  fi
}

# Fetches and unpacks one source package into $work/src/<name> (with Debian's
# patches applied). The files are checked against the signed index by apt and
# against the .dsc by dpkg-source.
fetch_source() {
  local name=$1 pkg=$2 dl="$work/dl/$1"
  rm -rf "$dl" "$work/src/$name"
  mkdir -p "$dl"
  local fetched=0 v
  if (cd "$dl" && apt-get "${apt_opts[@]}" source --download-only "$pkg") >"$work/logs/fetch-$name.log" 2>&1; then
    fetched=1
  else
    # The mirror may not have every file of the newest version yet (a fresh
    # security update): an older version it lists may be complete.
    for v in $(apt-cache "${apt_opts[@]}" showsrc "$pkg" 2>/dev/null | awk '/^Version:/ { print $2 }' |
               sort -V -r -u | tail -n +2); do
      mkdir -p "$dl.try" && rm -f "$dl.try"/*
      if (cd "$dl.try" && apt-get "${apt_opts[@]}" source --download-only "$pkg=$v") \
           >>"$work/logs/fetch-$name.log" 2>&1; then
        rm -rf "$dl" && mv "$dl.try" "$dl"
        say "warning: $pkg: the newest version is incomplete on the mirror; using $v"
        fetched=1
        break
      fi
    done
    rm -rf "$dl.try"
  fi
  if [ "$fetched" = 0 ]; then
    # The mirror may lack a file of the package; the library builds from the
    # upstream tarball alone when that one arrived (checked against the .dsc).
    local dsc orig sum
    dsc=$(ls "$dl"/*.dsc 2>/dev/null | head -1)
    orig=$(ls "$dl"/*.orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -1)
    if [ -z "$dsc" ] || [ -z "$orig" ]; then
      say "fetching source package $pkg failed:" >&2
      tail -5 "$work/logs/fetch-$name.log" >&2
      exit 1
    fi
    sum=$(awk -v f="$(basename "$orig")" '/^Checksums-Sha256:/ { on = 1; next } /^[^ ]/ { on = 0 }
                                            on && $3 == f { print $1 }' "$dsc")
    if [ -z "$sum" ] || [ "$(sha256sum "$orig" | cut -d' ' -f1)" != "$sum" ]; then
      say "$(basename "$orig") does not match $(basename "$dsc")" >&2
      exit 1
    fi
    say "warning: $pkg: only the upstream tarball could be fetched; building from it"
    mkdir -p "$work/src/$name"
    tar -xf "$orig" -C "$work/src/$name" --strip-components=1
    echo "$(basename "$orig") (upstream tarball only)" >"$work/src/$name.version"
    return
  fi
  (cd "$dl" && dpkg-source -x "$(ls ./*.dsc)" "$work/src/$name") >>"$work/logs/fetch-$name.log" 2>&1 || {
    say "unpacking $pkg failed (see $work/logs/fetch-$name.log)" >&2
    exit 1
  }
  (cd "$dl" && ls ./*.dsc | sed 's|^\./||; s|\.dsc$||') >"$work/src/$name.version"
}

# ---------------------------------------------------------------- recipes
toolchain="$work/mingw-w64.cmake"
cat >"$toolchain" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $CC)
set(CMAKE_CXX_COMPILER $CXX)
set(CMAKE_RC_COMPILER $host-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$host $prefix)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

cmake_build() {  # cmake_build <source dir> <cmake options...>
  local src=$1
  shift
  cmake -S "$src" -B "$src/_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF "$@"
  cmake --build "$src/_build" -j "$jobs"
  cmake --install "$src/_build"
}

# SQLite: the amalgamation is generated natively (needs tclsh), then compiled
# with the options of Debian's own libsqlite3 that change behaviour, and FTS5
# for the history's search index (the older full-text modules left out). JSON
# is built in by default in 3.40. The amalgamation comes from SQLite's own
# makefile without configure (main.mk, as its sample makefiles use it), with
# the feature flag configure passes to its generators: the same sqlite3.c and
# sqlite3.h byte for byte, without the configure run (6 CPU s). The generators
# (lemon and two small tools) are built unoptimised: they only write sources.
build_sqlite() {
  local src="$work/src/sqlite"
  mkdir -p "$src/_gen"
  make -C "$src/_gen" -f ../main.mk TOP=.. BCC="gcc-12 -O0" OPTS=-DSQLITE_ENABLE_MATH_FUNCTIONS \
    sqlite3.c sqlite3.h
  local defs=(
    -DSQLITE_THREADSAFE=1 -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA
    -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1 -DSQLITE_ENABLE_UNLOCK_NOTIFY
    -DSQLITE_OMIT_LOOKASIDE=1 -DSQLITE_ENABLE_DBSTAT_VTAB -DSQLITE_ALLOW_ROWID_IN_VIEW
    -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_USE_URI=1
    -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_ENABLE_PREUPDATE_HOOK -DSQLITE_ENABLE_SESSION
    -DSQLITE_ENABLE_STMTVTAB -DSQLITE_MAX_VARIABLE_NUMBER=250000 -DSQLITE_ENABLE_MATH_FUNCTIONS
    -DSQLITE_ENABLE_FTS5
  )
  "$CC" -O2 -DNDEBUG -fno-strict-aliasing "${defs[@]}" -c "$src/_gen/sqlite3.c" -o "$src/_gen/sqlite3.o"
  rm -f "$prefix/lib/libsqlite3.a"
  "$AR" rcs "$prefix/lib/libsqlite3.a" "$src/_gen/sqlite3.o"
  install -m644 "$src/_gen/sqlite3.h" "$src/src/sqlite3ext.h" "$prefix/include/"
}

# curl with Schannel (the system's TLS and certificate store) and SSPI, static,
# HTTP and HTTPS only (all the tree asks of it; its URL parser still reads any
# scheme), without compression, IDN, PSL, HTTP/2 or LDAP: users define
# CURL_STATICLIB. It is built by curl's own makefile for mingw, whose settings
# are curl's Windows header (lib/config-win32.h): autotools' configure, a long
# run of small mingw compiles and links, was half of curl's 160 CPU s, and
# curl's CMake project still checks for 45 s. Nearly all of a file's compile is
# parsing <windows.h>, so the files that compile to nothing in this
# configuration (the other TLS, SSH and QUIC backends, the other protocols and
# their helpers, GSSAPI, c-ares, the POSIX-only fallbacks) are left out.
curl_unused="amigaos asyn-ares bearssl c-hyper cleartext curl_fnmatch curl_gssapi curl_msh3 curl_ngtcp2
  curl_ntlm_wb curl_path curl_quiche curl_range curl_rtmp curl_sasl dict file fileinfo ftp ftplistparser
  gopher gsasl gskit gtls h2h3 hostip4 hostsyn imap inet_ntop inet_pton krb5 krb5_gssapi ldap libssh
  libssh2 mbedtls mbedtls_threadlock memdebug mqtt nss ntlm oauth2 openldap openssl pingpong pop3 psl
  rtsp rustls sectransp smb smtp socks_gssapi spnego_gssapi strtok telnet tftp wildcard wolfssh wolfssl"
build_curl() {
  local lib="$work/src/curl/lib" f name sources=() unused
  unused=" $(echo $curl_unused) "
  for f in "$lib"/*.c "$lib"/vauth/*.c "$lib"/vtls/*.c "$lib"/vquic/*.c "$lib"/vssh/*.c; do
    name=${f##*/}
    [[ $unused == *" ${name%.c} "* ]] || sources+=("${f#"$lib/"}")
  done
  mkdir -p "$lib/$host"
  # Every file of the library includes curl_setup.h (and so <windows.h> and
  # Winsock) first: it is compiled once, with the makefile's own flags, into a
  # precompiled header that GCC then reads instead (the same code; 0.45 of a
  # file's 0.6 CPU s were that parse).
  cat >"$work/curl-pch.mk" <<'MK'
curl_setup.h.gch: curl_setup.h
	$(CC) -W -Wall $(CFLAGS) $(CPPFLAGS) -x c-header $< -o $@
$(libcurl_a_OBJECTS): curl_setup.h.gch
MK
  # HAVE_SNPRINTF and the variadic macros hold for mingw-w64's GCC, as the
  # configure script found; curl's header sets them for MSVC only.
  make -C "$lib" -f Makefile.mk -f "$work/curl-pch.mk" -j "$jobs" CC="$CC" AR="$AR" TRIPLET=$host \
    CFG=-schannel-sspi-ipv6 CSOURCES="${sources[*]}" \
    CFLAGS="-O2 -Winvalid-pch -DHTTP_ONLY -DCURL_DISABLE_LDAP -DCURL_DISABLE_LDAPS -DHAVE_SNPRINTF -DHAVE_VARIADIC_MACROS_C99" \
    libcurl.a
  install -m644 "$lib/libcurl.a" "$prefix/lib/"
  mkdir -p "$prefix/include/curl"
  install -m644 "$work/src/curl/include/curl/"*.h "$prefix/include/curl/"
}

# simdjson: the AVX2/AVX-512 kernels are left out: mingw-w64 GCC cannot keep
# 32-byte aligned stack slots (GCC bug 54412), so they would fault at run time.
# The same definitions are set for users in cmake/deps.cmake.
simdjson_defs="-DSIMDJSON_IMPLEMENTATION_HASWELL=0 -DSIMDJSON_IMPLEMENTATION_ICELAKE=0"
# simdjson and pugixml are one file each, compiled directly with the flags
# (and for simdjson the definitions) of their CMake builds' Release: their
# CMake steps cost as much as the compiles.
build_simdjson() {
  local src="$work/src/simdjson"
  mkdir -p "$src/_build"
  # shellcheck disable=SC2086
  "$CXX" -DSIMDJSON_AVX512_ALLOWED=1 -DSIMDJSON_THREADS_ENABLED=1 $simdjson_defs -O3 -DNDEBUG \
    -mno-avx256-split-unaligned-load -mno-avx256-split-unaligned-store -std=c++17 \
    -I"$src/include" -I"$src/src" -c "$src/src/simdjson.cpp" -o "$src/_build/simdjson.o"
  rm -f "$prefix/lib/libsimdjson.a"
  "$AR" rcs "$prefix/lib/libsimdjson.a" "$src/_build/simdjson.o"
  install -m644 "$src/singleheader/simdjson.h" "$prefix/include/"
}

build_pugixml() {
  local src="$work/src/pugixml"
  mkdir -p "$src/_build"
  "$CXX" -O3 -DNDEBUG -std=gnu++11 -c "$src/src/pugixml.cpp" -o "$src/_build/pugixml.o"
  rm -f "$prefix/lib/libpugixml.a"
  "$AR" rcs "$prefix/lib/libpugixml.a" "$src/_build/pugixml.o"
  install -m644 "$src/src/pugixml.hpp" "$src/src/pugiconfig.hpp" "$prefix/include/"
}

# RE2: the source package lacks the generated Unicode and Perl tables; they are
# made from the machine's unicode-data before the build. The library is
# compiled directly with the flags and definitions of its CMake build's
# Release, less the files of FilteredRE2 (its prefilters) and of MimicsPCRE,
# which the tree does not use: RE2 and RE2::Set need neither.
build_re2() {
  local src="$work/src/re2" f
  make -C "$src" REBUILD_TABLES=1 re2/perl_groups.cc re2/unicode_groups.cc re2/unicode_casefold.cc
  mkdir -p "$src/_build/re2" "$src/_build/util"
  printf '%s\n' re2/bitstate re2/compile re2/dfa re2/nfa re2/onepass re2/parse re2/perl_groups re2/prog \
    re2/re2 re2/regexp re2/set re2/simplify re2/stringpiece re2/tostring re2/unicode_casefold \
    re2/unicode_groups util/rune util/strutil |
    xargs -P "$jobs" -I{} "$CXX" -DNOMINMAX -DSTRICT -DUNICODE -D_CRT_SECURE_NO_WARNINGS \
      -D_SCL_SECURE_NO_WARNINGS -D_UNICODE -O3 -DNDEBUG -I"$src" -c "$src/{}.cc" -o "$src/_build/{}.o"
  rm -f "$prefix/lib/libre2.a"
  "$AR" rcs "$prefix/lib/libre2.a" "$src"/_build/re2/*.o "$src"/_build/util/*.o
  mkdir -p "$prefix/include/re2"
  for f in re2.h set.h stringpiece.h; do
    install -m644 "$src/re2/$f" "$prefix/include/re2/"
  done
}

# libwebp: the decoder library only (libwebpdecoder), which is all the tree
# calls (WebPGetInfo, WebPDecodeRGBA, WebPFree; cmake/deps.cmake links it for
# Windows). libwebp's own makefile for Unix-like builds needs no configure step
# (its CMake project ran 70 checks and built the whole encoder and the muxer
# besides); its flags give the same code as the CMake build's Release (-O3,
# SSE2, SSE4.1 kernels, threads). The MIPS and NEON files compile to nothing.
build_webp() {
  local src="$work/src/webp"
  make -C "$src" -f makefile.unix -j "$jobs" CC="$CC" AR="$AR" HAVE_SSE41=1 src/libwebpdecoder.a
  install -m644 "$src/src/libwebpdecoder.a" "$prefix/lib/"
  mkdir -p "$prefix/include/webp"
  install -m644 "$src/src/webp/decode.h" "$src/src/webp/types.h" "$prefix/include/webp/"
}

# fmt: the compiled library, like Debian's libfmt in the native build, with
# the flags of its CMake build's Release. Only format.cc: the other file of the
# library (os.cc) is fmt/os.h's files and processes, which the tree does not
# use.
build_fmt() {
  local src="$work/src/fmt"
  mkdir -p "$src/_build" "$prefix/include/fmt"
  "$CXX" -O3 -DNDEBUG -fvisibility=hidden -fno-keep-inline-dllexport -std=gnu++11 -I"$src/include" \
    -c "$src/src/format.cc" -o "$src/_build/format.o"
  rm -f "$prefix/lib/libfmt.a"
  "$AR" rcs "$prefix/lib/libfmt.a" "$src/_build/format.o"
  install -m644 "$src/include/fmt/"*.h "$prefix/include/fmt/"
}

# qrcodegen: one C++ file; its makefile only knows the host compiler.
build_qrcodegen() {
  local src="$work/src/qrcodegen"
  mkdir -p "$src/_build" "$prefix/include/qrcodegen"
  "$CXX" -O2 -std=c++17 -c "$src/cpp/qrcodegen.cpp" -o "$src/_build/qrcodegen.o"
  rm -f "$prefix/lib/libqrcodegencpp.a"
  "$AR" rcs "$prefix/lib/libqrcodegencpp.a" "$src/_build/qrcodegen.o"
  install -m644 "$src/cpp/qrcodegen.hpp" "$prefix/include/qrcodegen/"
}

# libjpeg-turbo: the libjpeg API only (static, no TurboJPEG); its SIMD kernels
# need nasm, without which it builds the plain C ones. Only the library's
# target is built and installed, by hand: its install step would build the
# command-line tools and test programs too (a third of its compiles). Its
# configure step still wants an install folder, and takes a relative library
# folder as relative to the current folder, so both are given in full.
build_jpeg() {
  local src="$work/src/jpeg" f
  cmake -S "$src" -B "$src/_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR="$prefix/lib" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
    -DWITH_JPEG8=OFF -DCMAKE_ASM_NASM_COMPILER="$(command -v nasm || echo nasm)"
  cmake --build "$src/_build" -j "$jobs" --target jpeg-static
  install -m644 "$src/_build/libjpeg.a" "$prefix/lib/"
  for f in "$src/_build/jconfig.h" "$src/jerror.h" "$src/jmorecfg.h" "$src/jpeglib.h"; do
    install -m644 "$f" "$prefix/include/"
  done
}

# Google Benchmark: the library and its main, without its own tests (which
# would fetch GoogleTest) and without -Werror. Debian's patch stops it from
# reading the version from Git tags, so it is given, as Debian's build does.
build_benchmark() {
  local v
  v=$(sed -n '1s/^[^(]*(\([0-9.]*\).*/\1/p' "$work/src/benchmark/debian/changelog" 2>/dev/null || true)
  cmake_build "$work/src/benchmark" -DGIT_VERSION="${v:-0.0.0}" -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
    -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_INSTALL=ON -DBENCHMARK_INSTALL_DOCS=OFF \
    -DBENCHMARK_ENABLE_LTO=OFF
}

# libpng with a static zlib built beside it, since libpng is the only library
# here that needs one (Debian's zlib source has no mingw makefile: its library
# sources are compiled directly). libpng is compiled directly too, as its CMake
# build compiles it (-O3, the SSE2 filters) with the default configuration
# that libpng ships prebuilt, given zlib's version as its CMake step writes it.
# Every file includes pngpriv.h first, which on Windows includes <windows.h>:
# it is precompiled once (the same code; most of each file's two CPU seconds
# were that parse).
build_png() {
  fetch_source zlib zlib
  local z="$work/src/zlib" png="$work/src/png" f
  mkdir -p "$z/_build"
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate \
           inftrees trees uncompr zutil; do
    "$CC" -O2 -c "$z/$f.c" -o "$z/_build/$f.o"
  done
  rm -f "$prefix/lib/libz.a"
  "$AR" rcs "$prefix/lib/libz.a" "$z"/_build/*.o
  install -m644 "$z/zlib.h" "$z/zconf.h" "$prefix/include/"

  local vernum
  vernum=$(sed -n 's/^#define ZLIB_VERNUM \(0x[0-9a-f]*\).*/\1/p' "$z/zlib.h")
  sed "s|^#define PNG_ZLIB_VERNUM .*|#define PNG_ZLIB_VERNUM $vernum|" \
    "$png/scripts/pnglibconf.h.prebuilt" >"$png/pnglibconf.h"
  local flags=(-O3 -DNDEBUG -DPNG_INTEL_SSE_OPT=1 -Winvalid-pch -I"$png" -I"$prefix/include")
  "$CC" "${flags[@]}" -x c-header "$png/pngpriv.h" -o "$png/pngpriv.h.gch"
  mkdir -p "$png/_build/intel"
  printf '%s\n' png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset pngtrans \
    pngwio pngwrite pngwtran pngwutil intel/intel_init intel/filter_sse2_intrinsics |
    xargs -P "$jobs" -I{} "$CC" "${flags[@]}" -c "$png/{}.c" -o "$png/_build/{}.o"
  rm -f "$prefix/lib/libpng16.a"
  "$AR" rcs "$prefix/lib/libpng16.a" "$png"/_build/*.o "$png"/_build/intel/*.o
  install -m644 "$png/png.h" "$png/pngconf.h" "$png/pnglibconf.h" "$prefix/include/"
}

# ---------------------------------------------------------------- run
# CPU seconds (user and system) of the shell $1 and the children it waited
# for, less $2: what a library's build took from the cores the native build
# shares.
cpu_seconds() {
  awk -v since="${2:-0}" -v hz="$(getconf CLK_TCK)" \
    '{ sub(/^.*\) /, ""); printf "%.1f", ($12 + $13 + $14 + $15) / hz - since }' "/proc/$1/stat"
}

pending=()
for entry in "${libraries[@]}"; do
  read -r name pkg <<<"$entry"
  [ -f "$work/stamps/$name" ] || pending+=("$entry")
done

if [ ${#pending[@]} -gt 0 ]; then
  setup_apt
  # The libraries are independent: each is fetched and built side by side
  # with the others.
  declare -A pids=()
  for entry in "${pending[@]}"; do
    read -r name pkg <<<"$entry"
    say "$name: fetching $pkg and building (log: $work/logs/$name.log)"
    (
      t0=$(date +%s)
      fetch_source "$name" "$pkg"
      t1=$(date +%s)
      me=$BASHPID c1=$(cpu_seconds "$me")
      "build_$name" >"$work/logs/$name.log" 2>&1
      touch "$work/stamps/$name"
      say "$name: done in $(($(date +%s) - t0)) s (fetch $((t1 - t0)) s), build $(cpu_seconds "$me" "$c1") CPU s"
    ) &
    pids[$name]=$!
  done
  failed=()
  for name in "${!pids[@]}"; do
    wait "${pids[$name]}" || failed+=("$name")
  done
  if [ ${#failed[@]} -gt 0 ]; then
    for name in "${failed[@]}"; do
      say "$name FAILED; last lines of $work/logs/$name.log:" >&2
      tail -25 "$work/logs/$name.log" >&2
    done
    exit 1
  fi
fi

if [ "$benchmark" = 1 ]; then
  cat "$work"/src/benchmark.version >>"$prefix/versions.txt" 2>/dev/null || true
  rm -rf "$work"
  touch "$done_mark"
  say "benchmark complete in $(($(date +%s) - started)) s ($prefix)"
  exit 0
fi

say "copying stb headers"
rm -rf "$prefix/include/stb"
cp -r /usr/include/stb "$prefix/include/stb"

{
  echo "# Built by scripts/build-windows-deps.sh"
  cat "$work"/src/*.version 2>/dev/null || true
  dpkg-query -W -f='${Package} ${Version}\n' g++-mingw-w64-x86-64-posix libstb-dev \
    libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev 2>/dev/null || true
} >"$prefix/versions.txt"
rm -rf "$work"
touch "$prefix/.complete"
say "complete in $(($(date +%s) - started)) s ($prefix)"
