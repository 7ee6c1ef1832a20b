#!/usr/bin/env bash
# Measures a clean build of one commit: clones it into a scratch folder, builds
# everything (library, program, tests, benchmarks) in Release with an empty
# compiler cache, and prints wall time and the user/system CPU of the build.
#
#   bash scripts/measure-build.sh [REV] [--warm] [-DOPTION=VALUE ...]
#
# REV defaults to HEAD; -D options go to CMake (e.g. -DPELMORA_USE_PCH=ON). With --warm the build uses the normal compiler cache
# instead of an empty one: that is what CI sees when it builds a fresh clone of
# a commit that was already built on the same machine.
set -euo pipefail
cd "$(dirname "$0")/.."
rev=HEAD
warm=0
cmake_args=()
for arg in "$@"; do
  case "$arg" in
    --warm) warm=1 ;;
    -D*) cmake_args+=("$arg") ;;
    *) rev="$arg" ;;
  esac
done
scratch="$(mktemp -d /tmp/pelmora-measure.XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
git clone -q --no-hardlinks . "$scratch/src"
git -C "$scratch/src" checkout -q "$rev"
if [ "$warm" -eq 1 ]; then
  export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
else
  export CCACHE_DIR="$scratch/ccache"
fi
cmake -S "$scratch/src" -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE=Release ${cmake_args[@]+"${cmake_args[@]}"} >/dev/null
TIMEFORMAT="wall %R s  user %U s  system %S s"
echo "commit $(git -C "$scratch/src" rev-parse --short HEAD), $(nproc) cores, cache: $([ "$warm" -eq 1 ] && echo warm || echo empty) ${cmake_args[*]+${cmake_args[*]}}"
time cmake --build "$scratch/build" -j "$(nproc)" >"$scratch/build.log" 2>&1 || { tail -40 "$scratch/build.log"; exit 1; }
echo "steps: $(grep -c '^\[' "$scratch/build.log"), compiler cache: $(command -v ccache >/dev/null && ccache -s 2>/dev/null | grep -iE '^ *(hits|misses|cache hit|cache miss)' | tr -s ' ' | paste -sd',' || echo none)"
