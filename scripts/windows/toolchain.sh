#!/usr/bin/env bash
# Builds the Windows (x86_64-w64-mingw32) libraries the cross-build links
# against, from Debian's own source packages: Qt 6 (qtbase with the modules and
# features the tree uses, and the TIFF and WebP image plug-ins), ICU (the
# libraries Firebird's engine loads), libjpeg-turbo, libpng, libexif,
# GoogleTest and the Firebird 3 client with its embedded engine.
#
# The result lives outside the tree, in $ORVA_WIN_CACHE/<key> (default
# /var/cache/orvais-win); <key> is made from the source versions, the patches
# and this script, so a change to any of them builds a new tool chain and an
# unchanged one is reused. Prints the prefix folder on its last line.
#
#   toolchain.sh            build what is missing, print the prefix
#   toolchain.sh --key      print the key only (needs the deb-src entry)
#
# Environment: ORVA_WIN_CACHE (cache folder), ORVA_WIN_JOBS (parallel compile
# jobs per stage, default: the processors this process may run on).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cache="${ORVA_WIN_CACHE:-/var/cache/orvais-win}"
jobs="${ORVA_WIN_JOBS:-$(nproc)}"
triple=x86_64-w64-mingw32
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive

# Debian source packages built here, and the binary packages the build needs.
srcpkgs=(qt6-base qt6-imageformats icu libjpeg-turbo libpng1.6 libexif firebird3.0)
tools=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
       binutils-mingw-w64-x86-64 libz-mingw-w64-dev wine64 wine64-tools dpkg-dev
       cmake ninja-build pkg-config qt6-base-dev qt6-base-dev-tools libgtest-dev
       firebird-dev firebird3.0-utils firebird3.0-server-core autoconf automake libtool
       autopoint gettext bison flex libtommath-dev libtomcrypt-dev libedit-dev libncurses-dev zlib1g-dev
       python3 perl qt6-translations-l10n icu-devtools)

# The optimisation level of everything built here: -O1 in place of the usual
# -O2 (and the -O3 of Qt's Core and Gui). Compiling is nearly all of the tool
# chain's time on a small machine, and at -O1 Qt's and Firebird's sources
# compile in a tenth to a sixth less time. Nothing measures these libraries'
# speed: the benchmarks run on Linux.
opt=-O1
opt_cmake=("-DCMAKE_C_FLAGS_RELEASE=$opt -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELEASE=$opt -DNDEBUG")
# Qt replaces CMake's release flags with its own unless told to keep them.
opt_qt=(-DQT_USE_DEFAULT_CMAKE_OPTIMIZATION_FLAGS=ON "${opt_cmake[@]}")

log() { printf '[toolchain %s] %s\n' "$(date -u +%H:%M:%S)" "$*" >&2; }

