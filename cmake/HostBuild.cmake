# The native side: host tools, native tests, the Windows sub-build and the tests under Wine.
include(ExternalProject)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

add_subdirectory(tools)
add_subdirectory(tests/bench)

# Everything after the tools is code under test: built with ASan and UBSan.
option(LOCKMERE_SANITIZE "Build the native tests with AddressSanitizer and UBSan" ON)
if(LOCKMERE_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
add_compile_options(-Wall -Wextra)

lzma_sdk_target(lzma_sdk_native_decoder ${lzma_sdk_decoder_sources})
add_subdirectory(common)
add_subdirectory(launcher)
add_subdirectory(payload)
add_subdirectory(menu)

# Every setting that reaches the Windows side, in one file: the sub-build and every
# check that builds the Windows side again (tests/reproducible.sh) load it, so that
# they build the same program. The toolchain file is each source tree's own.
set(LOCKMERE_WIN32_DIR ${CMAKE_BINARY_DIR}/win32)
set(LOCKMERE_WIN32_SETTINGS ${CMAKE_BINARY_DIR}/win32-settings.cmake)
file(GENERATE OUTPUT ${LOCKMERE_WIN32_SETTINGS} CONTENT
"set(CMAKE_BUILD_TYPE MinSizeRel CACHE STRING \"\" FORCE)
set(LOCKMERE_PACKER \"$<TARGET_FILE:lzma_pack>\" CACHE FILEPATH \"\" FORCE)
set(LOCKMERE_ICON_TOOL \"$<TARGET_FILE:make_icon>\" CACHE FILEPATH \"\" FORCE)
set(LOCKMERE_WEB_HOST \"${LOCKMERE_WEB_HOST}\" CACHE STRING \"\" FORCE)
set(LOCKMERE_MAIN_INSTALLER \"${LOCKMERE_MAIN_INSTALLER}\" CACHE FILEPATH \"\" FORCE)
set(LOCKMERE_SERVICE_INSTALLER \"${LOCKMERE_SERVICE_INSTALLER}\" CACHE FILEPATH \"\" FORCE)
")
# The release check builds only what it reads (the exe); empty: everything.
set(LOCKMERE_WIN32_TARGETS "" CACHE STRING "The Windows side's targets to build (empty: all)")
set(win32_build_command)
if(LOCKMERE_WIN32_TARGETS)
    set(win32_build_command BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target ${LOCKMERE_WIN32_TARGETS})
endif()
ExternalProject_Add(win32
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${LOCKMERE_WIN32_DIR}
    CMAKE_ARGS
        -C ${LOCKMERE_WIN32_SETTINGS}
        -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/toolchain-i686-w64-mingw32.cmake
    ${win32_build_command}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    DEPENDS lzma_pack make_icon
    USES_TERMINAL_BUILD ON)
# A changed setting configures the sub-build again.
ExternalProject_Add_StepDependencies(win32 configure ${LOCKMERE_WIN32_SETTINGS})

set(LOCKMERE_EXE ${LOCKMERE_WIN32_DIR}/bin/LocmerSSgi_Setup.exe)

# The release: the exe, signed when a key is set, its SHA-256 and its build
# information, in <build>/release. A key in a token or HSM (PKCS#11), or a PKCS#12
# file; the PIN or password never goes into the cache: a file, or the environment
# (LOCKMERE_SIGN_PIN, LOCKMERE_SIGN_PASSWORD) of the build that makes the release.
set(LOCKMERE_SIGN_PKCS11_MODULE "" CACHE FILEPATH "PKCS#11 module of the token or HSM that holds the signing key")
set(LOCKMERE_SIGN_KEY_URI "" CACHE STRING "PKCS#11 URI of the signing key (pkcs11:token=...;object=...;type=private)")
set(LOCKMERE_SIGN_CERTS "" CACHE FILEPATH "The signing certificate and its chain, PEM")
set(LOCKMERE_SIGN_PIN_FILE "" CACHE FILEPATH "File holding the token's PIN (else the environment variable LOCKMERE_SIGN_PIN)")
set(LOCKMERE_SIGN_PKCS12 "" CACHE FILEPATH "PKCS#12 certificate to sign the release with (empty: unsigned)")
set(LOCKMERE_SIGN_PASSWORD_FILE "" CACHE FILEPATH
    "File holding the certificate's password (else the environment variable LOCKMERE_SIGN_PASSWORD)")
set(LOCKMERE_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 timestamp server for the signature (optional)")
set(release_args ${LOCKMERE_EXE} ${CMAKE_BINARY_DIR}/release --build-facts ${LOCKMERE_WIN32_DIR}/build-facts.txt
                 --settings ${LOCKMERE_WIN32_SETTINGS} --source ${CMAKE_SOURCE_DIR})
if(LOCKMERE_SIGN_PKCS11_MODULE)
    # The URI's attributes are separated by semicolons: kept in one argument.
    string(REPLACE ";" "\\;" key_uri "${LOCKMERE_SIGN_KEY_URI}")
    list(APPEND release_args --pkcs11-module ${LOCKMERE_SIGN_PKCS11_MODULE} --key "${key_uri}"
                             --certs ${LOCKMERE_SIGN_CERTS})
    if(LOCKMERE_SIGN_PIN_FILE)
        list(APPEND release_args --pin-file ${LOCKMERE_SIGN_PIN_FILE})
    endif()
elseif(LOCKMERE_SIGN_PKCS12)
    list(APPEND release_args --pkcs12 ${LOCKMERE_SIGN_PKCS12})
    if(LOCKMERE_SIGN_PASSWORD_FILE)
        list(APPEND release_args --password-file ${LOCKMERE_SIGN_PASSWORD_FILE})
    endif()
endif()
if(LOCKMERE_SIGN_TIMESTAMP_URL AND (LOCKMERE_SIGN_PKCS11_MODULE OR LOCKMERE_SIGN_PKCS12))
    list(APPEND release_args --timestamp ${LOCKMERE_SIGN_TIMESTAMP_URL})
endif()
add_custom_target(release
    COMMAND ${CMAKE_SOURCE_DIR}/scripts/release.sh ${release_args}
    DEPENDS win32
    COMMENT "Writing the release to ${CMAKE_BINARY_DIR}/release"
    VERBATIM)

enable_testing()
add_subdirectory(tests)
