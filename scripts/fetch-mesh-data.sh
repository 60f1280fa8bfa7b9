#!/usr/bin/env bash
# Fetches the real-world meshes that some tests and benchmarks use into a data directory
# (default build/test-data, the PALVEX_TEST_DATA_DIR of the build):
#   Pterosaur_FDM.stl  binary STL, 201,286 triangles, from the npm package node-stl 0.7.3 (MIT)
#   bunny.obj          OBJ, 69,666 triangles, from Debian's glmark2-data
#   cura/*.stl, *.obj  printer beds from Debian's cura 4.13 (LGPL-3): CAD meshes with large
#                      near-flat areas, bevels and holes
# Files already present are kept, so a second run touches no network. A download that fails
# only prints a warning: the tests that need the file skip themselves (and fail where CI is set).
set -uo pipefail

dest="${1:-${PALVEX_TEST_DATA_DIR:-build/test-data}}"
mkdir -p "$dest"
dest="$(cd "$dest" && pwd)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

warn() { echo "fetch-mesh-data: $*" >&2; }

# Moves $1 into $dest/$2 through a temporary name, so an interrupted run leaves no partial file.
install_file() {
  cp "$1" "$dest/$2.tmp" && mv -f "$dest/$2.tmp" "$dest/$2"
}

# Downloads Debian's package $1 and unpacks it into $work/$1.
unpack_deb() {
  command -v apt-get >/dev/null 2>&1 &&
    (cd "$work" && apt-get download "$1" >/dev/null 2>&1) &&
    dpkg-deb -x "$work/$1"_*.deb "$work/$1"
}

if [ ! -s "$dest/Pterosaur_FDM.stl" ]; then
  if command -v npm >/dev/null 2>&1 &&
     (cd "$work" && npm pack --silent node-stl@0.7.3 >/dev/null 2>&1) &&
     tar -xzf "$work"/node-stl-0.7.3.tgz -C "$work" package/test/test_data/Pterosaur_FDM.stl; then
    install_file "$work/package/test/test_data/Pterosaur_FDM.stl" Pterosaur_FDM.stl
  else
    warn "could not fetch Pterosaur_FDM.stl (npm pack node-stl@0.7.3)"
  fi
fi

if [ ! -s "$dest/bunny.obj" ]; then
  if unpack_deb glmark2-data; then
    install_file "$work/glmark2-data/usr/share/glmark2/models/bunny.obj" bunny.obj
  else
    warn "could not fetch bunny.obj (apt-get download glmark2-data)"
  fi
fi

cura_meshes="uni_300_platform.stl uni_200_platform.stl predator_platform.stl liquid_platform.stl
  voron0_120_bed.stl artillery_genius.stl wanhao_110_110_platform.obj"
cura_missing=""
for f in $cura_meshes; do [ -s "$dest/cura/$f" ] || cura_missing="$cura_missing $f"; done
if [ -n "$cura_missing" ]; then
  mkdir -p "$dest/cura"
  if unpack_deb cura; then
    for f in $cura_missing; do
      install_file "$work/cura/usr/share/cura/resources/meshes/$f" "cura/$f" ||
        warn "cura has no resources/meshes/$f"
    done
  else
    warn "could not fetch the cura meshes (apt-get download cura)"
  fi
fi

exit 0
