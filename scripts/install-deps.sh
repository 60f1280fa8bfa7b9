#!/usr/bin/env bash
# Installs every Debian package that palvex's build, tests and benchmarks need, and MuJoCo 3's
# npm package for the tests. Idempotent: packages already present are left alone and apt is not
# touched; the npm package is installed again only when its lock file changed.
set -euo pipefail

packages=(
  ca-certificates git make cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libpugixml-dev libgmp-dev
  libmujoco-dev libqhull-dev liburdfdom-tools liburdfdom-dev
  clang libclang-rt-14-dev
  assimp-utils python3 time
  libgl-dev libegl-dev libegl-mesa0 libgl1-mesa-dri glslang-tools
  libimgui-dev libstb-dev
  libglfw3-dev libgtk-3-dev fonts-dejavu-core
  xvfb xauth xdotool imagemagick
)

# Node.js and npm run MuJoCo 3 in the tests; machines that have their own are left alone.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# MuJoCo 3 for the tests: the official WebAssembly build from the npm registry, exactly as the
# lock file pins it (npm ci checks every package against the lock's integrity hash). Installed
# again only when the lock changed. Offline, the tests that need it skip (and fail under CI).
mujoco3="$(cd "$(dirname "$0")/.." && pwd)/tests/support/mujoco3"
stamp="$mujoco3/node_modules/.palvex-installed-lock"
if ! cmp -s "$mujoco3/package-lock.json" "$stamp"; then
  echo "install-deps: installing MuJoCo 3 (npm mujoco) for the tests"
  if (cd "$mujoco3" && npm ci --no-audit --no-fund --loglevel=error); then
    cp "$mujoco3/package-lock.json" "$stamp"
  else
    echo "install-deps: warning: MuJoCo 3 not installed; the tests that load exports in it will skip" >&2
  fi
fi
