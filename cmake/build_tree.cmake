# The build-tree marker: a file named hopscope-build-tree beside every program and test the
# build makes, saying where that build's data, help pages, probe helper and router-name places
# dictionary are. A program run
# from its build tree finds them through the marker beside itself; no path of the source or
# build tree is compiled into any program, and no install rule names the marker, so an
# installed or packaged program finds only its own tree (share/hopscope, libexec/hopscope
# relative to its bin/). One line a key: KEY=VALUE.
#
# hopscope_build_tree_markers() is called once every folder has been added: it writes the
# marker into each binary folder that holds an executable target.

function(hopscope_collect_program_folders dir out)
  set(found "")
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      get_property(binary DIRECTORY ${dir} PROPERTY BINARY_DIR)
      list(APPEND found ${binary})
      break()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    hopscope_collect_program_folders(${sub} sub_found)
    list(APPEND found ${sub_found})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(hopscope_build_tree_markers)
  set(content "data=${PROJECT_SOURCE_DIR}/data\nhelp=${PROJECT_SOURCE_DIR}/resources/help\n")
  if(HOPSCOPE_PLACES_FILE)
    string(APPEND content "hint-places=${HOPSCOPE_PLACES_FILE}\n")
  endif()
  if(TARGET hopscope-probe)
    string(APPEND content "probe-helper=$<TARGET_FILE:hopscope-probe>\n")
  endif()
  hopscope_collect_program_folders(${PROJECT_SOURCE_DIR} folders)
  list(REMOVE_DUPLICATES folders)
  foreach(folder IN LISTS folders)
    file(GENERATE OUTPUT ${folder}/hopscope-build-tree CONTENT "${content}")
  endforeach()
endfunction()
