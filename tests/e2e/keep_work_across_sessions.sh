#!/usr/bin/env bash
# Keeping work across sessions, driven from outside like a user: keystrokes on the real
# program under a virtual X display of its own (with_xvfb.sh). Windows are found by their
# titles; nothing depends on where a control is drawn.
#
#   0. Cancel the start choice: the program ends and writes nothing.
#   1. No recovery file: create a new portfolio, add a project, File > Exit, Don't Save.
#   2. Start again, Continue: the title shows the unsaved marker; add a second project,
#      wait a second, kill the program with SIGKILL.
#   3. Start again, Continue: both projects are there.
#
# Usage: keep_work_across_sessions.sh PATH_TO_TALLYLOOM
set -euo pipefail

app=$(realpath "$1")
. "$(dirname "$(realpath "$0")")/e2e_common.sh"
under_own_display "$0" "$@"
use_own_home
recovery="$XDG_CONFIG_HOME/Tallyloom/recovery.json"
pid=""
part=0

cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -9 "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL in part $part: $*" >&2
    [ -f "$work/app.log" ] && sed 's/^/  program: /' "$work/app.log" >&2
    xdotool getdisplaygeometry >/dev/null 2>&1 || echo "  the display $DISPLAY does not answer" >&2
    exit 1
}

focus() { xdotool windowfocus --sync "$1"; sleep 0.2; }

start_program() {
    env -u LC_ALL -u LC_MESSAGES LANG=en_US.UTF-8 "$app" >"$work/app.log" 2>&1 &
    pid=$!
}

wait_for_exit() {
    for _ in $(seq 100); do
        if ! kill -0 "$pid" 2>/dev/null; then
            local rc=0
            wait "$pid" || rc=$?
            pid=""
            [ "$rc" -eq 0 ] || fail "the program ended with status $rc"
            return 0
        fi
        sleep 0.1
    done
    fail "the program did not end"
}

# Titles of the projects in the recovery file (the only items here), one a line, and its
# unsaved flag.
recovery_projects() { grep -o '"title": "[^"]*"' "$recovery" | sed 's/^"title": "//; s/"$//'; }
recovery_dirty() { grep -o '"dirty": [a-z]*' "$recovery" | sed 's/^"dirty": //'; }

# The tree has the focus in the main window: Home selects its first row, the portfolio,
# and Insert adds a project there. Return in the form's title field saves the form.
add_project() {
    local main form
    main=$(wait_window '^Tallyloom - ')
    focus "$main"
    xdotool key --delay 30 Home Insert
    form=$(wait_window '^Add Project$')
    focus "$form"
    xdotool type --delay 20 "$1"
    xdotool key Return
    for _ in $(seq 50); do
        xdotool search --onlyvisible --name '^Add Project$' >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "the item form did not close"
}

exit_without_saving() {
    local main choice
    main=$(wait_window '^Tallyloom - ')
    focus "$main"
    # Alt alone moves into the menu bar, Down opens File, Up reaches its last entry, Exit.
    # Once a menu is open, the keys that follow go to it.
    xdotool key --delay 50 alt Down Up Return
    choice=$(wait_window '^Unsaved Changes$')
    focus "$choice"
    xdotool key Tab space                            # Save, then Don't Save
}

continue_session() {
    local startup
    startup=$(wait_window '^Welcome to Tallyloom$')
    focus "$startup"
    xdotool key space                                # Continue has the focus when enabled
}

# ---- 0. cancelling the start choice ends the program and writes nothing ----
start_program
startup=$(wait_window '^Welcome to Tallyloom$')
focus "$startup"
xdotool key Tab Tab space                            # from Create New to Cancel
wait_for_exit
[ ! -e "$XDG_CONFIG_HOME/Tallyloom/settings.json" ] || fail "cancelling wrote the settings"
[ ! -e "$recovery" ] || fail "cancelling wrote a recovery file"

# ---- 1. a first session, closed without saving ----
part=1
start_program
startup=$(wait_window '^Welcome to Tallyloom$')
focus "$startup"
xdotool key space                                    # Create New has the focus
prompt=$(wait_window '^New Portfolio$')
focus "$prompt"
xdotool key ctrl+a
xdotool type --delay 20 "E2E Plan"
xdotool key Return
wait_window '^Tallyloom - E2E Plan \*$' >/dev/null
add_project "Alpha"
exit_without_saving
wait_for_exit
[ "$(recovery_projects)" = "Alpha" ] || fail "the recovery file does not hold the project"
[ "$(recovery_dirty)" = "true" ] || fail "the recovery file does not record unsaved changes"

# ---- 2. continued, changed, killed ----
part=2
start_program
continue_session
wait_window '^Tallyloom - E2E Plan \*$' >/dev/null
add_project "Beta"
sleep 1
# The write comes 750 ms after the change; a busy machine may need a little longer.
for _ in $(seq 50); do
    [ "$(recovery_projects)" = $'Alpha\nBeta' ] && break
    sleep 0.1
done
[ "$(recovery_projects)" = $'Alpha\nBeta' ] || fail "the change was not mirrored into the recovery file"
kill -9 "$pid"
wait "$pid" 2>/dev/null || true
pid=""

# ---- 3. continued after the crash ----
part=3
start_program
continue_session
wait_window '^Tallyloom - E2E Plan \*$' >/dev/null
before=$(cat "$recovery")
exit_without_saving
wait_for_exit
[ "$(recovery_projects)" = $'Alpha\nBeta' ] || fail "the continued session lost a project"
[ "$(cat "$recovery")" != "$before" ] || fail "closing did not write the recovery file again"
echo "PASS"
