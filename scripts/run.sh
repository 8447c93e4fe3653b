#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it with the
# given arguments (for example --demo).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target tarnwick
exec ./build/Tarnwick/tarnwick "$@"
