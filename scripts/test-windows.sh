#!/usr/bin/env bash
# Builds the tree as a 64-bit Windows program (mingw-w64) and runs its tests under Wine.
#   scripts/test-windows.sh                   everything
#   scripts/test-windows.sh -- -R base_test   extra arguments after "--" go to ctest
#   PELKO_WINDOWS_TARGETS="base_test" scripts/test-windows.sh   build only these targets
#   scripts/test-windows.sh --build-only      build, run nothing
#   PELKO_WINDOWS_BUILD=DIR                   the build folder (default build/windows)
#   PELKO_WINDOWS_CMAKE_ARGS="..."            more configure arguments when the folder is new
# The libraries come from scripts/build-windows-deps.sh (Debian sources, cached). Wine runs with a
# throw-away prefix inside the build folder, no debug output, and a virtual display for tests that
# need a window station. Exits non-zero when the build or any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

ctest_args=()
build_only=0
while (($#)); do
  case "$1" in
    --build-only) build_only=1 ;;
    --) shift; ctest_args=("$@"); break ;;
    *) echo "test-windows.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

build=${PELKO_WINDOWS_BUILD:-$root/build/windows}
read -r -a cmake_args <<<"${PELKO_WINDOWS_CMAKE_ARGS:-}"
jobs=${PELKO_JOBS:-$(nproc)}
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/pelko-ccache}"
# The libraries live outside the checkout, so fresh clones on this machine reuse them.
export PELKO_WINDOWS_DEPS="${PELKO_WINDOWS_DEPS:-$HOME/.cache/pelko-windows-deps/prefix}"

step() { echo "test-windows: $*"; }

# ---- libraries and build ----------------------------------------------------------------------

start=$SECONDS
PELKO_JOBS=$jobs bash scripts/build-windows-deps.sh
step "libraries ready ($((SECONDS - start)) s)"

# -Og: the programs are built to be tested under Wine, and a unity batch of the toolkit compiles
# in about 0.77 of the CPU time it takes at -O1.
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
    -DPELKO_WINDOWS_DEPS="$PELKO_WINDOWS_DEPS" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-Og" -DCMAKE_C_FLAGS_RELEASE="-Og" \
    -DPELKO_BENCH=OFF -DPELKO_TESTS=ON "${cmake_args[@]}" >/dev/null
fi
# The test programs that hold Windows code of their own (platform files, Win32 back ends, the
# installer, the transfers, copies and forwards of the core), the parts of the core's programs that
# need neither git nor sshd (workspace, search), and the program itself. Other portable code is
# tested natively; building every test program for Windows as well would double a cold CI run for
# no new coverage. PELKO_WINDOWS_TARGETS="all" builds and runs everything.
default_targets="base_test instance_test physicalpath_test vtlib_test navo_test navo_i18n_test
  navo_l10n_test navo_text_test navo_platform_test navo_terminal_test navo_terminal_pty_test
  navo_terminal_vt_test navo_ui_test oskel_cli_test oskel_keymap_test oskel_projectlogo_test
  oskel_remote_test oskel_filecopy_test oskel_workspace_test workspace_test oskel_search_test
  index_lock_test workbench_test pelko"
wanted=${PELKO_WINDOWS_TARGETS:-$default_targets}
targets=()
tests_regex=""
if [ "$wanted" != "all" ]; then
  for t in $wanted; do
    targets+=(--target "$t")
    if [ "$t" = pelko ]; then t="pelko_.*"; fi
    tests_regex+="${tests_regex:+|}$t"
  done
fi
cmake --build "$build" -j "$jobs" "${targets[@]}"
step "built ($((SECONDS - start)) s)"
if ((build_only)); then
  exit 0
fi

# ---- Wine ---------------------------------------------------------------------------------------

wine=""
for w in wine64 /usr/lib/wine/wine64 wine; do
  if command -v "$w" >/dev/null; then wine=$(command -v "$w"); break; fi
done
if [ -z "$wine" ]; then
  echo "test-windows: wine64 not found (apt-get install wine64)" >&2
  exit 1
fi
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || echo wineserver)

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEARCH=win64
# No Mono or Gecko installers: nothing here needs .NET or HTML. No crash debugger: a process that
# crashes (now and then one of Wine's own processes behind a pseudo console) would otherwise wait
# in winedbg, holding its pipes open, until ctest's timeout; without it the process ends at once
# and a crashing test program fails with its exception code.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"

# The prefix is made once; a half-made one (interrupted boot) is made again.
if [ ! -f "$WINEPREFIX/.pelko-ready" ]; then
  step "creating the Wine prefix"
  rm -rf "$WINEPREFIX"
  if ! timeout 300 xvfb-run -a "$wine" wineboot --init >"$build/wineboot.log" 2>&1; then
    tail -n 20 "$build/wineboot.log" >&2
    echo "test-windows: wineboot failed" >&2
    exit 1
  fi
  timeout 60 "$wineserver" -w || true
  touch "$WINEPREFIX/.pelko-ready"
fi

# One wineserver for the whole run (each program would otherwise start and stop its own); it is
# this prefix's own and ends with the script. Wine's background services (services.exe,
# winedevice.exe, ...) are started here with their output on /dev/null: started by the first
# test instead, they would inherit ctest's output pipe and keep ctest waiting after the tests end.
"$wineserver" -p
trap '"$wineserver" -k 2>/dev/null || true' EXIT
timeout 120 "$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true

status=0

# ---- the program --------------------------------------------------------------------------------

pelko_exe="$build/src/cmd/pelko/pelko.exe"
if [ -f "$pelko_exe" ]; then
  if version=$(timeout 120 xvfb-run -a "$wine" "$pelko_exe" --version 2>&1 | tr -d '\r'); then
    step "pelko.exe --version: $version"
    if [ -z "$version" ]; then
      echo "test-windows: pelko.exe --version printed nothing" >&2
      status=1
    fi
  else
    echo "test-windows: pelko.exe --version failed: $version" >&2
    status=1
  fi
fi

# ---- tests --------------------------------------------------------------------------------------

# Test programs to leave out under Wine, as a regular expression for ctest -E (empty: none).
exclude=${PELKO_WINDOWS_EXCLUDE-}
exclude_args=()
if [ -n "$exclude" ]; then exclude_args=(-E "$exclude"); fi
if [ -n "$tests_regex" ]; then exclude_args+=(-R "^($tests_regex)\$"); fi

# CMAKE_CROSSCOMPILING_EMULATOR makes ctest start every test program through Wine. The X server
# keeps running between clients (-noreset), so a program starting just as another ends can connect.
if ! xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  ctest --test-dir "$build" -j "$jobs" --output-on-failure --no-tests=error \
  "${exclude_args[@]}" "${ctest_args[@]}"; then
  status=1
fi
step "tests done ($((SECONDS - start)) s)"
exit $status
