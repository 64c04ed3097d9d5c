# SPDX-License-Identifier: MIT
# What an installed copy needs beside the targets each folder installs: the menu entry, the login
# entry, the icons, the AppStream metadata, the man page, the browser bridge's manifests, the fan
# helper's unit and policy, the acknowledgements, and the Debian package made of all of it.
# The program finds what it ships by its own path, so the prefix keeps the build tree's layout
# around bin (lib, libexec/pelmora, share/PELMORA) rather than GNUInstallDirs' multiarch choices.
include(GNUInstallDirs)

set(PELMORA_HOMEPAGE "https://pelmora.com" CACHE STRING "The project's web page, named in the AppStream metadata")
set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(staged ${PROJECT_BINARY_DIR}/install-data)
set(PELMORA_EXECUTABLE "${CMAKE_INSTALL_PREFIX}/bin/PELMORA")
set(PELMORA_FAN_HELPER "${CMAKE_INSTALL_PREFIX}/libexec/pelmora/pelmora-fan-helper")
string(TIMESTAMP PELMORA_RELEASE_DATE "%Y-%m-%d" UTC)

# The screenshots are pictures --dump-panels draws, by their file names.
set(PELMORA_METAINFO_SCREENSHOTS "")
set(kind "default")
foreach(picture panels-energy panels-sound panels-system panels-tools)
  string(APPEND PELMORA_METAINFO_SCREENSHOTS
    "    <screenshot type=\"${kind}\">\n      <image>${PELMORA_HOMEPAGE}/screenshots/${picture}.png</image>\n    </screenshot>\n")
  set(kind "extra")
endforeach()
string(REPLACE "type=\"extra\"" "" PELMORA_METAINFO_SCREENSHOTS "${PELMORA_METAINFO_SCREENSHOTS}")
string(REPLACE "<screenshot >" "<screenshot>" PELMORA_METAINFO_SCREENSHOTS "${PELMORA_METAINFO_SCREENSHOTS}")

configure_file(${packaging}/com.pelmora.menu.metainfo.xml.in ${staged}/com.pelmora.menu.metainfo.xml @ONLY)
configure_file(${packaging}/com.pelmora.menu.panel.desktop.in ${staged}/com.pelmora.menu.panel.desktop @ONLY)
configure_file(${packaging}/pelmora.autostart.desktop.in ${staged}/autostart/pelmora.desktop @ONLY)
configure_file(${packaging}/PELMORA.1.in ${staged}/PELMORA.1 @ONLY)
configure_file(${packaging}/com.pelmora.fanhelper@.service.in ${staged}/com.pelmora.fanhelper@.service @ONLY)
configure_file(${packaging}/com.pelmora.fanhelper@.socket.in ${staged}/com.pelmora.fanhelper@.socket @ONLY)
configure_file(${packaging}/com.pelmora.fanhelper.policy.in ${staged}/com.pelmora.fanhelper.policy @ONLY)
configure_file(${packaging}/com.pelmora.fanhelper.rules.in ${staged}/com.pelmora.fanhelper.rules @ONLY)
configure_file(${packaging}/copyright ${staged}/copyright COPYONLY)
# The browser bridge runs as the program itself.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(OUTPUT ${staged}/native/chromium.json ${staged}/native/firefox.json
  COMMAND Python3::Interpreter ${packaging}/native-host.py ${PROJECT_SOURCE_DIR}/PELMORA/browser/Extension
          ${PELMORA_EXECUTABLE} ${staged}/native
  DEPENDS ${packaging}/native-host.py ${PROJECT_SOURCE_DIR}/PELMORA/browser/Extension/manifest.json)
# The icons at every size the renderer draws, named for the hicolor theme's folders.
set(icon_files "")
foreach(size 16 32 64 128 256 512)
  list(APPEND icon_files ${staged}/icons/hicolor/${size}x${size}/apps/com.pelmora.menu.png)
endforeach()
add_custom_command(OUTPUT ${icon_files}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${staged}/iconset
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen $<TARGET_FILE:PELMORA> --render-icon ${staged}/iconset
  COMMAND ${CMAKE_COMMAND} -DFROM=${staged}/iconset -DTO=${staged}/icons/hicolor -P ${packaging}/hicolor.cmake
  DEPENDS PELMORA PELMORADesktop ${packaging}/hicolor.cmake)
# The local models' server, installed where the program looks first (lib/pelmora beside bin): a
# folder with llama-server and llama.cpp's LICENSE, as scripts/get-llama-server leaves it
# (scripts/package passes it; a build without it installs no server).
set(PELMORA_LLAMA_SERVER "" CACHE PATH "A folder with a built llama-server and llama.cpp's LICENSE to install")
set(llama_files "")
set(llama_stripped "")
if(PELMORA_LLAMA_SERVER)
  foreach(part llama-server LICENSE)
    if(NOT EXISTS "${PELMORA_LLAMA_SERVER}/${part}")
      message(FATAL_ERROR "PELMORA_LLAMA_SERVER names ${PELMORA_LLAMA_SERVER}, which holds no ${part}")
    endif()
  endforeach()
  # Stripped as the package's other programs are (CPack strips only the targets it built).
  set(llama_stripped ${staged}/llama/llama-server)
  add_custom_command(OUTPUT ${llama_stripped}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${staged}/llama
    COMMAND ${CMAKE_STRIP} --strip-unneeded -o ${llama_stripped} ${PELMORA_LLAMA_SERVER}/llama-server
    DEPENDS ${PELMORA_LLAMA_SERVER}/llama-server)
  install(PROGRAMS ${llama_stripped} DESTINATION lib/pelmora)
  # Its own card (MIT, the ggml authors) is among the About window's works; the libraries it links
  # are listed with the others.
  set(llama_files ${PELMORA_LLAMA_SERVER}/llama-server)
