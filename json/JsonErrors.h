// The errors of the JSON reader and of the value model.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

// An error message as the program's errors carry it: every NUL byte (from a quoted member name or
// token) written as \u0000. what() hands a message on as a C string, which would end at the NUL and
// drop the rest of the message.
[[nodiscard]] std::string MessageWithVisibleNul(std::string message);

// A token (a string, a number literal, a bare word) as the reader's messages quote it: whole up to
// kMessageTokenBytes bytes; a longer one is cut at a character boundary and ends in "…", so that a
// string or number of a million bytes makes a message of one short line.
inline constexpr size_t kMessageTokenBytes = 80;
[[nodiscard]] std::string MessageToken(std::string_view token);

// Value model errors: duplicate member name, impossible conversion, bad class registration.
class EJSON : public std::runtime_error {
public:
    explicit EJSON(const std::string& message) : std::runtime_error(MessageWithVisibleNul(message)) {}
    explicit EJSON(const char* message) : std::runtime_error(message) {}
};

// Common base of the reader's errors.
class EParserError : public std::runtime_error {
public:
    explicit EParserError(const std::string& message) : std::runtime_error(MessageWithVisibleNul(message)) {}
    explicit EParserError(const char* message) : std::runtime_error(message) {}
};

// Lexical error in JSON text.
class EScannerError : public EParserError {
public:
    using EParserError::EParserError;
};

// Grammar error in JSON text.
class EJSONParser : public EParserError {
public:
    using EParserError::EParserError;
};
