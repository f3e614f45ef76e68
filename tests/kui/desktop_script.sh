# Sourced by the toolkit's desktop tests (after `set -euo pipefail`): re-runs the calling script
# under a virtual X server of its own (so these tests run side by side), and offers start_demo,
# shot, expect and stop_demo. Screenshots go to $KUI_SHOTS when it is set.
if [ -z "${FUMO_OWN_DISPLAY:-}" ]; then
  exec "$(dirname "${BASH_SOURCE[0]}")/../own_display.sh" "${KUI_SCREEN:-1280x800x24}" "$0" "$@"
fi
tmp=$(mktemp -d)
shots=${KUI_SHOTS:-$tmp}
log=$tmp/demo.log
pid=
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$tmp"' EXIT
# within SECONDS COMMAND...: runs the command every 0.2 s until it succeeds, or fails once the
# seconds have passed. Frames are slow while the machine is busy: the waits are generous.
within() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.2
  done
}
# start_demo TITLE COMMAND...: starts the demo, waits for its "ready" line and focuses its
# window, found by its title.
start_demo() {
  local title=$1
  shift
  "$@" >"$log" 2>"$tmp/demo.err" &
  pid=$!
  within 120 grep -q '^ready' "$log" || { cat "$tmp/demo.err"; exit 1; }
  wid=$(timeout 10 xdotool search --name "$title" | head -1)
  xdotool windowfocus --sync "$wid"
  settle
}
# shot NAME: a screenshot once the demo has drawn a whole frame after everything seen so far.
shot() { settle; import -window root "$shots/$1.png"; }
# expect LINE: waits for the line, whole, in the demo's output.
expect() {
  within 60 grep -qF -x -- "$1" "$log" && return 0
  echo "missing in the demo's output: $1"; cat "$log"; tail -40 "$tmp/demo.err"; exit 1
}
# act_expect LINE COMMAND...: runs the command (an input) once, then waits for the line as
# expect does. An input is never made again: one the demo loses is a fault.
act_expect() {
  local line=$1
  shift
  "$@"
  expect "$line"
}
# inputs: how many key presses and button events the demo has taken in frames it has finished
# (its last "inputs" line).
inputs() { { grep '^inputs ' "$log" || echo 'inputs 0'; } | tail -1 | cut -d' ' -f2; }
inputs_reach() { [ "$(inputs)" -ge "$1" ]; }
# send COUNT COMMAND...: makes an input of COUNT key presses and button events (a click is two,
# ctrl+a two, a typed character one), then waits until the demo has finished a frame that took
# them, so that the next input reaches a frame that has seen this one's effect. The count it
# waits for starts from the demo's count once the frame under way has ended: a line an earlier
# input made (what expect saw) comes out in the middle of its frame, before that frame's
# "inputs" line, so a count read right then is one frame behind, and the wait would end on that
# frame's inputs instead of on this one.
send() {
  settle
  local want=$(( $(inputs) + $1 ))
  shift
  "$@"
  within 60 inputs_reach "$want" || { echo "the demo did not take: $*"; tail -20 "$log"; exit 1; }
}
# settle: asks the demo (SIGUSR1) to say when a frame that began after the request has ended,
# and waits for that. After `send`, a check that the input changed nothing judges a frame that
# has seen its effect; a screenshot shows what the demo last reported.
settle() {
  local n
  n=$(grep -c '^settled ' "$log" || true)
  kill -USR1 "$pid"
  within 60 grep -qx "settled $(( n + 1 ))" "$log" || { echo "the demo finished no frame"; tail -20 "$log"; exit 1; }
}
# click_at X Y [BUTTON]: the mouse there, seen by a frame (send settles first), then a click the
# demo has taken.
click_at() { xdotool mousemove --sync "$1" "$2"; send 2 xdotool click "${3:-1}"; }
# clipboard: what the system clipboard holds, read by xclip (empty while nobody owns it).
clipboard() { timeout 5 xclip -o -selection clipboard 2>/dev/null || true; }
# clipboard_is TEXT: the clipboard holds the text (for within: a copy is taken in a later frame).
clipboard_is() { [ "$(clipboard)" = "$1" ]; }
# Ends the demo and checks that it shut down cleanly.
stop_demo() {
  kill -TERM "$pid"
  wait "$pid" || { cat "$tmp/demo.err"; exit 1; }
  grep -q '^bye' "$log"
}
