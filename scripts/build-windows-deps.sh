#!/usr/bin/env bash
# Builds the libraries the Windows build links, for x86_64-w64-mingw32, from Debian's own source
# packages (apt-get source; Debian's patches applied), into a prefix outside the checkout so that
# every clone on the machine shares it:
#   $HOME/.cache/pelko-windows-deps/prefix/{include,lib,lib/pkgconfig,lib/cmake}
# Nothing is downloaded from anywhere but the configured Debian mirror.
#
# Caching: every library has a stamp (prefix/.stamps/<name>) holding what it was built from; an
# unchanged library is skipped, so a second run takes seconds. Downloaded source packages are kept
# in $HOME/.cache/pelko-windows-deps, so a fresh clone on the same machine does not fetch again.
#
# Adding a library is one line at the bottom:
#   deb_library <name> <Debian source package> <autotools|configure|cmake|...> [configure arguments...]
# Libraries are static (no DLL travels with the program); a library that needs another is listed
# after it and finds it in the prefix (pkg-config, -I/-L, CMake's prefix path).
#
# Needs, besides the mingw-w64 compilers: dpkg-dev (dpkg-source), autoconf, automake and libtool
# (Debian source packages of autotools projects ship without a generated configure).
#
# Environment: PELKO_WINDOWS_DEPS (prefix), PELKO_WINDOWS_DEPS_CACHE (source cache),
# PELKO_JOBS (parallel jobs).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
triple=x86_64-w64-mingw32
prefix=${PELKO_WINDOWS_DEPS:-$HOME/.cache/pelko-windows-deps/prefix}
work=$(dirname "$prefix")/deps-build
cache=${PELKO_WINDOWS_DEPS_CACHE:-$HOME/.cache/pelko-windows-deps}
jobs=${PELKO_JOBS:-$(nproc)}
toolchain=$root/cmake/toolchain-mingw64.cmake
stamps=$prefix/.stamps

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/pelko-ccache}"
launcher=""
if command -v ccache >/dev/null; then launcher="ccache "; fi
cc="$triple-gcc-posix"
cxx="$triple-g++-posix"
compiler_id=$("$cxx" --version | head -n1)

mkdir -p "$prefix/include" "$prefix/lib" "$stamps" "$work" "$cache"

log() { echo "build-windows-deps: $*"; }

# ---- stamps ----------------------------------------------------------------------------------

# up_to_date <name> <description>: whether <name> was built from exactly <description>.
up_to_date() {
  [ -f "$stamps/$1" ] && [ "$(cat "$stamps/$1")" = "$2" ]
}
mark_built() {
  printf '%s' "$2" >"$stamps/$1"
}

# ---- Debian sources --------------------------------------------------------------------------

sudo_cmd=""
if [ "$(id -u)" != 0 ]; then sudo_cmd=sudo; fi

has_source() {
  local out
  out=$(apt-cache showsrc "$1" 2>/dev/null || true)
  [[ "$out" == *"Package: "* ]]
}

# Adds deb-src entries that mirror the configured deb entries when apt knows no source packages.
ensure_deb_src() {
  if has_source "$1"; then return; fi
  local list=/etc/apt/sources.list.d/pelko-deb-src.sources
  if [ ! -f "$list" ]; then
    log "adding deb-src entries for the configured Debian mirror ($list)"
    local tmp
    tmp=$(mktemp)
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
      # deb822 stanzas: the same mirrors, suites and components as source entries.
      sed -n -e 's/^Types:.*/Types: deb-src/' -e '/^#/d' -e p /etc/apt/sources.list.d/debian.sources >"$tmp"
    fi
    if [ -f /etc/apt/sources.list ]; then
      # One-line entries become deb822 stanzas too.
      awk '$1 == "deb" {
             i = 2; signed = "";
             if ($2 ~ /^\[/) { for (; i <= NF && $i !~ /\]$/; i++) {} i++ }
             printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents:", $i, $(i+1);
             for (j = i + 2; j <= NF; j++) printf " %s", $j;
             printf "\n\n" }' /etc/apt/sources.list >>"$tmp"
    fi
    if [ ! -s "$tmp" ]; then
      echo "build-windows-deps: no Debian mirror configured in /etc/apt" >&2
      exit 1
    fi
    $sudo_cmd install -m 0644 "$tmp" "$list"
    rm -f "$tmp"
  fi
  $sudo_cmd apt-get update -qq
  if ! has_source "$1"; then
    echo "build-windows-deps: source package $1 not found on the Debian mirror" >&2
    exit 1
  fi
}

