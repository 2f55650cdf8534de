// The kinds of JSON values and the slots of the value class registry: all a header needs to name a
// value's kind, without the value classes or their allocator.
#pragma once

#include <cstdint>

enum TJsonKind : int32_t {
    jkUnknown = 0,
    jkNumber = 1,
    jkString = 2,
    jkBoolean = 3,
    jkNull = 4,
    jkArray = 5,
    jkObject = 6,
};

enum TJsonNumberKind : int32_t {
    nkFloat = 0,
    nkInteger = 1,
    nkInt64 = 2,
    nkQWord = 3,
};

// The nine slots of the value class registry. The reader also classifies numbers by them: Integer for
// the signed 32-bit range, Int64 for the rest of the signed 64-bit range, QWord above it, else Float.
enum class TJsonValueSlot { Integer, Int64, QWord, Float, String, Boolean, Null, Array, Object };
