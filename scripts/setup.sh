#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine, configures and builds
# Pelmora, then either starts it ("run") or runs every test ("test").
set -euo pipefail
mode="${1:-run}"
shift || true
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ git python3 pkg-config fonts-noto-cjk
          qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libqt6svg6 libgl1-mesa-dev
          libssl-dev zlib1g-dev libxxhash-dev libbenchmark-dev 7zip dbus-daemon
          qt6-translations-l10n
          xvfb openbox metacity fluxbox libxcb1-dev libxcb-xtest0-dev bindfs fuse3 libfuse3-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

build_dir="${PELMORA_BUILD_DIR:-build}"
jobs="$(nproc)"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" -j "$jobs"

case "$mode" in
  run)
    # The program runs from its own folder (build/Pelmora), the folder an
    # update replaces.
    cmake --build "$build_dir" --target program_folder >/dev/null
    exec "$build_dir/Pelmora/pelmora" "$@"
    ;;
  test)
    cd "$build_dir"
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" --timeout 900 "$@"
    ;;
  *)
    echo "usage: scripts/setup.sh run|test" >&2
    exit 2
    ;;
esac
