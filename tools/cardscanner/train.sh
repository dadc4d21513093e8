#!/usr/bin/env bash
# Trains the card scanner's recognition networks on cards drawn in the
# training families of tools/cardscanner/typefaces.txt and replaces the
# committed weight table and its checksum. Reproducible: every card, every
# initialisation and every shuffle is seeded, so a rerun writes the same bits
# whatever the thread count. Takes under a quarter of an hour on 8 cores.
#   tools/cardscanner/train.sh [build folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build-tools}"
bash "$root/scripts/setup.sh" tools
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHB_BUILD_TESTS=OFF -DHB_BUILD_TOOLS=ON >/dev/null
cmake --build "$build" --target cardscanner_train cardscanner_harness
weights="$root/src/cardscanner/core/cs_model_weights.bin"
# The digit networks' outputs are sharpened by 1.55. Sharper outputs let more
# cards complete, but at 2 a bold serif number in relief only was accepted
# wrong (two 3s read as 8s and a 6 as a 0, still passing the Luhn check); 1.55
# also keeps every output inside single precision's range with room to spare
# (at 1.6 the surest networks came within reach of the limit the tests set).
"$build/tools/cardscanner/cardscanner_train" "$weights.new" --cards 16000 --seed 20241 --threads 8 --row-epochs 12 \
  --digit-epochs 25 --sharpen 1.55
mv "$weights.new" "$weights"
(cd "$(dirname "$weights")" && sha256sum "$(basename "$weights")" | cut -d' ' -f1 > "$(basename "$weights").sha256")
echo "weights and checksum written; rebuild, then measure them with $build/tools/cardscanner/cardscanner_harness"
