#!/usr/bin/env bash
# Renders the running main window under Xvfb to docs/screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --with-test-packages build
if ! command -v import >/dev/null; then
  sudo=(); [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends imagemagick
fi
home=$(mktemp -d)
trap 'rm -rf -- "$home"; kill "${app:-}" 2>/dev/null || true' EXIT
# A fresh home: the first-start look, with the user's own settings untouched.
export HOME=$home XDG_CONFIG_HOME=$home/.config
xvfb-run -a -s "-screen 0 1280x600x24" bash -c '
  build/app/keltrune & app=$!
  sleep 3
  import -window root -trim +repage "$1"
  kill "$app"
' _ docs/screenshot.png
echo "wrote docs/screenshot.png"
