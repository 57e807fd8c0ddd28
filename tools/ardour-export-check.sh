#!/usr/bin/env bash
# Exports a small Ardour 7 session headlessly, over and over, and counts the runs that abort or
# hang: the check for a plug-in that corrupts the host's memory or keeps it from finishing.
# Needs Debian's `ardour` package (not part of tools/packages.txt; CI does not run this).
#
#   tools/ardour-export-check.sh [--runs N] [--instrument tessaline|ace] [--bundle DIR/Tessaline.vst3]
#                                [--load] [--asan]
#
# --instrument ace plays the same notes through Ardour's own synth instead, as the baseline.
# --load keeps every core busy while exporting. --asan preloads the AddressSanitizer runtime, for a
# bundle built with -DTESSALINE_SANITIZE=ON (build-sanitize/Tessaline_artefacts/Debug/VST3/...).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

runs=20
instrument=tessaline
bundle=build/Tessaline_artefacts/Release/VST3/Tessaline.vst3
load=0
asan=0
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs="$2"; shift 2 ;;
        --instrument) instrument="$2"; shift 2 ;;
        --bundle) bundle="$2"; shift 2 ;;
        --load) load=1; shift ;;
        --asan) asan=1; shift ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done

for tool in ardour7-lua ardour7-export; do
    command -v "$tool" > /dev/null || { echo "$tool not found: install Debian's ardour package" >&2; exit 2; }
done

work="$(mktemp -d)"
busy=()
cleanup()
{
    for pid in "${busy[@]}"; do kill "$pid" 2> /dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# Ardour's settings and plug-in cache stay in the work folder.
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
preload=""
if [ "$asan" = 1 ]; then
    preload="$(gcc -print-file-name=libasan.so)"
    export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
fi

case "$instrument" in
    tessaline)
        bundle="$(realpath "$bundle")"
        [ -d "$bundle" ] || { echo "no bundle at $bundle" >&2; exit 2; }
        export VST3_PATH="$(dirname "$bundle")"
        # Ardour indexes VST3 bundles with its scanner before a session can use them.
        LD_LIBRARY_PATH=/usr/lib/ardour7 LD_PRELOAD="$preload" timeout 300 /usr/lib/ardour7/ardour-vst3-scanner -q -f "$bundle"
        pluginInfo='ARDOUR.LuaAPI.new_plugin_info ("Tessaline", ARDOUR.PluginType.VST3)' ;;
    ace)
        pluginInfo='ARDOUR.LuaAPI.new_plugin_info ("ACE Reasonable Synth", ARDOUR.PluginType.LV2)' ;;
    *) echo "unknown instrument $instrument" >&2; exit 2 ;;
esac

# A 48 kHz session with one MIDI track through the instrument and a four-second region of eight
# notes. The region is a bounce of the empty track, filled in; the session range is written into
# the saved file, which the Lua interface cannot set.
cat > "$work/make.lua" << EOF
AudioEngine:set_backend ("None (Dummy)", "", "")
local s = create_session ("$work/session", "session", 48000)
local midi = ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1)
local stereo = ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2)
local tracks = s:new_midi_track (midi, stereo, false, $pluginInfo, nil, nil, 1, "Synth",
                                 ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
local track = tracks:front ():to_track ()
local region = track:bounce_range (0, 4 * 48000, ARDOUR.InterThreadInfo (), track:nth_processor (0), true, "notes", false)
local model = region:to_midiregion ():midi_source (0):model ()
local notes = model:new_note_diff_command ("notes")
for i = 0, 7 do
    notes:add (ARDOUR.LuaAPI.new_noteptr (1, Temporal.Beats (i, 0), Temporal.Beats (0, 960), 48 + i, 100))
end
model:apply_command (s, notes)
track:playlist ():add_region (region, Temporal.timepos_t (0), 1, false, 0, 0, false)
s:save_state ("", false, false, false, false, false)
EOF
LD_PRELOAD="$preload" ardour7-lua "$work/make.lua" > "$work/make.log" 2>&1 || { cat "$work/make.log"; exit 1; }
sed -i 's|<Locations/>|<Locations><Location id="90001" name="session" start="a0" end="a1411200000" flags="IsSessionRange" locked="0" timestamp="0" cue="0"/></Locations>|' \
    "$work/session/session.ardour"

if [ "$load" = 1 ]; then
    for _ in $(seq "$(nproc)"); do
        (while :; do :; done) &
        busy+=("$!")
    done
fi

aborted=0 hung=0 failed=0
for run in $(seq "$runs"); do
    rm -f "$work/out.wav"
    status=0
    LD_PRELOAD="$preload" timeout 60 ardour7-export -o "$work/out.wav" "$work/session" session > "$work/run.log" 2>&1 || status=$?
    if [ "$status" = 124 ]; then
        hung=$((hung + 1)); echo "run $run: hung (killed after 60 s)"
    elif [ "$status" != 0 ]; then
        aborted=$((aborted + 1)); echo "run $run: exit status $status: $(grep -a -m1 -i 'free\|corrupt\|Sanitizer\|error' "$work/run.log" || true)"
        grep -a -q AddressSanitizer "$work/run.log" && cp "$work/run.log" "asan-ardour-export-$run.log"
    elif [ ! -s "$work/out.wav" ]; then
        failed=$((failed + 1)); echo "run $run: no file written"
    fi
done

echo "$instrument: $runs exports, $aborted aborted, $hung hung, $failed wrote no file (load: $load, asan: $asan)"
