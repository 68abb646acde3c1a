#!/usr/bin/env bash
# A private PulseAudio server with a null sink for the benchmarks that play
# sound: playback runs in real time through a real audio server, silently, and
# never on the user's own speakers. (Each test program starts its own, from
# tests/support/audioserver.h.)
#   audio_server.sh start DIR   starts it; its socket is DIR/native
#   audio_server.sh stop DIR    stops it
set -euo pipefail
action=${1:?usage: audio_server.sh start|stop DIR}
dir=${2:?usage: audio_server.sh start|stop DIR}
socket=$dir/native

case $action in
start)
  "$0" stop "$dir"
  rm -rf -- "$dir"
  mkdir -p -m 700 -- "$dir"
  # A root user is told this is unusual; it works the same.
  XDG_RUNTIME_DIR=$dir HOME=$dir pulseaudio --daemonize=yes --system=false --exit-idle-time=-1 -n \
    --use-pid-file=yes --log-target="file:$dir/log" \
    --load="module-native-protocol-unix socket=$socket auth-anonymous=1" \
    --load="module-null-sink sink_name=keltrune_tests" 2>/dev/null
  for _ in $(seq 100); do
    [[ -S $socket ]] && exit 0
    sleep 0.1
  done
  echo "the tests' audio server did not start; see $dir/log" >&2
  exit 1
  ;;
stop)
  [[ -S $socket ]] && pactl --server="unix:$socket" exit 2>/dev/null || true
  ;;
*)
  echo "usage: audio_server.sh start|stop DIR" >&2
  exit 2
  ;;
esac
