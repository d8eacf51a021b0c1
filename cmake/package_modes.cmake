# Run by cpack on each package's staged files, before it packs them (CPACK_PRE_BUILD_SCRIPTS):
# the same modes whatever the umask of the checkout, the build and cpack. Folders 0755, files
# 0644, and 0755 those that run. install() gives each file its mode, but the folders it makes on
# the way have what the umask leaves, and so do the source's own files (a checkout under umask
# 077 has them 0600): every mode is set here, a file's executable where anyone could run it
# (chmod's X). In the source package the modes git has for the files it tracks win, as the
# source's own (on a file system without modes, every file can run).
execute_process(COMMAND chmod -R a-st,u=rwX,go=rX "${CPACK_TEMPORARY_DIRECTORY}"
                COMMAND_ERROR_IS_FATAL ANY)

if(CPACK_PACKAGE_FILE_NAME STREQUAL CPACK_SOURCE_PACKAGE_FILE_NAME AND CPACK_WORLDGEN_GIT)
  # Outside a checkout git lists nothing, and the files keep the modes they came with.
  execute_process(COMMAND "${CPACK_WORLDGEN_GIT}" -c core.quotePath=false ls-files --stage
                  WORKING_DIRECTORY "${CPACK_WORLDGEN_SOURCE_DIR}"
                  OUTPUT_VARIABLE index ERROR_QUIET)
  # Staged as the "source" component, below the package's top folder (packaging.cmake).
  set(staged "${CPACK_TEMPORARY_DIRECTORY}/source/${CPACK_PACKAGE_FILE_NAME}")
  string(REGEX MATCHALL "[^\n]+" entries "${index}")
  foreach(entry IN LISTS entries)
    if(entry MATCHES "^100(755|644) [0-9a-f]+ [0-3]\t(.+)$" AND EXISTS "${staged}/${CMAKE_MATCH_2}"
       AND NOT IS_SYMLINK "${staged}/${CMAKE_MATCH_2}")
      set(path "${staged}/${CMAKE_MATCH_2}")
      if(CMAKE_MATCH_1 STREQUAL "755")
        file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
      else()
        file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
      endif()
    endif()
  endforeach()
endif()
