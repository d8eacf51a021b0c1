#!/usr/bin/env bash
# The picture reaches a real image viewer in a real window: a virtual X display, xdg-open,
# and feh made the default PNG viewer for this test's own XDG settings only. worldgen is run
# as a user would run it, the viewer's window is dumped, and the dump must show the picture.
#   real_viewer.sh WORLDGEN WINDOW_CHECK
# Exits 77 (skipped) when no X server or viewer is available, unless WORLDGEN_REQUIRE_DISPLAY=1.
set -euo pipefail
trap 'echo "real_viewer.sh: line $LINENO failed: $BASH_COMMAND" >&2' ERR
worldgen=$1
window_check=$2

skip() {
  echo "real viewer test skipped: $*" >&2
  [ "${WORLDGEN_REQUIRE_DISPLAY:-0}" = 1 ] && { echo "but it is required here" >&2; exit 1; }
  exit 77
}
for tool in Xvfb xdg-open xdg-mime feh xwd xwininfo; do
  command -v "$tool" > /dev/null || skip "$tool is not installed (apt-get install xvfb xdg-utils feh x11-apps x11-utils)"
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  pkill -f "feh.*--title worldgen-real-viewer-test-$$" 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own; Xvfb picks a free number and tells it on fd 3.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || skip "Xvfb did not start: $(tail -n 1 "$work/xvfb.log")"
export DISPLAY=":$(cat "$work/display")"

# Settings of this test's own: feh, borderless with a title we can find, is the PNG viewer.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export XDG_CACHE_HOME="$work/cache" XDG_CURRENT_DESKTOP="" TMPDIR="$work/tmp"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/applications" "$XDG_CACHE_HOME" "$TMPDIR"
title="worldgen-real-viewer-test-$$"
cat > "$XDG_DATA_HOME/applications/worldgen-test-viewer.desktop" << DESKTOP
[Desktop Entry]
Type=Application
Name=worldgen test viewer
Exec=feh --borderless --title $title %f
MimeType=image/png;
DESKTOP
xdg-mime default worldgen-test-viewer.desktop image/png
[ "$(xdg-mime query default image/png)" = worldgen-test-viewer.desktop ] ||
  { echo "could not make the test viewer the default for PNG" >&2; exit 1; }

printf 'regular\n300\n' | "$worldgen" > "$work/stdout" 2> "$work/stderr" ||
  { echo "worldgen failed: $(cat "$work/stderr")" >&2; exit 1; }

window=""
for _ in $(seq 200); do
  # awk reads to the end: quitting early would cut xwininfo off with SIGPIPE.
  window=$(xwininfo -root -tree 2> /dev/null | awk -v t="\"$title\"" 'index($0, t) && !w { w = $1 } END { print w }') || window=""
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "no viewer window appeared" >&2; exit 1; }
picture=$(ls "$TMPDIR"/worldgen-*.png)
# The viewer may map its window before it paints it: look again for a while before failing.
for _ in $(seq 20); do
  xwd -silent -id "$window" > "$work/window.xwd"
  if "$window_check" "$picture" "$work/window.xwd" > "$work/check" 2>&1; then
    cat "$work/check"
    exit 0
  fi
  sleep 0.5
done
cat "$work/check" >&2
exit 1
