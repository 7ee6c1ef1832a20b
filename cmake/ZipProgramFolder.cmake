# Zips the program folder's contents (no leading folder, no "./") and prints
# the package's SHA-256, the digest a release lists for it.
file(GLOB _pelmora_top RELATIVE "${PELMORA_FOLDER}" "${PELMORA_FOLDER}/*")
list(SORT _pelmora_top)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf "${PELMORA_ZIP}" --format=zip ${_pelmora_top}
                WORKING_DIRECTORY "${PELMORA_FOLDER}" RESULT_VARIABLE _pelmora_rc)
if(NOT _pelmora_rc EQUAL 0)
  message(FATAL_ERROR "could not write ${PELMORA_ZIP}")
endif()
file(SHA256 "${PELMORA_ZIP}" _pelmora_digest)
message(STATUS "${PELMORA_ZIP}")
message(STATUS "sha256:${_pelmora_digest}")
