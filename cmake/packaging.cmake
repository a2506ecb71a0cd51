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
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The program's package holds everything but the GeoIP and AS data (the install rules of no
# component); those, when the set-up has fetched them before this configure, make a second
# package, hopscope-ip-data (about 37 MB packed, for every architecture), which the program's
# package recommends. Without them there is one package, as before.
if(HOPSCOPE_HAS_IP_DATA)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL Unspecified ip_data)
  set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME hopscope)
  set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/debian/postinst)
  set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_RECOMMENDS "${CPACK_DEBIAN_PACKAGE_RECOMMENDS}, hopscope-ip-data")
  unset(CPACK_DEBIAN_PACKAGE_RECOMMENDS)
  # Each package's summary is the first line of its own description; CPack's shared summary
  # would head both.
  set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
  set(CPACK_DEBIAN_IP_DATA_PACKAGE_NAME hopscope-ip-data)
  set(CPACK_DEBIAN_IP_DATA_PACKAGE_ARCHITECTURE all)
  set(CPACK_DEBIAN_IP_DATA_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_IP_DATA_PACKAGE_DEPENDS "")
  set(CPACK_DEBIAN_IP_DATA_DESCRIPTION "GeoIP city database and AS table for Hopscope
The DB-IP IP to City Lite database (IP Geolocation by DB-IP) and a table of
autonomous systems from Route Views, NRO and DB-IP data, all under CC BY 4.0, which
Hopscope reads to locate routers and name their networks.")
else()
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/debian/postinst)
  set(CPACK_COMPONENTS_ALL Unspecified)
endif()

include(CPack)
