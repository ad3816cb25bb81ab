#!/usr/bin/env bash
# Refreshes the operator's guide pictures (docs/images/screens) from the layout
# tour's pictures of a 1920 x 1080 screen, reduced to 96 colours so that the
# repository stays small. Run the tour first (the test LayoutTourXvfb.* in the
# sanitizer tree writes its pictures to build/test/artifacts).
# usage: bash scripts/docs-pictures.sh [tour folder]
set -euo pipefail
cd "$(dirname "$0")/.."
from=${1:-build/test/artifacts/layout-tour/1920x1080}
to=docs/images/screens
screens=(tab-meeting tab-video-grid tab-audio tab-participants settings-5-ndi-and-srt settings-6-osc-commands
  output-effects performance-outputs)
mkdir -p "$to"
for name in "${screens[@]}"; do
  if [ ! -s "$from/$name.png" ]; then
    echo "docs-pictures: $from/$name.png is missing: run the layout tour first" >&2
    exit 1
  fi
  ffmpeg -loglevel error -y -i "$from/$name.png" \
    -vf "split[a][b];[a]palettegen=max_colors=96:stats_mode=full[p];[b][p]paletteuse=dither=none" -pix_fmt pal8 "$to/$name.png"
done
du -ch "$to"/*.png | tail -1 | sed "s|total|in $to|"
