#!/bin/sh
# The real program under an X server (run through xvfb-run): every menu item that opens a window of its
# own opens it, at its size and place. Usage: menu_windows.sh PATH_OF_TREEBRACE
set -eu

exe=$1
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A copy of its own keeps the configuration file (next to the executable) away from the build tree.
cp "$exe" "$work/treebrace"
mkdir -m 700 "$work/xdg"
export XDG_RUNTIME_DIR="$work/xdg"
export QT_QPA_PLATFORM=xcb

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The id of the shown window whose title matches the pattern, waiting up to 10 s.
wait_window() {
  i=0
  while [ $i -lt 100 ]; do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

# Waits up to 10 s for no shown window to match the pattern.
wait_gone() {
  i=0
  while [ $i -lt 100 ]; do
    [ -z "$(xdotool search --onlyvisible --name "$1" 2>/dev/null || true)" ] && return 0
    sleep 0.1
    i=$((i + 1))
  done
  return 1
}

# expect_place WINDOW SIZE POSITION WHAT: the window's size and its top left corner on the screen.
expect_place() {
  geometry=$(xdotool getwindowgeometry "$1")
  size=$(echo "$geometry" | sed -n 's/.*Geometry: //p')
  position=$(echo "$geometry" | sed -n 's/.*Position: \([0-9]*,[0-9]*\).*/\1/p')
  [ "$size" = "$2" ] || fail "$4 is $size, expected $2"
  [ "$position" = "$3" ] || fail "$4 is at $position, expected $3"
}

# Keys to the main window (there is no window manager to give it the focus).
menu_keys() {
  xdotool windowfocus "$main"
  sleep 0.3
  for key in "$@"; do
    xdotool key "$key"
    sleep 0.3
  done
}

"$work/treebrace" &
pid=$!
main=$(wait_window ' - Treebrace$') || fail "the main window did not show"
sleep 0.5

# The screen is 1280x800 and the main window at its default place, 600x450 at 80,80 (no window manager
# adds a frame). The dialogs and windows are centred on the screen, the about box over the main window.
expect_place "$main" 600x450 80,80 "the main window"

# Configuration > Settings: modal; Escape closes it.
menu_keys alt+c Return
settings=$(wait_window '^Settings$') || fail "Configuration > Settings opened no window"
expect_place "$settings" 740x384 270,208 "the settings dialog"
xdotool key Escape
wait_gone '^Settings$' || fail "Escape did not close the settings dialog"

# Help > About (after the Examples submenu): modal; Escape closes it.
menu_keys alt+h Down Return
about=$(wait_window '^About$') || fail "Help > About opened no window"
expect_place "$about" 544x364 108,123 "the about box"
xdotool key Escape
wait_gone '^About$' || fail "Escape did not close the about box"

# Tools > Tree: node statistics, on the untitled document's root node.
menu_keys alt+t Return
stats=$(wait_window '^JSON tree node statistics$') || fail "Tools > Tree: node statistics opened no window"
expect_place "$stats" 318x280 481,260 "the statistics window"

# View > Log (three menus right of File, past Edit and Search): not modal.
menu_keys alt+f Right Right Right Return
log=$(wait_window '^Log$') || fail "View > Log opened no window"
expect_place "$log" 696x334 292,233 "the log window"

kill -0 "$pid" 2>/dev/null || fail "the program ended"
echo "every menu window opened"
