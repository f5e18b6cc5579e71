# The Windows side: LocmerSSgi_Setup.exe, its payloads and resources, and the
# Windows programs of the tests. Configured by HostBuild.cmake as a sub-build.
foreach(var LOCKMERE_PACKER LOCKMERE_ICON_TOOL)
    if(NOT EXISTS "${${var}}")
        message(FATAL_ERROR "${var} must name the host tool built by the native build (got '${${var}}')")
    endif()
endforeach()

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
# The compile commands are kept: a test reads how the decoder is built.
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

# Windows 2000 is the oldest target: declare it in the image and keep the headers
# at Vista only for structure sizes (NONCLIENTMETRICSW); tests/win2000-imports.txt
# guards what is imported.
add_compile_definitions(UNICODE _UNICODE WINVER=0x0600 _WIN32_WINNT=0x0600 WIN32_LEAN_AND_MEAN NOMINMAX
                        __USE_MINGW_ANSI_STDIO=0)
add_compile_options(-Os -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -Wall -Wextra
                    "$<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions;-fno-rtti;-fno-threadsafe-statics>"
                    -ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
add_link_options(-static -s -Wl,--gc-sections -Wl,--no-insert-timestamp
                 -Wl,--major-os-version,5 -Wl,--minor-os-version,0
                 -Wl,--major-subsystem-version,5 -Wl,--minor-subsystem-version,0
                 -Wl,--dynamicbase -Wl,--nxcompat)

# What built this exe, for the release's build information (scripts/release.sh).
function(first_line_of_version out program)
    execute_process(COMMAND ${program} --version OUTPUT_VARIABLE text ERROR_QUIET)
    string(REGEX REPLACE "\n.*" "" line "${text}")
    set(${out} "${line}" PARENT_SCOPE)
endfunction()
first_line_of_version(compiler_version ${CMAKE_CXX_COMPILER})
first_line_of_version(linker_version ${CMAKE_LINKER})
first_line_of_version(windres_version ${CMAKE_RC_COMPILER})
file(WRITE ${CMAKE_BINARY_DIR}/build-facts.txt
"compiler: ${compiler_version}
binutils: ${linker_version}
windres: ${windres_version}
lzma-sdk: ${LZMA_SDK_VERSION}, from Debian's source package ${LZMA_SDK_DEBIAN_VERSION}
")

lzma_sdk_target(lzma_sdk_decoder ${lzma_sdk_decoder_sources})
# The decode is nearly all of an install's time: the SDK's decoder and our decode
# loop are built for speed, the rest of the launcher for size. Built at -Os, the
# SDK's LzmaDec (7-Zip 26.01) and our loop took 1.02 to 1.12 times as long as at
# -O2 on the four benchmark payloads, about 1.05 mostly (medians of interleaved
# rounds under Wine 8 on i686, scripts/bench.sh), for 2 KB less code (the SDK's
# size option Z7_LZMA_SIZE_OPT: 5 to 10 % slower, for 3 KB less).
set(LOCKMERE_DECODER_SPEED_FLAGS -O2)
target_compile_options(lzma_sdk_decoder PRIVATE ${LOCKMERE_DECODER_SPEED_FLAGS})

include(${CMAKE_CURRENT_LIST_DIR}/LauncherBuild.cmake)
add_subdirectory(common)
add_subdirectory(payload)
add_subdirectory(menu)
add_subdirectory(resources)
add_subdirectory(launcher)
add_subdirectory(tests)
