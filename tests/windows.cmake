# The Windows programs of the tests, built by the Windows side and run under Wine
# by the native side's CTest (host.cmake).
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
target_compile_definitions(gtest PUBLIC GTEST_HAS_NOTIFICATION_=1)
target_compile_options(gtest PUBLIC -include ${CMAKE_CURRENT_SOURCE_DIR}/wine/gtest_win32_threads.h)

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/tests)
# The names the launcher and the tests share (launcher_names.h).
include_directories(${CMAKE_SOURCE_DIR}/common)

add_library(wine_driver STATIC wine/driver.cpp wine/files.cpp)
target_include_directories(wine_driver PUBLIC wine ${CMAKE_SOURCE_DIR}/resources)
target_link_libraries(wine_driver PUBLIC gtest)
# Stepping into a moment between two calls through the import table: for the tests
# in-process and for the libraries loaded into a launcher.
add_library(iat_hook STATIC wine/iat_hook.cpp)
target_include_directories(iat_hook PUBLIC wine)

# Test payloads: an installer that records what it saw, and payloads that fail.
set(tp ${CMAKE_BINARY_DIR}/test-payloads)
file(MAKE_DIRECTORY ${tp})
foreach(which main service)
    add_executable(test_installer_${which} WIN32 wine/test_installer.cpp)
    target_compile_definitions(test_installer_${which} PRIVATE TEST_INSTALLER_SERVICE=$<STREQUAL:${which},service>)
    set_target_properties(test_installer_${which} PROPERTIES OUTPUT_NAME installer_${which} RUNTIME_OUTPUT_DIRECTORY ${tp})
    lockmere_pack(payload_installer_${which} ${tp}/installer_${which}.lzma $<TARGET_FILE:test_installer_${which}>
                  test_installer_${which})
endforeach()
string(REPEAT "These bytes are not a Windows program. " 400 not_a_program)
file(WRITE ${tp}/not_a_program.bin "${not_a_program}")
lockmere_pack(payload_not_a_program ${tp}/not_a_program.lzma ${tp}/not_a_program.bin)
string(REPEAT "Lockmere decodes this text to fill a small disk while the payload unpacks. " 50000 big_text)
file(WRITE ${tp}/big_text.bin "${big_text}")
lockmere_pack(payload_big_text ${tp}/big_text.lzma ${tp}/big_text.bin)
# Random letters pack to more than the 1 MiB small disk holds.
if(NOT EXISTS ${tp}/big_noise.bin)
    string(RANDOM LENGTH 2000000 RANDOM_SEED 7 big_noise)
    file(WRITE ${tp}/big_noise.bin "${big_noise}")
endif()
lockmere_pack(payload_big_noise ${tp}/big_noise.lzma ${tp}/big_noise.bin)
add_custom_command(OUTPUT ${tp}/truncated.lzma
    COMMAND head -c -200 ${tp}/installer_main.lzma > ${tp}/truncated.lzma
    DEPENDS ${tp}/installer_main.lzma
    COMMENT "Cutting the end off a test payload")
lockmere_file_target(payload_truncated ${tp}/truncated.lzma)
lockmere_uses_files(payload_truncated ${tp}/installer_main.lzma)

set(TP ${tp})
configure_file(wine/payload_test.rc.in ${tp}/payload_test.rc @ONLY)
add_custom_command(OUTPUT ${tp}/payload_test_res.o
    COMMAND ${CMAKE_RC_COMPILER} --target=pe-i386 -O coff -i ${tp}/payload_test.rc -o ${tp}/payload_test_res.o
    DEPENDS ${tp}/payload_test.rc ${tp}/installer_main.lzma ${tp}/not_a_program.lzma ${tp}/truncated.lzma
            ${tp}/big_text.lzma ${tp}/big_noise.lzma test_installer_main test_installer_service
    COMMENT "Compiling the test payload resources")

add_executable(payload_tests wine/payload_test.cpp wine/job_security_test.cpp wine/limited_user.cpp
    ${tp}/payload_test_res.o)
