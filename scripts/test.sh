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

# ---- free space ---------------------------------------------------------------------------------
# A run that fills the disk fails far from the cause ("No space left on device" in some test), so
# the free space is printed first, with a plain warning when it is below what the run writes. The
# figures come from full runs: the default build folder holds 2.8 GB (what a preset's folder holds
# already is counted as written); the tests' temporary files peaked at 0.7 to 0.9 GB under $TMPDIR
# with eight tests at a time, and the largest three together write 1.5 GB, allowed for here as more
# tests run at once; ccache keeps up to $CCACHE_MAXSIZE (5 GB unless set). The Windows build folder
# is not counted. The run goes on either way: a short disk is reported, not a reason to skip tests.
free_mib() { df -Pm -- "$1" 2>/dev/null | awk 'NR == 2 { print $4 }' || true; }
used_mib() { if [ -d "$1" ]; then du -sxm -- "$1" 2>/dev/null | awk '{ print $1 }'; else echo 0; fi; }
# A folder the run has not made yet (the ccache folder on a new machine) is on its nearest existing
# parent's file system; a failed look gives an empty answer, never a failed run.
mount_of() {
  local dir=$1
  while [ ! -e "$dir" ] && [ "$dir" != / ] && [ "$dir" != . ]; do dir=$(dirname -- "$dir"); done
  df -P -- "$dir" 2>/dev/null | awk 'NR == 2 { print $6 }' || true
}
check_space() {
  local tmp="${TMPDIR:-/tmp}" cache="${CCACHE_DIR:-$HOME/.cache/pelko-ccache}"
  local limit="${CCACHE_MAXSIZE:-5G}" cache_limit_mib=5120
  if [[ $limit =~ ^([0-9]+)G$ ]]; then
    cache_limit_mib=$((BASH_REMATCH[1] * 1024))
  elif [[ $limit =~ ^([0-9]+)M$ ]]; then
    cache_limit_mib=${BASH_REMATCH[1]}
  fi
  local build_need=$((3000 - $(used_mib "build/$preset"))) cache_need=$((cache_limit_mib - $(used_mib "$cache")))
  ((build_need > 0)) || build_need=0
  ((cache_need > 0)) || cache_need=0
  # Each folder's writes land on its file system; the needs of folders on one file system add up.
  declare -A need=() what=()
  local entry dir amount label m
  for entry in ".|$build_need|build folder" "$tmp|1500|temporary files ($tmp)" \
    "$(dirname "$cache")|$cache_need|ccache ($cache)"; do
    IFS='|' read -r dir amount label <<<"$entry"
    m=$(mount_of "$dir")
    m=${m:-/}
    need[$m]=$((${need[$m]:-0} + amount))
    what[$m]="${what[$m]:+${what[$m]}, }$label"
  done
  for m in "${!need[@]}"; do
    local free
    free=$(free_mib "$m")
    free=${free:-0}
    echo "test.sh: free space on $m: $free MiB; this run writes up to about ${need[$m]} MiB there (${what[$m]})"
    if ((free < need[$m])); then
      echo "test.sh: WARNING: too little free space on $m ($free MiB free, about ${need[$m]} MiB needed):" \
        "expect \"No space left on device\" failures; free space first (old build folders, /tmp)" >&2
    fi
  done
}
check_space

bash scripts/install-deps.sh
# The files this branch changed follow .clang-format (fails fast, before the long build).
bash scripts/format.sh --check
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/pelko-ccache}"
# Clones in other folders share the cache: paths are hashed relative to the checkout.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
jobs=$(nproc)
# The native tests spend more than half their time waiting on their git and ssh children, files
# and clocks (on two cores, 41% of the cores' time was busy at one test a core), so four more run
# at once than there are cores: on two cores the native tests took 362 s one a core and 158 s six
# at once. The sanitizer builds' tests are busy on their own cores and keep one a core.
test_jobs=$jobs
if [ "$preset" = default ]; then test_jobs=$((jobs + 4)); fi

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$test_jobs" -LE display "${ctest_args[@]}"
# Window tests need an X display: one Xvfb for all of them (they fail without one). The server must
# not reset when its last client leaves: a program starting in that moment cannot connect, and the
# tests start and end programs one after another.
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ctest --preset "$preset" -j "$jobs" -L display "${ctest_args[@]}"

if ((windows)) && [ -f scripts/test-windows.sh ]; then
  bash scripts/test-windows.sh
fi
