#!/usr/bin/env bash
# Installs the dependencies, builds Tessaline, installs both plug-ins, "Tessaline" (stereo) and
# "Tessaline Multi-Out" (with the variations' own outputs), as VST3 bundles into ~/.vst3 and LV2
# bundles into ~/.lv2, and proves the installed stereo VST3 bundle works: tessaline-render loads it
# as a host does and renders the demo kit to a WAV file and a waveform picture.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

tools/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$(nproc)" --target Tessaline_VST3 Tessaline_LV2 Tessaline_Standalone \
    TessalineMultiOut_VST3 TessalineMultiOut_LV2 tessaline-render

# install_bundle BUNDLE FOLDER: replaces the bundle of that name in FOLDER.
install_bundle()
{
    mkdir -p "$2"
    rm -rf "$2/$(basename "$1")"
    cp -R "$1" "$2/"
    echo "Installed $2/$(basename "$1")"
}

for artefacts in build/Tessaline_artefacts/Release build/TessalineMultiOut_artefacts/Release; do
    for bundle in "$artefacts"/VST3/*.vst3; do install_bundle "$bundle" "$HOME/.vst3"; done
    for bundle in "$artefacts"/LV2/*.lv2; do install_bundle "$bundle" "$HOME/.lv2"; done
done
echo "Standalone app: $(pwd)/build/Tessaline_artefacts/Release/Standalone/Tessaline"

mkdir -p out
build/tools/render/tessaline-render --bundle "$HOME/.vst3/Tessaline.vst3" --demo \
    --out out/tessaline-demo.wav --png out/tessaline-demo.png
