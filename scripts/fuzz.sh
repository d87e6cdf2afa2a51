#!/usr/bin/env bash
# Builds one libFuzzer target with clang into build-fuzz/ (or $TARVELO_FUZZ_BUILD_DIR) and runs
# it for SECONDS seconds on its corpus (build-fuzz/corpus/TARGET, kept between runs) and its
# seeds. Findings go to build-fuzz/findings/TARGET/. Not part of scripts/test.sh.
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]      e.g. scripts/fuzz.sh xlsx 600
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target=$1 seconds=$2
shift 2
here=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVELO_FUZZ_BUILD_DIR:-$here/build-fuzz}
"$here/scripts/install-deps.sh"
"$here/scripts/install-deps.sh" clang-14 libclang-rt-14-dev
flags="-g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
cmake -S "$here" -B "$build" -DTARVELO_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$build" --target "fuzz_$target" -j"${TARVELO_JOBS:-6}"
corpus=$build/corpus/$target
findings=$build/findings/$target
mkdir -p "$corpus" "$findings"
dict=()
[ -f "$here/fuzz/$target.dict" ] && dict=(-dict="$here/fuzz/$target.dict")
# fuzz/TARGET.options: libFuzzer options of the target, one a line, "#" starts a comment.
if [ -f "$here/fuzz/$target.options" ]; then
  while read -r opt; do dict+=("$opt"); done < <(sed 's/#.*//; /^[[:space:]]*$/d' "$here/fuzz/$target.options")
fi
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# A target that does not look for leaks must not have them checked at exit either (-fork).
case " ${dict[*]} " in *" -detect_leaks=0 "*) export ASAN_OPTIONS=detect_leaks=0 ;; esac
# The targets hand their input over as a file in /dev/shm; children stopped mid-input (-fork)
# leave theirs behind.
trap 'rm -f /dev/shm/tarvelo-fuzz-*' EXIT
"$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$findings/" "${dict[@]}" "$@" "$corpus" "$build/fuzz-seeds/$target"
