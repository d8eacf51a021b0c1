# Undoing `cmake --install`: `cmake -P build/uninstall.cmake` removes what the last install from
# that build folder put in place, the files install_manifest.txt lists (one path a line, blanks
# and all), then the folders that install made for them, deepest first, where nothing else has
# been put in them since. A folder that was there before (a fresh system's empty /usr/local/bin,
# say) stays, so the install notes which folders it makes, in install_folders.txt beside the
# manifest. Included from CMakeLists.txt before the first install rule; the build folder gets a
# copy of this file to run.

if(CMAKE_SCRIPT_MODE_FILE)
  set(manifest "${CMAKE_CURRENT_LIST_DIR}/install_manifest.txt")
  if(NOT EXISTS "${manifest}")
    message(FATAL_ERROR "nothing to uninstall: no install_manifest.txt in ${CMAKE_CURRENT_LIST_DIR}")
  endif()
  file(STRINGS "${manifest}" files)
  foreach(file IN LISTS files)
    if(EXISTS "${file}" OR IS_SYMLINK "${file}")
      message(STATUS "Removing: ${file}")
      file(REMOVE "${file}")
    endif()
  endforeach()
  set(folders "")
  if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/install_folders.txt")
    file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/install_folders.txt" folders)
  endif()
  # A folder's path is a prefix of its children's, and a prefix sorts first: in descending order
  # every child comes before its parent.
  list(SORT folders ORDER DESCENDING)
  foreach(folder IN LISTS folders)
    if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
      file(GLOB inside LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
      if(NOT inside)
        message(STATUS "Removing: ${folder}/")
        file(REMOVE_RECURSE "${folder}")
      endif()
    endif()
  endforeach()
  file(REMOVE "${manifest}" "${CMAKE_CURRENT_LIST_DIR}/install_folders.txt")
  return()
endif()

configure_file(${CMAKE_CURRENT_LIST_FILE} ${PROJECT_BINARY_DIR}/uninstall.cmake COPYONLY)
# Run first by the install script (cmake_install.cmake), which names every folder it installs
# into: each that is missing, and its missing parents, are the install's own. Folders noted by an
# earlier install that are still there stay noted: installing again must not make them the
# system's.
set(note_made_folders [[
  file(READ "${CMAKE_CURRENT_LIST_FILE}" install_script)
  string(REGEX MATCHALL "file\\(INSTALL DESTINATION \"[^\"]*\"" destinations "${install_script}")
  set(made "")
  set(notes "@PROJECT_BINARY_DIR@/install_folders.txt")
  if(EXISTS "${notes}")
    file(STRINGS "${notes}" noted)
    foreach(folder IN LISTS noted)
      if(IS_DIRECTORY "${folder}")
        list(APPEND made "${folder}")
      endif()
    endforeach()
  endif()
  foreach(destination IN LISTS destinations)
    string(REGEX REPLACE "^file\\(INSTALL DESTINATION \"(.*)\"$" "\\1" folder "${destination}")
    string(CONFIGURE "${folder}" folder)
    set(folder "$ENV{DESTDIR}${folder}")
    while(NOT EXISTS "${folder}")
      list(APPEND made "${folder}")
      get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES made)
  list(JOIN made "\n" made)
  file(WRITE "${notes}" "${made}\n")
]])
string(CONFIGURE "${note_made_folders}" note_made_folders @ONLY)
install(CODE "${note_made_folders}")
