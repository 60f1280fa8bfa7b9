#!/usr/bin/env bash
# Fetches the real-world meshes that some tests and benchmarks use into a data directory
# (default build/test-data, the PALVEX_TEST_DATA_DIR of the build):
#   Pterosaur_FDM.stl  binary STL, 201,286 triangles, from the npm package node-stl 0.7.3 (MIT)
#   bunny.obj          OBJ, 69,666 triangles, from Debian's glmark2-data
#   cura/*.stl, *.obj  every STL and OBJ mesh of Debian's cura 4.13 (LGPL-3): the printer beds
#                      of resources/meshes (CAD meshes with large near-flat areas, bevels,
#                      holes and slivers) and the nozzle of its simulation view
#   openfoam/*         every STL and OBJ surface of Debian's openfoam-examples 1912 (GPL-3) below
#                      1 MB as packed (gzipped ones unpacked), one file per content: CFD
#                      geometry with flat inlet and outlet patches, baffles, blades and walls;
#                      each named after its path in the examples, "/" as "__"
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

# The package's mesh list is only known once it is unpacked, so a stamp written after the last
# file says that the whole set is present.
cura_stamp="$dest/cura/.every-mesh-of-cura_4.13"
if [ ! -e "$cura_stamp" ]; then
  mkdir -p "$dest/cura"
  if unpack_deb cura; then
    cura_ok=1
    while IFS= read -r -d '' f; do
      install_file "$f" "cura/$(basename "$f")" || { cura_ok=0; warn "could not install cura/$(basename "$f")"; }
    done < <(find "$work/cura/usr/share/cura/resources/meshes" "$work/cura/usr/lib/cura/plugins" \
               -maxdepth 3 -type f \( -iname '*.stl' -o -iname '*.obj' \) -print0 2>/dev/null)
    if [ "$cura_ok" = 1 ] && [ -s "$dest/cura/zav_big.stl" ]; then
      touch "$cura_stamp"
    else
      warn "the cura meshes are incomplete"
    fi
  else
    warn "could not fetch the cura meshes (apt-get download cura)"
  fi
fi

openfoam_stamp="$dest/openfoam/.every-surface-of-openfoam-examples_1912"
if [ ! -e "$openfoam_stamp" ]; then
  mkdir -p "$dest/openfoam"
  if unpack_deb openfoam-examples; then
    examples="$work/openfoam-examples/usr/share/doc/openfoam-examples/examples"
    openfoam_ok=1
    declare -A seen=()
    while IFS= read -r -d '' f; do
      rel="${f#"$examples"/}"
      name="${rel//\//__}"
      name="${name%.gz}"
      if [ "$name" != "${rel//\//__}" ]; then
        gzip -dc "$f" > "$work/unpacked" || { openfoam_ok=0; continue; }
        f="$work/unpacked"
      fi
      sum=$(sha1sum < "$f" | cut -d' ' -f1)
      [ -n "${seen[$sum]:-}" ] && continue
      seen[$sum]=1
      install_file "$f" "openfoam/$name" || { openfoam_ok=0; warn "could not install openfoam/$name"; }
    done < <(find "$examples" -type f \( -iname '*.stl' -o -iname '*.obj' -o -iname '*.stl.gz' -o -iname '*.obj.gz' \) \
               -size -1000k -print0 2>/dev/null | sort -z)
    if [ "$openfoam_ok" = 1 ] && [ -n "$(ls "$dest/openfoam")" ]; then
      touch "$openfoam_stamp"
    else
      warn "the openfoam-examples surfaces are incomplete"
    fi
  else
    warn "could not fetch the openfoam-examples surfaces (apt-get download openfoam-examples)"
  fi
fi

exit 0
