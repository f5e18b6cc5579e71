# The native side of the tests: the native tests and the CTest tests that run the
# Windows side's programs under Wine.
find_package(GTest REQUIRED)
find_program(WINE_PROGRAM wine REQUIRED)

set(WINE_RUN ${CMAKE_CURRENT_SOURCE_DIR}/wine/wine-run.sh)
# A GoogleTest program under Wine passes only when it ends by itself with every test
# run and passed (its own report says so); one that runs for longer than this is
# ended with every process of its prefix, and fails.
set(WINE_GTEST --gtest --timeout)
set(WINE_TIMEOUT 240)
set(WINE_E2E_TIMEOUT 480)
set(WINE_PREFIX_ROOT ${CMAKE_BINARY_DIR}/wineprefix)

# Test support: memory streams over the decoder, and a reader of PE files.
add_library(pe_reader STATIC support/pe_reader.cpp)
target_include_directories(pe_reader PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/support)

# Native tests: portable logic, and the built files read by our own PE reader
# (native_built_files: the only native tests that read the build's settings, so
# the release check builds them alone).
add_executable(native_tests
    native/packer_test.cpp
    native/lzma_alone_test.cpp
    native/menu_core_test.cpp
    native/bounded_text_test.cpp
    native/nt_path_test.cpp
    native/progress_bar_test.cpp
    native/failure_text_test.cpp
    native/command_line_test.cpp
    native/log_text_test.cpp)
target_link_libraries(native_tests PRIVATE lzma_alone nt_path launcher_core menu_core bounded_text pe_checksum log_text
                      lzma_pack_core pe_reader GTest::gtest_main)
target_include_directories(native_tests PRIVATE ${CMAKE_SOURCE_DIR}/resources ${CMAKE_CURRENT_SOURCE_DIR}/native)
add_test(NAME native COMMAND native_tests)
add_executable(native_built_files_tests
    native/catalogue_test.cpp
    native/imports_test.cpp
    native/pe_checksum_test.cpp)
target_link_libraries(native_built_files_tests PRIVATE lzma_alone pe_checksum lzma_pack_core pe_reader GTest::gtest_main)
target_include_directories(native_built_files_tests PRIVATE ${CMAKE_SOURCE_DIR}/resources
                           ${CMAKE_CURRENT_SOURCE_DIR}/native)
target_compile_definitions(native_built_files_tests PRIVATE
    LOCKMERE_EXE="${LOCKMERE_EXE}"
    LOCKMERE_WEB_HOST="${LOCKMERE_WEB_HOST}"
    LOCKMERE_ALLOWED_IMPORTS="${CMAKE_CURRENT_SOURCE_DIR}/win2000-imports.txt"
    LOCKMERE_MAIN_PROGRAM="$<IF:$<BOOL:${LOCKMERE_MAIN_INSTALLER}>,${LOCKMERE_MAIN_INSTALLER},${LOCKMERE_WIN32_DIR}/standin/standin_divireruzir.exe>"
    LOCKMERE_SERVICE_PROGRAM="$<IF:$<BOOL:${LOCKMERE_SERVICE_INSTALLER}>,${LOCKMERE_SERVICE_INSTALLER},${LOCKMERE_WIN32_DIR}/standin/standin_ravaruriri.exe>")
add_dependencies(native_built_files_tests win32)
add_test(NAME native_built_files COMMAND native_built_files_tests)

# The LZMA-alone driver against liblzma's decoder and the SDK's one-call decode,
# on streams that liblzma's encoder and the SDK's make in the test.
find_library(LIBLZMA lzma REQUIRED)
add_executable(lzma_differential_tests native/lzma_differential_test.cpp)
target_link_libraries(lzma_differential_tests PRIVATE lzma_alone lzma_sdk_host_encoder ${LIBLZMA} GTest::gtest_main)
target_include_directories(lzma_differential_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support
                           ${CMAKE_CURRENT_SOURCE_DIR}/native)
add_test(NAME native_differential COMMAND lzma_differential_tests)

