#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   scripts/test.sh               native build and tests, then the Windows build under Wine
#   scripts/test.sh --sanitize    the same native tests built with ASan and UBSan
#   scripts/test.sh --tsan        the native tests built with ThreadSanitizer
#   scripts/test.sh --no-windows  skip the Windows build (fast local loop)
# Extra arguments after "--" go to ctest (for example: -- -R base_test).
set -euo pipefail
cd "$(dirname "$0")/.."

preset=default
windows=1
ctest_args=()
while (($#)); do
  case "$1" in
    --sanitize) preset=sanitize; windows=0 ;;
    --tsan) preset=tsan; windows=0 ;;
    --no-windows) windows=0 ;;
    --) shift; ctest_args=("$@"); break ;;
    *) echo "test.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

bash scripts/install-deps.sh
# The files this branch changed follow .clang-format (fails fast, before the long build).
bash scripts/format.sh --check
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/pelko-ccache}"
# Clones in other folders share the cache: paths are hashed relative to the checkout.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
jobs=$(nproc)

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs" -LE display "${ctest_args[@]}"
# Window tests need an X display: one Xvfb for all of them (they fail without one). The server must
# not reset when its last client leaves: a program starting in that moment cannot connect, and the
# tests start and end programs one after another.
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ctest --preset "$preset" -j "$jobs" -L display "${ctest_args[@]}"

if ((windows)) && [ -f scripts/test-windows.sh ]; then
  bash scripts/test-windows.sh
fi