target_link_libraries(payload_tests PRIVATE payload_job wine_driver iat_hook gtest_main)
lockmere_uses_files(payload_tests ${tp}/installer_main.lzma ${tp}/not_a_program.lzma ${tp}/truncated.lzma
                    ${tp}/big_text.lzma ${tp}/big_noise.lzma)
# What another process of the user tries against a running job.
add_executable(tamper wine/tamper.cpp)
target_link_options(tamper PRIVATE -municode)
add_dependencies(payload_tests tamper)
# What an installer leaves running in its folder after it exits.
add_executable(folder_user wine/folder_user.cpp)
target_link_options(folder_user PRIVATE -municode)
target_include_directories(folder_user PRIVATE wine)

# The real launcher, built again with the recording installers as its payloads,
# and with payloads that fail in each way the fault matrix needs.
lockmere_launcher(test_launcher ${CMAKE_BINARY_DIR}/bin/tests/launcher
                  ${tp}/installer_main.lzma ${tp}/installer_service.lzma)
add_custom_command(OUTPUT ${tp}/bad_properties.lzma
    COMMAND cp ${tp}/installer_main.lzma ${tp}/bad_properties.lzma
    COMMAND printf '\\377' | dd of=${tp}/bad_properties.lzma bs=1 seek=0 conv=notrunc status=none
    DEPENDS ${tp}/installer_main.lzma
    COMMENT "Corrupting the header of a test payload")
lockmere_file_target(payload_bad_properties ${tp}/bad_properties.lzma)
lockmere_uses_files(payload_bad_properties ${tp}/installer_main.lzma)
lockmere_launcher(fault_corrupt ${CMAKE_BINARY_DIR}/bin/tests/fault-corrupt
                  ${tp}/bad_properties.lzma ${tp}/truncated.lzma)
lockmere_launcher(fault_big ${CMAKE_BINARY_DIR}/bin/tests/fault-big ${tp}/big_noise.lzma ${tp}/big_text.lzma)
lockmere_launcher(fault_missing ${CMAKE_BINARY_DIR}/bin/tests/fault-missing ${tp}/installer_main.lzma "")
lockmere_launcher(fault_notprogram ${CMAKE_BINARY_DIR}/bin/tests/fault-notprogram ${tp}/not_a_program.lzma
                  ${tp}/installer_service.lzma)

add_library(planted_dll SHARED wine/planted_dll.cpp)
set_target_properties(planted_dll PROPERTIES PREFIX "" OUTPUT_NAME planted)
add_library(probe_dll SHARED wine/probe_dll.cpp)
set_target_properties(probe_dll PROPERTIES PREFIX "" OUTPUT_NAME probe)
# Its thread routine is found by its plain name (no @4).
target_link_options(probe_dll PRIVATE -Wl,--kill-at)
add_library(gate_dll SHARED wine/gate_dll.cpp)
target_link_libraries(gate_dll PRIVATE iat_hook)
set_target_properties(gate_dll PROPERTIES PREFIX "" OUTPUT_NAME gate)
add_library(clock_dll SHARED wine/clock_dll.cpp)
target_link_libraries(clock_dll PRIVATE iat_hook)
set_target_properties(clock_dll PROPERTIES PREFIX "" OUTPUT_NAME clock)
# Its function is found by its plain name (no @4).
target_link_options(clock_dll PRIVATE -Wl,--kill-at)
add_library(slow_dll SHARED wine/slow_dll.cpp)
target_link_libraries(slow_dll PRIVATE iat_hook)
set_target_properties(slow_dll PROPERTIES PREFIX "" OUTPUT_NAME slow)
add_library(limited_dll SHARED wine/limited_dll.cpp wine/limited_user.cpp)
target_link_libraries(limited_dll PRIVATE iat_hook)
set_target_properties(limited_dll PROPERTIES PREFIX "" OUTPUT_NAME limited)
add_library(show_click_dll SHARED wine/show_click_dll.cpp)
target_link_libraries(show_click_dll PRIVATE iat_hook)
set_target_properties(show_click_dll PROPERTIES PREFIX "" OUTPUT_NAME show_click)

# A large program that does not compress: its decode takes long enough to be seen.
add_custom_command(OUTPUT ${tp}/big_installer.exe
    COMMAND cp ${tp}/installer_main.exe ${tp}/big_installer.exe
    COMMAND head -c 16000000 /dev/urandom >> ${tp}/big_installer.exe
    DEPENDS test_installer_main
    COMMENT "Padding a test installer with 16 MB of noise")
