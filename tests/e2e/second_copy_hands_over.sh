#!/usr/bin/env bash
# A second start while the program runs, driven from outside on a virtual X display of its
# own (with_xvfb.sh): the second copy hands its file to the first and ends, and the first
# window opens that file.
#
#   1. Start with first.json: the window shows it.
#   2. Start again with second.json: that start ends at once with status 0, and the first
#      window, still the only one, shows the second portfolio.
#
# Usage: second_copy_hands_over.sh PATH_TO_TALLYLOOM
set -euo pipefail

app=$(realpath "$1")
if [ -z "${SECOND_COPY_UNDER_XVFB:-}" ]; then
    export SECOND_COPY_UNDER_XVFB=1
    here=$(dirname "$(realpath "$0")")
    exec timeout -k 5 120 "$here/with_xvfb.sh" "$here/$(basename "$0")" "$@"
fi

work=$(mktemp -d)
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb
first=""
second=""

cleanup() {
    for p in $first $second; do
        if kill -0 "$p" 2>/dev/null; then kill -9 "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; fi
    done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    for log in "$work"/*.log; do [ -f "$log" ] && sed "s/^/  $(basename "$log" .log): /" "$log" >&2; done
    exit 1
}

# Polls until a visible window's title matches the regular expression; prints its id.
wait_window() {
    local pattern=$1 id
    for _ in $(seq 300); do
        id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1 || true)
        if [ -n "$id" ]; then echo "$id"; return 0; fi
        sleep 0.1
    done
    fail "no window matching '$pattern'"
}

run() { env -u LC_ALL -u LC_MESSAGES LANG=en_US.UTF-8 "$app" "$@"; }

printf '{"format_version": 1, "name": "First File", "projects": []}\n' >"$work/first.json"
printf '{"format_version": 1, "name": "Second File", "projects": []}\n' >"$work/second.json"

# ---- 1. the running copy ----
cd "$work"
run first.json >"$work/first.log" 2>&1 &
first=$!
window=$(wait_window '^Tallyloom - First File$')

# ---- 2. the second start, with a file named relative to where it starts ----
run second.json >"$work/second.log" 2>&1 &
second=$!
for _ in $(seq 300); do
    kill -0 "$second" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$second" 2>/dev/null && fail "the second start did not end"
rc=0
wait "$second" || rc=$?
second=""
[ "$rc" -eq 0 ] || fail "the second start ended with status $rc"

[ "$(wait_window '^Tallyloom - Second File$')" = "$window" ] || fail "the file did not open in the first window"
kill -0 "$first" 2>/dev/null || fail "the first copy has ended"
count=$(xdotool search --onlyvisible --name '^Tallyloom - ' 2>/dev/null | wc -l)
[ "$count" -eq 1 ] || fail "$count main windows instead of one"
echo "second copy handed over"