# Fuzzing decode_lzma_alone with libFuzzer (clang, ASan + UBSan): a one-minute
# smoke run here; scripts/fuzz.sh RUNS for a long one.
find_program(CLANGXX NAMES clang++-14 clang++ REQUIRED)
find_program(CLANGC NAMES clang-14 clang REQUIRED)
set(FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz)
set(fuzz_flags -g -O2 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -D${LZMA_SDK_DEFINITIONS})
add_custom_command(OUTPUT ${FUZZ_DIR}/decode_fuzz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${FUZZ_DIR}
    COMMAND ${CLANGC} ${fuzz_flags} -I${LZMA_SDK_DIR} -c ${LZMA_SDK_DIR}/LzmaDec.c -o ${FUZZ_DIR}/LzmaDec.o
    COMMAND ${CLANGXX} ${fuzz_flags} -std=c++17 -I${CMAKE_SOURCE_DIR}/payload -I${CMAKE_CURRENT_SOURCE_DIR}/support -I${LZMA_SDK_DIR}
            ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/decode_fuzz.cpp ${CMAKE_SOURCE_DIR}/payload/lzma_alone.cpp
            ${FUZZ_DIR}/LzmaDec.o -o ${FUZZ_DIR}/decode_fuzz
    DEPENDS fuzz/decode_fuzz.cpp ${CMAKE_SOURCE_DIR}/payload/lzma_alone.cpp ${CMAKE_SOURCE_DIR}/payload/lzma_alone.h
            ${CMAKE_SOURCE_DIR}/payload/lzma_alone_format.h
            ${CMAKE_CURRENT_SOURCE_DIR}/support/mem_streams.h
    COMMENT "Building the decoder's fuzz target with clang")
add_executable(make_corpus fuzz/make_corpus.cpp)
target_link_libraries(make_corpus PRIVATE lzma_pack_core)
target_include_directories(make_corpus PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support)
add_custom_command(OUTPUT ${FUZZ_DIR}/seed/packed-text
    COMMAND ${CMAKE_COMMAND} -E make_directory ${FUZZ_DIR}/seed
    COMMAND make_corpus ${FUZZ_DIR}/seed
    DEPENDS make_corpus
    COMMENT "Writing the fuzz seed corpus")
add_custom_target(decode_fuzz ALL DEPENDS ${FUZZ_DIR}/decode_fuzz ${FUZZ_DIR}/seed/packed-text)
add_test(NAME fuzz_smoke COMMAND ${CMAKE_SOURCE_DIR}/scripts/fuzz.sh --smoke)
set_tests_properties(fuzz_smoke PROPERTIES ENVIRONMENT "LOCKMERE_BUILD_DIR=${CMAKE_BINARY_DIR}")

# The Windows build's decoder stays compiled for speed (no timing in the tests).
add_test(NAME decoder_built_for_speed
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/decoder-flags.sh ${LOCKMERE_WIN32_DIR}/compile_commands.json)

# Two builds from clean copies of the tree at other paths, one with each generator,
# give the very same exe; the second builds the whole Windows side.
add_test(NAME reproducible_build
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/reproducible.sh ${CMAKE_SOURCE_DIR} ${LOCKMERE_WIN32_SETTINGS} ${LOCKMERE_EXE}
            Ninja "Unix Makefiles:all")

# The release procedure's configuration (another host, real installers of ours)
# passes the checks that depend on it.
add_test(NAME release_configuration
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/release-config.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/release-check
            ${LOCKMERE_WIN32_DIR}/test-payloads/installer_main.exe ${LOCKMERE_WIN32_DIR}/test-payloads/installer_service.exe)

# Signing the release with a throwaway certificate, and checking the signature.
add_test(NAME release_signing COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/signing.sh ${CMAKE_SOURCE_DIR} ${LOCKMERE_EXE})

# Under Wine: the real executable starts and ends with exit code 0.
set(WIN32_TESTS ${LOCKMERE_WIN32_DIR}/bin/tests)
add_test(NAME wine_payload
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine/with-small-disk.sh ${CMAKE_BINARY_DIR}/small-disk 1m
            ${WINE_RUN} ${WINE_PREFIX_ROOT}/payload ${WINE_GTEST} ${WINE_TIMEOUT} ${WIN32_TESTS}/payload_tests.exe)
