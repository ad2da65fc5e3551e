# The batches the optimised build compiles the libraries in (QZ_UNITY_BUILD):
# cmake/UnityGroups.cmake names them, scripts/unity-groups.py writes it from
# what each file declares for itself. A file in no batch compiles alone.

# qz_unity_group(TARGET GROUP FILES...): FILES, relative to the source root,
# compile as one batch.
function(qz_unity_group target group)
    list(TRANSFORM ARGN PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE files)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    set_source_files_properties(${files} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${group})
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/UnityGroups.cmake)

# The standard headers nearly every file of the libraries includes (the
# vectors, strings and byte copies) cost more to read than most batches' own
# code: the platform library reads them once, into a precompiled header, and
# the other libraries, compiled with the same options where it matters, use
# that one rather than reading them once a batch. A file with compiler
# options of its own (the interpreter's hot path) cannot use a header
# precompiled without them: it reads them itself, as before.
target_precompile_headers(platform PRIVATE <cstddef> <cstdint> <cstring> <cstdlib> <vector> <string>
    <algorithm> <map> <memory> <utility>)
foreach(target platform framework engine rescomp_lib appbuild_lib)
    if(NOT target STREQUAL platform)
        target_precompile_headers(${target} REUSE_FROM platform)
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir})
        get_source_file_property(options ${source} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
        if(options)
            set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES
                SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()
endforeach()
