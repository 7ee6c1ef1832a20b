# The build id and build time are fixed when the project is configured.
find_package(Git QUIET)
set(PELMORA_BUILD_ID "")
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=12 HEAD
                  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE _pelmora_git_hash OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _pelmora_git_rc ERROR_QUIET)
  if(_pelmora_git_rc EQUAL 0 AND _pelmora_git_hash MATCHES "^[0-9a-f]+$")
    set(PELMORA_BUILD_ID "${_pelmora_git_hash}")
  endif()
endif()
if(PELMORA_BUILD_ID STREQUAL "")
  string(TIMESTAMP _pelmora_now "%Y%m%d%H%M%S%f" UTC)
  string(RANDOM LENGTH 16 _pelmora_rand)
  string(SHA256 _pelmora_digest "${_pelmora_now}${_pelmora_rand}${CMAKE_SOURCE_DIR}")
  string(SUBSTRING "${_pelmora_digest}" 0 12 _pelmora_hex)
  set(PELMORA_BUILD_ID "nogit-${_pelmora_hex}")
endif()
string(TIMESTAMP PELMORA_BUILD_DATE "%Y-%m-%d %H:%M:%S")
configure_file(${CMAKE_SOURCE_DIR}/src/app/BuildConfig.h.in ${CMAKE_BINARY_DIR}/generated/BuildConfig.h @ONLY)
