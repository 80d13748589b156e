// Typed reads of one field of a JSON object: the field's value when it is
// there with the expected type, else the caller's default. A value that is
// not an object reads as an empty one. Works for nlohmann::json and
// nlohmann::ordered_json alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace omb {

template <class Json>
const Json* json_field(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(std::string(key));
    return it != object.end() ? &*it : nullptr;
}

template <class Json>
std::string json_text(const Json& object, std::string_view key, std::string_view fallback = {}) {
    const Json* v = json_field(object, key);
    return v && v->is_string() ? v->template get<std::string>() : std::string(fallback);
}

template <class Json>
bool json_bool(const Json& object, std::string_view key, bool fallback = false) {
    const Json* v = json_field(object, key);
    return v && v->is_boolean() ? v->template get<bool>() : fallback;
}

// Integers only: 2.5 or "3" read as the default.
template <class Json>
std::int64_t json_int(const Json& object, std::string_view key, std::int64_t fallback = 0) {
    const Json* v = json_field(object, key);
    return v && v->is_number_integer() ? v->template get<std::int64_t>() : fallback;
}

// The text items of a list, in order; items of another type are left out.
// A missing field or one that is not a list reads as `fallback`.
template <class Json>
std::vector<std::string> json_text_list(const Json& object, std::string_view key,
                                        const std::vector<std::string>& fallback = {}) {
    const Json* v = json_field(object, key);
    if (!v || !v->is_array()) return fallback;
    std::vector<std::string> out;
    for (const auto& e : *v)
        if (e.is_string()) out.push_back(e.template get<std::string>());
    return out;
}

}  // namespace omb
