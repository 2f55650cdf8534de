// The texts of a record (type and value columns) and of a failure, and the UTF-8 cut of a long text.
#include "editor/tree/NodeTexts.h"

#include <charconv>
#include <new>

namespace {

std::string IntegerText(int64_t value, bool isUnsigned)
{
    char buf[24];
    auto res = isUnsigned ? std::to_chars(buf, buf + sizeof buf, uint64_t(value))
                          : std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

}  // namespace

std::string FailureReason(const std::exception& error)
{
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return "Not enough memory";
    return error.what();
}

std::string Utf8Prefix(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return std::string(text);
    size_t cut = maxBytes;
    // Back to the first byte of the sequence the cut falls into (at most three continuation bytes).
    for (int i = 0; i < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++i)
        --cut;
    std::string prefix(text.substr(0, cut));
    prefix += "\xE2\x80\xA6";  // U+2026 HORIZONTAL ELLIPSIS
    return prefix;
}

std::string FloatValueText(double value)
{
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    std::string text(buf, res.ptr);
    // to_chars writes "1.5e-07" and "1e+20"; the value column shows "1.5E-7" and "1E20".
    const size_t e = text.find('e');
    if (e != std::string::npos) {
        std::string exponent = text.substr(e + 1);
        bool negative = false;
        size_t i = 0;
        if (i < exponent.size() && (exponent[i] == '+' || exponent[i] == '-'))
            negative = exponent[i++] == '-';
        while (i + 1 < exponent.size() && exponent[i] == '0')
            ++i;
        text = text.substr(0, e) + "E" + (negative ? "-" : "") + exponent.substr(i);
    }
    return text;
}

std::string NodeTypeText(const TTreeData& data)
{
    switch (data.Kind) {
    case jkUnknown: return "Unknown";
    case jkNumber: return data.IsFloat ? "Float" : "Integer";
    case jkString: return "String";
    case jkBoolean: return "Bool";
    case jkNull: return "Null";
    case jkArray: return "Array";
    case jkObject: return "Object";
    }
    return "Unhandled type";
}

std::string NodeValueText(const TTreeData& data)
{
    switch (data.Kind) {
    case jkUnknown:
    case jkArray:
    case jkObject:
        return {};
    case jkNumber:
        return data.IsFloat ? FloatValueText(data.FloatValue) : IntegerText(data.IntValue, data.IsUnsigned);
    case jkString:
        return data.StringValue;
    case jkBoolean:
        return data.IntValue != 0 ? "true" : "false";
    case jkNull:
        return "null";
    }
    return "Unhandled type";
}

void NodeTypeFromText(TTreeData& data, std::string_view text)
{
    // The names are tried in this order; the fields of the first match stay. IsFloat is untouched
    // for Object, Array and String, false after Integer and true after everything later.
    enum TSetFloat { Keep, False, True };
    static constexpr struct {
        TJsonKind Kind;
        TSetFloat SetFloat;
    } candidates[] = {
        {jkObject, Keep}, {jkArray, Keep},   {jkString, Keep}, {jkNumber, False},
        {jkNumber, True}, {jkBoolean, Keep}, {jkNull, Keep},
    };
    for (const auto& candidate : candidates) {
        data.Kind = candidate.Kind;
        if (candidate.SetFloat != Keep)
            data.IsFloat = candidate.SetFloat == True;
        if (NodeTypeText(data) == text)
            return;
    }
    data.Kind = jkUnknown;
}

std::string NodeTypeText(const TNodeStore& store, TNodeId node)
{
    TTreeData data;
    data.Kind = store.Kind(node);
    data.IsFloat = store.IsFloat(node);
    return NodeTypeText(data);
}

std::string NodeValueText(const TNodeStore& store, TNodeId node)
{
    switch (store.Kind(node)) {
    case jkNumber:
        return store.IsFloat(node) ? FloatValueText(store.FloatValue(node))
                                   : IntegerText(store.IntValue(node), store.IntIsUnsigned(node));
    case jkString:
        return std::string(store.StringValue(node));
    case jkBoolean:
        return store.IntValue(node) != 0 ? "true" : "false";
    default: {
        TTreeData data;
        data.Kind = store.Kind(node);
        return NodeValueText(data);
    }
    }
}
