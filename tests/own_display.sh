#!/usr/bin/env bash
# Runs a command under an X server of its own. Xvfb picks a free display number itself and
# reports it, so scripts that run at the same time never share a server, a pointer, a focus or a
# clipboard. Usage: own_display.sh [-dpi N] SCREEN COMMAND... (SCREEN as for Xvfb's -screen 0,
# e.g. 1280x800x24). The command sees FUMO_OWN_DISPLAY=1 and DISPLAY set to the new server; the
# server ends with the command.
set -euo pipefail
dpi=()
if [ "${1:-}" = "-dpi" ]; then
  dpi=(-dpi "$2")
  shift 2
fi
screen=$1
shift
tmp=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 "$screen" "${dpi[@]}" -nolisten tcp 3>"$tmp/display" >"$tmp/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$tmp"' EXIT
for _ in $(seq 300); do
  grep -q '^[0-9][0-9]*$' "$tmp/display" 2>/dev/null && break
  kill -0 "$xvfb" 2>/dev/null || { echo "Xvfb did not start:" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
grep -q '^[0-9][0-9]*$' "$tmp/display" || { echo "Xvfb gave no display number" >&2; exit 1; }
export DISPLAY=":$(head -1 "$tmp/display")" FUMO_OWN_DISPLAY=1
status=0
"$@" || status=$?
exit "$status"
