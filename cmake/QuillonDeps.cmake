# Third-party dependencies. Natively they come from Debian's -dev packages; for the mingw target
# zlib comes from Debian's mingw package, nlohmann-json is header-only and minizip and libcurl are
# cross-built by scripts/bootstrap into QUILLON_MINGW_PREFIX (see the toolchain file).
include_guard(GLOBAL)

find_package(ZLIB REQUIRED)

find_path(MINIZIP_INCLUDE_DIR minizip/unzip.h REQUIRED)
find_library(MINIZIP_LIBRARY NAMES minizip REQUIRED)
if(NOT TARGET quillon::minizip)
  add_library(quillon::minizip UNKNOWN IMPORTED)
  set_target_properties(quillon::minizip PROPERTIES
    IMPORTED_LOCATION "${MINIZIP_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${MINIZIP_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
endif()

find_package(nlohmann_json 3 CONFIG QUIET)
if(NOT TARGET nlohmann_json::nlohmann_json)
  # Header-only: the host's copy serves the cross build as well. It is reached through a link in the
  # build folder, because putting the host's /usr/include on the cross compiler's path would mix
  # the two C libraries.
  find_path(NLOHMANN_JSON_HOST_DIR nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(_nl "${CMAKE_BINARY_DIR}/third-party-include")
  if(NOT EXISTS "${_nl}/nlohmann")
    file(MAKE_DIRECTORY "${_nl}")
    file(CREATE_LINK "${NLOHMANN_JSON_HOST_DIR}/nlohmann" "${_nl}/nlohmann" SYMBOLIC)
  endif()
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_nl}")
endif()

if(WIN32)
  # Static Schannel build: it needs the Windows crypto and socket libraries.
  find_path(CURL_INCLUDE_DIR curl/curl.h REQUIRED)
  find_library(CURL_LIBRARY NAMES curl REQUIRED)
  if(NOT TARGET CURL::libcurl)
    add_library(CURL::libcurl STATIC IMPORTED)
    set_target_properties(CURL::libcurl PROPERTIES
      IMPORTED_LOCATION "${CURL_LIBRARY}"
      INTERFACE_INCLUDE_DIRECTORIES "${CURL_INCLUDE_DIR}"
      INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
      INTERFACE_LINK_LIBRARIES "ZLIB::ZLIB;ws2_32;crypt32;secur32;bcrypt;advapi32;normaliz;wldap32")
  endif()
else()
  find_package(CURL REQUIRED)
endif()
