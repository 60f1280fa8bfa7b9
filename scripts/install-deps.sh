#!/usr/bin/env bash
# Installs every Debian package that palvex's build, tests and benchmarks need.
# Idempotent: packages already present are left alone and apt is not touched.
set -euo pipefail

packages=(
  ca-certificates git make cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libpugixml-dev
  libmujoco-dev libqhull-dev libgmp-dev liburdfdom-tools liburdfdom-dev
  clang libclang-rt-14-dev
  assimp-utils python3 time
  libgl-dev libegl-dev libegl-mesa0 libgl1-mesa-dri glslang-tools
  libimgui-dev libstb-dev
  libglfw3-dev libgtk-3-dev fonts-dejavu-core
  xvfb xauth xdotool imagemagick
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
