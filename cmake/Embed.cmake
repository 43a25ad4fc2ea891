# vd_embed(target root SOURCES lookup.cpp... DATA dir...): compiles every file under the
# given data folders of root into a static library, with the listed lookup sources of the
# folder that calls it; embeddedFile("web/index.html") finds a file by its path relative
# to root. The data folders are read whole: they hold the page and the dictionaries, not code.
function(vd_embed target root)
    cmake_parse_arguments(ARG "" "" "SOURCES;DATA" ${ARGN})
    if(NOT ARG_SOURCES OR NOT ARG_DATA)
        message(FATAL_ERROR "vd_embed(${target}): SOURCES and DATA are both needed")
    endif()
    set(_files)
    foreach(dir IN LISTS ARG_DATA)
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
    add_library(${target} STATIC ${_out} ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()
