#!/usr/bin/env bash
# Checks an LV2 bundle of Tessaline as LV2 hosts see it (default: the one in build/):
#  - lilv finds the plug-in under its URI, with a MIDI input and one stereo output;
#  - jalv loads it on a JACK server of its own (the dummy driver, no sound card) and keeps running
#    while jack_midiseq plays notes into it.
# Prints "Skipped: ..." and succeeds when lv2info, jalv or jackd is not installed
# (lilv-utils, jalv and jackd2 in tools/packages.txt).
set -euo pipefail

bundle="${1:-$(dirname "${BASH_SOURCE[0]}")/../build/Tessaline_artefacts/Release/LV2/Tessaline.lv2}"
uri="https://corvane.example/plugins/Tessaline"

for tool in lv2info jalv jackd jack_lsp jack_midiseq jack_connect; do
    if ! command -v "$tool" > /dev/null; then
        echo "Skipped: $tool is not installed"
        exit 0
    fi
done

[ -f "$bundle/manifest.ttl" ] || { echo "No LV2 bundle at $bundle" >&2; exit 1; }
export LV2_PATH="$(cd "$(dirname "$bundle")" && pwd)"

info="$(lv2info "$uri")"
grep -q "Name: *Tessaline" <<< "$info" || { echo "lilv does not find $uri in $LV2_PATH" >&2; exit 1; }
audio="$(grep -c "lv2core#AudioPort" <<< "$info" || true)"
[ "$audio" -eq 2 ] || { echo "expected 2 audio ports, found $audio" >&2; exit 1; }
grep -q "AtomPort" <<< "$info" && grep -q "midi:MidiEvent" "$bundle/dsp.ttl" || { echo "no MIDI input" >&2; exit 1; }

server="tessaline-lv2-check-$$"
export JACK_DEFAULT_SERVER="$server"
jackd -n "$server" -d dummy -r 48000 -p 512 > /dev/null 2>&1 &
jackd_pid=$!
jalv_pid=""
trap 'kill $jalv_pid $jackd_pid 2> /dev/null || true' EXIT

for _ in $(seq 50); do jack_lsp > /dev/null 2>&1 && break; sleep 0.1; done

# jalv reads commands from standard input; it stays up until that closes.
sleep 5 | jalv -n tessaline "$uri" > /dev/null 2>&1 &
jalv_pid=$!
for _ in $(seq 50); do jack_lsp 2> /dev/null | grep -q "^tessaline:audio_out_2$" && break; sleep 0.1; done
ports="$(jack_lsp 2> /dev/null)"
for port in tessaline:in tessaline:audio_out_1 tessaline:audio_out_2; do
    grep -q "^$port$" <<< "$ports" || { echo "jalv did not bring up $port" >&2; exit 1; }
done

# A note every quarter second for two seconds.
jack_midiseq notes 12000 0 36 6000 > /dev/null 2>&1 &
seq_pid=$!
for _ in $(seq 50); do jack_lsp 2> /dev/null | grep -q "^notes:out$" && break; sleep 0.1; done
jack_connect notes:out tessaline:in
sleep 2
kill "$seq_pid"

kill -0 "$jalv_pid" 2> /dev/null || { echo "jalv stopped while notes played" >&2; exit 1; }
echo "LV2 bundle $bundle: found by lilv as $uri; jalv loaded it and kept running while notes played into it"
