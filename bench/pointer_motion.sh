#!/usr/bin/env bash
# The window under pointer motion and at start-up, against a bare GLFW+GL window in the same run.
#
#   bench/pointer_motion.sh BUILD_DIR [PAIRS] [ARGS...]
#
# Starts Xvfb at 1280x800 and runs the two whole programs in turns, bare window then palvex
# (ARGS, by default --example arm), PAIRS times (default 5), with llvmpipe on two threads. Each
# run: the time from the program's start to the return of its first buffer swap followed by
# glFinish (the preloaded first_swap_probe), then, once the window has settled, the CPU time
# (utime + stime from /proc/PID/stat) per second of wall time while xdotool moves the pointer
# 36 times a second for about 10 s over the middle of the window, where palvex shows its view.
# Prints every run, the median of the per-pair ratios and the load average. PALVEX names another
# palvex binary to measure (an earlier build, say) against the same reference. FIRST_SWAP_ONLY=1
# times the first swap alone and ends each program right after it.
set -euo pipefail
export LC_ALL=C

build=$(cd "${1:?usage: pointer_motion.sh BUILD_DIR [PAIRS] [ARGS...]}" && pwd)
pairs=${2:-5}
shift $(( $# >= 2 ? 2 : 1 ))
args=("$@")
[ ${#args[@]} -gt 0 ] || args=(--example arm)

palvex=${PALVEX:-$build/app/palvex}
bare=$build/bench/bare_window
probe=$build/bench/libfirst_swap_probe.so
for f in "$palvex" "$bare" "$probe"; do
  [ -e "$f" ] || { echo "missing $f (configure with -DPALVEX_BENCH=ON and build)" >&2; exit 1; }
done
for tool in Xvfb xdotool; do
  command -v $tool >/dev/null || { echo "needs $tool" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=:$(head -n1 "$work/display")
export DISPLAY=$display

hz=$(getconf CLK_TCK)
ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }

# 360 moves 1/36 s apart around an ellipse over the view (x 300..880, y 80..680).
moves=()
for i in $(seq 0 359); do
  read -r x y < <(awk -v i="$i" 'BEGIN { a = i * 3.14159265 / 45; printf "%d %d\n", 590 + 200 * cos(a), 380 + 180 * sin(a) }')
  moves+=(mousemove "$x" "$y" sleep 0.0278)
done

# run NAME COMMAND...: prints "first_ms cpu_per_s".
run() {
  local name=$1; shift
  local dir=$work/$name
  rm -rf "$dir"; mkdir -p "$dir"/{home,config,tmp}
  local t0; t0=$(date +%s%N)
  FIRST_SWAP_T0=$t0 LD_PRELOAD=$probe LP_NUM_THREADS=2 HOME=$dir/home XDG_CONFIG_HOME=$dir/config TMPDIR=$dir/tmp \
    "$@" >"$dir/out" 2>"$dir/err" &
  local pid=$!
  for _ in $(seq 300); do grep -q "first swap after" "$dir/err" 2>/dev/null && break; sleep 0.1; done
  local first_us; first_us=$(sed -n 's/^first swap after \([0-9]*\) us$/\1/p' "$dir/err" | head -n1)
  [ -n "$first_us" ] || { echo "$name: no first swap: $(cat "$dir/err")" >&2; kill "$pid"; exit 1; }
  if [ "${FIRST_SWAP_ONLY:-0}" = 1 ]; then
    kill "$pid"; wait "$pid" 2>/dev/null || true
    awk -v f="$first_us" 'BEGIN { printf "%.1f 0\n", f / 1000 }'
    return
  fi
  xdotool mousemove 1270 790
  sleep 3
  local c0 w0 c1 w1
  c0=$(ticks "$pid"); w0=$(date +%s%N)
  xdotool "${moves[@]}"
  c1=$(ticks "$pid"); w1=$(date +%s%N)
  kill "$pid"; wait "$pid" 2>/dev/null || true
  awk -v f="$first_us" -v c=$((c1 - c0)) -v hz="$hz" -v w=$((w1 - w0)) \
    'BEGIN { printf "%.1f %.3f\n", f / 1000, (c / hz) / (w / 1e9) }'
}

echo "load before: $(uptime)"
ratios_cpu=(); ratios_first=()
for p in $(seq "$pairs"); do
  read -r bf bc < <(run bare "$bare")
  read -r pf pc < <(run palvex "$palvex" "${args[@]}")
  rc=$(awk -v a="$pc" -v b="$bc" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  rf=$(awk -v a="$pf" -v b="$bf" 'BEGIN { printf "%.2f", a / b }')
  echo "pair $p: bare first swap ${bf} ms, CPU ${bc} s/s | palvex first swap ${pf} ms, CPU ${pc} s/s | ratio CPU ${rc}, first swap ${rf}"
  ratios_cpu+=("$rc"); ratios_first+=("$rf")
done
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
[ "${FIRST_SWAP_ONLY:-0}" = 1 ] || echo "median CPU ratio (palvex / bare window): $(median "${ratios_cpu[@]}")"
echo "median first-swap ratio (palvex / bare window): $(median "${ratios_first[@]}")"
echo "load after: $(uptime)"
