# Debian's hardening flags for the programs: stack protector, fortified C library calls
# (_FORTIFY_SOURCE=2), format string checks, position-independent executables and a read-only
# relocation table bound at start (relro, bindnow). They are asked of dpkg-buildflags (Debian
# dpkg-dev) with every hardening feature on, as a Debian package build would, so the package
# follows what Debian builds with; without dpkg-buildflags the same set is used as written
# here. Optimisation and debug flags of dpkg-buildflags are left out: the build type says
# those. ON by default for Release builds without sanitizers or fuzzing, which the package
# is made from.

if(CMAKE_BUILD_TYPE STREQUAL "Release" AND HOPSCOPE_SANITIZE STREQUAL "" AND NOT HOPSCOPE_FUZZ)
  set(hardening_default ON)
else()
  set(hardening_default OFF)
endif()
option(HOPSCOPE_HARDENING "Build with Debian's hardening flags (dpkg-buildflags, hardening=+all)" ${hardening_default})

if(HOPSCOPE_HARDENING)
  set(HOPSCOPE_HARDENING_COMPILE_FLAGS -fstack-protector-strong -Wformat -Werror=format-security
    -Wdate-time -D_FORTIFY_SOURCE=2)
  set(HOPSCOPE_HARDENING_LINK_FLAGS -Wl,-z,relro -Wl,-z,now)
  find_program(HOPSCOPE_DPKG_BUILDFLAGS dpkg-buildflags)
  if(HOPSCOPE_DPKG_BUILDFLAGS)
    set(compile "")
    set(link "")
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${HOPSCOPE_DPKG_BUILDFLAGS} --get ${kind}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
      endif()
      separate_arguments(flags UNIX_COMMAND "${flags}")
      foreach(flag IN LISTS flags)
        # The build type's optimisation and debug information, and the source paths' mapping
        # (which belongs to a package build's own folder), are not hardening.
        if(flag MATCHES "^-(g.*|O.*|ffile-prefix-map=.*|fdebug-prefix-map=.*)$")
          continue()
        endif()
        if(kind STREQUAL "LDFLAGS")
          list(APPEND link ${flag})
        else()
          list(APPEND compile ${flag})
        endif()
      endforeach()
    endforeach()
    set(HOPSCOPE_HARDENING_COMPILE_FLAGS ${compile})
    set(HOPSCOPE_HARDENING_LINK_FLAGS ${link})
  else()
    message(STATUS "dpkg-buildflags (Debian dpkg-dev) not found: using the hardening flags of cmake/hardening.cmake")
  endif()
  foreach(needed -D_FORTIFY_SOURCE=2 -Wl,-z,now -Wl,-z,relro)
    if(NOT needed IN_LIST HOPSCOPE_HARDENING_COMPILE_FLAGS AND NOT needed IN_LIST HOPSCOPE_HARDENING_LINK_FLAGS)
      if(needed MATCHES "^-Wl")
        list(APPEND HOPSCOPE_HARDENING_LINK_FLAGS ${needed})
      else()
        list(APPEND HOPSCOPE_HARDENING_COMPILE_FLAGS ${needed})
      endif()
    endif()
  endforeach()
  add_compile_options(${HOPSCOPE_HARDENING_COMPILE_FLAGS})
  add_link_options(${HOPSCOPE_HARDENING_LINK_FLAGS})
  # Position-independent executables (-fPIE, -pie), whatever the compiler's default.
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  message(STATUS "Hardening: ${HOPSCOPE_HARDENING_COMPILE_FLAGS} ${HOPSCOPE_HARDENING_LINK_FLAGS} -fPIE -pie")
endif()
