#!/usr/bin/env bash
# Runs a command on a virtual X display of its own, then ends the display.
#
# The server picks a free display number itself and reports it (-displayfd): two servers
# started at the same moment never end up on the same number, as they can with
# `xvfb-run -a`, which guesses a number before starting the server.
#
# Usage: with_xvfb.sh COMMAND [ARGUMENT...]
#   The command runs with DISPLAY and XAUTHORITY set; its exit status is returned.
#   XVFB_SCREEN sets the screen (default 1280x1024x24).
set -euo pipefail

[ $# -gt 0 ] || { echo "usage: with_xvfb.sh COMMAND [ARGUMENT...]" >&2; exit 2; }

work=$(mktemp -d)
server=""
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# A cookie of our own that holds for whichever display the server takes: the wildcard
# address family with no display number matches any display on this machine.
export XAUTHORITY="$work/Xauthority"
: >"$XAUTHORITY"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
echo "ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 $cookie" | xauth -q -f "$XAUTHORITY" nmerge -

# The server writes its display number to the pipe once it accepts connections; if it
# fails to start, the pipe closes empty. -noreset: by default the server resets whenever
# its last client leaves (a program that ended, or a short xdotool call), and a program
# that connects during the reset is turned away.
mkfifo "$work/display"
Xvfb -displayfd 3 -auth "$XAUTHORITY" -nolisten tcp -noreset -screen 0 "${XVFB_SCREEN:-1280x1024x24}" \
    3>"$work/display" >"$work/server.log" 2>&1 &
server=$!
display=""
read -r -t 60 display <"$work/display" || true
if ! [[ "$display" =~ ^[0-9]+$ ]]; then
    echo "with_xvfb.sh: the virtual display did not start" >&2
    sed 's/^/  Xvfb: /' "$work/server.log" >&2
    exit 1
fi
export DISPLAY=":$display"

status=0
"$@" || status=$?
if [ "$status" -ne 0 ] && [ -s "$work/server.log" ]; then
    sed "s/^/  Xvfb $DISPLAY: /" "$work/server.log" >&2
fi
exit "$status"
