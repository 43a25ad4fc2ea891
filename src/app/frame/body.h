#pragma once
// The one reader of request-body members, for every folder: members of a decoded body (names
// already lower-cased by readJSON). A missing member or null is the empty value, as the page sends
// partial bodies; a member of the wrong type makes the request unreadable.

#include <nlohmann/json.hpp>
#include <string>

#include "answers.h"

namespace vd::app::body {

inline Result<std::string> text(const nlohmann::json& j, const char* key) {
    if (!j.is_object()) return fail(errRequestFormat());
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::string();
    if (!it->is_string()) return fail(errRequestFormat());
    return it->get<std::string>();
}

inline Result<bool> flag(const nlohmann::json& j, const char* key) {
    if (!j.is_object()) return fail(errRequestFormat());
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return false;
    if (!it->is_boolean()) return fail(errRequestFormat());
    return it->get<bool>();
}

}  // namespace vd::app::body
