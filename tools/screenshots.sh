#!/usr/bin/env bash
# Takes the README's pictures of the three windows (docs/main.png, docs/picker.png,
# docs/about.png): runs Morvanta on a fresh demo drive in a virtual screen with no
# window manager (so a window is exactly its client area), clicks through it with
# xdotool and crops each window out of a grab of the whole screen.
#
# usage: tools/screenshots.sh [output folder]   (default docs/)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out="${1:-$top/docs}"
# Builds build/ and installs what is missing, the screen tools included.
source "$top/tools/setup.sh" xvfb xauth xdotool imagemagick

work=$(mktemp -d)
# The drive list shows drive C:'s host folder; a short one reads well in the
# picture. /tmp/demo is used only if this run can create it (so it is ours).
demo=""
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
  [ -z "$demo" ] || rm -rf "$demo"
}
trap cleanup EXIT
if mkdir /tmp/demo 2>/dev/null; then
  demo=/tmp/demo
  prefix=$demo
else
  prefix="$work/demo-prefix"
fi

# -displayfd lets Xvfb pick a free display number and tell it.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=":$(cat "$work/display")"
export DISPLAY

"$top/tools/demo-prefix.sh" "$prefix" "$top/build/morvanta-samples"
(cd "$prefix/drive_c/SAMPLES" && unset QT_QPA_PLATFORM && \
   WINEPREFIX="$prefix" exec "$top/build/morvanta") >"$work/morvanta.log" 2>&1 &
pids+=($!)

# The visible window whose title matches; waits for it to appear.
window() {
  local id
  id=$(timeout 20 xdotool search --sync --onlyvisible --name "$1" | head -n 1) || true
  [ -n "$id" ] || { cat "$work/morvanta.log" >&2; echo "no window named like '$1'" >&2; exit 1; }
  echo "$id"
}

# Crops window $1 from a grab of the whole screen into $2.
shoot() {
  # shellcheck disable=SC2034  # all set by the eval; only some are used
  local X Y WIDTH HEIGHT WINDOW SCREEN
  sleep 1  # let it paint
  eval "$(xdotool getwindowgeometry --shell "$1")"
  import -window root "$work/screen.png"
  convert "$work/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$2"
  echo "$2: ${WIDTH}x${HEIGHT} at ${X},${Y}"
}

click() {  # window, x, y in its client area
  xdotool mousemove --window "$1" "$2" "$3" click 1
}

mkdir -p "$out"
main=$(window 'M o r v a n t a$')
shoot "$main" "$out/main.png"

click "$main" 288 164              # "Nové / Žiadne" opens the picker
picker=$(window '^V.*ber - Morvanta$')
click "$picker" 40 168             # first file in the list, then the last one: a preview
xdotool key --window "$picker" End
shoot "$picker" "$out/picker.png"

click "$picker" 52 400             # "Zrušiť" closes it; the main window comes back
main=$(window 'M o r v a n t a$')
click "$main" 172 268              # "O  p r o g r a m e"
about=$(window 'p r o g r a m e')
shoot "$about" "$out/about.png"
