#!/usr/bin/env bash
# Plays a kit through Tessaline in headless Ardour 7 sessions and compares what Ardour exports with
# what tessaline-render writes for the same state and notes (a difference at least 80 dB down). Each
# session has a new MIDI track as Ardour makes it for a user: its panner in place and its outputs
# connected to the master bus as Ardour connects them.
#  1. "Tessaline" (VST3): a slot shifted an octave down at pitch mix 100 is in the export, complete
#     from its note, and the export is the renderer's stereo render;
#  2. "Tessaline Multi-Out" (VST3), routed as its users route it in Ardour (the track's panner
#     bypassed, so that each of the track's 18 outputs carries one of the plug-in's): each output
#     pair alone on the master bus is the renderer's render of that output (`--outputs all`), and
#     all of them as Ardour connected them add up to the stereo render;
#  3. "Tessaline" (LV2): the same export from the LV2 bundle; then Ardour opens the session, saves it
#     (asking the plug-in for its state, samples included), and the reopened session exports the
#     same again.
# Needs Debian's `ardour` package (not part of tools/packages.txt; CI does not run this) and python3.
#
#   tools/ardour-session-check.sh [--build DIR]      (default build/, a Release build)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/ardour/common.sh

build=build
[ "${1:-}" = --build ] && build="$2"
vst3="$(realpath "$build/Tessaline_artefacts/Release/VST3/Tessaline.vst3")"
multiOut="$(realpath "$build/TessalineMultiOut_artefacts/Release/VST3/Tessaline Multi-Out.vst3")"
lv2="$(realpath "$build/Tessaline_artefacts/Release/LV2/Tessaline.lv2")"
render="$build/tools/render/tessaline-render"
session="python3 tools/ardour/session.py"
ardour_require

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ardour_workspace "$work"
ardour_scan_vst3 "$vst3" "$multiOut"
ardour_use_lv2 "$lv2"

# The kit: a quiet tone as main sample, a loud noise hit in the first slot of every variation (each
# note answered by the next), variation 2's (which answers the first note) shifted an octave down
# at pitch mix 100.
$session sounds "$work"
notes="48@0s,49@0.5s,50@1s,51@1.5s,52@2s,53@2.5s,54@3s,55@3.5s"
pitch=(--set sound_1_pitch_attribute=-12 --set sound_1_pitch_mix=100)
slots=()
for v in 1 2 3 4 5 6 7 8; do slots+=(--slot "$v.1=$work/hit.wav"); done
"$render" --bundle "$vst3" --main "$work/main.wav" "${slots[@]}" "${pitch[@]}" --notes "$notes" \
    --tail 2 --bits 32 --out "$work/kit.wav" --save-state "$work/kit.state" > /dev/null
"$render" --bundle "$multiOut" --state "$work/kit.state" --notes "$notes" --outputs all \
    --tail 2 --bits 32 --out "$work/output.wav" > /dev/null

failed=0
check()
{
    local what="$1"; shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=1; fi
}

vst3Info='ARDOUR.LuaAPI.new_plugin_info ("Tessaline", ARDOUR.PluginType.VST3)'
multiOutInfo='ARDOUR.LuaAPI.new_plugin_info ("Tessaline Multi-Out", ARDOUR.PluginType.VST3)'
lv2Info='ARDOUR.LuaAPI.new_plugin_info ("Tessaline", ARDOUR.PluginType.LV2)'

# The track's panner bypassed, and the given outputs of the track (from 0) alone connected to the
# master bus, alternately to its left and right input; all of them as Ardour connected them without.
routedOutputs()
{
    echo 'track:panner_shell ():set_bypassed (true)'
    [ -n "$1" ] || return 0
    cat << EOF
local keep = {}
for _, n in ipairs ({ $1 }) do keep[n] = true end
local outputs = track:output ()
for i = 0, outputs:n_ports ():n_audio () - 1 do
    local port = outputs:audio (i)
    port:disconnect_all ()
    if keep[i] then port:connect ("Master/audio_in " .. (i % 2 + 1)) end
end
EOF
}

prepare()
{
    local folder="$work/$1" info="$2" format="$3" lua="${4:-}"
    ardour_make_session "$folder" "$info" "$lua"
    $session range "$folder" 6
    $session "$format-state" "$folder" "$work/kit.state" ${5:-}
}

exports()
{
    ardour_export "$work/$1" "$work/$1.wav" && $session same "$work/$1.wav" "${@:2}"
}

prepare vst3 "$vst3Info" vst3
check "a new track with Tessaline (VST3) exports the renderer's stereo render, pitched slot included" exports vst3 "$work/kit.wav"

for output in 0 1 2 3 4 5 6 7 8; do
    name=output label=Output
    [ "$output" = 0 ] || name="output-variation-$output" label="Variation $output"
    prepare "multi-out-$output" "$multiOutInfo" vst3 "$(routedOutputs "$((2 * output)), $((2 * output + 1))")"
    check "Tessaline Multi-Out's \"$label\" carries the renderer's render of that output" exports "multi-out-$output" "$work/$name.wav"
done
prepare multi-out-all "$multiOutInfo" vst3 "$(routedOutputs "")"
check "Tessaline Multi-Out's outputs, all on the master bus, add up to the stereo render" exports multi-out-all "$work/kit.wav"

# The state goes in with its text laid out differently, so that the plug-in's own state, when
# Ardour asks for it below, differs in its bytes and Ardour keeps it in a new folder.
prepare lv2 "$lv2Info" lv2 "" --respaced
check "LV2 export equals the renderer's" exports lv2 "$work/kit.wav"

# Ardour opens the session and saves it: the plug-in gives its state, which Ardour writes to a new
# folder. The folder written above goes, so the reopened session has only what the plug-in gave.
written="$(ls -d "$work"/lv2/plugins/*/state*)"
cat > "$work/resave.lua" << EOF
AudioEngine:set_backend ("None (Dummy)", "", "")
local session = load_session ("$work/lv2", "lv2")
session:save_state ("", false, false, false, false, false)
EOF
timeout 300 ardour7-lua "$work/resave.lua" > "$work/resave.log" 2>&1 || { cat "$work/resave.log"; exit 1; }
[ "$(ls -d "$work"/lv2/plugins/*/state*)" != "$written" ] || { echo "Ardour kept no new state for the plug-in" >&2; exit 1; }
rm -rf "$written"
check "LV2 state, samples included, survives an Ardour save and reopen" exports lv2 "$work/kit.wav"

exit "$failed"
