#!/usr/bin/env bash
# Start-up of the real window under Xvfb with an empty index and with the synthetic indexes of
# 100,000 and 1,000,000 files (bench/index_scale/SyntheticIndex.cpp) in its support folder.
# For each index: one start that is not counted (the first on a new support folder adds the home
# folder and walks it), then RUNS starts (default 5) on the same folder, each measured from the
# launch:
#   first window: the first "Flushing top level" line of Qt's widget painting log
#     (qt.widgets.painting), written when the window's first painted picture goes to the display;
#   settled: the program's "start-up passes done" line: the index checked, the first search and
#     its counts shown, the sources relinked, new and launch sources walked. The synthetic
#     indexes' sources are not on this computer and the home folder is empty, so nothing is
#     indexed after it;
#   memory: the process's resident memory (VmRSS) and its peak (VmHWM) when it has settled.
# Those starts find the program, its libraries and the index in the page cache. Where the page cache
# can be dropped (root), one more start after dropping it gives the cold figures.
# The program is then ended with SIGTERM. Writes bench/results/startup.md.
# Target: the first window within 0.5 s on 2 cores.
# Usage: scripts/bench startup [RUNS]   (skips with a message where Xvfb is missing or does not start)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/synthetic-index.sh
build=build
runs=${1:-5}

require_xvfb startup
cmake --build "$build" --target quorvin quick_index_bench > /dev/null

indexes=("empty=")
for files in 100000 1000000; do
  indexes+=("$files=$(synthetic_index "$build" "$files")")
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
status=0
xvfb-run -a -s "-screen 0 1400x900x24" /usr/bin/python3 - "$build/quorvin" "$work" "$runs" "${indexes[@]}" \
  > "$work/figures" <<'PY' || status=$?
import os, shutil, signal, statistics, subprocess, sys, threading, time

quorvin, work, runs = os.path.abspath(sys.argv[1]), sys.argv[2], int(sys.argv[3])

def memory_kb(pid):
    fields = {}
    with open(f'/proc/{pid}/status') as status:
        for line in status:
            name, _, value = line.partition(':')
            if name in ('VmRSS', 'VmHWM'):
                fields[name] = int(value.split()[0])
    return fields

def start(home):
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + '/.config', XDG_DATA_HOME=home + '/.local/share',
               XDG_CACHE_HOME=home + '/.cache', XDG_RUNTIME_DIR=home + '/runtime', QT_QPA_PLATFORM='xcb',
               LC_ALL='C.UTF-8', QT_LOGGING_RULES='qt.widgets.painting=true')
    launched = time.monotonic()
    program = subprocess.Popen([quorvin], env=env, cwd=home, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    watchdog = threading.Timer(180, program.kill)
    watchdog.start()
    first = settled = memory = None
    for line in program.stdout:
        now = time.monotonic() - launched
        if first is None and b'qt.widgets.painting: Flushing top level' in line:
            first = now
        if settled is None and b'start-up passes done' in line:
            settled = now
            memory = memory_kb(program.pid)
        if first is not None and settled is not None:
            break
    program.send_signal(signal.SIGTERM)
    # The log goes on until the program has ended; a full pipe would hold it.
    threading.Thread(target=program.stdout.read, daemon=True).start()
    try:
        program.wait(30)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()
    watchdog.cancel()
    if settled is None or first is None:
        raise SystemExit(f'the program ended before it showed its window and settled (exit {program.returncode})')
    return first, settled, memory

def spread(values, unit):
    return f'{statistics.median(values):.3f} {unit} ({min(values):.3f}–{max(values):.3f})'

for argument in sys.argv[4:]:
    label, _, index = argument.partition('=')
    home = os.path.join(work, label)
    support = os.path.join(home, '.local/share/Quorvin')
    os.makedirs(support)
    os.makedirs(os.path.join(home, 'runtime'), mode=0o700)
    if index:
        shutil.copyfile(index, os.path.join(support, 'index.sqlite'))
    start(home)
    cold = '–'
    if os.access('/proc/sys/vm/drop_caches', os.W_OK):
        os.sync()
        with open('/proc/sys/vm/drop_caches', 'w') as caches:
            caches.write('3')
        cold_first, cold_settled, _ = start(home)
        cold = f'{cold_first:.3f} s, {cold_settled:.3f} s'
    measured = [start(home) for _ in range(runs)]
    firsts = [m[0] for m in measured]
    settles = [m[1] for m in measured]
    resident = statistics.median(m[2]['VmRSS'] for m in measured) / 1024
    peak = statistics.median(m[2]['VmHWM'] for m in measured) / 1024
    name = 'empty' if label == 'empty' else f'{int(label):,} files'
    print(f'| {name} | {spread(firsts, "s")} | {spread(settles, "s")} | {resident:.0f} MB | {peak:.0f} MB | {cold} |',
          flush=True)
    shutil.rmtree(home)
PY
if [ "$status" -ne 0 ] || [ ! -s "$work/figures" ]; then
  echo "startup: skipped, Xvfb did not start or the program did not settle (exit code $status)"
  exit 0
fi

{
  echo "# Start-up"
  echo
  echo "Command: \`scripts/bench startup $runs\` ($(date -u +%Y-%m-%d), $(getconf _NPROCESSORS_ONLN) CPUs, run on CPUs"
  echo "$(taskset -cp $$ | sed 's/.*: //'); load average $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after)."
  echo "The real window under Xvfb (1400 x 900), started $runs times on each index after one start that is not"
  echo "counted, so the program, its libraries and the index are in the page cache: median (lowest–highest) from"
  echo "the launch. Cold: one start after the page cache was dropped (first window, settled)."
  echo "First window: the first picture of the window handed to the display (Qt's \"Flushing top level\" painting line). Settled: the program's \"start-up passes"
  echo "done\" line (index checked, first search and counts shown, sources relinked, new sources walked; the"
  echo "synthetic sources are not on this computer and the home is empty, so no indexing follows). Memory:"
  echo "resident and peak resident at settled, median. Target: first window within 0.5 s on 2 cores."
  echo
  echo "| Index | First window | Settled | Resident | Peak | Cold |"
  echo "|---|---:|---:|---:|---:|---:|"
  cat "$work/figures"
} > bench/results/startup.md
cat bench/results/startup.md
