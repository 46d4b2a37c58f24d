#!/bin/sh
# Builds the libFuzzer targets under fuzz/ with clang (outside the CMake build) and runs them.
#   scripts/fuzz.sh [target...]      targets: when_fuzz keybindings_fuzz bitmap_fuzz exif_fuzz vt_fuzz
#                                    message_fuzz plural_operands_fuzz tag_fuzz
#                                    svg_fuzz svg_path_fuzz launch_envelope_fuzz
#                                    icon_ico_fuzz icon_icns_fuzz icon_dib_fuzz icon_href_fuzz
#                                    (default: all)
# Environment: CLANGXX (compiler), FUZZ_SECONDS (run time per target, default 120),
# FUZZ_JOBS (parallel workers per target, default 1), FUZZ_OUT (default build/fuzz),
# FUZZ_ARGS (more libFuzzer flags, such as -max_len=100000).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
out=${FUZZ_OUT:-$root/build/fuzz}
seconds=${FUZZ_SECONDS:-120}
jobs=${FUZZ_JOBS:-1}

# std::expected from libstdc++ needs clang 16 or later.
if [ -z "${CLANGXX:-}" ]; then
  for c in clang++-19 clang++-18 clang++-17 clang++-16 clang++; do
    if command -v "$c" >/dev/null 2>&1 &&
       printf '#include <expected>\nstd::expected<int,int> e;\nint main(){return 0;}\n' |
         "$c" -std=gnu++23 -x c++ -fsyntax-only - >/dev/null 2>&1; then
      CLANGXX=$c
      break
    fi
  done
fi
if [ -z "${CLANGXX:-}" ]; then
  echo "fuzz.sh: no clang++ with std::expected found (install clang-19 and libclang-rt-19-dev)" >&2
  exit 1
fi

targets=${*:-when_fuzz keybindings_fuzz bitmap_fuzz exif_fuzz vt_fuzz message_fuzz plural_operands_fuzz tag_fuzz svg_fuzz svg_path_fuzz launch_envelope_fuzz icon_ico_fuzz icon_icns_fuzz icon_dib_fuzz icon_href_fuzz}
mkdir -p "$out/obj"

flags="-std=gnu++23 -O1 -g -fno-omit-frame-pointer -I$root/src"
# The code under test of each group of targets: coverage-instrumented, with AddressSanitizer.
keymap_srcs="src/oskel/keymap/when.cpp src/oskel/keymap/stroke.cpp src/oskel/keymap/keymap.cpp
  src/base/error.cpp src/base/strings.cpp src/base/json.cpp src/base/file.cpp src/base/file_posix.cpp
  src/base/posixpath.cpp src/base/filepath_posix.cpp src/base/crypto.cpp"
image_srcs="src/navo/ui/paint/bitmap.cpp src/navo/ui/paint/bitmap_decode.cpp src/navo/ui/paint/bitmap_codecs_posix.cpp
  src/navo/internal/scene/scene.cpp src/navo/internal/scene/affine.cpp src/navo/internal/scene/atlas.cpp
  src/navo/internal/scene/effect.cpp src/base/error.cpp"
svg_srcs="$(cd "$root" && ls src/navo/internal/svg/*.cpp src/navo/internal/vec/*.cpp) src/base/error.cpp"
objects() {
  local objs="" s o
  for s in "$@"; do
    o="$out/obj/$(echo "$s" | tr '/' '_').o"
    "$CLANGXX" $flags -fsanitize=fuzzer-no-link,address -c "$root/$s" -o "$o"
    objs="$objs $o"
  done
  echo "$objs"
}

for t in $targets; do
  echo "== $t ($CLANGXX, $seconds s)"
  case $t in
    vt_fuzz)
      # The VT library: its own sources and the few base files it compiles in, no other package.
      objs=$(objects $(cd "$root" && ls src/vtlib/*.cpp | grep -v _windows) src/base/base64.cpp \
        src/base/strings.cpp src/base/error.cpp)
      libs="-lfmt" ;;
    message_fuzz)
      # The message parser with the plural operands and locale data it reads exact keys with,
      # and the Unicode tables it classifies characters by.
      objs=$(objects src/navo/i18n/message_syntax.cpp $(cd "$root" && ls src/navo/internal/l10n/*.cpp) \
        src/navo/internal/text/unicode_lookup.cpp src/navo/internal/text/unicode_tables.cpp \
        src/base/strings.cpp src/base/error.cpp)
      libs="-lfmt -lz" ;;
    plural_operands_fuzz | tag_fuzz)
      # The locale library: tags, plural rules and records over the compiled CLDR data.
      objs=$(objects $(cd "$root" && ls src/navo/internal/l10n/*.cpp src/navo/i18n/*.cpp | grep -v _windows) \
        src/navo/internal/text/unicode_lookup.cpp src/navo/internal/text/unicode_tables.cpp \
        src/base/error.cpp src/base/strings.cpp src/base/json.cpp src/base/file.cpp src/base/file_posix.cpp \
        src/base/posixpath.cpp src/base/filepath_posix.cpp src/base/crypto.cpp src/base/base64.cpp \
        src/base/clock.cpp src/base/path_rel.cpp)
      libs="-lz -lfmt -lsodium" ;;
    svg_fuzz | svg_path_fuzz)
      objs=$(objects $svg_srcs)
      libs="-lfmt" ;;
    launch_envelope_fuzz)
      # The launch exchange's envelope reader, with the socket half it links.
      objs=$(objects $keymap_srcs src/base/base64.cpp src/base/clock.cpp src/base/path_rel.cpp \
        src/instance/wire.cpp src/instance/net_posix.cpp)
      libs="-lfmt -lsodium" ;;
    bitmap_fuzz | exif_fuzz)
      objs=$(objects $image_srcs)
      libs="-lpng -ljpeg -lgif -lwebp -lz -lfmt" ;;
    icon_ico_fuzz | icon_icns_fuzz | icon_dib_fuzz)
      # The project logo decoders over the toolkit's picture decoders.
      objs=$(objects src/oskel/projectlogo/decode.cpp $image_srcs)
      libs="-lpng -ljpeg -lgif -lwebp -lz -lfmt" ;;
    icon_href_fuzz)
      # Icon references and the joining of project-relative names.
      objs=$(objects src/oskel/projectlogo/hrefs.cpp src/oskel/projectlogo/join.cpp src/base/strings.cpp \
        src/base/error.cpp src/base/json.cpp src/base/base64.cpp src/base/posixpath.cpp src/base/winpath.cpp \
        src/base/path_rel.cpp)
      libs="-lre2 -lfmt" ;;
    *)
      objs=$(objects $keymap_srcs)
      libs="-lfmt -lsodium" ;;
  esac
  "$CLANGXX" $flags -fsanitize=fuzzer,address "$root/fuzz/$t.cpp" $objs $libs -o "$out/$t"
  corpus="$out/corpus/$t"
  mkdir -p "$corpus"
  seeds="$root/fuzz/seeds/${t%_fuzz}"
  parallel=""
  [ "$jobs" -gt 1 ] && parallel="-jobs=$jobs -workers=$jobs"
  (cd "$out" && "./$t" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 $parallel \
     -print_final_stats=1 ${FUZZ_ARGS:-} "$corpus" "$seeds")
done