endif()
# The acknowledgements: the libraries every shipped file links, those the program opens by name,
# and the outside programs it runs.
set(PELMORA_RUNS ffmpeg ffprobe espeak-ng tesseract soffice gs ocrmypdf xorriso zip maim slop gnome-screenshot pkexec
    xdg-open gio xset node git)
set(PELMORA_OPENS vips tesseract fftw3f)
set(PELMORA_SHIPPED PELMORA PELMORADesktop PELMORAMedia PELMORAWidgets pelmora-fan-helper pelmora-mixer-watch pelmora-gl-probe
    pelmora_faces_module pelmora_speech_module pelmora_camera_module pelmora_photos_module)
set(shipped_files "")
foreach(target ${PELMORA_SHIPPED})
  list(APPEND shipped_files $<TARGET_FILE:${target}>)
endforeach()
set(PELMORA_ACKNOWLEDGEMENTS ${PROJECT_BINARY_DIR}/share/PELMORA/acknowledgements.json)
add_custom_command(OUTPUT ${PELMORA_ACKNOWLEDGEMENTS}
  COMMAND Python3::Interpreter ${packaging}/acknowledgements.py ${PELMORA_ACKNOWLEDGEMENTS}
          --files ${shipped_files} ${llama_files} --opens ${PELMORA_OPENS} --runs ${PELMORA_RUNS}
  DEPENDS ${PELMORA_SHIPPED} ${packaging}/acknowledgements.py ${llama_files}
  COMMENT "Listing the libraries and programs the built program uses")
add_custom_target(pelmora_install_data ALL
  DEPENDS ${icon_files} ${staged}/native/chromium.json ${PELMORA_ACKNOWLEDGEMENTS} ${llama_stripped})
# The changelog a package must carry and the man page, compressed as Debian does (the package's version
# has no Debian revision, so its changelog is named as a native package's).
file(WRITE ${staged}/changelog.in
  "pelmora (${PROJECT_VERSION}) stable; urgency=medium\n\n  * Release ${PROJECT_VERSION}.\n\n"
  " -- The PELMORA developers <developers@pelmora.com>  Thu, 01 Jan 2026 00:00:00 +0000\n")
add_custom_command(OUTPUT ${staged}/changelog.gz
  COMMAND gzip -9nc ${staged}/changelog.in > ${staged}/changelog.gz
  DEPENDS ${staged}/changelog.in)
add_custom_command(OUTPUT ${staged}/PELMORA.1.gz
  COMMAND gzip -9nc ${staged}/PELMORA.1 > ${staged}/PELMORA.1.gz
  DEPENDS ${staged}/PELMORA.1)
add_custom_target(pelmora_changelog ALL DEPENDS ${staged}/changelog.gz ${staged}/PELMORA.1.gz)

set(data ${CMAKE_INSTALL_DATADIR})
install(FILES ${staged}/com.pelmora.menu.panel.desktop DESTINATION ${data}/applications)
install(FILES ${staged}/com.pelmora.menu.metainfo.xml DESTINATION ${data}/metainfo)
install(FILES ${staged}/autostart/pelmora.desktop DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/xdg/autostart)
install(DIRECTORY ${staged}/icons/ DESTINATION ${data}/icons)
install(FILES ${staged}/PELMORA.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PELMORA_ACKNOWLEDGEMENTS} DESTINATION ${data}/PELMORA)
install(FILES ${staged}/native/chromium.json RENAME com.pelmora.bridge.json
        DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/chromium/native-messaging-hosts)
# Google Chrome reads its system-wide manifests only from /etc/opt, where a Debian package may not
# put files; the program writes Chrome's manifest in the person's own folder when the bridge is set up.
install(FILES ${staged}/native/firefox.json RENAME com.pelmora.bridge.json
        DESTINATION lib/mozilla/native-messaging-hosts)
install(FILES ${staged}/com.pelmora.fanhelper@.service ${staged}/com.pelmora.fanhelper@.socket
        DESTINATION lib/systemd/system)
install(FILES ${staged}/com.pelmora.fanhelper.policy DESTINATION ${data}/polkit-1/actions)
install(FILES ${staged}/com.pelmora.fanhelper.rules DESTINATION ${data}/polkit-1/rules.d)
# Debian looks for them under the package's own name, not the project's.
install(FILES ${staged}/copyright ${staged}/changelog.gz DESTINATION ${data}/doc/pelmora)
