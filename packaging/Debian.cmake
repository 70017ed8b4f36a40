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
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# As Debian's own packaging does, the programs lose the compiler's .comment when packed.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/strip-comments.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QUILLORY_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUILLORY_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SOURCE quillory)
# The libraries each package's programs link come from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# Two packages from the one source, made of the install rules' two components: a desktop that only
# wants the remote control gets no playback stack, a speaker machine no window toolkit.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL quillory quillory-player)
set(CPACK_DEBIAN_QUILLORY_PACKAGE_NAME quillory)
set(CPACK_DEBIAN_QUILLORY-PLAYER_PACKAGE_NAME quillory-player)
# dpkg shows the description as it is: lines of at most 80 columns.
set(CPACK_COMPONENT_QUILLORY_DESCRIPTION "remote control for a media player on another machine
Quillory connects to a media player on another machine over one TCP
connection, shows its file list, plays what is double-clicked, and steps
through the list or a playlist of the user's own, in order or at random,
moving on by itself when a track ends. It lives in a small skinned window at
the top-right corner of the screen that folds away.

The player it controls can be quillory-player, on this machine or another.")
set(CPACK_COMPONENT_QUILLORY-PLAYER_DESCRIPTION "media player without a window that Quillory controls
quillory-player plays the media files of one folder on command from
Quillory over TCP, through GStreamer: it sends the folder's file list, plays
the file a client names and tells every client the title now playing and
when a track has ended. A systemd user service keeps it running on a
speaker machine.")
# Quillory is of use with a player on another machine, so this one's player is only suggested.
set(CPACK_DEBIAN_QUILLORY_PACKAGE_SUGGESTS quillory-player)
# Players are found on the network, and announce themselves, through the system's avahi-daemon; both
# programs work without it, the addresses then typed in.
set(CPACK_DEBIAN_QUILLORY_PACKAGE_RECOMMENDS avahi-daemon)
set(CPACK_DEBIAN_QUILLORY-PLAYER_PACKAGE_RECOMMENDS avahi-daemon)
# The player decodes every format it lists with GStreamer's plug-in sets, and reaches the sound
# system through the ALSA and PulseAudio (or PipeWire's PulseAudio) outputs.
set(CPACK_DEBIAN_QUILLORY-PLAYER_PACKAGE_DEPENDS "gstreamer1.0-plugins-base, \
gstreamer1.0-plugins-good, gstreamer1.0-plugins-ugly, gstreamer1.0-plugins-bad, gstreamer1.0-libav, \
gstreamer1.0-alsa, gstreamer1.0-pulseaudio")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Directories as Debian expects them whatever the umask of the one who builds.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
