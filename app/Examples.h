// The built-in example documents of Help > Examples: a menu caption and the JSON text of each.
#pragma once

#include <array>
#include <string_view>

struct TExample {
    std::string_view Caption;
    std::string_view Json;
};

// Entry i is the i-th item of Help > Examples and opens as "Example<i+1>.json".
extern const std::array<TExample, 10> Examples;
