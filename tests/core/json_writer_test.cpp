// The JSON writers: float text, escaping, the three layouts, and text -> values -> text stability.
#include "json/FpjsonUtils.h"
#include "json/JsonData.h"
#include "json/JsonParser.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

class JsonWriterTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterValueClass(TJsonValueSlot::Float, TJSONFloatNumberCustom::Class); }
    void TearDown() override { ResetValueClasses(); }
};

std::string Compact(const TJSONData& v)
{
    std::string out;
    WriteCompactJson(v, out);
    return out;
}

std::string Tabbed(const TJSONData& v)
{
    std::string out, indent;
    WriteTabbedJson(v, out, indent);
    return out;
}

TEST_F(JsonWriterTest, FloatText)
{
    struct TCase {
        double Value;
        const char* Text;
    };
    const TCase cases[] = {
        {0, "0.0"},
        {-0.0, "0.0"},
        {1, "1.0"},
        {-0.5, "-0.5"},
        {0.1, "0.1"},
        {2.5, "2.5"},
        {100.25, "100.25"},
        {1.1, "1.1000000000000001"},
        {3.14, "3.1400000000000001"},
        {99.99, "99.989999999999995"},
        {1.0 / 3, "0.3333333333333333"},
        {0.1 + 0.2, "0.30000000000000004"},  // "0.3" would read back as another double
        {0.00001, "0.00001"},
        {1.5e-7, "0.00000015"},
        {6e-17, "6E-17"},  // past the 16th fraction digit: the shortest exact text
        {-6e-17, "-6E-17"},
        {1e-17, "1E-17"},
        {-1e-17, "-1E-17"},
        {4e-17, "4E-17"},
        {5e-324, "5E-324"},
        {0.05056142157453647, "0.05056142157453647"},
        {9.482407334438206e-161, "9.482407334438206E-161"},
        {1e16, "10000000000000000.0"},
        {9.9e16, "99000000000000000.0"},
        {1e17, "1E17"},
        {1.5e20, "1.5E20"},
        {-2.5e300, "-2.5E300"},
        {123456789012345678.0, "1.2345678901234568E17"},  // 15 digits would change it
        {9.232552324452205e+173, "9.232552324452205E173"},
        {0.9999999999999999, "0.9999999999999999"},
        {0.99999999999999999, "1.0"},
        {9007199254740993.0, "9007199254740992.0"},
        {-1234.5678, "-1234.5678"},
        {std::numeric_limits<double>::max(), "1.7976931348623157E308"},  // 15 digits overflow on reading
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(FloatToJsonText(c.Value), c.Text);
    }
}

// Saving a document must never change a number: every finite double's text reads back as the same
// double, across the whole range of magnitudes (the fixed format alone loses tiny and long values).
TEST_F(JsonWriterTest, FloatTextReadsBackExactly)
{
    std::mt19937_64 random(20261215);
    for (int i = 0; i < 200000; ++i) {
        double value;
        const uint64_t bits = random();
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value) || value == 0)
            continue;
        const std::string text = FloatToJsonText(value);
        double back = 0;
        const auto r = std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_TRUE(r.ec == std::errc() && r.ptr == text.data() + text.size()) << text;
        ASSERT_EQ(back, value) << text;
        ASSERT_NE(text.find_first_of(".E"), std::string::npos) << text;  // stays a float when read
    }
}

TEST_F(JsonWriterTest, Escaping)
{
    struct TCase {
        std::string In;
        std::string Out;
    };
    const TCase cases[] = {
        {"\xC3\xA9\t\"/", "\xC3\xA9\\t\\\"/"},
        {"\x01", "\\u0001"},
        {"\x1F", "\\u001F"},
        {std::string("\0", 1), "\\u0000"},
        {"\b\f\n\r\\", "\\b\\f\\n\\r\\\\"},
        {"\x0B\x7F\x80\xFF", "\\u000B\x7F\x80\xFF"},
        {"plain text", "plain text"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Out);
        EXPECT_EQ(EscapeJsonString(c.In), c.Out);
    }
}