install_tools() {
  local missing=() p
  for p in "${tools[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  log "installing ${missing[*]}"
  $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# A deb-src entry beside each binary entry of this machine: same URIs, suites,
# components and keyring, read from its own apt sources at run time.
ensure_deb_src() {
  local out=/etc/apt/sources.list.d/orvais-deb-src.sources
  if apt-cache showsrc --only-source qt6-base 2>/dev/null | grep -q '^Version:'; then
    return 0
  fi
  local tmp; tmp="$(mktemp)"
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    [ "$f" = "$out" ] && continue
    # deb822 stanzas: keep those of type deb, rewrite the type.
    awk '
      BEGIN { RS=""; FS="\n" }
      {
        isdeb=0; body=""
        for (i=1;i<=NF;i++) {
          line=$i
          if (line ~ /^#/) continue
          if (line ~ /^Types:/) { if (line ~ /[[:space:]]deb([[:space:]]|$)/) isdeb=1; continue }
          if (line ~ /^(URIs|Suites|Components|Signed-By):/) body=body line "\n"
        }
        if (isdeb) printf "Types: deb-src\n%s\n", body
      }' "$f" >> "$tmp"
  done
  if [ -e /etc/apt/sources.list ]; then
    # one-line format: "deb [opts] uri suite comp..." becomes deb-src.
    grep -E '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list 2>/dev/null |
      sed -E 's/^[[:space:]]*deb[[:space:]]/deb-src /' > "$tmp.list" || true
  fi
  if [ -s "$tmp" ]; then $SUDO install -m 0644 "$tmp" "$out"; fi
  if [ -s "${tmp}.list" ]; then $SUDO install -m 0644 "$tmp.list" /etc/apt/sources.list.d/orvais-deb-src.list; fi
  rm -f "$tmp" "$tmp.list"
  log "added deb-src entries; apt-get update"
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq >&2
}

srcversion() {
  apt-cache showsrc --only-source "$1" | awk '/^Version:/{print $2}' | sort -V | tail -1
}

compute_key() {
  local s v all=""
  for s in "${srcpkgs[@]}"; do v="$(srcversion "$s")"; all+="$s=$v;"; done
  all+="gtest=$(dpkg-query -W -f='${Version}' googletest 2>/dev/null || echo none);"
  all+="gcc=$($triple-g++-posix -dumpfullversion 2>/dev/null || echo none);"
  all+="icutools=$(dpkg-query -W -f='${Version}' icu-devtools 2>/dev/null || echo none);"
  local h
  h="$( { printf '%s' "$all"; cat "${BASH_SOURCE[0]}"; find "$here/patches" "$here/cmake" -type f 2>/dev/null | sort | xargs cat; } | sha256sum | cut -c1-16)"
  echo "$h"
}

# ---------------------------------------------------------------- stages
# Each stage unpacks its source under $work/src, builds under $work/build and
# installs into $prefix; a stamp file marks it done. Logs go to $work/log.

fetch() {   # fetch <source package>  -> prints the unpacked folder
  local pkg="$1" v dir
  v="$(srcversion "$pkg")"
  mkdir -p "$work/src/$pkg"
  dir="$(find "$work/src/$pkg" -mindepth 1 -maxdepth 1 -type d | head -1)"
  if [ -z "$dir" ]; then
    # The newest version first; a mirror that lacks one of its files (a
    # security update published later) falls back to the one before it.
    for v in $(apt-cache showsrc --only-source "$pkg" | awk '/^Version:/{print $2}' | sort -Vr); do
      rm -rf "${work:?}/src/$pkg"; mkdir -p "$work/src/$pkg"
      if ( cd "$work/src/$pkg" && apt-get source -q --only-source "$pkg=$v" >/dev/null 2>&1 ); then
        break
      fi
      log "apt-get source $pkg=$v failed, trying the version before it"
    done
    dir="$(find "$work/src/$pkg" -mindepth 1 -maxdepth 1 -type d | head -1)"
    [ -n "$dir" ] || { log "no source of $pkg could be fetched"; return 1; }
  fi
  echo "$dir"
}

# Qt: the modules the tree uses (Core, Gui, Widgets, Network, Test); the other
# modules and the features nothing here uses are left out, and so are the
# target's tools (the host's from /usr run instead). zlib, libpng and libjpeg
# are the ones the tree links itself. Direct 2D itself stays on: without it
# the windows platform plug-in does not link (it wants the DirectWrite font
# database, built only with Direct 2D); direct2d1_1 off leaves out the
# direct2d platform plug-in. The ICO plug-in stays: the Windows installer
# ships it.
stage_qt() {
  local src; src="$(fetch qt6-base)"
  local b="$work/build/qt"; rm -rf "$b"; mkdir -p "$b"
  ( cd "$b" && "$src/configure" -xplatform win32-g++ -qt-host-path /usr \
      -prefix "$prefix" -release -shared -nomake examples -nomake tests \
      -opengl no -no-dbus -no-icu -no-openssl -no-feature-sql -no-feature-printsupport \
      -no-feature-vulkan -no-feature-tabletevent \
      -no-feature-concurrent -no-feature-xml -no-feature-direct2d1_1 -no-feature-tuiotouch \
      -no-feature-pdf -no-feature-textodfwriter -no-feature-graphicsview \
      -no-feature-textmarkdownreader -no-feature-textmarkdownwriter \
      -no-feature-ssl -no-feature-http -no-feature-networkdiskcache -no-feature-dnslookup \
      -system-zlib -system-libpng -system-libjpeg -qt-pcre -qt-freetype -qt-harfbuzz \
      -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" -DORVA_WIN_PREFIX="$prefix" \
      -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
      -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=BOTH "${opt_qt[@]}"
    cmake --build . --parallel "$jobs"
    cmake --install . )
}

# The TIFF and WebP plug-ins of qtimageformats, with the libtiff and libwebp
# bundled in its source; its other formats (some built unconditionally by its
# CMake files) are neither built nor installed.
stage_imageformats() {
  local src; src="$(fetch qt6-imageformats)"
  local b="$work/build/imageformats"; rm -rf "$b"; mkdir -p "$b"
  cmake -S "$src" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" -DORVA_WIN_PREFIX="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=BOTH \
    -DFEATURE_tiff=ON -DFEATURE_system_tiff=OFF -DFEATURE_webp=ON -DFEATURE_system_webp=OFF \
    -DFEATURE_jasper=OFF -DFEATURE_mng=OFF "${opt_qt[@]}"
  cmake --build "$b" --parallel "$jobs" --target QTiffPlugin QWebpPlugin
  local f
  for f in tiff webp; do cmake --install "$b/src/plugins/imageformats/$f"; done
}

cmake_stage() {  # cmake_stage <name> <source dir> <cmake options...>
  local name="$1" src="$2"; shift 2
  local b="$work/build/$name"; rm -rf "$b"; mkdir -p "$b"
  cmake -S "$src" -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" -DORVA_WIN_PREFIX="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" "${opt_cmake[@]}" "$@"
  cmake --build "$b" --parallel "$jobs"
  cmake --install "$b"
}

stage_jpeg() {
  cmake_stage jpeg "$(fetch libjpeg-turbo)" -DENABLE_STATIC=OFF -DWITH_TURBOJPEG=OFF \
    -DCMAKE_SYSTEM_PROCESSOR=AMD64 -DREQUIRE_SIMD=OFF
}

stage_png() {
  cmake_stage png "$(fetch libpng1.6)" -DPNG_STATIC=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_ROOT=/usr/$triple
}

stage_exif() {
  local src; src="$(fetch libexif)"
  local b="$work/build/exif"; rm -rf "$b"; cp -a "$src" "$b"
  # Debian's source carries no configure script.
  ( cd "$b" && autoreconf -fi >/dev/null 2>&1 &&
    ./configure --host=$triple --prefix="$prefix" --enable-shared --disable-static \
      --disable-nls --disable-docs CC=$triple-gcc-posix CFLAGS="$opt" >/dev/null &&
    make -j"$jobs" && make install )
}

stage_gtest() {
  cmake_stage gtest /usr/src/googletest -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF
}

stage_tommath() {
  local src; src="$(fetch libtommath)"
  local b="$work/build/tommath"; rm -rf "$b"; cp -a "$src" "$b"
  make -C "$b" -f makefile -j"$jobs" CC=$triple-gcc-posix AR=$triple-ar RANLIB=$triple-ranlib \
    CFLAGS="$opt -I." libtommath.a
  install -D -m 0644 "$b/libtommath.a" "$prefix/lib/libtommath.a"
  install -D -m 0644 "$b/tommath.h" "$prefix/include/tommath.h"
}

# ICU: only the libraries Firebird's engine loads (common, i18n and the data).
# The data is the prebuilt archive in the source (source/data/in/icudt*l.dat),
# packed into its DLL by ICU's own tools. A cross build runs those tools from
# a native build; Debian's icu-devtools of the same version are those tools,
# so a folder that points at them stands in for the native build. When the
# versions differ, ICU's tools are built from this source first.
stage_icu() {
  local src; src="$(fetch icu)"
  local nb="$work/build/icu-native" b="$work/build/icu"
  rm -rf "$nb" "$b"; mkdir -p "$nb" "$b"
  local v tv
  v="$(sed -n 's/^#define U_ICU_VERSION "\(.*\)"/\1/p' "$src/source/common/unicode/uvernum.h")"
  tv="$(dpkg-query -W -f='${Version}' icu-devtools 2>/dev/null | sed 's/-[^-]*$//')"
  if [ -n "$v" ] && [ "$v" = "$tv" ]; then
    mkdir -p "$nb/config" "$nb/bin" "$nb/lib"
    local t
    for t in $(dpkg -L icu-devtools | grep -E '/s?bin/.'); do ln -s "$t" "$nb/bin/"; done
    cat > "$nb/config/icucross.mk" <<MK
CROSS_ICU_VERSION=$v
TOOLEXEEXT=
TOOLBINDIR=\$(cross_buildroot)/bin
TOOLLIBDIR=\$(cross_buildroot)/lib
INVOKE=
PKGDATA_INVOKE=
MK
    : > "$nb/config/icucross.inc"
  else
    ( cd "$nb" && "$src/source/configure" --disable-tests --disable-samples --disable-extras \
        --disable-icuio --disable-layoutex >/dev/null && make -j"$jobs" >/dev/null )
  fi
  ( cd "$b" && "$src/source/configure" --host=$triple --with-cross-build="$nb" --prefix="$prefix" \
      --disable-tests --disable-samples --disable-extras --disable-tools --disable-icuio \
      --disable-layoutex --enable-shared --disable-static \
      CC=$triple-gcc-posix CXX=$triple-g++-posix CFLAGS="$opt" CXXFLAGS="$opt" >/dev/null &&
    make -j"$jobs" && make install )
}

# Firebird 3: the client library, the embedded engine and the character-set
# module, through Firebird's own autotools build for MinGW (upstream builds
# Windows with MSVC). The steps that would run freshly built tools run
# Linux ones instead: gpre from Debian's firebird3.0-utils against a
# metadata database made with isql-fb, btyacc and cloop built natively.
stage_firebird() {
  local src; src="$(fetch firebird3.0)"
  local b="$work/build/firebird" t="$work/build/fbtools"
  rm -rf "$b" "$t"; cp -a "$src" "$b"; mkdir -p "$t/bin" "$t/include" "$t/lock"
  local p
  for p in "$here"/patches/firebird/*.patch; do patch -d "$b" -p1 -s < "$p"; done
  # Lower-case forwarding headers for the mixed-case names the sources use.
  local h
  for h in Security.h WinSock2.h Windows.h Winsock2.h Ws2tcpip.h Wspiapi.h; do
    printf '#include <%s>\n' "$(echo "$h" | tr A-Z a-z)" > "$t/include/$h"
  done
  printf '#!/bin/sh\nexec %s-windres "$@"\n' "$triple" > "$t/bin/windres"
  printf '#!/bin/sh\nunset FIREBIRD\nexec /usr/bin/gpre "$@"\n' > "$t/bin/gpre"
  chmod +x "$t/bin/windres" "$t/bin/gpre"
  (
    cd "$b"
    export PATH="$t/bin:$PATH" FIREBIRD_LOCK="$t/lock"
    # ICU's headers from its source and libtommath's from the prefix; the
    # engine loads ICU when it runs, so nothing links against it, and this
    # stage need not wait for ICU's build.
    local icu; icu="$(fetch icu)"
    export CPPFLAGS="-I$t/include -I$prefix/include -I$icu/source/common -I$icu/source/i18n" CXXFLAGS="$opt -std=gnu++03" CFLAGS="$opt" \
           LDFLAGS="-L$prefix/lib"
    NOCONFIGURE=1 ./autogen.sh >/dev/null
    ./configure --host=$triple --build=x86_64-pc-linux-gnu --prefix=/firebird \
      --disable-binreloc --disable-rpath ac_cv_file__proc_self_maps=no ac_cv_lib_icuuc_main=yes \
      CC=$triple-gcc-posix CXX=$triple-g++-posix >/dev/null
    ln -sf autoconfig.auto src/include/gen/autoconfig.h
    mkdir -p gen/jrd
    local M=(make -j"$jobs" TARGET=Release AR=$triple-ar GPRE_CURRENT="$t/bin/gpre")
    cd gen
    "${M[@]}" export_lists
    make -C ../extern/btyacc CC=gcc
    make -C ../extern/cloop TARGET=release WITH_FPC=0 BUILD_DIR="$b/temp/Release/cloop" \
      OUT_DIR="$b/gen/Release/cloop" CC=gcc CXX=g++ LD=g++
    "${M[@]}" updateCloopInterfaces
    "${M[@]}" ids
    isql-fb -q -i ../src/dbs/metadata.sql
    gfix -mode read_only metadata.fdb
    ln -sf metadata.fdb yachts.lnk
    # fbintl links against the client library, and its make rule does not
    # say so: the client first.
    "${M[@]}" yvalve
    "${M[@]}" engine fbintl
    # The classic function library (ib_udf.dll, which imports ib_util.dll):
    # databases that still declare its functions run here as they do on
    # the Linux engine.
    "${M[@]}" ibutil
    "${M[@]}" ibudf
    # ibase.h is put together by a freshly built program; the Linux package
    # of the same version carries the result.
    "${M[@]}" include_generic || true
  )
}

# Firebird's files into the prefix, with the ICU libraries its engine loads
# beside them (after both stages are done).
firebird_install() {
  local b="$work/build/firebird"
  local r="$b/gen/Release/firebird" d="$prefix/firebird"
  rm -rf "$d"; mkdir -p "$d/plugins" "$d/intl" "$prefix/include/firebird" "$prefix/lib"
  install -m 0755 "$r/bin/fbclient.dll" "$d/fbclient.dll"
  install -m 0755 "$r/plugins/engine12.dll" "$d/plugins/engine12.dll"
  install -m 0755 "$r/intl/fbintl.dll" "$d/intl/fbintl.dll"
  install -m 0644 "$r/intl/fbintl.conf" "$d/intl/fbintl.conf"
  # The engine looks for a function library in UDF/ below its root; the
  # library's own import, ib_util.dll, lies in the root beside fbclient.dll
  # (found on the path the client library is found on).
  mkdir -p "$d/UDF"
  install -m 0755 "$r/UDF/ib_udf.dll" "$d/UDF/ib_udf.dll"
  install -m 0755 "$r/bin/ib_util.dll" "$d/ib_util.dll"
  install -m 0644 "$r/firebird.conf" "$r/plugins.conf" "$r/databases.conf" "$d/"
  install -m 0644 /usr/lib/x86_64-linux-gnu/firebird/3.0/firebird.msg "$d/firebird.msg"
  cp "$prefix"/bin/icu*72.dll "$d/"
  cp -r "$r/include/firebird/." "$prefix/include/firebird/"
  install -m 0644 /usr/include/ibase.h /usr/include/iberror.h /usr/include/ib_util.h "$prefix/include/"
  $triple-dlltool -d "$b/builds/win32/defs/firebird.def" -D fbclient.dll -l "$prefix/lib/libfbclient.dll.a"
}

# ---------------------------------------------------------------- main
lower_priority() {  # this subshell 10 steps nicer than it is (19 at most)
  python3 -c 'import os,sys; p=int(sys.argv[1]); os.setpriority(os.PRIO_PROCESS, p, min(19, os.getpriority(os.PRIO_PROCESS, p) + 10))' "$BASHPID"
}

run_stage() {  # run_stage <name>: once per tool chain, logged, stamped, timed
  local name="$1" start end
  [ -e "$work/stamp/$name" ] && return 0
  start=$(date +%s)
  log "stage $name started"
  # In a shell of its own, so that its first failing command ends it: within
  # this one, the stage runs in a list (a && b), where errexit does not apply.
  local rc=0
  work="$work" prefix="$prefix" ORVA_WIN_JOBS="$jobs" \
    bash -eo pipefail -c 'source "$1"; "stage_$2"' toolchain-stage "$here/toolchain.sh" "$name" \
    > "$work/log/$name.log" 2>&1 || rc=$?
  if [ "$rc" != 0 ]; then
    log "stage $name FAILED, see $work/log/$name.log"; tail -20 "$work/log/$name.log" >&2
    return 1
  fi
  end=$(date +%s)
  echo "$((end - start))" > "$work/stamp/$name"
  log "stage $name done in $((end - start)) s"
}

# Qt's own Chinese texts (standard buttons, file dialog): the catalogues are
# the same files on every platform, taken from Debian's qt6-translations-l10n.
qt_translations() {
  mkdir -p "$prefix/translations"
  local f
  for f in /usr/share/qt6/translations/qt_*.qm /usr/share/qt6/translations/qtbase_*.qm; do
    [ -e "$prefix/translations/$(basename "$f")" ] || cp "$f" "$prefix/translations/"
  done
}

main() {
  install_tools
  ensure_deb_src
  local key; key="$(compute_key)"
  if [ "${1:-}" = "--key" ]; then echo "$key"; return 0; fi
  work="$cache/$key"; prefix="$work/prefix"
  if [ -e "$work/stamp/complete" ]; then qt_translations; echo "$prefix"; return 0; fi
  mkdir -p "$work/log" "$work/stamp" "$work/src" "$work/build" "$prefix"
  exec 9>"$work/.lock"
  flock 9   # one builder per tool chain; a second run waits and reuses it
  if [ -e "$work/stamp/complete" ]; then echo "$prefix"; return 0; fi
  local t0; t0=$(date +%s)
  # The source packages are fetched one after the other (apt-get source
  # shares its lists), then the independent stages build side by side.
  local s
  for s in "${srcpkgs[@]}" libtommath; do fetch "$s" >/dev/null; done
  # Qt is the longest chain; the others run at a lower priority beside it, so
  # that they take the processors whenever Qt's build leaves one idle (its
  # configure step, links) and Qt's compiles otherwise come first.
  local pids=() rc=0
  ( run_stage jpeg && run_stage png && run_stage qt && run_stage imageformats ) & pids+=($!)
  ( lower_priority; run_stage tommath && run_stage firebird ) & pids+=($!)
  ( lower_priority; run_stage icu ) & pids+=($!)
  ( lower_priority; run_stage exif && run_stage gtest ) & pids+=($!)
  for s in "${pids[@]}"; do wait "$s" || rc=1; done
  [ "$rc" = 0 ] || { log "tool chain incomplete"; return 1; }
  firebird_install
  # The MinGW runtime beside the libraries, for the programs run under Wine.
  local dll
  for dll in libgcc_s_seh-1.dll libstdc++-6.dll libwinpthread-1.dll; do
    cp "$($triple-g++-posix -print-file-name=$dll)" "$prefix/bin/" 2>/dev/null ||
      cp "$(find /usr/lib/gcc/$triple /usr/$triple -name "$dll" | grep -v win32 | head -1)" "$prefix/bin/"
  done
  cp /usr/$triple/lib/zlib1.dll "$prefix/bin/" 2>/dev/null || true
  qt_translations
  echo "$(( $(date +%s) - t0 ))" > "$work/stamp/total"
  du -sm "$prefix" | cut -f1 > "$work/stamp/size-mb"
  touch "$work/stamp/complete"
  log "tool chain complete in $(cat "$work/stamp/total") s, $(cat "$work/stamp/size-mb") MB: $prefix"
  echo "$prefix"
}

# Sourcing the file (for one stage by hand) does not run the build.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then main "$@"; fi
