# SPDX-License-Identifier: MIT
# Moves the renderer's icon set (icon_NxN.png, icon_NxN@2x.png) into hicolor's NxN/apps folders.
foreach(pair "16;icon_16x16" "32;icon_32x32" "64;icon_32x32@2x" "128;icon_128x128" "256;icon_256x256" "512;icon_512x512")
  list(GET pair 0 size)
  list(GET pair 1 name)
  if(NOT EXISTS ${FROM}/${name}.png)
    message(FATAL_ERROR "the icon renderer wrote no ${name}.png")
  endif()
  file(MAKE_DIRECTORY ${TO}/${size}x${size}/apps)
  file(COPY_FILE ${FROM}/${name}.png ${TO}/${size}x${size}/apps/com.pelmora.menu.png)
endforeach()
