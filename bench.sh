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
# Sound goes to a private, silent audio server, as in the tests.
audio=$PWD/build-bench/audio-server
tests/audio_server.sh start "$audio"
trap 'tests/audio_server.sh stop "$audio"' EXIT
PULSE_SERVER=unix:$audio/native QT_QPA_PLATFORM=offscreen "build-bench/bench/bench_$1"
