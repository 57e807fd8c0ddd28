#!/usr/bin/env bash
# Plays a kit through Tessaline in headless Ardour 7 sessions and compares what Ardour exports with
# what tessaline-render writes for the same state and notes (a difference at least 80 dB down):
#  1. VST3: a slot shifted an octave down at pitch mix 100 is in the export, complete from its note;
#  2. VST3 with all outputs exposed: the main output carries the main sample alone, and variation 2's
#     own output ("Variation 2", the track's ports 5 and 6) carries variation 2 alone;
#  3. LV2: the same export from the LV2 bundle; then Ardour opens the session, saves it (asking the
#     plug-in for its state, samples included), and the reopened session exports the same again.
# Needs Debian's `ardour` package (not part of tools/packages.txt; CI does not run this) and python3.
#
#   tools/ardour-session-check.sh [--build DIR]      (default build/, a Release build)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/ardour/common.sh

build=build
[ "${1:-}" = --build ] && build="$2"
artefacts="$build/Tessaline_artefacts/Release"
vst3="$(realpath "$artefacts/VST3/Tessaline.vst3")"
lv2="$(realpath "$artefacts/LV2/Tessaline.lv2")"
render="$build/tools/render/tessaline-render"
session="python3 tools/ardour/session.py"
ardour_require

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ardour_workspace "$work"
ardour_scan_vst3 "$vst3"
ardour_use_lv2 "$lv2"

# The kit: a quiet tone as main sample, a loud noise hit in variation 2's first slot (variation 2
# answers the first note), shifted an octave down at pitch mix 100.
$session sounds "$work"
notes="48@0s,49@0.5s,50@1s,51@1.5s,52@2s,53@2.5s,54@3s,55@3.5s"
pitch=(--set sound_1_pitch_attribute=-12 --set sound_1_pitch_mix=100)
"$render" --bundle "$vst3" --main "$work/main.wav" --slot 2.1="$work/hit.wav" "${pitch[@]}" --notes "$notes" \
    --tail 2 --bits 32 --out "$work/kit.wav" --save-state "$work/kit.state" > /dev/null
"$render" --bundle "$vst3" --main "$work/main.wav" "${pitch[@]}" --notes "$notes" \
    --tail 2 --bits 32 --out "$work/main-only.wav" > /dev/null

failed=0
check()
{
    local what="$1"; shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=1; fi
}

vst3Info='ARDOUR.LuaAPI.new_plugin_info ("Tessaline", ARDOUR.PluginType.VST3)'
lv2Info='ARDOUR.LuaAPI.new_plugin_info ("Tessaline", ARDOUR.PluginType.LV2)'

# Keeps only the given outputs of the track (from 0) connected to the master bus.
keepOutputs()
{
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
check "VST3 export with a pitched slot equals the renderer's" exports vst3 "$work/kit.wav"

prepare main-output "$vst3Info" vst3 "$(keepOutputs "0, 1")"
check "the main output carries the main sample alone" exports main-output "$work/main-only.wav"
prepare variation-2-output "$vst3Info" vst3 "$(keepOutputs "4, 5")"
check "variation 2's output carries variation 2 alone" exports variation-2-output "$work/kit.wav" "$work/main-only.wav"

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
