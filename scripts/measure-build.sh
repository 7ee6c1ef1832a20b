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
# Where the time went: the summed duration of the build steps by kind, from
# ninja's log (the wall time of each step; CPU time when the build ran no
# more steps than there were cores).
awk -F'\t' 'NR > 1 {
  out = $4; ms = $2 - $1; kind = "other"
  if (out ~ /\.gch$/) kind = "precompiled headers"
  else if (out ~ /^src\/.*\.o$/) kind = "library units"
  else if (out ~ /^tests\/.*\.o$/) kind = "test units"
  else if (out ~ /^benchmarks\/.*\.o$/) kind = "benchmark units"
  else if (out ~ /\.o$/) kind = "other units"
  else if (out ~ /autogen/) kind = "moc/rcc (autogen)"
  else if (out ~ /\.(so|a)$/ || out ~ /^(tests|benchmarks)\/[^\/.]+$/ || out ~ /^pelmora(-updater)?$/) kind = "links"
  sum[kind] += ms; n[kind]++
} END { for (k in sum) printf "  %-22s %4d steps %7.1f s\n", k, n[k], sum[k] / 1000 }' "$scratch/build/.ninja_log" | sort -k1,1
