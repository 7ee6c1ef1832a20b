# Where the updater asks for releases, fixed when the project is configured.
# Nothing of it is read from settings, the environment or the command line.
# With the placeholder owner a build reports "not configured" instead of
# asking anybody.
set(PELMORA_UPDATE_GITHUB_OWNER "GITHUB_OWNER_UNSET" CACHE STRING
    "Owner of the release repository (a placeholder turns the update check off)")
set(PELMORA_UPDATE_GITHUB_REPOSITORY "Pelmora" CACHE STRING "Name of the release repository")
set(PELMORA_UPDATE_API_BASE "https://api.github.com" CACHE STRING "Base address of the releases REST API (https)")
set(PELMORA_UPDATE_WEB_BASE "https://github.com" CACHE STRING "Base address of the release web pages (https)")
option(PELMORA_AUTO_UPDATE "Build the automatic update path (download, verify, hand-off)" ON)

foreach(_pelmora_base PELMORA_UPDATE_API_BASE PELMORA_UPDATE_WEB_BASE)
  if(NOT "${${_pelmora_base}}" MATCHES "^https://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~/-]*)?$")
    message(FATAL_ERROR "${_pelmora_base} must be a plain https address, not '${${_pelmora_base}}'")
  endif()
endforeach()
foreach(_pelmora_name PELMORA_UPDATE_GITHUB_OWNER PELMORA_UPDATE_GITHUB_REPOSITORY)
  if("${${_pelmora_name}}" MATCHES "[\"\\\\/?#%]")
    message(FATAL_ERROR "${_pelmora_name} holds a character that cannot be part of a repository path")
  endif()
endforeach()
string(REGEX REPLACE "/+$" "" PELMORA_UPDATE_API_BASE_TRIMMED "${PELMORA_UPDATE_API_BASE}")
string(REGEX REPLACE "/+$" "" PELMORA_UPDATE_WEB_BASE_TRIMMED "${PELMORA_UPDATE_WEB_BASE}")

# Packages are named after the processor the program is built for.
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" PELMORA_UPDATE_ARCH)
if(PELMORA_UPDATE_ARCH STREQUAL "amd64" OR PELMORA_UPDATE_ARCH STREQUAL "x64")
  set(PELMORA_UPDATE_ARCH "x86_64")
elseif(PELMORA_UPDATE_ARCH STREQUAL "arm64")
  set(PELMORA_UPDATE_ARCH "aarch64")
endif()
if(PELMORA_AUTO_UPDATE)
  set(PELMORA_AUTO_UPDATE_VALUE true)
else()
  set(PELMORA_AUTO_UPDATE_VALUE false)
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/UpdateBuildConfig.h.in ${CMAKE_BINARY_DIR}/generated/UpdateBuildConfig.h @ONLY)