# wine-run.sh fails every run whose program did not end by itself with every test
# run and passed.
add_test(NAME wine_run_check COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine-run-check.sh ${CMAKE_SOURCE_DIR}
         ${WINE_PREFIX_ROOT} ${WIN32_TESTS}/harness_tests.exe)
set_tests_properties(wine_run_check PROPERTIES TIMEOUT 300)
add_test(NAME wine_launcher COMMAND ${WINE_RUN} ${WINE_PREFIX_ROOT}/launcher ${WINE_GTEST} ${WINE_TIMEOUT}
        ${WIN32_TESTS}/launcher_tests.exe)
# Windows versions: presentation in-process under each (themed or not, message
# font or not), and the menu and an install end to end under each.
foreach(version win2k winxp win7 win8 win10)
    add_test(NAME wine_menu_${version}
        COMMAND ${WINE_RUN} ${WINE_PREFIX_ROOT}/${version} --win ${version} ${WINE_GTEST} ${WINE_TIMEOUT}
                ${WIN32_TESTS}/menu_tests.exe ${version})
endforeach()
# End to end, in English and Japanese, on a virtual desktop of a fixed size; at
# 144 DPI only the menu's texts, the failure box for a long path and the screenshots.
# The whole suite of a language is split by GoogleTest into shards (its own
# GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX: each test of the entry's filter runs in
# exactly one shard), each an entry with its own prefix, disks and X server:
# wine_e2e_en_shard1of8 ... wine_e2e_en_shard8of8.
set(E2E_ARGS ${LOCKMERE_EXE} ${WIN32_TESTS}/launcher/LocmerSSgi_Setup.exe)
set(URL_RECORDER ${CMAKE_CURRENT_SOURCE_DIR}/wine/record-url.sh)
set(SHOTS ${CMAKE_BINARY_DIR}/screenshots)
file(MAKE_DIRECTORY ${SHOTS})
set(WITH_SHOT ${CMAKE_CURRENT_SOURCE_DIR}/wine/with-screenshot.sh)
# The steadiness run proves nothing more in a second language.
set(E2E_FILTER_ja --gtest_filter=-Steadiness.*)
set(E2E_SHARDS_en 8)
set(E2E_SHARDS_ja 5)
foreach(lang en ja)
    set(shards ${E2E_SHARDS_${lang}})
    foreach(i RANGE 1 ${shards})
        set(shard wine_e2e_${lang}_shard${i}of${shards})
        add_test(NAME ${shard}
            COMMAND ${WITH_SHOT} ${SHOTS} ${lang}-96dpi 1024x768
                    ${CMAKE_CURRENT_SOURCE_DIR}/wine/with-small-disk.sh ${CMAKE_BINARY_DIR}/small-disk-e2e-${lang}-${i} 1m
                    ${WINE_RUN} ${WINE_PREFIX_ROOT}/e2e-${lang}-${i} --desktop 1024x768 --shard ${i}/${shards}
                    ${WINE_GTEST} ${WINE_E2E_TIMEOUT}
                    ${WIN32_TESTS}/e2e_tests.exe ${E2E_ARGS} ${lang} ${URL_RECORDER} ${E2E_FILTER_${lang}})
        # wine-run.sh: a shard other than the first has nothing to run when a person
        # picks the cases (GTEST_FILTER): skipped.
        set_tests_properties(${shard} PROPERTIES SKIP_RETURN_CODE 77)
        list(APPEND e2e_shards_${lang} ${shard})
    endforeach()
    add_test(NAME wine_e2e_${lang}_144dpi
        COMMAND ${WITH_SHOT} ${SHOTS} ${lang}-144dpi 1280x960
                ${WINE_RUN} ${WINE_PREFIX_ROOT}/e2e-${lang}-144dpi --desktop 1280x960 --dpi 144 ${WINE_GTEST} ${WINE_TIMEOUT}
                ${WIN32_TESTS}/e2e_tests.exe ${E2E_ARGS} ${lang} ${URL_RECORDER}
                --gtest_filter=Menu.TitleAndCaptionsInTheUsersLanguage:Installs.Screens*:Installs.FailureBox*)
