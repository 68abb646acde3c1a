#!/bin/bash
# Generates Keltrune's example tunes with SoX: make_samples.sh OUTDIR
# Needs sox and libsox-fmt-mp3. Output is repeatable (-R seeds pluck's noise).
set -euo pipefail

if [[ $# -ne 1 ]]; then
    echo "usage: $0 OUTDIR" >&2
    exit 2
fi
out=$1
mkdir -p -- "$out"
# Work inside OUTDIR so the final rename stays on one filesystem.
work=$(mktemp -d -- "$out/.samples.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

rate=44100

# strum FILE SECONDS SPREAD NOTE...: plucked notes started SPREAD seconds
# apart, each on its own channel, then mixed down; one sox run per chord.
strum() {
    local file=$1 secs=$2 spread=$3
    shift 3
    local voices=() delays=() i=0 note
    for note in "$@"; do
        voices+=(pluck "$note")
        delays+=("$(awk -v i="$i" -v s="$spread" 'BEGIN { printf "%.3f", i * s }')")
        i=$((i + 1))
    done
    sox -R -r "$rate" -c "$#" -n -c 1 "$file" \
        synth "$secs" "${voices[@]}" delay "${delays[@]}" remix - \
        fade 0 -0 0.25 norm -3
}

# tone FILE SECONDS NOTE: one soft triangle note; rests use NOTE "-".
tone() {
    if [[ $3 == - ]]; then
        sox -R -r "$rate" -c 1 -n "$1" trim 0 "$2"
    else
        sox -R -r "$rate" -c 1 -n "$1" synth "$2" triangle "$3" \
            fade 0.01 -0 0.08 vol 0.5
    fi
}

# encode OUTNAME INPUT...: join the parts and write a stereo 128 kbit/s MP3.
encode() {
    local name=$1
    shift
    sox -R "$@" -c 2 -C 128 "$work/$name" reverb 25 norm -1
}

# Chord progression: C - Am - F - G - C, strummed.
strum "$work/c1.wav" 2 0.03 C3 G3 C4 E4
strum "$work/c2.wav" 2 0.03 A2 E3 A3 C4
strum "$work/c3.wav" 2 0.03 F2 C3 F3 A3
strum "$work/c4.wav" 2 0.03 G2 D3 G3 B3
strum "$work/c5.wav" 3 0.05 C3 G3 C4 E4 G4
encode Chord-Progression.mp3 "$work"/c{1,2,3,4,5}.wav

# Arpeggio: each chord's notes ring on while the next ones start.
strum "$work/a1.wav" 0.5 0.18 C3 G3 C4 E4 G4 C5 G4 E4
strum "$work/a2.wav" 0.5 0.18 A2 E3 A3 C4 E4 A4 E4 C4
strum "$work/a3.wav" 0.5 0.18 F2 C3 F3 A3 C4 F4 C4 A3
strum "$work/a4.wav" 0.5 0.18 G2 D3 G3 B3 D4 G4 F4 D4
strum "$work/a5.wav" 1.2 0.12 C3 G3 C4 E4 G4 C5
encode Arpeggio.mp3 "$work"/a{1,2,3,4,5}.wav

# Little melody at 150 bpm: NOTE:BEATS pairs.
melody=(C4:1 E4:1 G4:1 E4:1  F4:1 A4:1 G4:2
        E4:1 G4:1 C5:1 B4:1  A4:1 F4:1 D4:2
        E4:1 F4:1 G4:1 A4:1  G4:1 E4:1 D4:1 B3:1
        C4:3 -:1)
parts=()
for i in "${!melody[@]}"; do
    note=${melody[$i]%%:*}
    beats=${melody[$i]##*:}
    part=$(printf '%s/m%02d.wav' "$work" "$i")
    tone "$part" "$(awk -v b="$beats" 'BEGIN { printf "%.3f", b * 0.4 }')" "$note"
    parts+=("$part")
done
encode Little-Melody.mp3 "${parts[@]}"

# Only now replace the finished files, so OUTDIR never holds a partial one.
for name in Chord-Progression.mp3 Arpeggio.mp3 Little-Melody.mp3; do
    mv -f -- "$work/$name" "$out/$name"
done
