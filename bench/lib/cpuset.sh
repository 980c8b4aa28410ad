# Pinning a benchmark's processes to some cores in a way they cannot leave. taskset alone is not
# enough: x265 (through libheif, in vips and in the readers) sets its worker threads' affinity to
# every core of the NUMA node, so a tool pinned by taskset alone may run on all of them.

# Makes a cpuset cgroup of CORES (cgroup v1 or v2) and prints its folder; prints nothing where
# none can be made (no cpuset controller, no permission). The caller removes it with cpuset_remove.
cpuset_make() {   # CORES
  local cores=$1 root folder
  if [ -d /sys/fs/cgroup/cpuset ] && [ -f /sys/fs/cgroup/cpuset/cpuset.cpus ]; then
    root=/sys/fs/cgroup/cpuset
    folder="$root/quorvin-bench-$$"
    if mkdir "$folder" 2>/dev/null && echo "$cores" > "$folder/cpuset.cpus" 2>/dev/null &&
      cat "$root/cpuset.mems" > "$folder/cpuset.mems" 2>/dev/null; then
      echo "$folder"
      return
    fi
  else
    for root in /sys/fs/cgroup /sys/fs/cgroup/unified; do
      grep -qw cpuset "$root/cgroup.controllers" 2>/dev/null || continue
      echo +cpuset > "$root/cgroup.subtree_control" 2>/dev/null || continue
      folder="$root/quorvin-bench-$$"
      if mkdir "$folder" 2>/dev/null && echo "$cores" > "$folder/cpuset.cpus" 2>/dev/null; then
        echo "$folder"
        return
      fi
    done
  fi
  [ -z "${folder:-}" ] || rmdir "$folder" 2>/dev/null || true
}

# Runs the command in the cpuset cgroup FOLDER.
cpuset_run() {   # FOLDER COMMAND...
  local folder=$1
  shift
  local procs="$folder/cgroup.procs"
  [ -f "$folder/tasks" ] && procs="$folder/tasks"
  sh -c 'echo $$ > "$1" && shift && exec "$@"' cpuset_run "$procs" "$@"
}

cpuset_remove() {   # FOLDER
  [ -z "$1" ] || rmdir "$1" 2>/dev/null || true
}
