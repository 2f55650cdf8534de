// The errors of the JSON reader and of the value model.
#pragma once

#include <stdexcept>
#include <string>

// An error message as the program's errors carry it: every NUL byte (from a quoted member name or
// token) written as \u0000. what() hands a message on as a C string, which would end at the NUL and
// drop the rest of the message.
[[nodiscard]] std::string MessageWithVisibleNul(std::string message);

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
