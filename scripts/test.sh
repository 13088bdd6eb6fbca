#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; then builds
# the targets that link no Qt once more under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs their tests; then runs the fuzzers briefly.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

JOBS=$(nproc)

# Compiler caches are shared between clones of the repository.
export CCACHE_BASEDIR="$PWD"

echo "== build and test =="
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Check
cmake --build build-test -j "$JOBS"
ctest --test-dir build-test -j "$JOBS" --output-on-failure

echo "== core under AddressSanitizer and UndefinedBehaviorSanitizer =="
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Check -DVDZ_CORE_ONLY=ON -DVDZ_SANITIZE=ON
cmake --build build-asan -j "$JOBS"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$JOBS" --output-on-failure

if compgen -G "tests/fuzz/*.cmake" > /dev/null; then
  echo "== fuzzers =="
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Check \
    -DVDZ_CORE_ONLY=ON -DVDZ_FUZZ=ON -DVDZ_WERROR=OFF
  cmake --build build-fuzz -j "$JOBS" --target fuzzers
  ctest --test-dir build-fuzz -j "$JOBS" --output-on-failure
fi