// Names and values of every short length, with bytes that need escaping anywhere in them (and bytes
// that do not, from 0x7F up): the writers escape them exactly as EscapeJsonString does.
TEST_F(JsonWriterTest, ShortTextsAreEscapedAnywhere)
{
    const char alphabet[] = {'a', 'Z', ' ', '"', '\\', '\x01', '\x1F', '\n', '\x7F', '\x80', '\xFF', '/', '\0'};
    std::mt19937 rng(11);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (int n = int(rng() % 18); n > 0; --n)
            text += alphabet[rng() % sizeof alphabet];
        TJSONObject object;
        object.Add(text, CreateJSONString(text));
        const std::string escaped = EscapeJsonString(text);
        std::string compact;
        WriteCompactJson(object, compact);
        ASSERT_EQ(compact, "{\"" + escaped + "\":\"" + escaped + "\"}") << ::testing::PrintToString(text);
        std::string tabbed, indent;
        WriteTabbedJson(object, tabbed, indent);
        ASSERT_EQ(tabbed, "{\n\t\"" + escaped + "\": \"" + escaped + "\"\n}") << ::testing::PrintToString(text);
    }
}

TEST_F(JsonWriterTest, ThreeLayoutsOfOneDocument)
{
    auto doc = ParseJsonText(
        R"({"name":"Ann \"A\"","tags":["x",2,true,null],"empty":{},"list":[],"pi":3.14,"o":{"k":1.5}})");
    EXPECT_EQ(Compact(*doc),
              R"({"name":"Ann \"A\"","tags":["x",2,true,null],"empty":{},"list":[],"pi":3.1400000000000001,"o":{"k":1.5}})");
    EXPECT_EQ(Tabbed(*doc),
              "{\n\t\"name\": \"Ann \\\"A\\\"\",\n\t\"tags\": [\n\t\t\"x\",\n\t\t2,\n\t\ttrue,\n\t\tnull\n\t],\n"
              "\t\"empty\": {\n\t},\n\t\"list\": [\n\t],\n\t\"pi\": 3.1400000000000001,\n"
              "\t\"o\": {\n\t\t\"k\": 1.5\n\t}\n}");
    EXPECT_EQ(FormatSpacedJson(*doc, 2),
              "{\n  \"name\" : \"Ann \\\"A\\\"\",\n  \"tags\" : [\n    \"x\",\n    2,\n    true,\n    null\n  ],\n"
              "  \"empty\" : {},\n  \"list\" : [\n  ],\n  \"pi\" : 3.1400000000000001,\n"
              "  \"o\" : {\n    \"k\" : 1.5\n  }\n}");
}

