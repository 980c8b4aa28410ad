#!/usr/bin/env bash
# Background work after start-up with the sources away: the synthetic index of FILES files
# (bench/index_scale/SyntheticIndex.cpp; its sources are not on this computer, as with the backup
# drive unplugged, and no file has its tail read, as after an upgrade) in the support folder of the
# real window under Xvfb. Each program given is started twice on one support folder (the second
# start is one with nothing new); from its "start-up passes done" line on, for 60 s, the CPU time the
# process uses (user and system, /proc/PID/stat) and its resident memory (VmRSS at the line, at the
# end and the highest sampled each second) are recorded. The program is then ended with SIGTERM.
# Writes bench/results/tail_pass.md.
# Target: under 1 CPU-second over the 60 s, and no growth of the resident size beyond the index
# pages a query touches.
# Usage: scripts/bench tail_pass [FILES] [LABEL=PROGRAM...]   (default 1000000 files and build/quorvin;
# skips with a message where Xvfb is missing or does not start)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/synthetic-index.sh
build=build
files=${1:-1000000}
shift || true
programs=("$@")
[ "${#programs[@]}" -gt 0 ] || programs=("this build=$build/quorvin")

require_xvfb tail_pass
cmake --build "$build" --target quorvin quick_index_bench > /dev/null

synthetic=$(synthetic_index "$build" "$files")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
status=0
xvfb-run -a -s "-screen 0 1400x900x24" /usr/bin/python3 - "$work" "$synthetic" "${programs[@]}" \
  > "$work/figures" <<'PY' || status=$?
import os, shutil, signal, subprocess, sys, threading, time

work, index = sys.argv[1], sys.argv[2]
ticks = os.sysconf('SC_CLK_TCK')

def cpu_seconds(pid):
    with open(f'/proc/{pid}/stat') as stat:
        fields = stat.read().rpartition(')')[2].split()
    return (int(fields[11]) + int(fields[12])) / ticks

def resident_mb(pid):
    with open(f'/proc/{pid}/status') as status:
        for line in status:
            if line.startswith('VmRSS:'):
                return int(line.split()[1]) / 1024
    return 0

def start(quorvin, home):
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + '/.config', XDG_DATA_HOME=home + '/.local/share',
               XDG_CACHE_HOME=home + '/.cache', XDG_RUNTIME_DIR=home + '/runtime', QT_QPA_PLATFORM='xcb',
               LC_ALL='C.UTF-8')
    program = subprocess.Popen([quorvin], env=env, cwd=home, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    watchdog = threading.Timer(400, program.kill)
    watchdog.start()
    for line in program.stdout:
        if b'start-up passes done' in line:
            break
    # The log goes on; a full pipe would hold the program.
    threading.Thread(target=program.stdout.read, daemon=True).start()
    cpu0, rss0 = cpu_seconds(program.pid), resident_mb(program.pid)
    peak = rss0
    for _ in range(60):
        time.sleep(1)
        peak = max(peak, resident_mb(program.pid))
    cpu1, rss1 = cpu_seconds(program.pid), resident_mb(program.pid)
    program.send_signal(signal.SIGTERM)
    try:
        program.wait(60)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()
    watchdog.cancel()
    return cpu1 - cpu0, rss0, rss1, peak

for argument in sys.argv[3:]:
    label, _, quorvin = argument.partition('=')
    home = os.path.join(work, 'home')
    support = os.path.join(home, '.local/share/Quorvin')
    os.makedirs(support)
    os.makedirs(os.path.join(home, 'runtime'), mode=0o700)
    shutil.copyfile(index, os.path.join(support, 'index.sqlite'))
    for run in ('first start', 'second start'):
        cpu, rss0, rss1, peak = start(os.path.abspath(quorvin), home)
        print(f'| {label} | {run} | {cpu:.2f} s | {rss0:.0f} MB | {rss1:.0f} MB | {peak:.0f} MB |', flush=True)
    shutil.rmtree(home)
PY
if [ "$status" -ne 0 ] || [ ! -s "$work/figures" ]; then
  echo "tail_pass: skipped, Xvfb did not start or the program did not settle (exit code $status)"
  exit 0
fi

{
  echo "# Background work with the sources away"
  echo
  echo "Command: \`scripts/bench tail_pass $files ${programs[*]}\` ($(date -u +%Y-%m-%d), $(getconf _NPROCESSORS_ONLN) CPUs;"
  echo "load average $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after)."
  echo "The synthetic index of $files files, its sources not on this computer and no tail read, in the support"
  echo "folder of the real window under Xvfb; two starts on one support folder. From the \"start-up passes done\""
  echo "line on, for 60 s: the CPU time of the process (user and system) and its resident memory at the line,"
  echo "at the end, and the highest sampled each second. Target: under 1 CPU-second, no growth beyond the index"
  echo "pages a query touches."
  echo
  echo "| Program | Start | CPU over 60 s | Resident at settled | Resident at 60 s | Highest |"
  echo "|---|---|---:|---:|---:|---:|"
  cat "$work/figures"
} > bench/results/tail_pass.md
cat bench/results/tail_pass.md
