#!/bin/sh
# SPDX-License-Identifier: MIT
# Loops the test portraits into short videos with the ffmpeg tool, as a camera would film them.
# usage: make_footage.sh DATA_FOLDER OUTPUT_FOLDER
set -eu
data=$1
out=$2
mkdir -p "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
# One second at 10 pictures a second, the portrait filling the height in the middle of a 1280x720 picture.
ff -loop 1 -framerate 10 -i "$data/astronaut.png" -t 1 \
  -vf "scale=720:720,pad=1280:720:(ow-iw)/2:(oh-ih)/2,format=yuv420p" -c:v mpeg4 -q:v 2 "$out/portrait.mp4"
# The same face in nine lights (brightness and colour), 0.6 s each, the middle one first, for an enrolment.
ff -loop 1 -framerate 10 -i "$data/astronaut.png" -t 6 \
  -vf "eq=brightness='0.1*(mod(floor(t/0.6)+4,3)-1)':gamma_r='1+0.3*(mod(floor((floor(t/0.6)+4)/3),3)-1)':gamma_b='1-0.3*(mod(floor((floor(t/0.6)+4)/3),3)-1)':eval=frame,scale=720:720,pad=1280:720:(ow-iw)/2:(oh-ih)/2,format=yuv420p" \
  -c:v mpeg4 -q:v 2 "$out/varied.mp4"
# Two of the same face side by side, equally wide.
ff -i "$data/astronaut.png" -i "$data/astronaut.png" -filter_complex "hstack,scale=1280:640,pad=1280:720:(ow-iw)/2:(oh-ih)/2" \
  -frames:v 1 "$out/twins.png"
# Nothing but a coffee cup.
ff -loop 1 -framerate 10 -i "$data/coffee.png" -t 1 \
  -vf "pad=1280:720:(ow-iw)/2:(oh-ih)/2,format=yuv420p" -c:v mpeg4 -q:v 2 "$out/no-face.mp4"
