# The build id and build time are fixed when the project is configured.
# scripts/setup.sh configures on every start, so a configure that finds the
# same build id must write the same build information again: otherwise
# BuildConfig.h changes, and with it the library and everything linking it
# is rebuilt for nothing. The build time is therefore the time this build
# folder was first configured for its build id, kept in the cache.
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
  # Outside a git checkout the id names this build folder: made once, then kept.
  if("$CACHE{_PELMORA_BUILD_STAMP_ID}" MATCHES "^nogit-[0-9a-f]+$")
    set(PELMORA_BUILD_ID "$CACHE{_PELMORA_BUILD_STAMP_ID}")
  else()
    string(TIMESTAMP _pelmora_now "%Y%m%d%H%M%S%f" UTC)
    string(RANDOM LENGTH 16 _pelmora_rand)
    string(SHA256 _pelmora_digest "${_pelmora_now}${_pelmora_rand}${CMAKE_SOURCE_DIR}")
    string(SUBSTRING "${_pelmora_digest}" 0 12 _pelmora_hex)
    set(PELMORA_BUILD_ID "nogit-${_pelmora_hex}")
  endif()
endif()
if(NOT PELMORA_BUILD_ID STREQUAL "$CACHE{_PELMORA_BUILD_STAMP_ID}" OR "$CACHE{_PELMORA_BUILD_STAMP_DATE}" STREQUAL "")
  string(TIMESTAMP _pelmora_date "%Y-%m-%d %H:%M:%S")
  set(_PELMORA_BUILD_STAMP_ID "${PELMORA_BUILD_ID}" CACHE INTERNAL "Build id the build date belongs to")
  set(_PELMORA_BUILD_STAMP_DATE "${_pelmora_date}" CACHE INTERNAL "Build date of that build id")
endif()
set(PELMORA_BUILD_DATE "$CACHE{_PELMORA_BUILD_STAMP_DATE}")
# configure_file leaves the file alone when its content is unchanged.
configure_file(${CMAKE_SOURCE_DIR}/src/app/BuildConfig.h.in ${CMAKE_BINARY_DIR}/generated/BuildConfig.h @ONLY)
