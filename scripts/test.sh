#!/usr/bin/env bash
# Installs what is missing; builds the targets that link no Qt with clang
# under AddressSanitizer and UndefinedBehaviorSanitizer, the fuzzers in the
# same tree, and runs their tests and the fuzzers briefly; then builds
# everything with g++ in the configuration scripts/run.sh builds for users,
# with warnings as errors, and runs the tests that the sanitizer build did
# not run (the windows' tests, the start of the program on its demo data, and
# in full those it only samples). Prints the time of each stage.
# The long runs are not part of it: ctest --test-dir build-test -C Soak -L soak.
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=$(nproc)
# Many tests spend part of their time waiting (for a lock to time out, a
# server, a child process), so ctest runs twice as many as there are cores.
TEST_JOBS=$((JOBS * 2))

# Compiler caches are shared between clones of the repository, and keep the
# files compiled with the shared precompiled headers too.
export CCACHE_BASEDIR="$PWD"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros"

TIMES=()
STAGE=""
STAGE_START=0
RUN_START=$SECONDS

stage() {
  end_stage
  STAGE="$1"
  STAGE_START=$SECONDS
  echo "== $STAGE =="
}

end_stage() {
  if [ -n "$STAGE" ]; then
    local d=$((SECONDS - STAGE_START))
    TIMES+=("$(printf '%-45s %3d min %02d s' "$STAGE" $((d / 60)) $((d % 60)))")
    echo "== $STAGE: $((d / 60)) min $((d % 60)) s"
    STAGE=""
  fi
}

# The split is printed also when a stage fails.
summary() {
  local rc=$?
  end_stage
  local d=$((SECONDS - RUN_START))
  echo "== times ($JOBS jobs) =="
  printf '%s\n' "${TIMES[@]}"
  printf '%-45s %3d min %02d s\n' "total" $((d / 60)) $((d % 60))
  [ "$rc" -eq 0 ] || echo "== failed (exit code $rc) =="
}
trap summary EXIT

stage "install what is missing"
bash scripts/install-deps.sh

stage "build of the core under the sanitizers, and the fuzzers (clang)"
CC=clang CXX=clang++ cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Check -DVDZ_WERROR=ON \
  -DVDZ_CORE_ONLY=ON -DVDZ_SANITIZE=ON -DVDZ_FUZZ=ON
cmake --build build-san -j "$JOBS"

stage "core tests under the sanitizers, and the fuzzers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-san -j "$TEST_JOBS" --output-on-failure

# The g++ build makes and runs a test program only where the sanitizer
# build did not run it in full.
SANITIZED=$(cd build-san/bin && ls test_* | paste -sd ';' -)

# The g++ tree is the program as users build it (scripts/program-build.sh),
# warnings as errors: a warning only the optimiser raises stops CI, never a
# user's build. The tests run on that build, the program's start among them.
source scripts/program-build.sh
stage "build of the program as users build it (g++), and its tests"
cmake -S . -B build-test "${PROGRAM_CMAKE_ARGS[@]}" -DVDZ_WERROR=ON "-DVDZ_SANITIZED_TESTS=$SANITIZED"
cmake --build build-test -j "$JOBS"

stage "tests (g++): windows, the program's start, and the sampled ones in full"
ctest --test-dir build-test -j "$TEST_JOBS" --output-on-failure
