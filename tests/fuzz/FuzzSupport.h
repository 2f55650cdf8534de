// Shared pieces of the fuzz targets: a failed check that libFuzzer records as a crash, a quiet log,
// the writers as text, and a walk over a document's nodes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Log.h"
#include "editor/store/NodeStore.h"
#include "json/FpjsonUtils.h"
#include "json/JsonData.h"
#include "json/JsonParser.h"

// A broken property: printed, then abort(), which libFuzzer keeps as a crash with its input.
#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

// Two texts that must be equal; both are printed when they are not.
#define FUZZ_CHECK_EQ(a, b)                                                                        \
    do {                                                                                           \
        const std::string fuzzA_(a);                                                               \
        const std::string fuzzB_(b);                                                               \
        if (fuzzA_ != fuzzB_) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s == %s\n  left:  %s\n  right: %s\n", __FILE__, \
                         __LINE__, #a, #b, fuzzA_.c_str(), fuzzB_.c_str());                       \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

// The core logs its progress; a fuzz run must not print millions of lines.
inline void QuietLog()
{
    static const bool installed = [] {
        SetLogReceiver([](std::string_view) {});
        return true;
    }();
    (void)installed;
}

inline std::string CompactText(const TJSONData& value)
{
    std::string out;
    WriteCompactJson(value, out);
    return out;
}

inline std::string TabbedText(const TJSONData& value)
{
    std::string out;
    std::string indent;
    WriteTabbedJson(value, out, indent);
    return out;
}

// The value of a text, or nullptr with the reader's message in `error`; nullptr with an empty
// `error` for a text of whitespace only.
inline std::unique_ptr<TJSONData> TryParse(std::string_view text, std::string& error)
{
    error.clear();
    try {
        return ParseJsonText(text);
    } catch (const EParserError& e) {
        error = e.what();
    } catch (const EJSON& e) {
        error = e.what();
    }
    return nullptr;
}

// True when two value trees hold the same values: kinds, member names and order, strings, and
// numbers by value and by integer or float (the document writes its floats through a class of its
// own, so float texts may differ in form). Iterative: trees may be deep.
inline bool SameValue(const TJSONData& a, const TJSONData& b)
{
    std::vector<std::pair<const TJSONData*, const TJSONData*>> stack{{&a, &b}};
    while (!stack.empty()) {
        const auto [x, y] = stack.back();
        stack.pop_back();
        if (x->ValueKind() != y->ValueKind() || x->Count() != y->Count())
            return false;
        switch (x->ValueKind()) {
        case jkNumber: {
            const bool xFloat = x->ClassInfo().DescendsFrom(TJSONFloatNumber::Class);
            const bool yFloat = y->ClassInfo().DescendsFrom(TJSONFloatNumber::Class);
            if (xFloat != yFloat)
                return false;
            if (xFloat ? x->ToDouble() != y->ToDouble() : x->JsonText() != y->JsonText())
                return false;
            break;
        }
        case jkString:
            if (x->ToText() != y->ToText())
                return false;
            break;
        case jkBoolean:
            if (x->ToBool() != y->ToBool())
                return false;
            break;
        case jkObject:
            for (size_t i = 0; i < x->Count(); ++i)
                if (static_cast<const TJSONObject*>(x)->NameAt(i) != static_cast<const TJSONObject*>(y)->NameAt(i))
                    return false;
            [[fallthrough]];
        case jkArray:
            for (size_t i = 0; i < x->Count(); ++i)
                stack.emplace_back(x->ItemAt(i), y->ItemAt(i));
            break;
        default: break;
        }
    }
    return true;
}

// Counts the nodes under Root() by walking them.
inline size_t WalkCount(const TNodeStore& store)
{
    size_t count = 0;
    for (TNodeId n = store.NextInTreeOrder(TNodeStore::Root()); n != NoNode; n = store.NextInTreeOrder(n))
        ++count;
    return count;
}

// True when some object node under Root() has two children of the same name (the tree may hold
// such a pair after a rename; no text can be generated for it then).
inline bool HasRepeatedName(const TNodeStore& store)
{
    for (TNodeId n = store.NextInTreeOrder(TNodeStore::Root()); n != NoNode; n = store.NextInTreeOrder(n)) {
        if (store.Kind(n) != jkObject)
            continue;
        std::map<std::string_view, int> seen;
        for (TNodeId child : store.Children(n))
            if (++seen[store.Name(child)] > 1)
                return true;
    }
    return false;
}

// Reads bytes of the input one at a time; 0 once it is used up.
class TByteReader {
public:
    TByteReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
    [[nodiscard]] bool Done() const { return FPos >= FSize; }
    uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
    // Up to `max` bytes as text, the length taken from the next byte.
    std::string Text(size_t max = 255)
    {
        size_t length = Byte();
        length = std::min({length, max, FSize - std::min(FPos, FSize)});
        std::string text(reinterpret_cast<const char*>(FData + FPos), length);
        FPos += length;
        return text;
    }
    // The rest of the input.
    std::string_view Rest()
    {
        const size_t pos = std::min(FPos, FSize);
        FPos = FSize;
        return {reinterpret_cast<const char*>(FData + pos), FSize - pos};
    }

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
};
