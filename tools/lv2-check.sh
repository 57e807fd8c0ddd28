#!/usr/bin/env bash
# Checks an LV2 bundle of Tessaline as LV2 hosts see it (default: the one in build/):
#  - its Turtle files pass lv2_validate against the LV2 standard's vocabularies, apart from what the
#    framework's LV2 wrapper writes for every plug-in (listed below);
#  - lilv finds the plug-in under the URI its manifest names, with a MIDI input and the given number
#    of audio outputs (2 for "Tessaline", 18 for "Tessaline Multi-Out");
#  - jalv loads it on a JACK server of its own (the dummy driver, no sound card) and keeps running
#    while jack_midiseq plays notes into it.
# Prints "Skipped: ..." and succeeds when lv2_validate, lv2info, jalv or jackd is not installed
# (lv2-dev, sordi, lilv-utils, jalv and jackd2 in tools/packages.txt).
set -euo pipefail

# JACK keeps its registry of servers in /dev/shm, where servers that died without leaving it take
# up the few places it has. Where it can (as root), the check runs with a /dev/shm of its own.
if [ -z "${TESSALINE_LV2_CHECK_OWN_SHM:-}" ] && [ "$(id -u)" = 0 ] && unshare -m true 2> /dev/null; then
    export TESSALINE_LV2_CHECK_OWN_SHM=1
    exec unshare -m sh -c 'mount -t tmpfs tmpfs /dev/shm; exec "$0" "$@"' "$0" "$@"
fi

#
#   tools/lv2-check.sh [BUNDLE [AUDIO_OUTPUTS]]
bundle="${1:-$(dirname "${BASH_SOURCE[0]}")/../build/Tessaline_artefacts/Release/LV2/Tessaline.lv2}"
outputs="${2:-2}"

for tool in lv2_validate sord_validate lv2info jalv jackd jack_lsp jack_midiseq jack_connect; do
    if ! command -v "$tool" > /dev/null; then
        echo "Skipped: $tool is not installed"
        exit 0
    fi
done

[ -f "$bundle/manifest.ttl" ] || { echo "No LV2 bundle at $bundle" >&2; exit 1; }
uri="$(grep -o -m 1 '<https://[^>]*>' "$bundle/manifest.ttl" | tr -d '<>')"
export LV2_PATH="$(cd "$(dirname "$bundle")" && pwd)"

# Each finding is an "error:" line followed by the triple it is about. The framework's wrapper
# puts port properties on every switch and list parameter, doap:maintainer and doap:release on the
# plug-in, lv2:extensionData and lv2:optionalFeature on the editor, and an undeclared Program
# property in the default state; anything else is this plug-in's own and fails the check. (The
# validator exits 1 on any finding, the framework's too, so its status is not used.)
findings="$(lv2_validate "$bundle"/*.ttl 2>&1 | awk '/^error:/ { if (f) print f; f = $0; n = 0; next }
                                                     /^ / && f { if (n++ < 2) f = f " |" $0 }
                                                     END { if (f) print f }' || true)"
framework='Subject not in domain <http://lv2plug.in/ns/lv2core#Port> \|  *https://[^ ]*:[a-z0-9_]+ \|  *http://lv2plug.in/ns/lv2core#portProperty'
framework+='|Subject not in domain <http://usefulinc.com/ns/doap#Project> \|  *https://[^ ]*/Tessaline[^ ]* \|  *http://usefulinc.com/ns/doap#(maintainer|release)'
framework+='|Object not in range <http://lv2plug.in/ns/lv2core#(ExtensionData|Feature)> \|  *https://[^ ]*:UI'
framework+='|(Use of undefined property|Property <https://[^ ]*:Program> has no label) \|  *b[0-9]+ \|  *https://[^ ]*:Program'
own="$(grep -v -E "^error: ($framework)" <<< "$findings" || true)"
[ -z "$own" ] || { echo "lv2_validate finds faults in the bundle's description:" >&2; echo "$own" >&2; exit 1; }
echo "lv2_validate: $(grep -c . <<< "$findings") findings, all of them the framework wrapper's"

info="$(lv2info "$uri")"
grep -q "Name: *Tessaline" <<< "$info" || { echo "lilv does not find $uri in $LV2_PATH" >&2; exit 1; }
audio="$(grep -c "lv2core#AudioPort" <<< "$info" || true)"
[ "$audio" -eq "$outputs" ] || { echo "expected $outputs audio ports, found $audio" >&2; exit 1; }
grep -q "AtomPort" <<< "$info" && grep -q "midi:MidiEvent" "$bundle/dsp.ttl" || { echo "no MIDI input" >&2; exit 1; }

server="tessaline-lv2-check-$$"
export JACK_DEFAULT_SERVER="$server"
jackd -n "$server" -d dummy -r 48000 -p 512 > /dev/null 2>&1 &
jackd_pid=$!
jalv_pid=""
fifo="$(mktemp -d)/jalv-input"
# At the end the JACK server is given the time to take itself out of JACK's registry, which allows
# only a few servers at once, and what it leaves in shared memory goes.
finish()
{
    # jalv sometimes outlives a plain kill once its server is going: its input is closed first,
    # and it is given five seconds before it is stopped for good.
    exec 3>&- 2> /dev/null || true
    if [ -n "$jalv_pid" ]; then
        kill "$jalv_pid" 2> /dev/null || true
        for _ in $(seq 50); do
            kill -0 "$jalv_pid" 2> /dev/null || break
            sleep 0.1
        done
        kill -9 "$jalv_pid" 2> /dev/null || true
        wait "$jalv_pid" 2> /dev/null || true
    fi
    kill "$jackd_pid" 2> /dev/null && wait "$jackd_pid" 2> /dev/null || true
    rm -rf "$(dirname "$fifo")" /dev/shm/jack_sem.*_"$server"_*
}
trap finish EXIT

# waitFor COMMAND...: until the command succeeds, for 30 s at most (a busy machine starts JACK
# clients slowly).
waitFor()
{
    local deadline=$((SECONDS + 30))
    until "$@" > /dev/null 2>&1; do
        [ "$SECONDS" -lt "$deadline" ] || return 0
        sleep 0.1
    done
}

waitFor jack_lsp

# jalv reads commands from standard input and stays up until that closes: this check holds it
# open until it ends.
mkfifo "$fifo"
jalv -n tessaline "$uri" < "$fifo" > /dev/null 2>&1 &
jalv_pid=$!
exec 3> "$fifo"
waitFor sh -c "jack_lsp | grep -q '^tessaline:audio_out_$outputs\$'"
ports="$(jack_lsp 2> /dev/null)"
for port in tessaline:in $(seq -f "tessaline:audio_out_%g" "$outputs"); do
    grep -q "^$port$" <<< "$ports" || { echo "jalv did not bring up $port" >&2; exit 1; }
done

# A note every quarter second for two seconds.
jack_midiseq notes 12000 0 36 6000 > /dev/null 2>&1 &
seq_pid=$!
waitFor sh -c "jack_lsp | grep -q '^notes:out\$'"
jack_connect notes:out tessaline:in
sleep 2
kill "$seq_pid"

kill -0 "$jalv_pid" 2> /dev/null || { echo "jalv stopped while notes played" >&2; exit 1; }
echo "LV2 bundle $bundle: found by lilv as $uri; jalv loaded it and kept running while notes played into it"