# The .dsc of the cached source package <pkg>, downloading it first when the cache has none.
# Prints the path of the .dsc.
source_dsc() {
  local pkg=$1 dir="$cache/$1"
  mkdir -p "$dir"
  local dsc
  dsc=$(ls "$dir"/"${pkg}"_*.dsc 2>/dev/null | sort -V | tail -n1 || true)
  if [ -z "$dsc" ]; then
    ensure_deb_src "$pkg" >&2
    # The newest version first; an older one when a pool does not serve it (security updates
    # are listed before the mirror has them).
    local version
    for version in $(apt-cache showsrc "$pkg" | awk '/^Version:/ {print $2}' | sort -V -r -u); do
      log "downloading Debian source package $pkg $version" >&2
      if (cd "$dir" && apt-get source --download-only -qq "$pkg=$version" >&2); then
        dsc=$(ls "$dir"/"${pkg}"_*.dsc 2>/dev/null | sort -V | tail -n1 || true)
        [ -n "$dsc" ] && break
      fi
      rm -f "$dir"/*
    done
    if [ -z "$dsc" ]; then
      echo "build-windows-deps: cannot download the source package $pkg" >&2
      return 1
    fi
  fi
  echo "$dsc"
}

# Unpacks <dsc> with Debian's patches into a fresh folder; prints that folder.
unpack() {
  local dsc=$1 name=$2
  local dest="$work/$name-src"
  rm -rf "$dest"
  dpkg-source --no-check -x "$dsc" "$dest" >/dev/null
  echo "$dest"
}

# ---- build styles ----------------------------------------------------------------------------

build_autotools() {
  local src=$1
  shift
  local dir="$work/$(basename "$src" -src)-build"
  rm -rf "$dir"
  mkdir -p "$dir"
  if [ ! -x "$src/configure" ]; then
    # Debian regenerates the build system at package build time (dh_autoreconf); so do we.
    (cd "$src" && autoreconf -fi >"$dir.autoreconf.log" 2>&1) || { tail -n 40 "$dir.autoreconf.log"; exit 1; }
  fi
  (
    cd "$dir"
    "$src/configure" --host="$triple" --prefix="$prefix" --disable-shared --enable-static \
      CC="$launcher$cc" CXX="$launcher$cxx" AR="$triple-gcc-ar-posix" RANLIB="$triple-gcc-ranlib-posix" \
      CFLAGS="-O2" CXXFLAGS="-O2" CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH= \
      "$@" >configure.log 2>&1 || { tail -n 40 configure.log; exit 1; }
    make -j"$jobs" >make.log 2>&1 || { tail -n 40 make.log; exit 1; }
    make install >install.log 2>&1 || { tail -n 40 install.log; exit 1; }
  )
}

# A hand-written configure script (zlib's): compiler and tools from the environment, built in
# the source folder.
build_configure() {
  local src=$1
  shift
  (
    cd "$src"
    CHOST="$triple" CC="$launcher$cc" AR="$triple-gcc-ar-posix" RANLIB="$triple-gcc-ranlib-posix" CFLAGS="-O2" \
      ./configure --prefix="$prefix" "$@" >configure.log 2>&1 || { tail -n 40 configure.log; exit 1; }
    make -j"$jobs" >make.log 2>&1 || { tail -n 40 make.log; exit 1; }
    make install >install.log 2>&1 || { tail -n 40 install.log; exit 1; }
  )
}

# cmake_configure <src> [cache arguments...]: configures <src> for the target in a fresh build
# folder; prints nothing, the folder is $work/<name>-build.
cmake_configure() {
  local src=$1
  shift
  local dir="$work/$(basename "$src" -src)-build"
  rm -rf "$dir"
  cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DPELKO_WINDOWS_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF -DCMAKE_C_COMPILER_LAUNCHER="${launcher% }" \
    -DCMAKE_CXX_COMPILER_LAUNCHER="${launcher% }" "$@" >"$dir.configure.log" 2>&1 ||
    { tail -n 40 "$dir.configure.log"; exit 1; }
}

build_cmake() {
  local src=$1
  shift
  local dir="$work/$(basename "$src" -src)-build"
  cmake_configure "$src" "$@"
  cmake --build "$dir" -j "$jobs" >"$dir.build.log" 2>&1 || { tail -n 40 "$dir.build.log"; exit 1; }
  cmake --install "$dir" >"$dir.install.log" 2>&1 || { tail -n 40 "$dir.install.log"; exit 1; }
}

# cmake_library <src> <target> <library file> <pc file> <headers...> -- [cache arguments...]:
# builds only the static library <target> of a CMake project whose own build and install would
# also make its shared library, tools, tests or documentation; then copies the library (found by
# its file name in the build folder, installed as that name), its headers (paths in the source or
# build folder, installed under include/ by their base names, or under include/<sub>/ for
# "<path>=<sub>") and its .pc file.
cmake_library() {
  local src=$1 target=$2 file=$3 pc=$4
  shift 4
  local headers=()
  while (($#)) && [ "$1" != -- ]; do headers+=("$1"); shift; done
  [ "${1-}" = -- ] && shift
  local dir="$work/$(basename "$src" -src)-build"
  cmake_configure "$src" "$@"
  cmake --build "$dir" -j "$jobs" --target "$target" >"$dir.build.log" 2>&1 || { tail -n 40 "$dir.build.log"; exit 1; }
  local built
  built=$(find "$dir" -name "$(basename "$file")" -print -quit)
  [ -n "$built" ] || { echo "build-windows-deps: $target made no $file" >&2; exit 1; }
  install -m 0644 "$built" "$prefix/lib/$file"
  local h sub
  for h in "${headers[@]}"; do
    sub=
    if [[ "$h" == *=* ]]; then sub=${h#*=}; h=${h%%=*}; fi
    mkdir -p "$prefix/include/$sub"
    if [ -f "$dir/$h" ]; then install -m 0644 "$dir/$h" "$prefix/include/$sub"; else install -m 0644 "$src/$h" "$prefix/include/$sub"; fi
  done
  mkdir -p "$prefix/lib/pkgconfig"
  if [ -f "$dir/$pc" ]; then install -m 0644 "$dir/$pc" "$prefix/lib/pkgconfig/"; else write_pc "$pc"; fi
}

# write_pc <name.pc>: the .pc file of a library whose build makes none (the variables come from
# the caller: pc_desc, pc_version, pc_libs, pc_cflags).
write_pc() {
  cat >"$prefix/lib/pkgconfig/$(basename "$1")" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $(basename "$1" .pc)
Description: $pc_desc
Version: $pc_version
Cflags: -I\${includedir} $pc_cflags
Libs: -L\${libdir} $pc_libs
PC
}

# libsodium compiled by the CMake file in cmake/windows-deps/libsodium, which makes the choices
# configure makes for this target; autoreconf and configure alone took longer than compiling.
build_sodiumcmake() {
  local src=$1
  shift
  cp "$root/cmake/windows-deps/libsodium/CMakeLists.txt" "$src/CMakeLists.txt"
  build_cmake "$src" "$@"
}

# RE2's Debian source leaves out its generated tables; they are made from unicode-data first, as
# Debian's own build does.
build_re2cmake() {
  local src=$1
  perl "$src/re2/make_perl_groups.pl" >"$src/re2/perl_groups.cc"
  local t
  for t in casefold groups; do
    (cd "$src/re2" && python3 "make_unicode_$t.py") >"$src/re2/unicode_$t.cc"
  done
  build_cmake "$@"
}

# libarchive compiled by the CMake file in cmake/windows-deps/libarchive: its tar reader and pax
# writer alone, with the configuration its own CMake build finds for this target (which spent two
# minutes on configure checks and compiled every format, the tools and the shared library).
# LIBARCHIVE_STATIC keeps the headers from declaring DLL imports.
build_archivecmake() {
  local src=$1
  shift
  cp "$root/cmake/windows-deps/libarchive/CMakeLists.txt" "$src/CMakeLists.txt"
  pc_desc="streaming archive library (tar reader, pax writer)"
  pc_version=$(sed -n 's/^#define[[:space:]]*ARCHIVE_VERSION_ONLY_STRING "\(.*\)"/\1/p' "$src/libarchive/archive.h")
  pc_libs=-larchive pc_cflags=-DLIBARCHIVE_STATIC
  cmake_library "$src" archive libarchive.a libarchive.pc libarchive/archive.h libarchive/archive_entry.h -- "$@"
}

# libjpeg-turbo's libjpeg (the v6b API) alone: no TurboJPEG, no tools. Without nasm on the
# machine it builds without its SIMD code. Its own .pc file names a library folder outside the
# prefix when only the library is built, so the script writes one.
build_jpegcmake() {
  local src=$1
  shift
  pc_desc="JPEG codec (libjpeg API)"
  pc_version=$(sed -n 's/^set(VERSION \([0-9.]*\)).*/\1/p' "$src/CMakeLists.txt")
  pc_libs=-ljpeg pc_cflags=
  cmake_library "$src" jpeg-static libjpeg.a libjpeg.pc jconfig.h jpeglib.h jmorecfg.h jerror.h -- "$@"
}

