# The native side: host tools, native tests, the Windows sub-build and the tests under Wine.
include(ExternalProject)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

add_subdirectory(tools)

# Everything after the tools is code under test: built with ASan and UBSan.
option(LOCKMERE_SANITIZE "Build the native tests with AddressSanitizer and UBSan" ON)
if(LOCKMERE_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
add_compile_options(-Wall -Wextra)

lzma_sdk_target(lzma_sdk_native_decoder ${lzma_sdk_decoder_sources})
add_subdirectory(launcher)
add_subdirectory(payload)
add_subdirectory(menu)

set(LOCKMERE_WIN32_DIR ${CMAKE_BINARY_DIR}/win32)
ExternalProject_Add(win32
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${LOCKMERE_WIN32_DIR}
    CMAKE_ARGS
        -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/toolchain-i686-w64-mingw32.cmake
        -DCMAKE_BUILD_TYPE=MinSizeRel
        -DLOCKMERE_PACKER=$<TARGET_FILE:lzma_pack>
        -DLOCKMERE_ICON_TOOL=$<TARGET_FILE:make_icon>
        -DLOCKMERE_WEB_HOST=${LOCKMERE_WEB_HOST}
        -DLOCKMERE_MAIN_INSTALLER=${LOCKMERE_MAIN_INSTALLER}
        -DLOCKMERE_SERVICE_INSTALLER=${LOCKMERE_SERVICE_INSTALLER}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    DEPENDS lzma_pack make_icon
    USES_TERMINAL_BUILD ON)

set(LOCKMERE_EXE ${LOCKMERE_WIN32_DIR}/bin/LocmerSSgi_Setup.exe)

enable_testing()
add_subdirectory(tests)
