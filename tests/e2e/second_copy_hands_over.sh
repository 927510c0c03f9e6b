#!/usr/bin/env bash
# A second start while the program runs, driven from outside on a virtual X display of its
# own (with_xvfb.sh): the second copy hands its file to the first and ends, and the first
# window opens that file. Copies started at the same moment end with one window.
#
#   1. Start with first.json: the window shows it.
#   2. Start again with second.json: that start ends at once with status 0, and the first
#      window, still the only one, shows the second portfolio.
#   3. Three times, in a fresh home each: `tallyloom a.json & tallyloom b.json &`. One copy
#      and one window stay; the other start ends with status 0, and its file is shown last.
#
# Usage: second_copy_hands_over.sh PATH_TO_TALLYLOOM
set -euo pipefail

app=$(realpath "$1")
. "$(dirname "$(realpath "$0")")/e2e_common.sh"
under_own_display "$0" "$@"
use_own_home
first=""
second=""
pair=""

cleanup() {
    for p in $first $second $pair; do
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

# Started with "&": exec makes $! the program itself, so that killing it kills the program.
run() { exec env -u LC_ALL -u LC_MESSAGES LANG=en_US.UTF-8 "$app" "$@"; }

printf '{"format_version": 1, "name": "First File", "projects": []}\n' >"$work/first.json"
printf '{"format_version": 1, "name": "Second File", "projects": []}\n' >"$work/second.json"

# ---- 1. the running copy ----
cd "$work"
run first.json >"$work/first.log" 2>&1 &
first=$!
window=$(wait_window '^Tallyloom - First File$' 300)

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

[ "$(wait_window '^Tallyloom - Second File$' 300)" = "$window" ] || fail "the file did not open in the first window"
kill -0 "$first" 2>/dev/null || fail "the first copy has ended"
count=$(xdotool search --onlyvisible --name '^Tallyloom - ' 2>/dev/null | wc -l)
[ "$count" -eq 1 ] || fail "$count main windows instead of one"
echo "second copy handed over"
kill -9 "$first"
wait "$first" 2>/dev/null || true
first=""

# ---- 3. two starts at the same moment ----
for round in 1 2 3; do
    export XDG_CONFIG_HOME="$work/config-$round"
    run first.json >"$work/a-$round.log" 2>&1 &
    a=$!
    run second.json >"$work/b-$round.log" 2>&1 &
    b=$!
    pair="$a $b"
    # One of them ends, handing over; the other shows both files in turn.
    ended=""
    for _ in $(seq 300); do
        if ! kill -0 "$a" 2>/dev/null; then ended=$a; kept=$b; break; fi
        if ! kill -0 "$b" 2>/dev/null; then ended=$b; kept=$a; break; fi
        sleep 0.1
    done
    [ -n "$ended" ] || fail "round $round: both copies keep running"
    rc=0
    wait "$ended" || rc=$?
    [ "$rc" -eq 0 ] || fail "round $round: the start that handed over ended with status $rc"
    kill -0 "$kept" 2>/dev/null || fail "round $round: no copy is running"
    # The running copy opens its own file first and the handed one after it.
    [ "$ended" = "$a" ] && handed=First || handed=Second
    wait_window "^Tallyloom - $handed File\$" 300 >/dev/null
    count=$(xdotool search --onlyvisible --name '^Tallyloom - ' 2>/dev/null | wc -l)
    if [ "$count" -ne 1 ]; then
        for w in $(xdotool search --onlyvisible --name '^Tallyloom - ' 2>/dev/null); do
            echo "  window $w: $(xdotool getwindowname "$w"), process $(xdotool getwindowpid "$w" 2>/dev/null)" >&2
        done
        fail "round $round: $count main windows instead of one"
    fi
    kill -9 "$kept"
    wait "$kept" 2>/dev/null || true
    pair=""
done
echo "simultaneous starts end with one copy"
