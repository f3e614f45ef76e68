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
# start_demo TITLE COMMAND...: starts the demo, waits for its "ready" line and focuses its
# window, found by its title.
start_demo() {
  local title=$1
  shift
  "$@" >"$log" 2>"$tmp/demo.err" &
  pid=$!
  for _ in $(seq 100); do grep -q '^ready' "$log" && break; sleep 0.2; done
  grep -q '^ready' "$log" || { cat "$tmp/demo.err"; exit 1; }
  wid=$(timeout 10 xdotool search --name "$title" | head -1)
  xdotool windowfocus --sync "$wid"
  sleep 0.5
}
shot() { sleep 0.4; import -window root "$shots/$1.png"; }
# expect LINE: waits for the line, whole, in the demo's output.
expect() {
  for _ in $(seq 25); do grep -qF -x -- "$1" "$log" && return 0; sleep 0.2; done
  echo "missing in the demo's output: $1"; cat "$log"; tail -40 "$tmp/demo.err"; exit 1
}
# Ends the demo and checks that it shut down cleanly.
stop_demo() {
  kill -TERM "$pid"
  wait "$pid" || { cat "$tmp/demo.err"; exit 1; }
  grep -q '^bye' "$log"
}
