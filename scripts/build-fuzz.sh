#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ and does not run them: the code must keep
# compiling with clang-14 and the targets must keep linking. See "Fuzzing" in README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DQEL_FUZZ=ON >/dev/null
cmake --build build-fuzz --target fuzz
