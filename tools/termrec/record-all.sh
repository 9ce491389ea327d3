#!/usr/bin/env bash
# Re-records the real-program fixtures in tests/terminal/fixtures: each
# program runs on a 24 x 80 pseudo-terminal with TERM=xterm-256color while
# a fixed script of keystrokes is typed. Needs bash, ls, vim, less, htop,
# top, tmux, man and apt-get (root). Afterwards run
# tools/termref/regenerate.sh to refresh the reference screens.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/../../tests/terminal/fixtures
mkdir -p "$out"
work=$(mktemp -d)
# htop and top list only these two, so no other process of the machine
# ends up in a fixture.
sleep 600 & s1=$!
sleep 601 & s2=$!
trap 'kill $s1 $s2; rm -rf "$work"; tmux -L vxrec kill-server 2>/dev/null || true' EXIT
rec() { python3 "$here/record.py" "$out/$1.bin" "$2" -- "${@:3}"; }

# Files the programs look at.
mkdir -p "$work/lsdemo/subdir"
touch "$work/lsdemo/readme.txt" "$work/lsdemo/archive.tar.gz" "$work/lsdemo/photo.png"
printf '#!/bin/sh\n' > "$work/lsdemo/run.sh" && chmod +x "$work/lsdemo/run.sh"
ln -s readme.txt "$work/lsdemo/link" && ln -s missing "$work/lsdemo/broken"
mkfifo "$work/lsdemo/pipe"
for i in $(seq 1 40); do echo "line $i of the notes"; done > "$work/notes.txt"
for i in $(seq 1 120); do echo "row $i: the quick brown fox jumps over the lazy dog"; done > "$work/long.txt"
echo "needle in the haystack" >> "$work/long.txt"

export HISTFILE=/dev/null PAGER=less MANPAGER=less
cd "$work"

long_prompt='\[\e[1;32m\]admin@a-rather-long-host-name\[\e[0m\]:\[\e[34m\]/srv/www/shop/releases/current\[\e[0m\]\$ '
rec bash_readline '[[0.5, "echo the quick brown fox jumps over the lazy dog and keeps running far past the edge"],
  [0.3, "\\x01"], [0.2, "X"], [0.2, "\\x05"], [0.2, "\\x7f\\x7f\\x7f\\x7f\\x7f"],
  [0.2, "\\x1b[D\\x1b[D\\x1b[D\\x1b[D\\x1b[D\\x1b[D\\x1b[D\\x1b[D\\x1b[D\\x1b[D"], [0.2, "INS"], [0.2, "\\r"],
  [0.4, "\\x1b[A"], [0.3, "\\x15"], [0.2, "echo -e \"wide \\\\u4e2d\\\\u6587 emoji \\\\U0001F600 e\\\\u0301 done\"\\r"],
  [0.4, "for i in 1 2 3; do echo $i; done\\r"], [0.4, "exit\\r"]]' env PS1="$long_prompt" bash --norc --noprofile -i

rec ls_color '[[0.3, "ls --color=always lsdemo\\r"], [0.3, "ls -l --color=always --time-style=+ lsdemo\\r"], [0.3, "exit\\r"]]' \
  env PS1='$ ' bash --norc --noprofile -i

rec vim_edit '[[1.5, "G"], [0.3, "onew line typed in vim\\x1b"], [0.3, "gg"], [0.3, "dd"],
  [0.3, ":%s/line/LINE/g\\r"], [0.3, "/LINE 2\\r"], [0.3, "x"], [0.3, "5j"], [0.3, ":wq\\r"]]' vim --clean notes.txt

rec less_view '[[1.0, " "], [0.3, "jjj"], [0.3, "/needle\\r"], [0.5, "G"], [0.3, "q"]]' less long.txt

rec htop '[[2.5, "q"]]' htop -p "$s1,$s2"

rec top '[[2.5, "q"]]' top -d 1 -p "$s1" -p "$s2"

rec tmux_split '[[1.0, "echo inside tmux\\r"], [0.5, "\\x02\""], [0.8, "ls\\r"], [0.5, "\\x02o"], [0.5, "echo back\\r"], [0.5, "exit\\r"], [0.5, "exit\\r"]]' \
  env PS1='$ ' tmux -L vxrec -f /dev/null new-session 'bash --norc --noprofile -i'

rec man_page '[[2.0, " "], [0.5, "q"]]' man ls

rec apt_progress '[[60, ""]]' \
  bash -c 'apt-get -o Dpkg::Progress-Fancy=1 -o Dpkg::Use-Pty=1 install --reinstall -y hostname; sleep 1'
# Keep machine details out of the fixture: the mirror's address and notices
# about this machine's own apt sources.
python3 - "$out/apt_progress.bin" <<'PY'
import re, sys
p = sys.argv[1]
data = open(p, 'rb').read()
data = re.sub(rb'http://[^ ]+ ', b'http://mirror.example/debian ', data)
data = re.sub(rb'N: Ignoring file [^\n]*\n', b'', data)
open(p, 'wb').write(data)
PY
