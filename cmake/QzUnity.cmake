# The batches the optimised build compiles the libraries in (QZ_UNITY_BUILD):
# cmake/UnityGroups.cmake names them, scripts/unity-groups.py writes it from
# what each file declares for itself. A file in no batch compiles alone.

# qz_unity_group(TARGET GROUP FILES...): FILES, relative to the source root,
# compile as one batch. Their files share any options of their own (the
# script batches only files whose options are the same); the batch carries
# them instead, since a file with options of its own never joins a batch.
function(qz_unity_group target group)
    list(TRANSFORM ARGN PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE files)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    list(GET files 0 first)
    get_source_file_property(options ${first} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
    set_source_files_properties(${files} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${group})
    if(options)
        set_property(SOURCE ${files} TARGET_DIRECTORY ${target} PROPERTY COMPILE_OPTIONS)
        get_target_property(binary_dir ${target} BINARY_DIR)
        set_source_files_properties(${binary_dir}/CMakeFiles/${target}.dir/Unity/unity_${group}_cxx.cxx
            TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "${options}")
    endif()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/UnityGroups.cmake)
