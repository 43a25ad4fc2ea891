# The language table (locales/languages.json) as C++: build/generated/languages.h, read by
# i18n (the supported codes, the language choice, the dictionaries' paths) and by the session
# answer (the page's locale). Each entry: "code" (a BCP 47 tag, its first part the language),
# "locale" (the browser locale the page formats dates and numbers in), "subtags" (later parts
# of a system's tag that pick this entry among those of the same language; without a match the
# first such entry is taken), "source" (the language of the texts themselves: no dictionary).
# Every other entry's dictionary is locales/<code>.json. "fallback" is the code taken when the
# system's language is not in the table.
#
# vd_generate_languages(TABLE OUT [DICTIONARIES var]) at configure time (var: the dictionaries'
# paths relative to the tree, "locales/de.json;..."), or in script mode:
#   cmake -DTABLE=locales/languages.json -DOUT=languages.h -P cmake/Languages.cmake
if(CMAKE_SCRIPT_MODE_FILE)
    cmake_minimum_required(VERSION 3.25)
endif()

function(vd_generate_languages table out)
    cmake_parse_arguments(ARG "" "DICTIONARIES" "" ${ARGN})
    set(_dicts "")
    file(READ ${table} _json)
    string(JSON _fallback GET "${_json}" fallback)
    string(JSON _n LENGTH "${_json}" languages)
    math(EXPR _last "${_n} - 1")
    set(_rows "")
    set(_codes "")
    set(_seen "")
    set(_primaries "")
    set(_fallbackFound OFF)
    set(_sourceCode "")
    foreach(i RANGE ${_last})
        string(JSON _code GET "${_json}" languages ${i} code)
        string(JSON _locale GET "${_json}" languages ${i} locale)
        string(JSON _source ERROR_VARIABLE _noSource GET "${_json}" languages ${i} source)
        if(_noSource)
            set(_source OFF)
        endif()
        string(JSON _ns ERROR_VARIABLE _noSubtags LENGTH "${_json}" languages ${i} subtags)
        set(_subtags "")
        if(NOT _noSubtags AND _ns GREATER 0)
            math(EXPR _nsLast "${_ns} - 1")
            foreach(k RANGE ${_nsLast})
                string(JSON _s GET "${_json}" languages ${i} subtags ${k})
                string(TOLOWER "${_s}" _s)
                string(APPEND _subtags " ${_s}")
            endforeach()
            string(STRIP "${_subtags}" _subtags)
        endif()
        if(NOT _code MATCHES "^[a-z][a-z](-[A-Za-z0-9]+)*$")
            message(FATAL_ERROR "${table}: \"${_code}\" is not a language code like \"it\" or \"pt-BR\"")
        endif()
        if(_code IN_LIST _seen)
            message(FATAL_ERROR "${table}: \"${_code}\" is listed twice")
        endif()
        list(APPEND _seen ${_code})
        # A second entry of a language is reached only through its subtags, its own code's
        # among them (so that the choice from its own code is itself).
        string(REGEX REPLACE "-.*" "" _primary "${_code}")
        if(_primary IN_LIST _primaries)
            string(TOLOWER "${_code}" _lower)
            string(REPLACE "-" ";" _parts "${_lower}")
            list(REMOVE_AT _parts 0)
            string(REPLACE " " ";" _subList "${_subtags}")
            set(_reached OFF)
            foreach(p IN LISTS _parts)
                if(p IN_LIST _subList)
                    set(_reached ON)
                endif()
            endforeach()
            if(NOT _reached)
                message(FATAL_ERROR "${table}: \"${_code}\" shares its language with an earlier entry: "
                    "list a part of its code in its \"subtags\"")
            endif()
        endif()
        list(APPEND _primaries ${_primary})
        if(_code STREQUAL _fallback)
            set(_fallbackFound ON)
        endif()
        if(_source)
            if(NOT _sourceCode STREQUAL "")
                message(FATAL_ERROR "${table}: two source languages, ${_sourceCode} and ${_code}")
            endif()
            set(_sourceCode ${_code})
            set(_dict "")
        else()
            set(_dict "locales/${_code}.json")
            list(APPEND _dicts ${_dict})
        endif()
        string(APPEND _rows "    {\"${_code}\", \"${_locale}\", \"${_dict}\", \"${_subtags}\"},\n")
        string(APPEND _codes " \"${_code}\",")
    endforeach()
    if(_sourceCode STREQUAL "")
        message(FATAL_ERROR "${table}: no entry is the source language (\"source\": true)")
    endif()
    if(NOT _fallbackFound)
        message(FATAL_ERROR "${table}: the fallback \"${_fallback}\" is not in the table")
    endif()
    set(_text "#pragma once
// Generated from locales/languages.json by cmake/Languages.cmake: edit the table, not this.

#include <string_view>

namespace vd::i18n {

struct Language {
    std::string_view code;        // \"pt-BR\"
    std::string_view locale;      // the page's browser locale, \"pt-BR\"
    std::string_view dictionary;  // \"locales/pt-BR.json\"; empty for the source language
    std::string_view subtags;     // lower-case later parts of a tag that pick it, space-separated
};

inline constexpr Language kLanguageTable[] = {
${_rows}};
// The supported language codes, in the table's order.
inline constexpr std::string_view kLanguages[] = {${_codes} };
// The language the texts are written in (no dictionary), active until Init.
inline constexpr std::string_view kSourceLanguage = \"${_sourceCode}\";
// Taken when the system's language is not in the table.
inline constexpr std::string_view kFallbackLanguage = \"${_fallback}\";

}  // namespace vd::i18n
")
    if(ARG_DICTIONARIES)
        set(${ARG_DICTIONARIES} ${_dicts} PARENT_SCOPE)
    endif()
    # Written only when it changes, so that a fresh configure rebuilds nothing.
    if(EXISTS ${out})
        file(READ ${out} _old)
        if(_old STREQUAL _text)
            return()
        endif()
    endif()
    file(WRITE ${out} "${_text}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND TABLE AND OUT)
    vd_generate_languages(${TABLE} ${OUT})
endif()
