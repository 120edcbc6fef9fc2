#!/bin/sh
# Draws the wizard's images into wizard/res/ with ImageMagick, each at 1x and,
# for screens at twice the density, at 2x (NAME@2x.png, which Qt picks there).
# The output is committed; run this again only to change the artwork.
#   watermark.png   165 x 312, 8-bit RGB   (welcome and install pages)
#   logo.png         62 x 58,  8-bit RGB   (top right of the pages)
#   icon_window.png  52 x 52,  8-bit RGBA  (window icon)
#   icon_N.png       N x N,    8-bit RGBA  (the same icon for task bars and docks,
#                                           N = 16, 24, 32, 48, 64, 128, 256)
# The motif is a tesseract seen face on: two nested squares joined at the corners.
set -eu
cd "$(dirname "$0")/../wizard/res"

deep='#0d3b4c'
teal='#14808a'
light='#7fd1c7'

# Draws the emblem, centred in a W x H canvas, with stroke width S and colour C.
emblem() { # W H S C
    w=$1 h=$2 s=$3 c=$4
    cx=$((w / 2)) cy=$((h / 2))
    o=$(((h < w ? h : w) * 36 / 100))
    i=$((o * 50 / 100))
    echo "stroke $c stroke-width $s fill none
          rectangle $((cx - o)),$((cy - o)) $((cx + o)),$((cy + o))
          rectangle $((cx - i)),$((cy - i)) $((cx + i)),$((cy + i))
          line $((cx - o)),$((cy - o)) $((cx - i)),$((cy - i))
          line $((cx + o)),$((cy - o)) $((cx + i)),$((cy - i))
          line $((cx - o)),$((cy + o)) $((cx - i)),$((cy + i))
          line $((cx + o)),$((cy + o)) $((cx + i)),$((cy + i))"
}

# The watermark at scale K (1 or 2): every coordinate and stroke times K.
watermark() { # K OUTPUT
    k=$1
    convert -size $((165 * k))x$((312 * k)) "gradient:$teal-$deep" \
        -fill none -stroke "$light" -strokewidth "$k" \
        -draw "stroke-opacity 0.25 rectangle $((20 * k)),$((40 * k)) $((145 * k)),$((165 * k))" \
        -draw "stroke-opacity 0.25 rectangle $((51 * k)),$((71 * k)) $((114 * k)),$((134 * k))" \
        -draw "stroke-opacity 0.25 line $((20 * k)),$((40 * k)) $((51 * k)),$((71 * k))
               line $((145 * k)),$((40 * k)) $((114 * k)),$((71 * k))
               line $((20 * k)),$((165 * k)) $((51 * k)),$((134 * k))
               line $((145 * k)),$((165 * k)) $((114 * k)),$((134 * k))" \
        -draw "stroke-opacity 0.12 rectangle $((-30 * k)),$((200 * k)) $((70 * k)),$((300 * k))
               rectangle $((10 * k)),$((230 * k)) $((40 * k)),$((260 * k))" \
        -draw "stroke-opacity 0.12 rectangle $((110 * k)),$((215 * k)) $((190 * k)),$((295 * k))
               rectangle $((135 * k)),$((240 * k)) $((165 * k)),$((270 * k))" \
        -stroke none -fill "$light" \
        -draw "fill-opacity 0.9 rectangle $((20 * k)),$((190 * k)) $((145 * k)),$((192 * k + k - 1))" \
        -define png:color-type=2 -depth 8 -strip "PNG24:$2"
}

logo() { # K OUTPUT
    convert -size $((62 * $1))x$((58 * $1)) xc:white -draw "$(emblem $((62 * $1)) $((58 * $1)) $((3 * $1)) "$teal")" \
        -define png:color-type=2 -depth 8 -strip "PNG24:$2"
}

# The window icon, N pixels square: strokes and corners in proportion, at least a pixel.
icon() { # N OUTPUT
    n=$1
    stroke=$((n * 3 / 52 > 0 ? n * 3 / 52 : 1))
    radius=$((n * 9 / 52))
    convert -size "${n}x${n}" xc:none \
        -fill "$deep" -stroke none -draw "roundrectangle $((n / 52)),$((n / 52)) $((n - 1 - n / 52)),$((n - 1 - n / 52)) $radius,$radius" \
        -draw "$(emblem "$n" "$n" "$stroke" "$light")" \
        -define png:color-type=6 -depth 8 -strip "PNG32:$2"
}

watermark 1 watermark.png
watermark 2 watermark@2x.png
logo 1 logo.png
logo 2 logo@2x.png
icon 52 icon_window.png
for size in 16 24 32 48 64 128 256; do
    icon "$size" "icon_$size.png"
done
