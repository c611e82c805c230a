#!/usr/bin/env bash
# Builds the server and starts it on this terminal's standard input and
# output. Set-up and build messages go to standard error, so standard
# output carries the protocol only:
#   scripts/serve.sh < examples/first-steps.txt
#   BUILD_DIR   build folder (default: build, as scripts/test.sh)
#   BUILD_TYPE  CMake build type for a new build folder (default: RelWithDebInfo)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

"$root/scripts/setup.sh" >&2
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >&2
fi
cmake --build "$build" --target talvor-server >&2
exec "$build/server/talvor-server"
