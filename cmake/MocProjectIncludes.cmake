# Runs AUTOMOC through cmake/MocProjectIncludes.sh (see there why).
# Call after every subdirectory has been added: it sets AUTOMOC_EXECUTABLE on
# every target below DIR that uses AUTOMOC.
function(pelmora_moc_project_includes dir)
  get_target_property(moc Qt6::moc IMPORTED_LOCATION)
  if(NOT moc)
    get_target_property(moc Qt6::moc LOCATION)
  endif()
  set(PELMORA_MOC_EXECUTABLE ${moc})
  set(PELMORA_MOC_SOURCE_DIR ${CMAKE_SOURCE_DIR})
  set(PELMORA_MOC_BINARY_DIR ${CMAKE_BINARY_DIR})
  set(wrapper ${CMAKE_BINARY_DIR}/moc-project-includes.sh)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/MocProjectIncludes.sh.in ${wrapper} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                  WORLD_READ WORLD_EXECUTE)
  set(dirs ${dir})
  while(dirs)
    list(POP_FRONT dirs current)
    get_property(targets DIRECTORY ${current} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(automoc ${target} AUTOMOC)
      if(automoc)
        set_property(TARGET ${target} PROPERTY AUTOMOC_EXECUTABLE ${wrapper})
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${current} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
  endwhile()
endfunction()
