# The program folder: build/Pelmora holds pelmora, pelmora-updater, the
# project library (found through an $ORIGIN run path), themes and the
# version's package_manifest.json, and runs from wherever it is copied. An
# update replaces the whole folder.
#   cmake --build build --target program_folder   -> build/Pelmora
#   cmake --build build --target package_zip      -> build/Pelmora-<version>-linux-<arch>.zip and its SHA-256
set(PELMORA_PROGRAM_FOLDER ${CMAKE_BINARY_DIR}/Pelmora)
set(PELMORA_PACKAGE_NAME Pelmora-${PROJECT_VERSION}-linux-${PELMORA_UPDATE_ARCH}.zip)
set_target_properties(pelmora pelmora-updater pelmora_core PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS pelmora pelmora-updater RUNTIME DESTINATION . COMPONENT program)
install(TARGETS pelmora_core LIBRARY DESTINATION . COMPONENT program)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/themes DESTINATION . COMPONENT program)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/marquee_backgrounds DESTINATION assets COMPONENT program)
if(EXISTS ${CMAKE_SOURCE_DIR}/assets)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/assets DESTINATION . COMPONENT program)
endif()
install(CODE "execute_process(COMMAND \${CMAKE_COMMAND}
  -DPELMORA_FOLDER=\${CMAKE_INSTALL_PREFIX} -DPELMORA_VERSION=${PROJECT_VERSION}
  -DPELMORA_PLATFORM=linux-${PELMORA_UPDATE_ARCH}
  -P ${CMAKE_SOURCE_DIR}/cmake/WritePackageManifest.cmake)" COMPONENT program)

# The folder is laid out anew only when something in it would change; its
# manifest, written last, stands for the whole folder (a folder removed by
# hand is laid out again). The theme and background files are the ones
# src/CMakeLists.txt copies beside the executables.
file(GLOB_RECURSE PELMORA_PROGRAM_FOLDER_ASSETS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/*)
add_custom_command(OUTPUT ${PELMORA_PROGRAM_FOLDER}/package_manifest.json
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PELMORA_PROGRAM_FOLDER}
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${PELMORA_PROGRAM_FOLDER} --component program
  DEPENDS pelmora pelmora-updater pelmora_core ${PELMORA_THEME_FILES} ${PELMORA_BOARD_BACKGROUNDS}
          ${PELMORA_PROGRAM_FOLDER_ASSETS}
          ${CMAKE_SOURCE_DIR}/cmake/WritePackageManifest.cmake
  COMMENT "Laying out the program folder ${PELMORA_PROGRAM_FOLDER}"
  VERBATIM)
add_custom_target(program_folder DEPENDS ${PELMORA_PROGRAM_FOLDER}/package_manifest.json)

# The release package: the folder's contents at the archive's root.
add_custom_target(package_zip
  COMMAND ${CMAKE_COMMAND} -E rm -f ${CMAKE_BINARY_DIR}/${PELMORA_PACKAGE_NAME}
  COMMAND ${CMAKE_COMMAND} -D PELMORA_FOLDER=${PELMORA_PROGRAM_FOLDER}
          -D PELMORA_ZIP=${CMAKE_BINARY_DIR}/${PELMORA_PACKAGE_NAME}
          -P ${CMAKE_SOURCE_DIR}/cmake/ZipProgramFolder.cmake
  DEPENDS program_folder
  VERBATIM)