TEST_F(JsonWriterTest, SmallDocumentsInEveryLayout)
{
    struct TCase {
        const char* Text;
        const char* Compact;
        const char* Tabbed;
        const char* Spaced;
    };
    const TCase cases[] = {
        {"[]", "[]", "[\n]", "[\n]"},
        {"{}", "{}", "{\n}", "{}"},
        {"\"x\"", "\"x\"", "\"x\"", "\"x\""},
        {"[[]]", "[[]]", "[\n\t[\n\t]\n]", "[\n  [\n  ]\n]"},
        {"{\"a\":{}}", "{\"a\":{}}", "{\n\t\"a\": {\n\t}\n}", "{\n  \"a\" : {}\n}"},
        {"{\"t\\tab\":1}", "{\"t\\tab\":1}", "{\n\t\"t\\tab\": 1\n}", "{\n  \"t\\tab\" : 1\n}"},
        {"[1.0,1]", "[1.0,1]", "[\n\t1.0,\n\t1\n]", "[\n  1.0,\n  1\n]"},
        {"[18446744073709551615,-9223372036854775808]", "[18446744073709551615,-9223372036854775808]",
         "[\n\t18446744073709551615,\n\t-9223372036854775808\n]",
         "[\n  18446744073709551615,\n  -9223372036854775808\n]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        auto v = ParseJsonText(c.Text);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(Compact(*v), c.Compact);
        EXPECT_EQ(Tabbed(*v), c.Tabbed);
        EXPECT_EQ(FormatSpacedJson(*v, 2), c.Spaced);
    }
}

TEST_F(JsonWriterTest, TabbedWriterLeavesIndentAsFound)
{
    auto v = ParseJsonText("{\"a\":[1,{\"b\":[]}]}");
    std::string out, indent;
    WriteTabbedJson(*v, out, indent);
    EXPECT_EQ(indent, "");
    std::string nested = "\t\t";
    out.clear();
    WriteTabbedJson(*v->ItemAt(0), out, nested);
    EXPECT_EQ(nested, "\t\t");
    EXPECT_EQ(out, "[\n\t\t\t1,\n\t\t\t{\n\t\t\t\t\"b\": [\n\t\t\t\t]\n\t\t\t}\n\t\t]");
}

// A document deeper than any call stack is written by every layout.
TEST_F(JsonWriterTest, DeepDocumentIsWritten)
{
    const size_t depth = 3000;
    const std::string text = std::string(depth, '[') + std::string(depth, ']');
    auto v = ParseJsonText(text);
    EXPECT_EQ(Compact(*v), text);
    const std::string tabbed = Tabbed(*v);
    // Brackets, line breaks, and one indent unit per open level on every line.
    EXPECT_EQ(tabbed.size(), 2 * depth + (2 * depth - 1) + (depth - 1) * depth);
    EXPECT_EQ(FormatSpacedJson(*v, 2).size(), 2 * depth + (2 * depth - 1) + 2 * (depth - 1) * depth);
}

// Builds a random document of every kind of value, names and strings with bytes that need escaping.
std::unique_ptr<TJSONData> RandomDocument(std::mt19937_64& rng, int budget)
{
    std::uniform_int_distribution<int> kind(0, 9);
    auto randomString = [&] {
        std::string s;
        const int n = int(rng() % 12);
        static const char kBytes[] = "ab\"\\/\t\n\x01\x1F\xC3\xA9 '{}[],:";
        for (int i = 0; i < n; ++i)
            s += kBytes[rng() % (sizeof kBytes - 1)];
        return s;
    };
    auto scalar = [&]() -> std::unique_ptr<TJSONData> {
        switch (kind(rng)) {
        case 0: return CreateJSONInteger(int32_t(rng()));
        case 1: return CreateJSONInt64(int64_t(rng()));
        case 2: return CreateJSONQWord(rng() | (1ULL << 63));
        case 3: return CreateJSONFloat(std::ldexp(double(int64_t(rng())) , int(rng() % 200) - 100));
        case 4: return CreateJSONFloat(double(rng() % 100000) / 100);
        case 5: return CreateJSONBoolean(rng() % 2);
        case 6: return CreateJSONNull();
        default: return CreateJSONString(randomString());
        }
    };
    // Grows containers level by level without recursion.
    auto root = CreateJSONArray();
    std::vector<TJSONData*> open{root.get()};
    for (int i = 0; i < budget && !open.empty(); ++i) {
        TJSONData* c = open[rng() % open.size()];
        std::unique_ptr<TJSONData> v;
        const int r = int(rng() % 10);
        if (r == 0)
            v = CreateJSONArray();
        else if (r == 1)
            v = CreateJSONObject();
        else
            v = scalar();
        TJSONData* raw = v.get();
        if (c->ValueKind() == jkObject) {
            const std::string name = randomString() + std::to_string(i);
            static_cast<TJSONObject*>(c)->Add(name, std::move(v));
        } else {
            static_cast<TJSONArray*>(c)->Add(std::move(v));
        }
        if (r <= 1)
            open.push_back(raw);
    }
    return root;
}

// text -> values -> text is stable in every layout: what the writers produce reads back as the same
// values, and floats keep their text.
TEST_F(JsonWriterTest, RoundTripIsStable)
{
    std::mt19937_64 rng(20240601);
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        auto doc = RandomDocument(rng, 400);
        const std::string compact = Compact(*doc);
        const std::string tabbed = Tabbed(*doc);
        const std::string spaced = FormatSpacedJson(*doc, 2);
        EXPECT_EQ(Compact(*ParseJsonText(compact)), compact);
        EXPECT_EQ(Compact(*ParseJsonText(tabbed)), compact);
        EXPECT_EQ(Compact(*ParseJsonText(spaced)), compact);
        EXPECT_EQ(Tabbed(*ParseJsonText(tabbed)), tabbed);
    }
}

// Large trees are written after a sizing pass that reserves the whole output; the text must be the
// same as for any other tree, with the indent passed in taken into account.
TEST_F(JsonWriterTest, LargeTreeRoundTrip)
{
    std::mt19937_64 rng(31337);
    auto doc = RandomDocument(rng, 60000);
    const std::string compact = Compact(*doc);
    EXPECT_EQ(Compact(*ParseJsonText(compact)), compact);
    const std::string tabbed = Tabbed(*doc);
    EXPECT_EQ(Compact(*ParseJsonText(tabbed)), compact);
    std::string out = "x", indent = "\t\t";
    WriteTabbedJson(*doc, out, indent);
    EXPECT_EQ(indent, "\t\t");
    EXPECT_EQ(Compact(*ParseJsonText(out.substr(1))), compact);
}

// Float text read back and written again gives the same text, across the whole range of magnitudes.
TEST_F(JsonWriterTest, FloatTextIsStableOnReadBack)
{
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v))
            continue;
        const std::string text = FloatToJsonText(v);
        auto back = ParseJsonText(text);
        ASSERT_NE(back, nullptr) << text;
        ASSERT_EQ(back->JsonText(), text) << text;
    }
}

}  // namespace
