#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. The program
# folder is build/bin; when it has no local rovu.ini yet, a demo data folder
# is created in build/demo-data and the local rovu.ini points at it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

source scripts/program-build.sh
cmake -S . -B build "${PROGRAM_CMAKE_ARGS[@]}"
cmake --build build -j "$(nproc)" --target "${PROGRAM_TARGETS[@]}"

exec bash scripts/start.sh build/bin "$PWD/build/demo-data" "$@"
