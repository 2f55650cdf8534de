// Reading with the scanner on a second thread tells a sink exactly what the one-thread reader tells it:
// the same events in the same order, the same texts, the same error; a sink's own error stops the
// scanning thread.
#include "json/JsonTwoThreadReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

// Writes every event down as a line; raises std::runtime_error at event number ThrowAt.
struct TLogSink {
    std::vector<std::string> Log;
    size_t ThrowAt = size_t(-1);

    void Note(std::string line)
    {
        if (Log.size() == ThrowAt)
            throw std::runtime_error("sink refused event " + std::to_string(ThrowAt));
        Log.push_back(std::move(line));
    }
    void StringValue(std::string_view t) { Note("s:" + std::string(t)); }
    void KeyName(std::string_view t) { Note("k:" + std::string(t)); }
    void NumberValue(const TJSONNumberValue& n)
    {
        char text[64];
        switch (n.Slot) {
        case TJsonValueSlot::Float: std::snprintf(text, sizeof text, "f:%a", n.Float); break;
        case TJsonValueSlot::QWord: std::snprintf(text, sizeof text, "q:%llu", (unsigned long long)n.QWord); break;
        default: std::snprintf(text, sizeof text, "i%d:%lld", int(n.Slot), (long long)n.Int); break;
        }
        Note(text);
    }
    void BooleanValue(bool b) { Note(b ? "true" : "false"); }
    void NullValue() { Note("null"); }
    void StartArray() { Note("["); }
    void EndArray() { Note("]"); }
    void StartObject() { Note("{"); }
    void EndObject() { Note("}"); }
    void BytesParsed(size_t offset) { Note("@" + std::to_string(offset)); }
};

struct TOutcome {
    std::vector<std::string> Log;
    std::string Error;  // the error's type and message; empty when the read succeeded
};

template <class TRead>
TOutcome Run(TRead read, size_t throwAt = size_t(-1))
{
    TOutcome out;
    TLogSink sink;
    sink.ThrowAt = throwAt;
    try {
        read(sink);
    } catch (const std::exception& e) {
        out.Error = std::string(typeid(e).name()) + ": " + e.what();
    }
    out.Log = std::move(sink.Log);
    return out;
}

TOutcome OneThread(std::string_view text, size_t throwAt = size_t(-1))
{
    return Run([&](TLogSink& sink) { ReadJsonValue(text, sink); }, throwAt);
}

TOutcome TwoThreads(std::string_view text, TTwoThreadReadOptions options, size_t throwAt = size_t(-1))
{
    return Run([&](TLogSink& sink) { ReadJsonValueOnTwoThreads(text, sink, options); }, throwAt);
}

// Batches of one event (a handover per event), of a few, and the usual ones; long texts skip the
// smallest, whose handovers would take seconds.
std::vector<TTwoThreadReadOptions> Batchings(size_t textSize)
{
    if (textSize > 10000)
        return {{61, 2}, {}};
    return {{1, 2}, {3, 2}, {7, 3}, {}};
}

std::vector<std::string> Texts()
{
    // Long strings with escapes (decoded into the scanner's buffer) below and above the size copied
    // into a batch, between other values.
    const std::string shortEscaped = "\"" + std::string(1000, 'a') + "\\n\\u00e9\"";
    const std::string longEscaped = "\"" + std::string(100000, 'b') + "\\t" + std::string(50000, 'c') + "\"";
    std::string progress = "[";  // long enough to report progress several times
    for (int i = 0; i < 60000; ++i)
        progress += (i ? ",\"v" : "\"v") + std::to_string(i) + (i % 7 ? "\"" : "\\\"x\"");
    progress += "]";
    return {
        "[1, -2, 2147483648, 18446744073709551615, 1.5, -0.0, 1e-400, .5, 123456789012345678901234567890]",
        R"({"a": "x\"y", 'b': 'single', bare: TRUE, "": null, "e": "\u20AC\uD83D\uDE00\uD800", "n": {}})",
        "[" + shortEscaped + ", " + longEscaped + ", " + shortEscaped + ", {\"k\\u0041\": " + longEscaped + "}]",
        progress,
        "  \"only a string\"  trailing",
        "   ",
        // Refusals, after some events and at the very start.
        "[1, 2, {\"a\": [true, false]}, 1e400]",
        "{\"a\": [1, 2,, 3]}",
        "[" + shortEscaped + ", " + longEscaped + ", \"unterminated",
        "\"bad \\x escape\"",
        "[tru]",
        "@",
        std::string(100001, '[') + std::string(100001, ']'),
    };
}

}  // namespace

TEST(JsonTwoThreadReader, SameEventsAndErrorsAsOneThread)
{
    for (const std::string& text : Texts()) {
        SCOPED_TRACE(text.substr(0, 80));
        const TOutcome expected = OneThread(text);
        for (const TTwoThreadReadOptions& options : Batchings(text.size())) {
            SCOPED_TRACE(std::to_string(options.BatchEvents) + " events per batch");
            const TOutcome got = TwoThreads(text, options);
            EXPECT_EQ(got.Error, expected.Error);
            EXPECT_EQ(got.Log, expected.Log);
        }
    }
}

// The sink refuses at each event in turn: the events before reach it, its error leaves the read, and
// the scanning thread (which may be far ahead, or blocked on a full channel) is stopped and joined.
TEST(JsonTwoThreadReader, SinkErrorStopsTheScanner)
{
    const std::string text = R"({"a": [1, 2, {"b": "x\ty"}], "c": [true, null, "end"], "d": 1e400})";
    const size_t events = OneThread(text).Log.size();
    ASSERT_GT(events, 10u);
    for (size_t at = 0; at <= events; ++at) {
        SCOPED_TRACE("refused at event " + std::to_string(at));
        const TOutcome expected = OneThread(text, at);
        for (const TTwoThreadReadOptions& options : Batchings(text.size())) {
            const TOutcome got = TwoThreads(text, options, at);
            EXPECT_EQ(got.Error, expected.Error);
            EXPECT_EQ(got.Log, expected.Log);
        }
    }
}
