# shellcheck shell=bash
# Sourced by the checks under wine: start_virtual_display FOLDER starts Xvfb on
# a free display with its log in FOLDER, sets xvfb_pid (for the caller's
# clean-up) and exports DISPLAY. The caller defines fail.
start_virtual_display() {
    local folder=$1
    exec 3>"$folder/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$folder/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    for _ in $(seq 50); do
        [ -s "$folder/display" ] && break
        sleep 0.1
    done
    [ -s "$folder/display" ] || fail "Xvfb did not start: $(cat "$folder/xvfb.log")"
    DISPLAY=:$(head -1 "$folder/display")
    export DISPLAY
}
