# The Windows side's build helpers, for the folders that make the launcher and its
# tests: one target for each generated file, packing a payload, and a launcher
# build with given payloads. Included by WindowsBuild.cmake before any folder.
set(LOCKMERE_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(LOCKMERE_RESOURCE_DIR ${CMAKE_SOURCE_DIR}/resources)
set(LOCKMERE_ICON ${LOCKMERE_GENERATED_DIR}/setup_menu.ico)
# The two payloads the shipped launcher carries (resources/CMakeLists.txt packs them).
set(LOCKMERE_PAYLOAD_DIR ${CMAKE_BINARY_DIR}/payloads)

# Every generated file has one target that makes it; targets that use the file
# depend on that target. With the Makefile generator a custom command's output is
# unknown to other folders, and a rule listed by several targets runs in each.
#
# lockmere_file_target(<target> <file>...): <target> makes the files, whose custom
# command the caller has just added in its own folder.
function(lockmere_file_target target)
    add_custom_target(${target} DEPENDS ${ARGN})
    foreach(file ${ARGN})
        string(MAKE_C_IDENTIFIER "${file}" key)
        set_property(GLOBAL PROPERTY LOCKMERE_MAKER_${key} ${target})
    endforeach()
endfunction()

# lockmere_uses_files(<target> <file>...): <target> is built after whatever makes the files.
function(lockmere_uses_files target)
    foreach(file ${ARGN})
        string(MAKE_C_IDENTIFIER "${file}" key)
        get_property(maker GLOBAL PROPERTY LOCKMERE_MAKER_${key})
        if(maker)
            add_dependencies(${target} ${maker})
        endif()
    endforeach()
endfunction()

# lockmere_pack(<target> <output.lzma> <program file> [<target that builds it>]):
# <target> packs the program as a payload.
function(lockmere_pack target output program)
    get_filename_component(dir ${output} DIRECTORY)
    get_filename_component(name ${output} NAME)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND ${LOCKMERE_PACKER} ${program} ${output}
        DEPENDS ${LOCKMERE_PACKER} ${program} ${ARGN}
        COMMENT "Packing ${name}")
    lockmere_file_target(${target} ${output})
    lockmere_uses_files(${target} ${program})
endfunction()

# lockmere_launcher(<target> <output folder> <DIVIRERUZIR payload> <RAVARURIRI payload>):
# LocmerSSgi_Setup.exe in <output folder>, carrying the two packed payloads given
# (a test build may give "" to leave one out).
function(lockmere_launcher target outdir main_payload service_payload)
    set(gen ${LOCKMERE_GENERATED_DIR}/${target})
    set(payload_defines "")
    if(main_payload)
        string(APPEND payload_defines "#define LOCKMERE_MAIN_PAYLOAD_FILE \"${main_payload}\"\n")
    endif()
    if(service_payload)
        string(APPEND payload_defines "#define LOCKMERE_SERVICE_PAYLOAD_FILE \"${service_payload}\"\n")
    endif()
    file(GENERATE OUTPUT ${gen}/launcher_build.h CONTENT
"#define LOCKMERE_WEB_HOST \"${LOCKMERE_WEB_HOST}\"
#define LOCKMERE_MANIFEST_FILE \"${LOCKMERE_RESOURCE_DIR}/launcher.manifest\"
#define LOCKMERE_ICON_FILE \"${LOCKMERE_ICON}\"
${payload_defines}")
    set(r ${LOCKMERE_RESOURCE_DIR})
    add_custom_command(OUTPUT ${gen}/launcher_res.o
        COMMAND ${CMAKE_RC_COMPILER} --target=pe-i386 -O coff -I ${gen} -I ${r} -i ${r}/launcher.rc -o ${gen}/launcher_res.o
        DEPENDS ${r}/launcher.rc ${r}/strings_en.rc ${r}/strings_ja.rc ${r}/resource_ids.h ${r}/launcher.manifest
                ${gen}/launcher_build.h ${LOCKMERE_ICON} ${main_payload} ${service_payload}
        COMMENT "Compiling the resources of ${target}")
    lockmere_file_target(${target}_resource_object ${gen}/launcher_res.o)
    lockmere_uses_files(${target}_resource_object ${LOCKMERE_ICON} ${main_payload} ${service_payload})
    # The compiled resources by name, for the launcher and for the tests that run
    # with the launcher's own resources.
    add_library(${target}_resources INTERFACE)
    target_link_libraries(${target}_resources INTERFACE ${gen}/launcher_res.o)
    add_dependencies(${target}_resources ${target}_resource_object)
    add_executable(${target} WIN32 $<TARGET_OBJECTS:launcher_main>)
    target_link_libraries(${target} PRIVATE ${target}_resources launcher_shell)
    target_link_options(${target} PRIVATE -nostartfiles -Wl,-e,_launcher_entry)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME LocmerSSgi_Setup RUNTIME_OUTPUT_DIRECTORY ${outdir})
endfunction()
