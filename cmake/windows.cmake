# The Windows build's libraries and platform choices (included by the top-level CMakeLists.txt
# when cross-compiling with cmake/mingw-w64-x86_64.cmake).
#
# - The platform layer is src/platform/windows/ on the system's own services; SHA-256 and random
#   bytes come from BCrypt, Ed25519 from libgcrypt (linked through its import library: its DLLs
#   and libgpg-error's ship beside the executables), zlib is linked in.
# - The header-only libraries are Debian's own headers, reached through a folder that holds only
#   them (the host's /usr/include must never be on a MinGW include path).
# - GoogleTest is compiled from its sources for the cross build.

set(TARVEL_PLATFORM windows)
set(TARVEL_MINGW_ROOT "/usr/x86_64-w64-mingw32" CACHE PATH "The MinGW-w64 tree of the target's libraries")

# Windows 10 is the oldest system the launcher supports. The C runtime's gmtime_r and localtime_r
# are declared only on request.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX
                        WIN32_LEAN_AND_MEAN _POSIX_THREAD_SAFE_FUNCTIONS)

set(TARVEL_PLATFORM_LIBRARIES shell32 ole32 uuid advapi32 crypt32 user32 kernel32)

# libgcrypt (LGPL): the import library, and the DLLs copied next to each program.
find_library(TARVEL_GCRYPT_IMPORT NAMES libgcrypt.dll.a REQUIRED)
find_path(TARVEL_GCRYPT_INCLUDE gcrypt.h REQUIRED)
set(TARVEL_RUNTIME_DLLS "${TARVEL_MINGW_ROOT}/bin/libgcrypt-20.dll"
    "${TARVEL_MINGW_ROOT}/bin/libgpg-error-0.dll")
foreach(dll IN LISTS TARVEL_RUNTIME_DLLS)
  if(NOT EXISTS "${dll}")
    message(FATAL_ERROR "${dll} is missing: install libgcrypt-mingw-w64-dev")
  endif()
endforeach()
add_library(tarvel_gcrypt INTERFACE)
target_include_directories(tarvel_gcrypt SYSTEM INTERFACE "${TARVEL_GCRYPT_INCLUDE}")
target_link_libraries(tarvel_gcrypt INTERFACE "${TARVEL_GCRYPT_IMPORT}")
set(TARVEL_CRYPTO_LIBRARIES tarvel_gcrypt bcrypt)

# tarvel_copy_runtime_dlls(DIR): the DLLs every program of this build needs, copied into DIR
# (the folders the executables are built in).
function(tarvel_copy_runtime_dlls dir)
  file(MAKE_DIRECTORY "${dir}")
  file(COPY ${TARVEL_RUNTIME_DLLS} DESTINATION "${dir}")
endfunction()

# Static zlib (the import library would need zlib1.dll beside the program).
find_library(ZLIB_LIBRARY NAMES libz.a REQUIRED)
find_package(ZLIB REQUIRED)

# Header-only libraries from the host, without the rest of /usr/include.
set(tarvel_header_dir "${CMAKE_BINARY_DIR}/host-headers")
foreach(dir nlohmann CLI)
  if(NOT EXISTS "/usr/include/${dir}")
    message(FATAL_ERROR "/usr/include/${dir} is missing: install nlohmann-json3-dev and libcli11-dev")
  endif()
  file(MAKE_DIRECTORY "${tarvel_header_dir}")
  file(CREATE_LINK "/usr/include/${dir}" "${tarvel_header_dir}/${dir}" SYMBOLIC)
endforeach()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${tarvel_header_dir}")
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE "${tarvel_header_dir}")

# GoogleTest and GoogleMock from Debian's sources (they define the GTest:: names themselves).
if(TARVEL_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
endif()

# Sources of the other system (tarvel_library leaves them out).
set(TARVEL_EXCLUDED_SOURCES src/base/crypto_openssl.cpp src/net/secret_protector.cpp)

# The net module's libcurl files (HTTP goes through WinHTTP here).
list(APPEND TARVEL_EXCLUDED_SOURCES src/net/http_curl.cpp src/net/http_session_curl.cpp)