# libwebp's decode-only library (libwebpdecoder): no encoder, mux, demux or tools.
build_webpcmake() {
  local src=$1
  shift
  cmake_library "$src" webpdecoder libwebpdecoder.a src/libwebpdecoder.pc src/webp/decode.h=webp src/webp/types.h=webp -- "$@"
}

# giflib's own Makefile, its static library alone (the utilities and the manual need xmlto).
build_gifmake() {
  local src=$1
  (
    cd "$src"
    make -j"$jobs" libgif.a CC="$launcher$cc" AR="$triple-gcc-ar-posix" OFLAGS=-O2 >make.log 2>&1 ||
      { tail -n 40 make.log; exit 1; }
  )
  install -m 0644 "$src/libgif.a" "$prefix/lib/"
  install -m 0644 "$src/gif_lib.h" "$prefix/include/"
}

# deb_library <name> <source package> <autotools|configure|cmake> [configure arguments...]
deb_library() {
  local name=$1 pkg=$2 style=$3
  shift 3
  local dsc
  dsc=$(source_dsc "$pkg") || exit 1
  local what="$pkg $(basename "$dsc") $style $* | $compiler_id"
  if up_to_date "$name" "$what"; then
    log "$name is up to date"
    return
  fi
  log "building $name from $(basename "$dsc")"
  local src
  src=$(unpack "$dsc" "$name") || exit 1
  "build_$style" "$src" "$@"
  rm -rf "$src" "$work/$name-build"*
  mark_built "$name" "$what"
}

