#!/usr/bin/env bash
# The headless URDF export of the million-triangle torus against two references in one run.
#
#   bench/export_vs_references.sh BUILD_DIR [PAIRS] [FIXTURE_DIR]
#
# Runs three whole processes in turns, PAIRS times (default 5): palvex --export urdf of
# torus.palvex, assimp's binary STL export of torus.stl, and a copy of torus.stl followed by a
# sync of the copy. Every output directory is emptied before its run, outside the timing. The
# fixtures are made by bench/make_export_fixtures.py in FIXTURE_DIR when they are missing there
# (by default in a temporary directory, removed at the end). Prints every run (wall time and
# peak resident memory), the medians of the per-pair ratios of palvex to each reference (wall
# time, and peak memory against assimp) and the load average. PALVEX names another palvex binary
# to measure (an earlier build, say) against the same references.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: export_vs_references.sh BUILD_DIR [PAIRS] [FIXTURE_DIR]}" && pwd)
pairs=${2:-5}
palvex=${PALVEX:-$build/app/palvex}
[ -x "$palvex" ] || { echo "missing $palvex (build it first)" >&2; exit 1; }
command -v assimp >/dev/null || { echo "needs assimp (assimp-utils)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fixtures=${3:-$work/fixtures}
mkdir -p "$fixtures"
fixtures=$(cd "$fixtures" && pwd)
if [ ! -s "$fixtures/torus.stl" ] || [ ! -s "$fixtures/torus.palvex" ]; then
  echo "making the fixtures in $fixtures"
  python3 "$here/make_export_fixtures.py" "$fixtures" >/dev/null
fi
# The file was just written: let it settle (palvex keeps nothing of a file changed within the
# last second) and be on the disk before the first run.
sync -f "$fixtures/torus.stl"
sleep 1.1

# Each run as a process of its own, its wall time and peak resident memory taken from its wait.
python3 - "$pairs" "$work" "$fixtures" "$palvex" <<'EOF'
import os, shutil, statistics, subprocess, sys, time

pairs, work, fixtures, palvex = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
stl = os.path.join(fixtures, "torus.stl")
doc = os.path.join(fixtures, "torus.palvex")
out = {name: os.path.join(work, name) for name in ("palvex", "assimp", "copy")}
commands = {
    "palvex": [palvex, "--export", "urdf", "--out", out["palvex"], doc],
    "assimp": ["assimp", "export", stl, os.path.join(out["assimp"], "torus.stl"), "-fstlb"],
    "copy": ["sh", "-c", 'cp "$1" "$2" && sync -f "$2"', "sh", stl, os.path.join(out["copy"], "x.stl")],
}

def run(name):
    shutil.rmtree(out[name], ignore_errors=True)
    os.makedirs(out[name])
    t0 = time.perf_counter()
    child = subprocess.Popen(commands[name], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - t0
    child.returncode = os.waitstatus_to_exitcode(status)
    error = child.stderr.read().decode(errors="replace")
    child.stderr.close()
    if child.returncode != 0:
        sys.exit(f"{name} failed ({child.returncode}): {error}")
    return wall, usage.ru_maxrss  # seconds, KiB

runs = {name: [] for name in commands}
for i in range(pairs):
    for name in commands:
        wall, rss = run(name)
        runs[name].append((wall, rss))
        print(f"pair {i + 1} {name:6s} {wall:.3f} s {rss / 1024:7.1f} MiB", flush=True)

def median_ratio(ref, k):
    return statistics.median(p[k] / r[k] for p, r in zip(runs["palvex"], runs[ref]))

for name in commands:
    walls = [w for w, _ in runs[name]]
    print(f"{name:6s} wall median {statistics.median(walls):.3f} s (min {min(walls):.3f}, max {max(walls):.3f})")
print(f"palvex / assimp wall: {median_ratio('assimp', 0):.3f}x (median of {pairs} pairs)")
print(f"palvex / assimp peak memory: {median_ratio('assimp', 1):.3f}x")
print(f"palvex / copy+sync wall: {median_ratio('copy', 0):.3f}x")
EOF
echo "load average: $(cat /proc/loadavg)"
