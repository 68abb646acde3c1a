#!/usr/bin/env bash
# Installs what Keltrune needs from Debian (only what is missing), then
# configures and builds it.
# Usage: scripts/setup.sh [--with-test-packages] BUILD_DIR [cmake options...]
#   --with-test-packages  also what the tests and the developer's scripts need
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ pkg-config         # build
  qt6-base-dev qt6-multimedia-dev          # Qt Widgets and Multimedia
  libpulse-dev                             # the preview's sound output (PulseAudio, PipeWire's Pulse server)
  sox libsox-fmt-mp3                       # the converter, with MP3 reading and writing
  libtag1-dev                              # TagLib: the tags copied to each result, the audio's bit rate
  librubberband-dev                        # Rubber Band: the finer engines' stretch
  fonts-liberation2                        # Liberation Sans: Arial's metrics
)
test_packages=(
  pulseaudio pulseaudio-utils              # the tests' private, silent audio server
  xvfb xauth                               # the screenshot script's display
  dpkg-dev                                 # dpkg-shlibdeps: the package's library Depends
  desktop-file-utils appstream man-db      # check the package's desktop entry, AppStream data and manual page
  espeak-ng                                # the quality benchmark's spoken phrase
  lintian devscripts                       # check the package as Debian does, and its program's hardening
)
if [[ ${1:-} == --with-test-packages ]]; then
  packages+=("${test_packages[@]}")
  shift
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build_dir=$1
shift
cmake -S . -B "$build_dir" -G Ninja "$@" >/dev/null
cmake --build "$build_dir"
