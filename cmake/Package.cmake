# SPDX-License-Identifier: MIT
# The Debian package, pelmora_<version>_amd64.deb (scripts/package): what it needs to run comes from
# the shared libraries its files link (dpkg-shlibdeps) and the programs it runs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pelmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "The PELMORA developers <developers@pelmora.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop suite in a panel and an island")
set(CPACK_PACKAGE_DESCRIPTION
  "PELMORA puts a panel and an island on the Linux desktop: sound devices and a\n mixer, the system's state, a clipboard history, a command bar, file conversion\n and a bridge to the browser.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PELMORA_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program's own libraries (bin/../lib) are found in the package itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/lib)
# Opened by name rather than linked, so dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libvips42, libfftw3-single3, espeak-ng-data")
# The programs it runs, each for a feature that works without them until asked for (the feature
# names the missing program then, and `PELMORA --self-check` lists them). Recommended: what a
# feature the README lists needs.
#   ffmpeg: video and sound conversion, recordings;  espeak-ng: the voice;  tesseract-ocr,
#   libtesseract5: text in pictures;  libreoffice-writer/calc/impress: documents, Pages, Numbers
#   and Keynote;  ghostscript, ocrmypdf: PDF pages and searchable PDFs;  xorriso: disk images;
#   zip: EPUB books;  qt6-image-formats-plugins: WebP, TIFF and other pictures;  maim, slop:
#   screenshots;  pkexec: the fan helper's installation;  xdg-utils, libglib2.0-bin: opening
#   files and links;  x11-xserver-utils: turning the screen off;  pocketsphinx-en-us: the wake
#   word;  libdlib-data: face unlock;  nodejs: the phone link's relay.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "ffmpeg, espeak-ng, tesseract-ocr, libtesseract5, libreoffice-writer-nogui | libreoffice-writer, libreoffice-calc-nogui | libreoffice-calc, libreoffice-impress-nogui | libreoffice-impress, ghostscript, ocrmypdf, xorriso, zip, qt6-image-formats-plugins, maim, slop, pkexec, xdg-utils, libglib2.0-bin, x11-xserver-utils, pocketsphinx-en-us, libdlib-data, nodejs")
# Suggested: what a smaller part uses. git: the coding agents' changes;  gnome-screenshot: the
# screenshot tool of GNOME, taken when maim is not there.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "git, gnome-screenshot")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The files in /etc are the administrator's to change (conffiles); the program's own libraries in
# /usr/lib want the loader's cache renewed (the ldconfig trigger). The maintainer scripts tell the
# service manager of the fan helper's units and take its enabled instances away on purge.
file(WRITE ${PROJECT_BINARY_DIR}/debian-control/conffiles
  "/etc/xdg/autostart/pelmora.desktop\n/etc/chromium/native-messaging-hosts/com.pelmora.bridge.json\n")
file(WRITE ${PROJECT_BINARY_DIR}/debian-control/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_BINARY_DIR}/debian-control/conffiles ${PROJECT_BINARY_DIR}/debian-control/triggers
  ${PROJECT_SOURCE_DIR}/packaging/postinst ${PROJECT_SOURCE_DIR}/packaging/prerm ${PROJECT_SOURCE_DIR}/packaging/postrm)
include(CPack)
