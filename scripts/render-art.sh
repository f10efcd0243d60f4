#!/usr/bin/env bash
# Redraws the launcher's artwork: writes the SVG sources under assets/ from
# assets/art, renders them to PNG and packs the icon and installer formats.
# The results are committed; the build only copies them.
# Needs: node, rsvg-convert (librsvg2-bin), ImageMagick, pngquant, fonts-ebgaramond.
set -euo pipefail
cd "$(dirname "$0")/../assets"

node art/draw.mjs

render() { # svg png [width height]
  if (($# == 4)); then
    rsvg-convert -w "$3" -h "$4" "$1" -o "$2"
  else
    rsvg-convert "$1" -o "$2"
  fi
}

# Pictures are quantised: they are large and smooth, and a palette keeps them
# small without visible banding at these sizes.
squeeze() {
  pngquant --quality=82-98 --speed 1 --strip --force --skip-if-larger --output "$1" -- "$1" || [[ $? == 98 || $? == 99 ]]
}

for svg in icons/*.svg ui/*.svg logo/logo.svg buttons/play.svg; do
  render "$svg" "${svg%.svg}.png"
done

for svg in bg/layers/*.svg news/*.svg gallery/*.svg dmg/background.svg; do
  render "$svg" "${svg%.svg}.png"
  squeeze "${svg%.svg}.png"
done
render dmg/background.svg dmg/background@2x.png 1320 800
squeeze dmg/background@2x.png
convert dmg/background.png dmg/background@2x.png -compress zip dmg/background.tiff

# The key art is drawn from the finished layers and the logo.
render keyart.svg bg/keyart.png && squeeze bg/keyart.png

# The first fallback gallery picture is the second news picture.
cp news/heroine-ilsa.png gallery/ilsa-portrait.png

for size in 32 64 128 256; do
  render app/icon.svg "app/icon-$size.png" "$size" "$size"
done
render app/icon.svg app/icon.png 1024 1024
squeeze app/icon.png
render app/icon.svg /tmp/varnis-icon-16.png 16 16
render app/icon.svg /tmp/varnis-icon-48.png 48 48
convert /tmp/varnis-icon-16.png app/icon-32.png /tmp/varnis-icon-48.png app/icon-256.png app/icon.ico
render app/icon.svg /tmp/varnis-icon-512.png 512 512
node art/pack-icns.mjs app/icon.icns app/icon-32.png app/icon-64.png app/icon-128.png app/icon-256.png /tmp/varnis-icon-512.png app/icon.png
rm -f /tmp/varnis-icon-16.png /tmp/varnis-icon-48.png /tmp/varnis-icon-512.png
