#!/usr/bin/env bash
# Fetches the real-world URDF files the export tests read, from Debian's own packages:
#   dart-doc            (BSD-2-clause) -> DEST/dart/usr/share/doc/dart/data/urdf/...
#   morse-simulator-doc                -> DEST/morse/usr/share/morse/examples/...
# Usage: scripts/fetch-urdf-data.sh DEST   (DEST is the tests' PALVEX_TEST_DATA_DIR, build/test-data)
# Cached: a package already unpacked under DEST is not fetched again. Nothing is installed;
# the .deb files are only downloaded (apt-get download) and unpacked (dpkg -x).
set -euo pipefail

dest="${1:?usage: fetch-urdf-data.sh DEST}"
mkdir -p "$dest"
dest="$(cd "$dest" && pwd)"

# package name, directory under DEST, a file that must exist once unpacked
fetch() {
  local pkg="$1" dir="$2" probe="$3"
  if [ -e "$dest/$dir/.complete" ] && [ -e "$dest/$dir/$probe" ]; then
    return 0
  fi
  local work
  work="$(mktemp -d "$dest/.fetch-$pkg.XXXXXX")"
  # apt's unprivileged download user must be able to write here.
  chmod 777 "$work"
  echo "fetch-urdf-data: downloading $pkg"
  if ! (cd "$work" && apt-get download -q "$pkg" >/dev/null); then
    echo "fetch-urdf-data: apt-get download $pkg failed" >&2
    rm -rf "$work"
    return 1
  fi
  mkdir -p "$work/tree"
  if ! dpkg -x "$work"/"$pkg"_*.deb "$work/tree" || [ ! -e "$work/tree/$probe" ]; then
    echo "fetch-urdf-data: $pkg does not hold $probe" >&2
    rm -rf "$work"
    return 1
  fi
  touch "$work/tree/.complete"
  rm -rf "${dest:?}/$dir"
  mv "$work/tree" "$dest/$dir"
  rm -rf "$work"
}

status=0
fetch dart-doc dart "usr/share/doc/dart/data/urdf/KR5/KR5 sixx R650.urdf" || status=1
fetch morse-simulator-doc morse \
  "usr/share/morse/examples/tutorials/ros_navigation/morse_2dnav/pr2.urdf" || status=1
exit $status
