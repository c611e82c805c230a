#!/usr/bin/env bash
# Set-up, configure, build and run every test.
#   BUILD_DIR   build folder (default: build)
#   SANITIZE=1  build with AddressSanitizer and UndefinedBehaviorSanitizer
#   BUILD_TYPE  CMake build type (default: RelWithDebInfo)
#   JOBS        parallel jobs (default: number of cores)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"

build=${BUILD_DIR:-$root/build}
jobs=${JOBS:-$(nproc)}
sanitize=OFF
if [ "${SANITIZE:-0}" = 1 ]; then
  sanitize=ON
fi

cmake -S "$root" -B "$build" -G Ninja -DTALVOR_SANITIZE=$sanitize \
  -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$build" -j "$jobs"
cd "$build"
ctest -j "$jobs" --output-on-failure --timeout 600
