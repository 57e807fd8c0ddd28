#!/usr/bin/env bash
# Installs the dependencies, builds Tessaline, installs the VST3 bundle into ~/.vst3 and the LV2
# bundle into ~/.lv2, and proves the installed VST3 bundle works: tessaline-render loads it as a
# host does and renders the demo kit to a WAV file and a waveform picture.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

tools/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$(nproc)" --target Tessaline_VST3 Tessaline_LV2 Tessaline_Standalone tessaline-render

bundle="build/Tessaline_artefacts/Release/VST3/Tessaline.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Tessaline.vst3"
cp -R "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Tessaline.vst3"

mkdir -p "$HOME/.lv2"
rm -rf "$HOME/.lv2/Tessaline.lv2"
cp -R "build/Tessaline_artefacts/Release/LV2/Tessaline.lv2" "$HOME/.lv2/"
echo "Installed $HOME/.lv2/Tessaline.lv2"
echo "Standalone app: $(pwd)/build/Tessaline_artefacts/Release/Standalone/Tessaline"

mkdir -p out
build/tools/render/tessaline-render --bundle "$HOME/.vst3/Tessaline.vst3" --demo \
    --out out/tessaline-demo.wav --png out/tessaline-demo.png
