# What the end-to-end scripts share; sourced, not run. The sourcing script defines
# fail MESSAGE, which reports and exits.

# Runs the sourcing script again on a virtual X display of its own (with_xvfb.sh), within
# two minutes; returns only once it runs there.
# Usage: under_own_display "$0" "$@"
under_own_display() {
    if [ -n "${TALLYLOOM_E2E_DISPLAY:-}" ]; then return 0; fi
    export TALLYLOOM_E2E_DISPLAY=1
    local here script
    here=$(dirname "$(realpath "$1")")
    script="$here/$(basename "$1")"
    shift
    exec timeout -k 5 120 "$here/with_xvfb.sh" "$script" "$@"
}

# A fresh folder in $work for the program's home, settings and runtime files, and Qt on
# the X display.
use_own_home() {
    work=$(mktemp -d)
    export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    export QT_QPA_PLATFORM=xcb
}

# Polls until a visible window's title matches the regular expression; prints its id.
wait_window() {
    local pattern=$1 tries=${2:-150} id
    for _ in $(seq "$tries"); do
        id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1 || true)
        if [ -n "$id" ]; then echo "$id"; return 0; fi
        sleep 0.1
    done
    fail "no window matching '$pattern'"
}
