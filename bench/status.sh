#!/usr/bin/env bash
# Measures the status ticker's cost on the read-only connection on the synthetic index of
# 1,000,000 files (or FILES), idle and while a writer commits every second.
# Usage: scripts/bench status [FILES] [TICKS]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/synthetic-index.sh
files=${1:-1000000}
ticks=${2:-60}
# The same cached index as the index benchmark.
build/bench/status_ticker_bench "$(synthetic_index_path build "$files")" "$files" "$ticks"
