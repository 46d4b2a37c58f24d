#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it with the given arguments.
#   scripts/run.sh --version
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/pelko-ccache}"
# Clones in other folders share the cache: paths are hashed relative to the checkout.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target pelko
exec ./build/default/src/cmd/pelko/pelko "$@"
