#!/usr/bin/env bash
# Builds and runs every test: the release build (unit, real-time and VST3 bundle tests), the unit
# tests and the VST3 bundle's life in a host again built with AddressSanitizer and
# UndefinedBehaviorSanitizer, the concurrency soak under ThreadSanitizer, and the fuzz targets.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

tools/install-deps.sh

jobs="$(nproc)"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$jobs"
ctest --test-dir build --output-on-failure --parallel "$jobs"

cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSALINE_SANITIZE=ON \
      -DTESSALINE_HOST_TOOLS=OFF -DTESSALINE_BENCHMARKS=OFF
cmake --build build-sanitize --parallel "$jobs" --target TessalineTests TessalineRealtimeTests TessalineDesktopTests \
    TessalineLifecycleTests
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure --parallel "$jobs"

# The concurrency soak under ThreadSanitizer: the bundle and the host program that soaks it, for a
# minute (and on until 1000 restores are done).
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALINE_TSAN=ON -DTESSALINE_BENCHMARKS=OFF
cmake --build build-tsan --parallel "$jobs" --target tessaline-soak
ctest --test-dir build-tsan --output-on-failure -L soak

# A minute of fuzzing each fuzz target (saved states, sample files) from its committed corpus.
tools/fuzz.sh
