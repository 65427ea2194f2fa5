#!/usr/bin/env bash
# Configures and builds into build/ (incrementally; ccache makes rebuilds cheap): the targets
# named as arguments (such as qel), or everything without any.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build ${1:+--target "$@"}
