# Shared by the headless Ardour checks (sourced). Needs Debian's `ardour` package.

ardour_require()
{
    for tool in ardour7-lua ardour7-export; do
        command -v "$tool" > /dev/null || { echo "$tool not found: install Debian's ardour package" >&2; exit 2; }
    done
}

# Ardour's settings and plug-in cache stay in the given folder.
ardour_workspace()
{
    export XDG_CONFIG_HOME="$1/config" XDG_CACHE_HOME="$1/cache"
}

# Ardour indexes VST3 bundles with its scanner before a session can use them. With the
# AddressSanitizer runtime preloaded, the scanner can hang on exit, after it has written its index
# (in glibc's locale lock, from libp11-kit's destructor): the index is what counts.
#   ardour_scan_vst3 BUNDLE...
ardour_scan_vst3()
{
    local bundle folders=()
    for bundle in "$@"; do folders+=("$(dirname "$bundle")"); done
    export VST3_PATH="$(IFS=:; echo "${folders[*]}")"
    for bundle in "$@"; do
        local before
        before="$(ardour_indexed_bundles)"
        LD_LIBRARY_PATH=/usr/lib/ardour7 LD_PRELOAD="${ARDOUR_PRELOAD:-}" timeout 120 /usr/lib/ardour7/ardour-vst3-scanner -q -f "$bundle" \
            || [ "$(ardour_indexed_bundles)" -gt "$before" ] \
            || { echo "Ardour's scanner did not index $bundle" >&2; exit 1; }
    done
}

ardour_indexed_bundles()
{
    { find "$XDG_CACHE_HOME/ardour7/vst" -name '*.v3i' 2> /dev/null || true; } | wc -l
}

# LV2 plug-ins are looked for beside the given bundle, then in the system's folder.
ardour_use_lv2()
{
    export LV2_PATH="$(dirname "$1"):/usr/lib/lv2"
}

# ardour_make_session FOLDER PLUGIN_INFO [LUA]
# A 48 kHz session (named after its folder) with one MIDI track "Synth" through the instrument and a
# region of eight notes, 48 to 55 at velocity 100, one a beat (0.5 s) from the start. The region is
# a bounce of the empty track, filled in. The track is left as Ardour makes it for a user: its
# panner in place and its outputs connected to the master bus as Ardour connects them. LUA runs
# after, with `track` and `session` at hand, before the session is saved. The session range, which
# the Lua interface cannot set, is set by session.py.
ardour_make_session()
{
    local folder="$1" info="$2" extra="${3:-}"
    cat > "$folder.lua" << EOF
AudioEngine:set_backend ("None (Dummy)", "", "")
local session = create_session ("$folder", "$(basename "$folder")", 48000)
local midi = ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1)
local stereo = ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 2)
local tracks = session:new_midi_track (midi, stereo, false, $info, nil, nil, 1, "Synth",
                                       ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
local track = tracks:front ():to_track ()
local region = track:bounce_range (0, 6 * 48000, ARDOUR.InterThreadInfo (), track:nth_processor (0), true, "notes", false)
local model = region:to_midiregion ():midi_source (0):model ()
local notes = model:new_note_diff_command ("notes")
for i = 0, 7 do
    notes:add (ARDOUR.LuaAPI.new_noteptr (1, Temporal.Beats (i, 0), Temporal.Beats (1, 0), 48 + i, 100))
end
model:apply_command (session, notes)
track:playlist ():add_region (region, Temporal.timepos_t (0), 1, false, 0, 0, false)
$extra
session:save_state ("", false, false, false, false, false)
EOF
    # Ardour 7's bounce of the empty track now and then crashes inside Ardour (copying buffers in
    # Delivery::run, an instrument with many outputs).
    ardour_attempts "$(basename "$folder"): making the session" ardour_make_session_once "$folder" \
        || { cat "$folder.log"; exit 1; }
}

ardour_make_session_once()
{
    rm -rf "$1"
    LD_PRELOAD="${ARDOUR_PRELOAD:-}" timeout 300 ardour7-lua "$1.lua" > "$1.log" 2>&1 && [ -f "$1/$(basename "$1").ardour" ]
}

# ardour_export FOLDER OUT.wav: the session range through the master bus, as 32-bit float.
# Ardour 7's headless export now and then aborts, hangs or writes an empty file, with its own synth
# as well (see ardour-export-check.sh --instrument ace).
ardour_export()
{
    ardour_attempts "$(basename "$1"): exporting" ardour_export_once "$1" "$2"
}

ardour_export_once()
{
    rm -f "$2"
    LD_PRELOAD="${ARDOUR_PRELOAD:-}" timeout 120 ardour7-export -b float -o "$2" "$1" "$(basename "$1")" > "$1-export.log" 2>&1 \
        && [ "$(stat -c %s "$2" 2> /dev/null || echo 0)" -gt 1000 ]
}

# ardour_attempts WHAT COMMAND...: Ardour's own faults come and go, so a step that fails is tried
# again, twice at most, and each failure is said on stderr.
ardour_attempts()
{
    local what="$1" attempt status
    shift
    for attempt in 1 2 3; do
        status=0
        "$@" || status=$?
        [ "$status" = 0 ] && return 0
        echo "$what failed (attempt $attempt, status $status)" >&2
    done
    return 1
}
