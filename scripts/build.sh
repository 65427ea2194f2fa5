#!/usr/bin/env bash
# Configures and builds into build/ (incrementally; ccache makes rebuilds cheap): the targets
# named as arguments (such as qel), or everything without any.
set -euo pipefail
cd "$(dirname "$0")/.."
# The grammars and CommonMark examples come from npm packages that scripts/setup.sh installs.
if [[ ! -d node_modules/tm-grammars/grammars ]]; then
  echo "build.sh: node_modules/tm-grammars is missing. Run scripts/setup.sh first (as root), then build again." >&2
  exit 1
fi
if ! cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null; then
  echo "build.sh: the build can't be configured. If scripts/setup.sh hasn't run yet, run it first (as root), then build again." >&2
  exit 1
fi
cmake --build build ${1:+--target "$@"}
