# Warnings are errors in the team's own builds (Debug, RelWithDebInfo, CI, with g++), not in
# a packager's Release build or a user's build with another compiler: a new compiler's new
# warning must not stop someone from building the program.
set(_vd_werror_default OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_BUILD_TYPE MATCHES "^(Debug|RelWithDebInfo)$")
    set(_vd_werror_default ON)
endif()
option(VD_WERROR "Treat compiler warnings as errors" ${_vd_werror_default})
set(VD_WARNINGS -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wcast-align
    -Wunused -Woverloaded-virtual -Wdouble-promotion -Wformat=2
    -Wimplicit-fallthrough)
if(VD_WERROR)
    list(APPEND VD_WARNINGS -Werror)
endif()
# g++ 12 at -O3 inlines deep into libstdc++'s string and vector code and then reports
# overlaps and bounds that cannot happen (restrict, array-bounds, stringop-overflow and -overread).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
    list(APPEND VD_WARNINGS -Wno-restrict -Wno-array-bounds -Wno-stringop-overflow
        -Wno-stringop-overread)
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    list(APPEND VD_WARNINGS -Wshadow=local)
endif()
# The g++ builds hold the line on warnings; the clang fuzz build is there to find crashes
# and must not stop at a warning only clang knows.
if(VD_FUZZ)
    list(REMOVE_ITEM VD_WARNINGS -Werror)
endif()
# The sanitizers' instrumentation makes g++ see uninitialised paths inside Boost.Asio that
# do not exist in the plain build.
if(VD_SANITIZE)
    list(APPEND VD_WARNINGS -Wno-maybe-uninitialized)
endif()

function(vd_warnings target)
    target_compile_options(${target} PRIVATE ${VD_WARNINGS})
endfunction()

# One static library per source folder, from the sources it lists (a listed file that is
# missing stops the configure; scripts/check-sources finds a file that is not listed), its
# folder on the include path.
function(vd_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    if(NOT ARG_SOURCES)
        message(FATAL_ERROR "vd_library(${name}): no SOURCES")
    endif()
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    vd_warnings(${name})
endfunction()

# One GoogleTest program per test folder, from the test files it lists.
function(vd_unit_tests name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    if(NOT ARG_SOURCES)
        message(FATAL_ERROR "vd_unit_tests(${name}): no SOURCES")
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
    # Helpers every test folder may share (stand-in tools, temporary folders).
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/unit/common)
    vd_warnings(${name})
    gtest_discover_tests(${name} PROPERTIES LABELS unit DISCOVERY_TIMEOUT 60
        WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()
