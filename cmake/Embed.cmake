# vd_embed(target root dir...): compiles every file under the given folders of root into
# a static library, with the lookup (embedded.cpp) of the folder that calls it; embeddedFile("web/index.html") finds it by its path relative to root.
function(vd_embed target root)
    set(_files)
    foreach(dir IN LISTS ARGN)
        file(GLOB_RECURSE _found CONFIGURE_DEPENDS LIST_DIRECTORIES false ${root}/${dir}/*)
        list(APPEND _files ${_found})
    endforeach()
    list(FILTER _files EXCLUDE REGEX "(~|\\.swp)$")
    list(SORT _files)
    set(_out ${CMAKE_CURRENT_BINARY_DIR}/${target}_data.cpp)
    string(REPLACE ";" "\n" _list "${_files}")
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${target}_files.txt.in "${_list}\n")
    configure_file(${CMAKE_CURRENT_BINARY_DIR}/${target}_files.txt.in
        ${CMAKE_CURRENT_BINARY_DIR}/${target}_files.txt COPYONLY)
    add_custom_command(OUTPUT ${_out}
        COMMAND ${CMAKE_COMMAND} -DROOT=${root} -DLIST=${CMAKE_CURRENT_BINARY_DIR}/${target}_files.txt
                -DOUT=${_out} -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/EmbedGen.cmake
        DEPENDS ${_files} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/EmbedGen.cmake
                ${CMAKE_CURRENT_BINARY_DIR}/${target}_files.txt
        COMMENT "Embedding web files and dictionaries"
        VERBATIM)
    add_library(${target} STATIC ${_out} ${CMAKE_CURRENT_SOURCE_DIR}/embedded.cpp)
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()
