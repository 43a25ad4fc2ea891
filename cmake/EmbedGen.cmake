# Script mode: writes OUT, a C++ table of every file named in LIST, by path relative to ROOT.
file(STRINGS ${LIST} _files)
set(_body "")
set(_table "")
set(_i 0)
foreach(f IN LISTS _files)
    if(f STREQUAL "")
        continue()
    endif()
    file(RELATIVE_PATH _rel ${ROOT} ${f})
    file(READ ${f} _hex HEX)
    string(LENGTH "${_hex}" _hexlen)
    math(EXPR _len "${_hexlen} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
    string(APPEND _body "alignas(8) static const unsigned char d${_i}[] = {${_bytes}0};\n")
    string(APPEND _table "    {\"${_rel}\", d${_i}, ${_len}},\n")
    math(EXPR _i "${_i} + 1")
endforeach()
file(WRITE ${OUT}.tmp "// Generated at build time from the web and locales folders.\n"
    "#include <cstddef>\nnamespace vd::embedded {\n"
    "struct Entry { const char* path; const unsigned char* data; std::size_t size; };\n"
    "${_body}"
    "extern const Entry kEntries[] = {\n${_table}    {nullptr, nullptr, 0}};\n"
    "}\n")
file(RENAME ${OUT}.tmp ${OUT})
