#!/usr/bin/env bash
# The headless export of large generated URDF files against urdfdom's parse of the same files,
# as whole processes run in turns.
#
#   bench/large_urdf_vs_urdfdom.sh BUILD_DIR [PAIRS]
#
# Writes a chain and a wide tree of 50,000, 100,000 and 200,000 links (bench/make_large_urdf.py)
# and runs, PAIRS times (default 5) for each shape, palvex's export and then urdfdom_parse (both
# with an unlimited stack, which urdfdom's recursive tree needs). The tree is exported with
# `--export both`; the chain with `--export urdf`, since its MJCF is refused (it nests deeper
# than MuJoCo's XML reader reads) after the resolve step, before anything is written. Prints every run's wall
# and CPU time (user + system), the median of the per-pair ratios palvex / urdfdom at 100,000
# links, the median of palvex's 200,000 / 50,000 time ratio for each shape, and the load average.
# PALVEX names another palvex binary to measure against the same reference.
set -euo pipefail
export LC_ALL=C

build=$(cd "${1:?usage: large_urdf_vs_urdfdom.sh BUILD_DIR [PAIRS]}" && pwd)
pairs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
palvex=${PALVEX:-$build/app/palvex}
urdfdom=$build/bench/urdfdom_parse
for f in "$palvex" "$urdfdom"; do
  [ -e "$f" ] || { echo "missing $f (configure with -DPALVEX_BENCH=ON, with liburdfdom-dev, and build)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian time)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ulimit -s unlimited

# timed NAME COMMAND...: prints "wall_s cpu_s" of one run; the run must succeed.
timed() {
  local name=$1; shift
  if ! /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >"$work/out" 2>"$work/err"; then
    echo "$name failed: $(tail -n 3 "$work/err")" >&2
    exit 1
  fi
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$work/time"
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

echo "load before: $(cat /proc/loadavg)"
for shape in chain tree; do
  for n in 50000 100000 200000; do
    python3 "$here/make_large_urdf.py" "$n" "$shape" "$work/$shape-$n.urdf"
  done
done

for shape in chain tree; do
  format=both
  [ "$shape" = tree ] || format=urdf
  # palvex against urdfdom at 100,000 links.
  wall=(); cpu=()
  for p in $(seq "$pairs"); do
    rm -rf "$work/out-dir"
    read -r pw pc < <(timed palvex "$palvex" --export "$format" --out "$work/out-dir" "$work/$shape-100000.urdf")
    read -r uw uc < <(timed urdfdom "$urdfdom" "$work/$shape-100000.urdf")
    echo "$shape 100000, pair $p: palvex ${pw} s wall, ${pc} s CPU | urdfdom ${uw} s wall, ${uc} s CPU"
    wall+=("$(ratio "$pw" "$uw")"); cpu+=("$(ratio "$pc" "$uc")")
  done
  echo "$shape 100000: median palvex / urdfdom: wall $(median "${wall[@]}"), CPU $(median "${cpu[@]}")"

  # palvex's growth from 50,000 to 200,000 links.
  growth=()
  for p in $(seq "$pairs"); do
    rm -rf "$work/out-dir"
    read -r sw _ < <(timed palvex "$palvex" --export "$format" --out "$work/out-dir" "$work/$shape-50000.urdf")
    rm -rf "$work/out-dir"
    read -r lw _ < <(timed palvex "$palvex" --export "$format" --out "$work/out-dir" "$work/$shape-200000.urdf")
    echo "$shape, pair $p: palvex 50000 ${sw} s, 200000 ${lw} s"
    growth+=("$(ratio "$lw" "$sw")")
  done
  echo "$shape: median palvex 200000 / 50000: $(median "${growth[@]}")"
done
echo "load after: $(cat /proc/loadavg)"
