#!/usr/bin/env bash
# Exports a small Ardour 7 session headlessly, over and over, and counts the runs that abort or
# hang: the check for a plug-in that corrupts the host's memory or keeps it from finishing.
# Needs Debian's `ardour` package (not part of tools/packages.txt; CI does not run this).
#
#   tools/ardour-export-check.sh [--runs N] [--instrument tessaline|ace]
#                                [--bundle DIR/Tessaline.vst3|DIR/Tessaline.lv2]
#                                [--load] [--asan]
#
# --instrument ace plays the same notes through Ardour's own synth instead, as the baseline.
# --load keeps every core busy while exporting. --asan preloads the AddressSanitizer runtime, for a
# bundle built with -DTESSALINE_SANITIZE=ON (build-sanitize/Tessaline_artefacts/Debug/VST3/...);
# with Debian 12's GCC 12 runtime, Ardour 7 itself deadlocks while starting (in glibc's locale
# lock, before any plug-in is loaded), so there the check stops while making its session.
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

source tools/ardour/common.sh
ardour_require

work="$(mktemp -d)"
busy=()
cleanup()
{
    for pid in "${busy[@]}"; do kill "$pid" 2> /dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

ardour_workspace "$work"
if [ "$asan" = 1 ]; then
    export ARDOUR_PRELOAD="$(gcc -print-file-name=libasan.so)"
    export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
fi

case "$instrument" in
    tessaline)
        bundle="$(realpath "$bundle")"
        [ -d "$bundle" ] || { echo "no bundle at $bundle" >&2; exit 2; }
        if [ "${bundle##*.}" = lv2 ]; then
            ardour_use_lv2 "$bundle"
            pluginInfo='ARDOUR.LuaAPI.new_plugin_info ("Tessaline", ARDOUR.PluginType.LV2)'
        else
            ardour_scan_vst3 "$bundle"
            pluginInfo='ARDOUR.LuaAPI.new_plugin_info ("Tessaline", ARDOUR.PluginType.VST3)'
        fi ;;
    ace)
        pluginInfo='ARDOUR.LuaAPI.new_plugin_info ("ACE Reasonable Synth", ARDOUR.PluginType.LV2)' ;;
    *) echo "unknown instrument $instrument" >&2; exit 2 ;;
esac

ardour_make_session "$work/session" "$pluginInfo"
python3 tools/ardour/session.py range "$work/session" 4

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
    LD_PRELOAD="${ARDOUR_PRELOAD:-}" timeout 60 ardour7-export -o "$work/out.wav" "$work/session" session > "$work/run.log" 2>&1 || status=$?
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
