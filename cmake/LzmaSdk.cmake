# The LZMA SDK (9.22) as Debian's lzma-dev installs it: C sources under /usr/include/lzma.
# Defines lzma_sdk_decoder_sources and lzma_sdk_encoder_sources for the caller to compile.
set(LZMA_SDK_DIR /usr/include/lzma CACHE PATH "Folder with the LZMA SDK's C sources (Debian: lzma-dev)")

foreach(f Types.h LzmaDec.h LzmaDec.c LzmaEnc.h LzmaEnc.c LzFind.h LzFind.c LzHash.h)
    if(NOT EXISTS "${LZMA_SDK_DIR}/${f}")
        message(FATAL_ERROR "The LZMA SDK sources are missing (${LZMA_SDK_DIR}/${f}): "
                            "install the Debian package lzma-dev (scripts/install-deps.sh does).")
    endif()
endforeach()

set(lzma_sdk_decoder_sources ${LZMA_SDK_DIR}/LzmaDec.c)
set(lzma_sdk_encoder_sources ${LZMA_SDK_DIR}/LzmaEnc.c ${LZMA_SDK_DIR}/LzFind.c)

# Single-threaded encoder: no LzFindMt, which the package does not ship.
function(lzma_sdk_target name)
    add_library(${name} STATIC ${ARGN})
    # The SDK's header folder also holds liblzma's lzma.h-family; only its own files are used.
    target_include_directories(${name} SYSTEM PUBLIC ${LZMA_SDK_DIR})
    target_compile_definitions(${name} PUBLIC _7ZIP_ST)
    set_target_properties(${name} PROPERTIES C_STANDARD 99)
    target_compile_options(${name} PRIVATE -w)
endfunction()
