#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each from its committed corpus in tests/fuzz/,
# new finds going to build-fuzz/<target>-corpus/ and a failing input to build-fuzz/: saved states
# restored by a plug-in instance, sample files loaded into a slot or as the main sample, and the
# fast targets for the layers that parse those bytes (the state reader and writer, the decoders),
# which skip libFuzzer's leak scan after each input. An input that runs over 5 s is a hang.
#
#   tools/fuzz.sh              each target for FUZZ_SECONDS seconds (40): the test suite's run
#   tools/fuzz.sh --runs N     each target for N executions, one after the other: a campaign
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

limit="-max_total_time=${FUZZ_SECONDS:-40}"
if [[ "${1:-}" == "--runs" ]]; then
    limit="-runs=${2:?tools/fuzz.sh --runs needs a number of executions}"
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALINE_FUZZ=ON \
      -DTESSALINE_HOST_TOOLS=OFF -DTESSALINE_BENCHMARKS=OFF
cmake --build build-fuzz --parallel "$(nproc)" --target TessalineStateFuzzer TessalineSampleFileFuzzer \
    TessalineStateRoundTripFuzzer TessalineSampleDecoderFuzzer

# target, committed corpus, largest input, leak scan after each input
while read -r target corpus maxLength leaks; do
    mkdir -p "build-fuzz/$target-corpus"
    echo "== $target ($limit)"
    start=$SECONDS
    "build-fuzz/tests/fuzz/Tessaline${target}Fuzzer" "$limit" -max_len="$maxLength" -rss_limit_mb=4096 \
        -malloc_limit_mb=9000 -timeout=5 -detect_leaks="$leaks" -artifact_prefix=build-fuzz/ -print_final_stats=1 \
        "build-fuzz/$target-corpus" "$corpus"
    echo "== $target: $((SECONDS - start)) s"
done <<'TARGETS'
State tests/fuzz/corpus 65536 1
SampleFile tests/fuzz/sample-corpus 8192 1
StateRoundTrip tests/fuzz/corpus 65536 0
SampleDecoder tests/fuzz/sample-corpus 8192 0
TARGETS
