# The Debian package, built by CPack from the install rules (make deb), and what the other
# installed files say about the project: its home page and maintainer.
set(QUILLORY_HOMEPAGE "https://quillory.org/")
set(QUILLORY_MAINTAINER "The Quillory developers <developers@quillory.org>")
set(QUILLORY_DEB_RELEASE 1)
set(QUILLORY_DEB_VERSION "${PROJECT_VERSION}-${QUILLORY_DEB_RELEASE}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillory)
set(CPACK_PACKAGE_VENDOR "The Quillory developers")
set(CPACK_PACKAGE_CONTACT "${QUILLORY_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "remote control for a media player on another machine")
# dpkg shows the description as it is: lines of at most 80 columns.
set(CPACK_PACKAGE_DESCRIPTION "Quillory connects to a media player on another machine over one TCP
connection, shows its file list, plays what is double-clicked, and steps
through the list or a playlist of the user's own, in order or at random,
moving on by itself when a track ends. It lives in a small skinned window at
the top-right corner of the screen that folds away.

The package also holds quillory-player, a small player without a window that
plays the media files of one folder on command from Quillory, through
GStreamer.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUILLORY_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUILLORY_HOMEPAGE}")
# The libraries come from dpkg-shlibdeps; the player also needs GStreamer's plug-ins to decode and to
# reach the sound system.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, \
gstreamer1.0-plugins-ugly, gstreamer1.0-plugins-bad, gstreamer1.0-libav, gstreamer1.0-alsa, \
gstreamer1.0-pulseaudio")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Directories as Debian expects them whatever the umask of the one who builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
