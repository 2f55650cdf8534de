// The notation of node paths (the setting jsonPathFormat), apart from the paths themselves so the
// settings name it without the node store.
#pragma once

#include <cstdint>

// The configuration file stores the notation as this integer. A value outside the five is read as
// dot notation.
enum class TJsonPathFormat : int32_t {
    jpfDot = 0,      // $.a[0].b
    jpfBracket = 1,  // $['a'][0]['b']
    jpfJsonCpp = 2,  // root["a"][0]["b"]
    jpfPointer = 3,  // /a/0/b (JSON Pointer: "" is the root node, "~" written "~0" and "/" written "~1")
    jpfNormalized = 4,  // $['a'][0]['b'] (RFC 9535 normalized path: names quoted and escaped, never ambiguous)
};
inline constexpr int32_t JsonPathFormatCount = 5;