# Header-only libraries are the Debian development package's own headers, copied into the prefix
# (the host's /usr/include never goes on the Windows include path).
debian_headers() {
  local name=$1 pkg=$2 dir=$3
  local version
  version=$(dpkg-query -W -f='${Version}' "$pkg")
  local what="$pkg $version"
  if up_to_date "$name" "$what"; then
    log "$name is up to date"
    return
  fi
  log "copying $name headers from $pkg $version"
  rm -rf "$prefix/include/$dir"
  cp -a "/usr/include/$dir" "$prefix/include/$dir"
  mark_built "$name" "$what"
}

# GoogleTest from the sources Debian installs in /usr/src/googletest (package googletest).
googletest() {
  local version
  version=$(dpkg-query -W -f='${Version}' googletest)
  local what="googletest $version | $compiler_id"
  if up_to_date googletest "$what"; then
    log "googletest is up to date"
    return
  fi
  log "building googletest $version from /usr/src/googletest"
  rm -rf "$work/googletest-build"
  cp -a /usr/src/googletest "$work/googletest-src"
  build_cmake "$work/googletest-src" -DINSTALL_GTEST=ON -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF
  rm -rf "$work/googletest-src" "$work/googletest-build"*
  mark_built googletest "$what"
}

# ---- the libraries ---------------------------------------------------------------------------

debian_headers fmt libfmt-dev fmt
debian_headers nlohmann-json nlohmann-json3-dev nlohmann
# The recipe's hash is part of the stamp, so editing the CMake file rebuilds the library.
deb_library libsodium libsodium sodiumcmake "-DPELKO_RECIPE=$(sha256sum "$root/cmake/windows-deps/libsodium/CMakeLists.txt" | cut -c1-16)"
deb_library zlib zlib configure --static
# libpng's own CMake build: its configure and libtool took three times as long.
deb_library libpng libpng1.6 cmake -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF "-DZLIB_ROOT=$prefix"
deb_library re2 re2 re2cmake -DRE2_BUILD_TESTING=OFF
# The syntax lexers: PCRE2 (8-bit, with its JIT) and pugixml for their XML definitions.
deb_library pcre2 pcre2 cmake -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF \
  -DPCRE2_SUPPORT_JIT=ON -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF -DBUILD_STATIC_LIBS=ON
deb_library pugixml pugixml cmake -DPUGIXML_BUILD_TESTS=OFF
# Transfers: tar streams through libarchive.
deb_library libarchive libarchive archivecmake "-DPELKO_RECIPE=$(sha256sum "$root/cmake/windows-deps/libarchive/CMakeLists.txt" | cut -c1-16)"
# Image decoders besides libpng: JPEG, GIF and WebP.
deb_library libjpeg libjpeg-turbo jpegcmake -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF \
  -DWITH_JAVA=OFF -DWITH_ARITH_ENC=OFF
deb_library giflib giflib gifmake
deb_library libwebp libwebp webpcmake -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF \
  -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF \
  -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_LIBWEBPMUX=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF
googletest

log "done: $prefix"
