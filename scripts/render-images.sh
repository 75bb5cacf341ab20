#!/usr/bin/env bash
# Renders the application icon and the brand logo from their SVG sources in
# assets/src/ to the PNGs that are embedded in the program. Run it after
# changing either source and commit the PNGs it writes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

bash "$here/install-deps.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC2046
g++ -std=c++20 -O1 -fPIC -o "$work/render_svg" "$here/render_svg.cpp" \
  $(pkg-config --cflags --libs Qt6Svg Qt6Gui)

export QT_QPA_PLATFORM=offscreen
"$work/render_svg" "$root/assets/src/app-icon-1024.svg" "$root/assets/app-icon-1024.png" 1024 1024
"$work/render_svg" "$root/assets/src/quelfin-logo.svg" "$root/assets/quelfin-logo.png" 975 288
echo "render-images: wrote assets/app-icon-1024.png and assets/quelfin-logo.png"
