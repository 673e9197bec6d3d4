#!/usr/bin/env bash
# Makes the screenshots of docs/images/ and dist/screenshots/ (the
# metainfo's) again, after a window changed:
# the program runs against the virtual board on a display of its own (Xvfb),
# from examples/ with its scenario as ./run.sh starts it, and is driven with
# real X input (xdotool), as a technician would click. Each picture is one
# window, cropped to it. Ends non-zero when a window does not appear or the
# board did not get what a click should have sent.
# Usage: tools/screenshots.sh [build-dir]   (needs Xvfb, xdotool, ImageMagick)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build_dir=${1:-build}
out=$root/docs/images
dist_out=$root/dist/screenshots

for tool in Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing" >&2; exit 1; }
done
build_log=$(mktemp)
if ! { [ -f "$build_dir/build.ninja" ] || cmake -S . -B "$build_dir" -G Ninja; } >"$build_log" 2>&1 ||
  ! cmake --build "$build_dir" --target orbalink-testcenter ORBA2 install_data >>"$build_log" 2>&1; then
  cat "$build_log" >&2
  rm -f "$build_log"
  echo "screenshots: the build failed" >&2
  exit 1
fi
rm -f "$build_log"
program=$(cd "$build_dir/bin" && pwd)/orbalink-testcenter

work=$(mktemp -d)
trace=$work/orba2.trace
display=70
while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "screenshots: $*" >&2
  exit 1
}

Xvfb ":$display" -screen 0 1600x1200x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 50); do
  xdotool getmouselocation >/dev/null 2>&1 && break
  sleep 0.1
done

# The same start as ./run.sh, with the board's trace to check what the clicks sent.
(
  cd examples
  export ORBA2_SIM_CONFIG=$root/examples/virtual-board.ini ORBA2_SIM_TRACE=$trace
  exec "$program"
) >"$work/program.log" 2>&1 &
app_pid=$!

# The id of the visible window whose title is exactly $1, waiting up to 10 s.
window() {
  local id
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) || true
    if [ -n "$id" ]; then
      echo "$id"
      return
    fi
    kill -0 "$app_pid" 2>/dev/null || fail "the program ended before the window \"$1\" appeared"
    sleep 0.1
  done
  fail "the window \"$1\" did not appear"
}

# Waits up to 5 s for a line of the board's trace matching the regex $1.
traced() {
  for _ in $(seq 50); do
    grep -qE "$1" "$trace" 2>/dev/null && return
    sleep 0.1
  done
  fail "the board never got $2"
}

# Clicks at x y inside window $1 (there is no window manager: raise it first).
click() {
  xdotool windowraise "$1"
  sleep 0.2
  xdotool mousemove --window "$1" "$2" "$3" click 1
}

# Opens menu item number $3 (separators not counted) of the menu whose title
# is at x $2 in the main window's menu bar.
menu() {
  click "$1" "$2" 8
  sleep 0.4
  local keys=()
  for _ in $(seq "$3"); do keys+=(Down); done
  xdotool key "${keys[@]}" Return
}

# Window $1 cropped to itself, as docs/images/$2.png, in 256 colours: a few
# flat colours and the fonts' antialiasing are all a window holds.
shoot() {
  xdotool windowraise "$1"
  sleep 0.5
  import -window "$1" "$work/shot.png"
  convert "$work/shot.png" -strip -colors 256 -define png:compression-level=9 "PNG8:$out/$2.png"
  echo "$out/$2.png"
}

mkdir -p "$out" "$dist_out"
main=$(window 'Orbalink V2 USB test center')
# Positions inside the main window, its menu titles and controls.
menu_edition=30
menu_utilitaires=75
menu_scripts=159
unlock=(512 314)
output_row=444
output_x() { echo $((74 + 15 * ($1 - 1))); }

click "$main" "${unlock[@]}"
traced '_ORBA_ErrorReset\(33664\) = 1' '"UnLock"'
# A few outputs on: the scenario's loopback plug shows them on inputs 17-32.
for output in 2 3 5 9; do
  click "$main" "$(output_x "$output")" "$output_row"
  traced "_ORBA_SetOutput\\($output, 1\\) = 1" "output $output switched on"
done

# The logger: long enough a run for the example script's Timer to count
# input 1 (the walking input passes it every 7 s) into memory cell 0.
menu "$main" "$menu_edition" 3
logger=$(window 'Log Variables utilisateur')
click "$logger" 848 144
xdotool key ctrl+a
xdotool type 30000
xdotool key Tab
click "$logger" 814 200
traced '_ORBA_ReadUserMem' 'the logger'"'"'s reads'
logger_started=$SECONDS

# The tuning window's live chart ("Autorefresh").
menu "$main" "$menu_utilitaires" 4
tuning=$(window 'ORBADriveCfg')
click "$tuning" 704 539
traced '_ORBA_ExtSPIControl' 'the tuning window'"'"'s chip reads'

# Script 2 of the example script: a square on X and Y, so that positions
# move in the main window and StallGuard falls with Y's speed.
menu "$main" "$menu_scripts" 2
traced '_ORBA_MoveProfileAbsBuf\(.*\) = 1' 'the example script'"'"'s moves'
sleep 3
shoot "$main" main-window
sleep 3
shoot "$tuning" tuning-chart
wait_for=$((logger_started + 16 - SECONDS))
[ "$wait_for" -gt 0 ] && sleep "$wait_for"
shoot "$logger" logger-chart

menu "$main" "$menu_utilitaires" 6
journal=$(window 'Journal ORBA2')
sleep 1
shoot "$journal" call-journal

# The metainfo's pictures: the same main window, then the driver's choice
# tried with "Tester", in a program installed in the work directory with a
# settings file of its own, so that the paths the dialog shows are of no
# machine (those of the build tree and the user would be).
cp "$out/main-window.png" "$dist_out/main-window.png"
echo "$dist_out/main-window.png"
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=
cmake --install "$build_dir" --prefix "$work/usr" >"$work/install.log" 2>&1 || {
  cat "$work/install.log" >&2
  fail "the install into the work directory failed"
}
mkdir -p "$work/config/orbalink-testcenter"
printf '[driver]\nkind=virtual-board\n' >"$work/config/orbalink-testcenter/settings.ini"
(
  cd "$work"
  unset ORBA2_SIM_CONFIG ORBA2_SIM_TRACE ORBA2_LIBRARY ORBA2_BRIDGE
  export XDG_CONFIG_HOME=$work/config
  exec "$work/usr/bin/orbalink-testcenter"
) >"$work/installed.log" 2>&1 &
app_pid=$!
# The window is the one of the installed program once the first has gone.
sleep 1
main=$(window 'Orbalink V2 USB test center')
menu "$main" "$menu_utilitaires" 5
choice=$(window 'Pilote de la carte')
xdotool windowfocus --sync "$choice" key alt+t
sleep 4
out=$dist_out shoot "$choice" driver-choice
