// Where generated text goes: a string, a file, anything that takes bytes piece by piece.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

// Where the text goes. Write takes the next bytes of the text; it may raise an exception to stop the
// writing (the writer passes it on unchanged).
class IJsonTextSink {
public:
    virtual ~IJsonTextSink() = default;
    virtual void Write(std::string_view bytes) = 0;
};

// Appends the text to a string.
class TStringJsonSink final : public IJsonTextSink {
public:
    explicit TStringJsonSink(std::string& text) : FText(text) {}
    void Write(std::string_view bytes) override { FText.append(bytes); }

private:
    std::string& FText;
};

// Raised by TLimitedJsonSink when the text passes its limit.
class ETextTooLong : public std::exception {
public:
    [[nodiscard]] const char* what() const noexcept override { return "The text is longer than the limit"; }
};

// Keeps the text while it is at most `limit` bytes long and stops the writing (ETextTooLong) as soon
// as it would grow past that, for callers that need the text only when it is short.
class TLimitedJsonSink final : public IJsonTextSink {
public:
    explicit TLimitedJsonSink(size_t limit) : FLimit(limit) {}
    void Write(std::string_view bytes) override
    {
        if (bytes.size() > FLimit - FText.size())
            throw ETextTooLong();
        FText.append(bytes);
    }
    [[nodiscard]] std::string& Text() { return FText; }

private:
    size_t FLimit;
    std::string FText;
};
