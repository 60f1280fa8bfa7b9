#!/usr/bin/env bash
# Random input for the window program under a private X server, to find the inputs that end it.
# Not part of the tests: run it by hand on the sanitizer build (make build-asan) for a while.
#
#   scripts/monkey-window.sh [options] [DOCUMENT]
#
# DOCUMENT is a .palvex document or a URDF file; without one the built-in example arm is opened.
# The program and everything it writes live in a scratch folder per launch (the document's folder
# is copied there first), so a save or an export never touches the original files.
#
# Options:
#   --build DIR      build folder whose app/palvex is run (default build-asan)
#   --seconds N      how long to send input (default 600)
#   --seed S         seed of the random input (default: picked and printed); the same seed gives
#                    the same actions for each launch
#   --out DIR        where the findings, logs and screenshots go (default monkey-out/DATE-SEED)
#   --replay FILE    send the actions of an actions.log (as saved with a finding) instead of
#                    random ones, once, and tell whether the program survived them
#   --last N         with --replay: only the log's last N actions (to find the few that matter)
#   --root DIR       the folder copied with DOCUMENT (default: its own folder), e.g. the folder
#                    above a URDF's package so that its package:// meshes are found
#   --pace MS        mean pause between two actions (default 150)
#   --launch-seconds N  start the program afresh after N seconds (default 120), so that the
#                    input keeps working on the document rather than on what is left of it
#   --keep           keep the scratch folders of clean launches too
#
# Each launch's actions are logged with their times (OUT/launch-K/actions.log). A finding is any
# exit that is not 0 (a signal, an abort, a sanitizer report) or a sanitizer report on standard
# error; OUT/finding-NN/ then holds the standard error, the last 50 actions and the whole log of
# that launch for --replay. A quit with status 0 (File > Quit, the unsaved-changes prompt) just
# starts the program again. GTK file dialogs (Open, Save As, Export's Choose…) are closed with
# Escape as soon as they appear, so the input keeps going to the editor.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"

build="$root/build-asan"
seconds=600
seed=""
out=""
replay=""
last=""
root_dir=""
pace=150
launch_seconds=120
keep=0
document=""

while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="${2:?--build expects a folder}"; shift 2 ;;
    --seconds) seconds="${2:?--seconds expects a number}"; shift 2 ;;
    --seed) seed="${2:?--seed expects a number}"; shift 2 ;;
    --out) out="${2:?--out expects a folder}"; shift 2 ;;
    --replay) replay="${2:?--replay expects an actions.log}"; shift 2 ;;
    --last) last="${2:?--last expects a number}"; shift 2 ;;
    --root) root_dir="${2:?--root expects a folder}"; shift 2 ;;
    --pace) pace="${2:?--pace expects milliseconds}"; shift 2 ;;
    --launch-seconds) launch_seconds="${2:?--launch-seconds expects a number}"; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "monkey-window: unknown option $1" >&2; exit 2 ;;
    *) [ -z "$document" ] || { echo "monkey-window: one DOCUMENT at most" >&2; exit 2; }
       document="$1"; shift ;;
  esac
done

for tool in Xvfb xdotool import python3; do
  command -v "$tool" >/dev/null || { echo "monkey-window: $tool is missing (apt-get install xvfb xdotool imagemagick python3)" >&2; exit 2; }
done
binary="$build/app/palvex"
[ -x "$binary" ] || { echo "monkey-window: no program at $binary (make build-asan)" >&2; exit 2; }
[ -z "$document" ] || [ -f "$document" ] || { echo "monkey-window: no file $document" >&2; exit 2; }
[ -z "$replay" ] || [ -f "$replay" ] || { echo "monkey-window: no file $replay" >&2; exit 2; }
[ -n "$seed" ] || seed=$(( (RANDOM << 15) | RANDOM ))
[ -n "$out" ] || out="$root/monkey-out/$(date +%Y%m%d-%H%M%S)-$seed"
mkdir -p "$out"
out="$(cd "$out" && pwd)"

xvfb_pid=""
helper_pid=""
cleanup() {
  trap - EXIT INT TERM
  if [ -n "$helper_pid" ] && kill -0 "$helper_pid" 2>/dev/null; then
    kill -TERM "$helper_pid" 2>/dev/null || true
    wait "$helper_pid" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
    kill -TERM "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Xvfb picks a free display itself and writes its number on fd 3 once it accepts clients.
display_file="$out/xvfb.display"
: >"$display_file"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$display_file" >"$out/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  grep -q . "$display_file" 2>/dev/null && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
number="$(head -n1 "$display_file" | tr -dc 0-9)"
[ -n "$number" ] || { echo "monkey-window: Xvfb did not start:" >&2; cat "$out/xvfb.log" >&2; exit 1; }

args=(--display ":$number" --binary "$binary" --seconds "$seconds" --seed "$seed" --out "$out" --pace "$pace" --launch-seconds "$launch_seconds")
[ -z "$document" ] || args+=(--document "$(cd "$(dirname "$document")" && pwd)/$(basename "$document")")
[ -z "$root_dir" ] || args+=(--root "$(cd "$root_dir" && pwd)")
[ -z "$replay" ] || args+=(--replay "$replay")
[ -z "$last" ] || args+=(--last "$last")
[ "$keep" = 0 ] || args+=(--keep)

# The helper runs in the background so that a signal to this script reaches the trap at once.
# GTK and Mesa keep allocations until exit that are not the program's, hence no leak check;
# handle_abort gives a failed assertion (Dear ImGui's among them) a stack trace too.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:handle_abort=1 UBSAN_OPTIONS=print_stacktrace=1 \
  python3 "$here/monkey_window.py" "${args[@]}" &
helper_pid=$!
status=0
wait "$helper_pid" || status=$?
helper_pid=""
exit "$status"