endforeach()
# Without a consent prompt (2000, XP) the switches are honoured whoever starts the
# launcher, and its mutex is the local one.
set(E2E_VERSION_FILTER_win2k Rows/ExitCodes.*:Rows/Tail.*Nsis:Unattended.CallerChecked*)
set(E2E_VERSION_FILTER_winxp ${E2E_VERSION_FILTER_win2k})
set(E2E_VERSION_FILTER_win8 Rows/NotElevatedCaller.*:Unattended.CallerChecked*)
set(E2E_VERSION_FILTER_win10 ${E2E_VERSION_FILTER_win8})
foreach(version win2k winxp win8 win10)
    add_test(NAME wine_e2e_${version}
        COMMAND ${WINE_RUN} ${WINE_PREFIX_ROOT}/e2e-${version} --win ${version} --desktop 1024x768
                ${WINE_GTEST} ${WINE_TIMEOUT}
                ${WIN32_TESTS}/e2e_tests.exe ${E2E_ARGS} en ${URL_RECORDER}
                --gtest_filter=Menu.*:MenuExit.*:Installs.EachButton*:Installs.SecondLauncher*:${E2E_VERSION_FILTER_${version}})
    set_tests_properties(wine_e2e_${version} PROPERTIES ENVIRONMENT "LANG=en_US.UTF-8;LC_ALL=en_US.UTF-8")
endforeach()
# A GoogleTest entry whose filter selects no test has proven nothing: it fails.
set(gtest_entries native native_built_files native_differential wine_payload wine_launcher)
foreach(version win2k winxp win7 win8 win10)
    list(APPEND gtest_entries wine_menu_${version})
endforeach()
foreach(version win2k winxp win8 win10)
    list(APPEND gtest_entries wine_e2e_${version})
endforeach()
foreach(lang en ja)
    list(APPEND gtest_entries ${e2e_shards_${lang}} wine_e2e_${lang}_144dpi)
endforeach()
set_tests_properties(${gtest_entries} PROPERTIES FAIL_REGULAR_EXPRESSION "Running 0 tests")

foreach(lang en ja)
    if(lang STREQUAL ja)
        set(locale ja_JP.UTF-8)
    else()
        set(locale en_US.UTF-8)
    endif()
    foreach(t ${e2e_shards_${lang}} wine_e2e_${lang}_144dpi)
        set_tests_properties(${t} PROPERTIES ENVIRONMENT
            "LANG=${locale};LC_ALL=${locale};LOCKMERE_URL_LOG=${CMAKE_BINARY_DIR}/${t}-urls.log")
    endforeach()
endforeach()

# Going back to the default web host by giving it empty, in a scratch tree that is
# only configured.
add_test(NAME web_host_default
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/web-host.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/web-host-check
            ${LOCKMERE_DEFAULT_WEB_HOST})

# scripts/try-installers.sh against the stand-ins of the default build, and against
# test builds where it must report an installer's exit code, a folder that stays
# and an installer that never ran.
add_test(NAME try_installers
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/try-installers.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}
            ${WINE_PREFIX_ROOT}/try-installers-test
            $<AND:$<NOT:$<BOOL:${LOCKMERE_MAIN_INSTALLER}>>,$<NOT:$<BOOL:${LOCKMERE_SERVICE_INSTALLER}>>>)
set_tests_properties(try_installers PROPERTIES TIMEOUT 400 ENVIRONMENT "LANG=en_US.UTF-8;LC_ALL=en_US.UTF-8")

# The longest entries start first (until CTest has times of its own from a run).
set_tests_properties(release_configuration PROPERTIES COST 300)
set_tests_properties(reproducible_build PROPERTIES COST 150)
set_tests_properties(${e2e_shards_en} ${e2e_shards_ja} PROPERTIES COST 120)
set_tests_properties(native_differential fuzz_smoke wine_payload wine_run_check native PROPERTIES COST 60)