lockmere_file_target(big_installer ${tp}/big_installer.exe)
lockmere_pack(payload_big_installer ${tp}/big_installer.lzma ${tp}/big_installer.exe)
lockmere_launcher(fault_slow ${CMAKE_BINARY_DIR}/bin/tests/fault-slow ${tp}/big_installer.lzma ${tp}/installer_service.lzma)

# The command line: a launcher whose second installer does not fit the small disk
# (extracted after the first), one whose main installer NSIS made (Debian's
# makensis), and a parent whose token is not elevated.
lockmere_launcher(extract_fill ${CMAKE_BINARY_DIR}/bin/tests/extract-fill ${tp}/installer_main.lzma
                  ${tp}/big_noise.lzma)
find_program(MAKENSIS makensis REQUIRED)
file(WRITE ${tp}/nsis-payload.txt "installed by NSIS\n")
add_custom_command(OUTPUT ${tp}/nsis_installer.exe
    COMMAND ${MAKENSIS} -V2 -DOUT=${tp}/nsis_installer.exe -DPAYLOAD=${tp}/nsis-payload.txt
            ${CMAKE_CURRENT_SOURCE_DIR}/wine/nsis_installer.nsi
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/wine/nsis_installer.nsi ${tp}/nsis-payload.txt
    COMMENT "Making the NSIS test installer")
lockmere_file_target(nsis_installer ${tp}/nsis_installer.exe)
lockmere_pack(payload_nsis ${tp}/nsis_installer.lzma ${tp}/nsis_installer.exe)
lockmere_launcher(nsis_launcher ${CMAKE_BINARY_DIR}/bin/tests/nsis ${tp}/nsis_installer.lzma
                  ${tp}/installer_service.lzma)
add_executable(limited_parent wine/limited_parent.cpp)
target_link_options(limited_parent PRIVATE -municode)

add_executable(e2e_tests wine/e2e_main.cpp wine/e2e_support.cpp wine/e2e_menu_test.cpp wine/e2e_install_test.cpp
    wine/e2e_detail_test.cpp wine/e2e_fault_matrix_test.cpp wine/e2e_modal_test.cpp wine/e2e_planted_test.cpp
    wine/e2e_steadiness_test.cpp wine/e2e_unattended_test.cpp)
add_dependencies(e2e_tests planted_dll probe_dll gate_dll clock_dll slow_dll limited_dll show_click_dll folder_user
                 test_installer_main limited_parent extract_fill nsis_launcher)
target_link_libraries(e2e_tests PRIVATE wine_driver)
target_compile_definitions(e2e_tests PRIVATE LOCKMERE_WEB_HOST="${LOCKMERE_WEB_HOST}"
    LOCKMERE_SHIPS_STANDINS=$<AND:$<NOT:$<BOOL:${LOCKMERE_MAIN_INSTALLER}>>,$<NOT:$<BOOL:${LOCKMERE_SERVICE_INSTALLER}>>>)

# scripts/try-installers.sh's driver: a build's own installers, clicked as a user would.
add_executable(try_installers wine/try_installers.cpp)
target_link_libraries(try_installers PRIVATE wine_driver)

add_subdirectory(bench)

# Menu presentation in-process, with the launcher's own compiled resources.
# The launcher's own start-up, the check of its own file, the menu's timers and the
# split of its command line against the system's, in-process.
add_executable(launcher_tests wine/dll_search_test.cpp wine/self_check_test.cpp wine/menu_timers_test.cpp
    wine/command_line_test.cpp)
target_link_libraries(launcher_tests PRIVATE launcher_shell iat_hook gtest_main)

# A program that misbehaves on request, for the check of wine-run.sh itself.
add_executable(harness_tests wine/harness_test.cpp)
target_link_libraries(harness_tests PRIVATE gtest_main)

add_executable(menu_tests wine/menu_test.cpp)
target_link_libraries(menu_tests PRIVATE menu_win32 iat_hook gtest LocmerSSgi_Setup_resources)
