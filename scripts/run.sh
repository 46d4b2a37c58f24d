#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it with the given arguments.
#   scripts/run.sh --version
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/pelko-ccache}"
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target pelko
exec ./build/default/src/cmd/pelko/pelko "$@"
