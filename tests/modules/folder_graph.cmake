# Writes the link graph of the project's own targets under src/, one line a target:
#   FOLDER TARGET TYPE DEPENDENCY...
# FOLDER is the target's folder relative to src/; the lines come in the order CMake added the
# folders (a folder before its sub-folders), which is the order src/CMakeLists.txt gives.
# DEPENDENCY is each library the target links directly (PUBLIC, PRIVATE or INTERFACE), as
# written in its CMakeLists.txt.
function(hopscope_write_folder_graph out)
  set(lines "")
  set(pending ${PROJECT_SOURCE_DIR}/src)
  while(pending)
    list(POP_FRONT pending dir)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${dir})
    if(folder STREQUAL "")
      set(folder ".")
    endif()
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "UTILITY")
        continue()
      endif()
      if(type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(deps ${target} INTERFACE_LINK_LIBRARIES)
      else()
        get_target_property(deps ${target} LINK_LIBRARIES)
      endif()
      if(NOT deps)
        set(deps "")
      endif()
      list(JOIN deps " " deps)
      string(APPEND lines "${folder} ${target} ${type} ${deps}\n")
    endforeach()
    get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    # Depth first, in the order the folders were added.
    list(PREPEND pending ${children})
  endwhile()
  file(WRITE ${out} "${lines}")
endfunction()
