#!/usr/bin/env bash
# The xterm side of tests/terminal/page/terminal_shots: runs the same programs at the
# same size and font in xterm under a private Xvfb, as the test user, and
# saves OUT_DIR/NAME.png for each. Needs xterm, xdotool, imagemagick and the
# sample files (run terminal_shots with VX_SHOTS_KEEP_SAMPLES=1 first).
# usage (as root): tools/xterm-shots.sh SHOTS_DIR OUT_DIR
set -euo pipefail
shots=$1 out=$2
mkdir -p "$out"
user=$(head -1 "$(dirname "$0")/../tests/support/test-user.txt")
size=$(sed -n 's/^size //p' "$shots/commands.txt")
cols=${size%x*} rows=${size#*x}
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1600x1000x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 1
export DISPLAY=$display
type_keys() { xdotool type --delay 20 -- "$1"; }
shot() {  # name command keys-after-start quit-keys
    local name=$1 cmd=$2 keys=$3 quit=$4
    su - "$user" -c "DISPLAY=$display LANG=C.UTF-8 xterm -geometry ${cols}x${rows}+0+0 -fa 'DejaVu Sans Mono' -fs 10 \
        -fg 'rgb:6e/ff/8c' -bg 'rgb:ee/ee/ee' -tn xterm-256color -e sh -c \"$cmd; sleep 1\"" &
    local pid=$!
    sleep 2.5
    local win
    win=$(xdotool search --sync --class xterm | head -1)
    xdotool windowfocus --sync "$win" 2>/dev/null || true
    [ -n "$keys" ] && { type_keys "$keys"; sleep 0.8; }
    import -window "$win" "$out/$name.png"
    [ -n "$quit" ] && type_keys "$quit"
    sleep 0.5
    kill "$pid" 2>/dev/null || true
    pkill -u "$user" xterm 2>/dev/null || true
}
dir=/tmp/vx-terminal-shots
shot vim "vim -N -u NONE -c 'syntax on' -c 'set number cursorline laststatus=2' -c vsplit $dir/sample.c" "5Gw" ""
shot htop "htop" "" "q"
shot less "less -N $dir/text.txt" "/tcp
" "q"
shot drawing "clear; sh $dir/draw.sh; sleep 5" "" ""
echo "xterm-shots: pictures in $out"
