#!/usr/bin/env bash
# Builds and runs one benchmark: ./bench.sh NAME (the programs under bench/).
# Its last line is its headline figure.
set -euo pipefail
cd "$(dirname "$0")"
if [[ $# -ne 1 ]]; then
  echo "usage: $0 NAME   (one of: $(ls bench/*.cpp 2>/dev/null | xargs -n1 basename 2>/dev/null | sed 's/^bench_//; s/\.cpp$//' | tr '\n' ' '))" >&2
  exit 2
fi
scripts/setup.sh build-bench -DCMAKE_BUILD_TYPE=Release
# A benchmark that plays sound starts the tests' private, silent audio server of its own.
QT_QPA_PLATFORM=offscreen "build-bench/bench/bench_$1"
