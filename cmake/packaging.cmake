# The Debian package: `cpack -G DEB` in a Release build packs what `cmake --install` puts
# under /usr into hopscope_VERSION_ARCH.deb. Its post-install script gives the probe helper
# CAP_NET_RAW with setcap (never setuid); the menus, the MIME database and the icon cache
# are refreshed by the triggers that Debian's desktop-file-utils, shared-mime-info and
# hicolor-icon-theme hold on the folders the files go to.

set(HOPSCOPE_PACKAGE_MAINTAINER "Hopscope developers <hopscope@example.org>"
  CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hopscope)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Traces the network route to a host and shows it on a world map")
set(CPACK_PACKAGE_DESCRIPTION "Hopscope sends ICMP echo requests with a growing time-to-live and
lists every router that answers with its name, address, position and
round-trip time. It locates the routers from cache files of address
prefixes and from DNS LOC records, and draws the route on a flat map or
a globe. It also traces and draws without a display.")
# Staged with DESTDIR under the final prefix /usr (whatever CMAKE_INSTALL_PREFIX says), so
# the install rules see the prefix the package installs to and leave setcap to the
# post-install script: a staged file's capability would not survive the packing anyway.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The packaged programs without their symbol tables and debug information.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HOPSCOPE_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The library packages (Qt 6, libcap, the C library) with the versions the programs were
# built against, as dpkg-shlibdeps (Debian's dpkg-dev) reads them from the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
find_program(HOPSCOPE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT HOPSCOPE_DPKG_SHLIBDEPS)
  message(STATUS "cpack -G DEB needs dpkg-shlibdeps for the package's dependencies (Debian dpkg-dev)")
endif()
# setcap, which the post-install script uses (without it the script prints the command), and
# xdg-open, through which the program opens its help and web pages in the user's browser.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcap2-bin, xdg-utils")

set(HOPSCOPE_PACKAGED_PROBE_HELPER ${CPACK_INSTALL_PREFIX}/${HOPSCOPE_INSTALL_LIBEXECDIR}/hopscope-probe)
configure_file(packaging/debian/postinst.in ${PROJECT_BINARY_DIR}/packaging/debian/postinst @ONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
