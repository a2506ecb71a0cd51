# Shared build settings for the project's own targets.

if(HOPSCOPE_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(HOPSCOPE_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT HOPSCOPE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "HOPSCOPE_SANITIZE must be empty, address or thread")
endif()

if(HOPSCOPE_FUZZ)
  # Every library is instrumented for coverage so the fuzzers see inside it.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Each function in a section of its own, so that the linker can leave out what `hopscope` never
# calls and lay out side by side what a trace runs (src/app/CMakeLists.txt).
if(HOPSCOPE_SANITIZE STREQUAL "" AND NOT HOPSCOPE_FUZZ)
  add_compile_options(-ffunction-sections)
endif()

# Strict warnings for code we write; third-party code is never built with these.
function(hopscope_strict target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
endfunction()

# Makes the headers directly in src/FOLDER includable as "FOLDER/name.h" by TARGET and by the
# targets that link it, and by nothing else: each gets a forwarding header under
# include/TARGET in the build tree, and that directory is TARGET's include usage. A file that
# includes a header of a folder whose target it does not link fails to build. Headers are
# found again when one is added (CONFIGURE_DEPENDS) and forwarders of removed ones go.
# In a folder of several libraries, the lowest one (that the others link) declares them.
function(hopscope_headers target folder)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${folder}/*.h)
  set(wanted "")
  foreach(header IN LISTS headers)
    get_filename_component(name ${header} NAME)
    list(APPEND wanted ${root}/${folder}/${name})
    # Written only when its text changes, so a new configure rebuilds nothing.
    file(CONFIGURE OUTPUT ${root}/${folder}/${name}
      CONTENT "#pragma once\n#include \"${header}\"\n" @ONLY)
  endforeach()
  file(GLOB present ${root}/${folder}/*.h)
  foreach(stale IN LISTS present)
    if(NOT stale IN_LIST wanted)
      file(REMOVE ${stale})
    endif()
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# GCC 12 with optimisation reports -Wrestrict inside libstdc++'s own inline std::string code
# for `"literal" + std::to_string(n)` ("accessing 9223372036854775810 or more bytes ... may
# overlap"): a false positive of GCC 12 (GCC bug 105329) that the tests' string building trips
# everywhere. Their warnings stay errors; only this diagnostic is turned off, only for the test
# targets that ask for it, and only under GCC.
function(hopscope_no_gcc_string_false_positives target)
  target_compile_options(${target} PRIVATE
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
endfunction()

# A GoogleTest executable registered with CTest. Usage:
#   hopscope_test(NAME test_x SOURCES a.cpp b.cpp LIBS hop_map [LABELS unit]
#                 [GCC_STRING_FALSE_POSITIVES])
# GCC_STRING_FALSE_POSITIVES: see hopscope_no_gcc_string_false_positives.
function(hopscope_test)
  cmake_parse_arguments(T "GCC_STRING_FALSE_POSITIVES" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  hopscope_strict(${T_NAME})
  if(T_GCC_STRING_FALSE_POSITIVES)
    hopscope_no_gcc_string_false_positives(${T_NAME})
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60)
  # The labels are set once the tests are known: a list of several labels ("unit;tsan") does
  # not survive the PROPERTIES argument of gtest_discover_tests.
  set(labels_script "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake")
  file(WRITE "${labels_script}"
    "if(DEFINED ${T_NAME}_TESTS)\n"
    "  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${labels_script}")
endfunction()

find_package(Threads REQUIRED)

# Turns the cache setting VAR (ON, OFF or AUTO) into ON or OFF for this configure: AUTO is ON
# when FOUND_VAR is true and every target named is defined; ON without them stops with a
# message saying what to install. Usage:
#   hopscope_optional_part(VAR "what it builds" "what it needs" FOUND_VAR TARGET...)
macro(hopscope_optional_part var what needs found_var)
  set(_hop_found ${${found_var}})
  foreach(_hop_target ${ARGN})
    if(NOT TARGET ${_hop_target})
      set(_hop_found FALSE)
    endif()
  endforeach()
  string(TOUPPER "${${var}}" _hop_wanted)
  if(_hop_wanted STREQUAL "AUTO")
    if(_hop_found)
      set(${var} ON)
    else()
      set(${var} OFF)
      message(STATUS "Not building ${what}: ${needs} not found (install tools/packages-test.txt)")
    endif()
  elseif(${var})
    if(NOT _hop_found)
      message(FATAL_ERROR "${var} is ON, but ${what} need ${needs}: not found on this machine. "
        "Install the test packages (bash tools/bootstrap.sh test does) or configure with -D${var}=OFF.")
    endif()
    set(${var} ON)
  else()
    set(${var} OFF)
  endif()
endmacro()

# A libFuzzer target with a short run registered as a CTest test labelled "fuzz". Usage:
#   hopscope_fuzz(NAME fuzz_x SOURCES fuzz_x.cpp LIBS hop_location SEEDS seeds/x [SECONDS 20])
# The run starts from a copy of the committed seeds, so the tree is never written to.
function(hopscope_fuzz)
  cmake_parse_arguments(F "" "NAME;SEEDS;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  hopscope_strict(${F_NAME})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}.corpus)
  add_test(NAME ${F_NAME}
    COMMAND sh -c "rm -rf '${corpus}' && mkdir -p '${corpus}' && cp -r '${F_SEEDS}/.' '${corpus}/' && exec \"$0\" -max_total_time=${F_SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 '${corpus}'" $<TARGET_FILE:${F_NAME}>)
  set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()

# A Qt Test executable (QTEST_MAIN) registered with CTest, run on the offscreen platform so no
# display is needed. Usage:
#   hopscope_qt_test(NAME test_x SOURCES a.cpp LIBS hop_shell_ui [LABELS unit;tsan])
function(hopscope_qt_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Test)
  add_executable(${T_NAME} ${T_SOURCES})
  set_target_properties(${T_NAME} PROPERTIES AUTOMOC ON)
  hopscope_strict(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} Qt6::Test Qt6::Widgets Threads::Threads)
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QPA_FONTDIR=/usr/share/fonts/truetype/dejavu")
endfunction()
