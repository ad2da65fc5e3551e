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
