# Helpers the benchmarks source: the synthetic indexes they share and the display some of them need.

# The path of the synthetic index of FILES files in BUILD/bench-data, named for its generator and
# the schema, so that a change to either makes it again.
synthetic_index_path() {   # BUILD FILES
  local version
  version=$(cat bench/index_scale/SyntheticIndex.h bench/index_scale/SyntheticIndex.cpp Pellmar/index/IndexSchema.cpp |
    sha256sum | cut -c1-12)
  mkdir -p "$1/bench-data"
  echo "$1/bench-data/index-$2-$version.sqlite"
}

# The same index, made with quick_index_bench when it is not there yet.
synthetic_index() {   # BUILD FILES
  local path
  path=$(synthetic_index_path "$1" "$2")
  [ -f "$path" ] || "$1/bench/quick_index_bench" synthetic "$path" "$2" >&2
  echo "$path"
}

# Ends the benchmark NAME with a message, and status 0, where Xvfb is not installed.
require_xvfb() {   # NAME
  local tool
  for tool in xvfb-run Xvfb xauth; do
    if ! command -v "$tool" > /dev/null; then
      echo "$1: skipped, $tool is not installed (scripts/setup installs it)"
      exit 0
    fi
  done
}
