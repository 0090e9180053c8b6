#!/usr/bin/env bash
# Installs what is missing, builds the release build and starts the editor with the given files.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

BUILD_DIR=build/release
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DZL_BUILD_TESTS=OFF -DZL_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$BUILD_DIR" >/dev/null

exec "$BUILD_DIR/src/app/lumigrafter" "$@"
