// The facts the system page and the fleet board both ask every server for,
// as "KEY|value" lines: host, OS, kernel, CPU model and count, memory and
// swap (totals before what is left of them), uptime, load,
// and every mounted file system (DISK|source|size|used|avail|mount, then
// the type where df can print it: GNU can, others cannot). df's output has
// no "|" of its own, so it is sanitised as a whole.
//
// It runs on every server at each refresh of a board of many, so it starts
// few programs: one df and one awk that reads /proc and os-release itself
// (sourcing os-release would cost a subshell). Each process costs a server
// a few milliseconds of CPU; a program per fact, two dozen in all, would
// cost it about a tenth of a second at every refresh.
#pragma once

namespace vx {

inline constexpr const char* kHostFactsScript = R"SH(
typed=1
disks=$(df -B1 -P -T 2>/dev/null)
if [ -z "$disks" ]; then typed=; disks=$(df -B1 -P 2>/dev/null); fi
printf '%s\n' "$disks" | VX_TYPED=$typed awk '
function clean(s) { gsub(/\|/, "/", s); return s }
function firstLine(file,   v) { v = ""; if ((getline v < file) <= 0) v = ""; close(file); return v }
# A value of os-release, written in shell quoting: within double quotes a
# backslash escapes a double quote, a backslash, a dollar or a backquote;
# within single quotes nothing is escaped.
function unquote(v,   q, out, i, c) {
  q = substr(v, 1, 1)
  if ((q == "\"" || q == "\047") && length(v) >= 2 && substr(v, length(v)) == q) v = substr(v, 2, length(v) - 2)
  else q = ""
  if (q == "\047") return v
  out = ""
  for (i = 1; i <= length(v); i++) {
    c = substr(v, i, 1)
    if (c == "\\" && i < length(v) && index("\"\\$`", substr(v, i + 1, 1)) > 0) { i++; c = substr(v, i, 1) }
    out = out c
  }
  return out
}
function ask(cmd,   v) { v = ""; if ((cmd | getline v) <= 0) v = ""; close(cmd); return v }
BEGIN {
  while ((getline v < "/etc/os-release") > 0) {
    if (v ~ /^PRETTY_NAME=/) pretty = unquote(substr(v, 13))
    else if (v ~ /^NAME=/) name = unquote(substr(v, 6))
  }
  close("/etc/os-release")
  os = pretty != "" ? pretty : (name != "" ? name : "unknown")
  host = firstLine("/proc/sys/kernel/hostname"); if (host == "") host = ask("hostname 2>/dev/null")
  kernel = firstLine("/proc/sys/kernel/osrelease"); if (kernel == "") kernel = ask("uname -r 2>/dev/null")
  cpus = ""; model = ""
  while ((getline v < "/proc/cpuinfo") > 0) {
    cpus += 0
    if (v ~ /^processor/) cpus++
    if (model == "" && v ~ /^model name/) { model = substr(v, index(v, ":") + 1); sub(/^[ \t]+/, "", model) }
  }
  close("/proc/cpuinfo")
  while ((getline v < "/proc/meminfo") > 0) {
    split(v, f, " ")
    if (f[1] ~ /^(MemTotal|MemAvailable|SwapTotal|SwapFree):$/) mem[f[1]] = sprintf("%.0f", f[2] * 1024)
  }
  close("/proc/meminfo")
  split(firstLine("/proc/uptime"), up, " ")
  n = split(firstLine("/proc/loadavg"), load, " ")
  printf "HOST|%s\nOS|%s\nKERNEL|%s\n", clean(host), clean(os), clean(kernel)
  printf "CPU|%s\nCPUCOUNT|%s\n", clean(model), cpus
  printf "MEMTOTAL|%s\nMEMAVAILABLE|%s\n", mem["MemTotal:"], mem["MemAvailable:"]
  printf "SWAPTOTAL|%s\nSWAPFREE|%s\n", mem["SwapTotal:"], mem["SwapFree:"]
  printf "UPTIME|%s\nLOAD|%s\n", up[1], (n >= 3 ? load[1] " " load[2] " " load[3] : "")
  typed = ENVIRON["VX_TYPED"] != ""
}
NR == 1 { next }
{
  line = clean($0)
  before = typed ? 6 : 5
  if (split(line, f, " ") <= before) next
  mount = line
  for (i = 0; i < before; i++) sub(/^[ \t]*[^ \t]+/, "", mount)
  sub(/^[ \t]+/, "", mount); sub(/[ \t]+$/, "", mount)
  if (typed) printf "DISK|%s|%s|%s|%s|%s|%s\n", f[1], f[3], f[4], f[5], mount, f[2]
  else printf "DISK|%s|%s|%s|%s|%s\n", f[1], f[2], f[3], f[4], mount
}'
)SH";

}  // namespace vx
