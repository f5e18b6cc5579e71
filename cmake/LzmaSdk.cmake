# The LZMA SDK's C sources: the C/ folder of Debian's 7zip source package, which
# scripts/install-deps.sh unpacks to /usr/local/src/lockmere-lzma-sdk (with the
# Debian version it came from in debian-version.txt beside C/). LZMA_SDK_DIR names
# the C/ folder. Defines lzma_sdk_decoder_sources, lzma_sdk_encoder_sources,
# LZMA_SDK_VERSION and lzma_sdk_target() for the callers.
set(LZMA_SDK_DIR /usr/local/src/lockmere-lzma-sdk/C CACHE PATH
    "The C/ folder of the LZMA SDK (from Debian's 7zip source package; scripts/install-deps.sh puts it there)")

foreach(f 7zTypes.h 7zVersion.h LzmaDec.h LzmaDec.c LzmaEnc.h LzmaEnc.c LzFind.h LzFind.c LzFindOpt.c LzHash.h
          CpuArch.h CpuArch.c)
    if(NOT EXISTS "${LZMA_SDK_DIR}/${f}")
        message(FATAL_ERROR "The LZMA SDK sources are missing (${LZMA_SDK_DIR}/${f}): "
                            "scripts/install-deps.sh fetches them from Debian's 7zip source package.")
    endif()
endforeach()

file(STRINGS "${LZMA_SDK_DIR}/7zVersion.h" version_line REGEX "#define MY_VERSION_NUMBERS ")
string(REGEX REPLACE ".*\"([^\"]+)\".*" "\\1" LZMA_SDK_VERSION "${version_line}")
set(LZMA_SDK_DEBIAN_VERSION "")
get_filename_component(sdk_parent "${LZMA_SDK_DIR}" DIRECTORY)
if(EXISTS "${sdk_parent}/debian-version.txt")
    file(STRINGS "${sdk_parent}/debian-version.txt" LZMA_SDK_DEBIAN_VERSION LIMIT_COUNT 1)
endif()
if(NOT CMAKE_CROSSCOMPILING)
    message(STATUS "LZMA SDK ${LZMA_SDK_VERSION} (${LZMA_SDK_DEBIAN_VERSION}) from ${LZMA_SDK_DIR}")
endif()

set(lzma_sdk_decoder_sources ${LZMA_SDK_DIR}/LzmaDec.c)
# The match finder picks its fastest code by the processor: LzFindOpt and CpuArch.
set(lzma_sdk_encoder_sources ${LZMA_SDK_DIR}/LzmaEnc.c ${LZMA_SDK_DIR}/LzFind.c ${LZMA_SDK_DIR}/LzFindOpt.c
                             ${LZMA_SDK_DIR}/CpuArch.c)
# Single-threaded: no LzFindMt or threads in the encoder.
set(LZMA_SDK_DEFINITIONS Z7_ST)

# lzma_alone_library(<name> <SDK decoder target>): the LZMA-alone driver
# (payload/lzma_alone.cpp) over that build of the SDK's decoder.
function(lzma_alone_library name decoder)
    add_library(${name} STATIC ${CMAKE_SOURCE_DIR}/payload/lzma_alone.cpp)
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/payload)
    target_link_libraries(${name} PUBLIC ${decoder})
endfunction()

function(lzma_sdk_target name)
    add_library(${name} STATIC ${ARGN})
    target_include_directories(${name} SYSTEM PUBLIC ${LZMA_SDK_DIR})
    target_compile_definitions(${name} PUBLIC ${LZMA_SDK_DEFINITIONS})
    set_target_properties(${name} PROPERTIES C_STANDARD 99)
    target_compile_options(${name} PRIVATE -w)
endfunction()
