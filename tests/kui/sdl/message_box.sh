#!/usr/bin/env bash
# Shows real message boxes on the X server and answers them through XTEST: Return takes the
# default button of a question (Yes) and of an error box (Ok); a click on "No" answers No.
set -euo pipefail
program=$1
if [ -z "${FUMO_OWN_DISPLAY:-}" ]; then
  exec "$(dirname "$0")/../../own_display.sh" 1280x800x24 "$0" "$@"
fi
tmp=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$tmp"' EXIT

# The box is a plain X window without a window manager; xwininfo finds it by its title. It has
# its name before SDL places and maps it: the window counts as found only once it is viewable,
# where its place is final and a click on it reaches it.
find_window() {
  for _ in $(seq 300); do
    info=$(xwininfo -name "$1" 2>/dev/null || true)
    if grep -q 'Map State: IsViewable' <<<"$info"; then
      grep -o 'Window id: 0x[0-9a-f]*' <<<"$info" | cut -d' ' -f3
      return 0
    fi
    sleep 0.2  # a sanitised build can take a while before its first window appears
  done
  return 1
}

answer() {  # kind, window title, action, expected answer
  "$program" "$1" >"$tmp/out" 2>"$tmp/err" &
  pid=$!
  wid=$(find_window "$2") || { echo "no window named $2 was shown"; cat "$tmp/err"; exit 1; }
  xdotool windowfocus "$wid"
  case $3 in
    Return) xdotool key Return ;;
    click-no)  # the second of two buttons, at this place in SDL's layout of this text
      read -r x y < <(xwininfo -id "$wid" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}')
      xdotool mousemove --sync $((x + 144)) $((y + 73)) click 1 ;;
  esac
  for _ in $(seq 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "the $1 box was still open 60 s after $3"
    exit 1
  fi
  wait "$pid"
  pid=
  grep -qx "answer $4" "$tmp/out" || { echo "$1 answered: $(cat "$tmp/out"), expected $4"; cat "$tmp/err"; exit 1; }
  echo "$1 ($3): $4"
}

answer question "Question" Return Yes
answer question "Question" click-no No
answer error "Fatal Error" Return Ok
