// The JSON text reader: the accepted language, exact messages with line and Pos, number
// classification, escapes, and robustness on any input and any depth.
#include "json/FpjsonUtils.h"
#include "json/JsonData.h"
#include "json/JsonParser.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// What reading `text` gives: the compact text of the value, "(none)", or the error's class and message.
std::string Outcome(std::string_view text)
{
    try {
        auto v = ParseJsonText(text);
        if (!v)
            return "(none)";
        std::string out;
        WriteCompactJson(*v, out);
        return out;
    } catch (const EScannerError& e) {
        return std::string("EScannerError: ") + e.what();
    } catch (const EJSONParser& e) {
        return std::string("EJSONParser: ") + e.what();
    } catch (const EJSON& e) {
        return std::string("EJSON: ") + e.what();
    }
}

class JsonReaderTest : public ::testing::Test {
protected:
    // Floats are read as the program's class, so their text is the program's float text.
    void SetUp() override { RegisterValueClass(TJsonValueSlot::Float, TJSONFloatNumberCustom::Class); }
    void TearDown() override { ResetValueClasses(); }
};

struct TReadCase {
    std::string Text;
    std::string Expected;
};

void CheckCases(const std::vector<TReadCase>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE("text: " + c.Text);
        EXPECT_EQ(Outcome(c.Text), c.Expected);
    }
}

TEST_F(JsonReaderTest, AcceptedLanguage)
{
    CheckCases({
        {"", "(none)"},
        {" \r\n\t\n ", "(none)"},
        {"42", "42"},
        {"\"x\"", "\"x\""},
        {"[]", "[]"},
        {"{}", "{}"},
        {"{\"a\":1} trailing words", "{\"a\":1}"},
        {"{\"a\":1}\xff\xfe garbage", "{\"a\":1}"},
        {"{} any words", "{}"},
        {"true abc", "true"},
        {"['x', {y: \"z\"}]", "[\"x\",{\"y\":\"z\"}]"},
        {"{'it''s': 'a \"b\"'}", "EJSONParser: Error at line 1, Pos 8: Expected colon (:), got token \"s\"."},
        {"{'say': 'a \"b\"'}", "{\"say\":\"a \\\"b\\\"\"}"},
        {"[TRUE, False, nUlL, true]", "[true,false,null,true]"},
        {"{_a1: 1, B_2: 2}", "{\"_a1\":1,\"B_2\":2}"},
        {"[007, .5, -.5, 1.e5, 1e5, 1E+2, 0.5e-1]", "[7,0.5,-0.5,100000.0,100000.0,100.0,0.05]"},
        {std::string("[1.5]\0[", 7), "[1.5]"},
        {"[\r\n1 ,\t2\n]", "[1,2]"},
        {"[\"tab\there\"]", "[\"tab\\there\"]"},
        {"\"\\\"\\'\\/\\\\\\b\\f\\n\\r\\t\"", "\"\\\"'/\\\\\\b\\f\\n\\r\\t\""},
    });
}

TEST_F(JsonReaderTest, GrammarErrors)
{
    CheckCases({
        {"[1,,2]", "EJSONParser: Error at line 1, Pos 4: Unexpected token (,) encountered."},
        {"[1,]", "EJSONParser: Error at line 1, Pos 4: Unexpected token (]) encountered."},
        {"{\"a\":1,}", "EJSONParser: Error at line 1, Pos 8: Unexpected token (}) encountered."},
        {"[1,", "EJSONParser: Error at line 1, Pos 0: Unexpected EOF encountered."},
        {"[", "EJSONParser: Error at line 1, Pos 0: Unexpected EOF encountered."},
        {"trueish", "EJSONParser: Error at line 1, Pos 7: Unexpected token (trueish) encountered."},
        {"[nullable]", "EJSONParser: Error at line 1, Pos 9: Unexpected token (nullable) encountered."},
        {":", "EJSONParser: Error at line 1, Pos 1: Unexpected token (:) encountered."},
        {"]", "EJSONParser: Error at line 1, Pos 1: Unexpected token (]) encountered."},
        {"{\"a\" 1}", "EJSONParser: Error at line 1, Pos 6: Expected colon (:), got token \"1\"."},
        {"{\"a\":1 \"b\":2}", "EJSONParser: Error at line 1, Pos 10: Expected comma (,) or square bracket (]), got token \"b\"."},
        {"[1 2]", "EJSONParser: Error at line 1, Pos 4: Expected comma (,) or square bracket (]), got token \"2\"."},
        {"[1 true]", "EJSONParser: Error at line 1, Pos 7: Expected comma (,) or square bracket (]), got token \"True\"."},
        {"[1", "EJSONParser: Error at line 1, Pos 0: Expected comma (,) or square bracket (]), got token \"EOF\"."},
        {"{1,2}", "EJSONParser: Error at line 1, Pos 2: Expected element name, got token \"1\""},
        {"{1:2}", "EScannerError: Invalid character at line 1, pos 2: ':'"},
        {"{,}", "EJSONParser: Error at line 1, Pos 2: Expected element name, got token \",\""},
        {"{\"a\":1,[", "EJSONParser: Error at line 1, Pos 8: Expected element name, got token \"[\""},
        {"{\"a\":", "EJSONParser: Error at line 1, Pos 0: Unexpected EOF encountered."},
        {"{\"a\":1,\"a\":2}", "EJSON: Duplicate object member: \"a\""},
        {"{a:{b:1,b:[1,2,3]}}", "EJSON: Duplicate object member: \"b\""},
        // The name of a container member is checked when the container opens, before its contents.
        {"{\"a\":1,\"a\":[1,,]}", "EJSON: Duplicate object member: \"a\""},
        {"{\"a\":1,\"a\":{\"x\"}}", "EJSON: Duplicate object member: \"a\""},
        // The third line holds the error, with either kind of line break.
        {"[1,\n2,\n,3]", "EJSONParser: Error at line 3, Pos 1: Unexpected token (,) encountered."},
        {"[1,\r\n2,\r\n,3]", "EJSONParser: Error at line 3, Pos 1: Unexpected token (,) encountered."},
        {"[1,\r2,\r,3]", "EJSONParser: Error at line 3, Pos 1: Unexpected token (,) encountered."},
    });
}

TEST_F(JsonReaderTest, LexicalErrors)
{
    CheckCases({
        {"1.", "EScannerError: Invalid character at line 1, pos 1: '.'"},
        {"[1.]", "EScannerError: Invalid character at line 1, pos 2: '.'"},
        {"1/2", "EScannerError: Invalid character at line 1, pos 1: '/'"},
        {"[1, // note\n2]", "EScannerError: Invalid character at line 1, pos 4: '/'"},
        {"/* c */ 1", "EScannerError: Invalid character at line 1, pos 0: '/'"},
        {"12abc", "EScannerError: Invalid character at line 1, pos 2: 'a'"},
        {"{\"a\":1:}", "EScannerError: Invalid character at line 1, pos 6: ':'"},
        {"1e", "EScannerError: Invalid character at line 1, pos 1: 'e'"},
        {"1e+x", "EScannerError: Invalid character at line 1, pos 3: 'x'"},
        {"-", "EScannerError: Invalid character at line 1, pos 0: '-'"},
        {"-x", "EScannerError: Invalid character at line 1, pos 1: 'x'"},
        {"\xEF\xBB\xBF{}", "EScannerError: Invalid character at line 1, pos 0: '\xEF'"},
        {"[\f1]", "EScannerError: Invalid character at line 1, pos 1: '\f'"},
        {"\n  @", "EScannerError: Invalid character at line 2, pos 2: '@'"},
        {"\"a\\x\"", "EScannerError: Invalid character at line 1, pos 3: 'x'"},
        {"\"\\u12G4\"", "EScannerError: Invalid character at line 1, pos 5: 'G'"},
        {"\"abc", "EScannerError: string exceeds end of line 1"},
        {"\"abc\\", "EScannerError: string exceeds end of line 1"},
        {"\"\\u12", "EScannerError: string exceeds end of line 1"},
        {"\n\n'abc", "EScannerError: string exceeds end of line 3"},
        {std::string("\"ab\0cd\"", 7), "EScannerError: string exceeds end of line 1"},
        {std::string("[1,\0 2]", 7), "EJSONParser: Error at line 1, Pos 0: Unexpected EOF encountered."},
    });
}

TEST_F(JsonReaderTest, StringEscapesAndRawBytes)
{
    struct TCase {
        std::string Text;
        std::string Bytes;
    };
    const TCase cases[] = {
        {"\"a\tb\"", "a\tb"},
        {"\"\\u00e9\"", "\xC3\xA9"},
        {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
        {"\"\\u4e2d\\u6587\"", "\xE4\xB8\xAD\xE6\x96\x87"},
        {"\"\\u0000x\"", std::string("\0x", 2)},
        {"\"\\u00E9\\u00e9\"", "\xC3\xA9\xC3\xA9"},
        {"\"\xC3\xA9\xFF\"", "\xC3\xA9\xFF"},  // bytes from 0x80 up are taken unchecked
        {"\"\x01 raw\r\nbreak\"", "\x01 raw\r\nbreak"},
        {"'it\\'s \"q\"'", "it's \"q\""},
        // Lone surrogates become U+FFFD; the escape after a lone high surrogate is read on its own.
        {"\"\\ud800\"", "\xEF\xBF\xBD"},
        {"\"\\udc00x\"", "\xEF\xBF\xBDx"},
        {"\"\\ud800\\u0041\"", "\xEF\xBF\xBD" "A"},
        {"\"\\ud800\\ud83d\\ude00\"", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"\"\\ud83d\"", "\xEF\xBF\xBD"},
        {"\"\\udbff\\udfff\"", "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        auto v = ParseJsonText(c.Text);
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(v->ValueKind(), jkString);
        EXPECT_EQ(v->ToText(), c.Bytes);
    }
}

// A raw line break inside a string moves later positions to the line it starts.
TEST_F(JsonReaderTest, PositionsAfterRawLineBreakInString)
{
    EXPECT_EQ(Outcome("[\"a\nbc\" x]"),
              "EJSONParser: Error at line 2, Pos 5: Expected comma (,) or square bracket (]), got token \"x\".");
}

// Whitespace of every kind and length between tokens: the line and Pos of a later error count every
// LF, every CR not followed by an LF, and CR LF once, wherever the breaks fall in the text. The second
// alphabet makes indented lines, whose leading spaces the scanner passes several at a time.
TEST_F(JsonReaderTest, PositionsAfterAnyWhitespace)
{
    std::mt19937 rng(7);
    const std::vector<std::vector<std::string>> alphabets = {
        {" ", " ", " ", "\t", "\n", "\r"},
        {"\n", "\r\n", "\r", "        ", "    ", " ", " ", "\t", "\n\n"},
    };
    for (const std::vector<std::string>& blanks : alphabets) {
        for (int round = 0; round < 2000; ++round) {
            std::string text = "[";
            for (int item = 0; item < 6; ++item) {
                text += item == 0 ? "1" : ",1";
                const int length = int(rng() % 40);
                for (int i = 0; i < length; ++i)
                    text += blanks[rng() % blanks.size()];
            }
            int line = 1;
            size_t lineStart = 0;
            for (size_t i = 0; i < text.size(); ++i) {
                if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
                    ++line;
                    lineStart = i + 1;
                }
            }
            text += "@]";
            SCOPED_TRACE(::testing::PrintToString(text));
            EXPECT_EQ(Outcome(text), "EScannerError: Invalid character at line " + std::to_string(line) + ", pos " +
                                         std::to_string(text.size() - 2 - lineStart) + ": '@'");
        }
    }
}

TEST_F(JsonReaderTest, NumberClassification)
{
    struct TCase {
        const char* Text;
        const char* Class;
        const char* Written;
    };
    const TCase cases[] = {
        {"0", "TJSONIntegerNumber", "0"},
        {"-0", "TJSONIntegerNumber", "0"},
        {"2147483647", "TJSONIntegerNumber", "2147483647"},
        {"2147483648", "TJSONInt64Number", "2147483648"},
        {"-2147483647", "TJSONIntegerNumber", "-2147483647"},
        {"-2147483648", "TJSONInt64Number", "-2147483648"},
        {"9007199254740993", "TJSONInt64Number", "9007199254740993"},  // 2^53 + 1 stays exact
        {"9223372036854775807", "TJSONInt64Number", "9223372036854775807"},
        {"9223372036854775808", "TJSONQWordNumber", "9223372036854775808"},
        {"18446744073709551615", "TJSONQWordNumber", "18446744073709551615"},
        {"18446744073709551616", "TJSONFloatNumberCustom", "1.8446744073709552E19"},
        {"-9223372036854775808", "TJSONInt64Number", "-9223372036854775808"},
        {"-9223372036854775809", "TJSONFloatNumberCustom", "-9.223372036854776E18"},
        {"00000000000000000000000000001", "TJSONIntegerNumber", "1"},
        {"1.0", "TJSONFloatNumberCustom", "1.0"},
        {"-0.0", "TJSONFloatNumberCustom", "0.0"},
        {"1e2", "TJSONFloatNumberCustom", "100.0"},
        {"1e-400", "TJSONFloatNumberCustom", "0.0"},
        {"4.9e-324", "TJSONFloatNumberCustom", "5E-324"},
        {"1.7976931348623157e308", "TJSONFloatNumberCustom", "1.7976931348623157E308"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        auto v = ParseJsonText(c.Text);
        ASSERT_NE(v, nullptr);
        EXPECT_STREQ(v->ClassName(), c.Class);
        EXPECT_EQ(v->JsonText(), c.Written);
    }
    EXPECT_EQ(static_cast<TJSONQWordNumber&>(*ParseJsonText("18446744073709551615")).Value(),
              18446744073709551615u);
}

TEST_F(JsonReaderTest, NumbersThatAreRefused)
{
    const std::string long256 = "1" + std::string(255, '0');
    const std::string long255 = "1" + std::string(254, '0');
    CheckCases({
        {long256, "EJSONParser: Error at line 1, Pos 256: Number is not an integer or real number: " +
                      long256.substr(0, 80) + "\xE2\x80\xA6"},
        {"[1e400]", "EJSONParser: Error at line 1, Pos 6: Number is out of range: 1e400"},
        {"-1e400", "EJSONParser: Error at line 1, Pos 6: Number is out of range: -1e400"},
        {"2e308", "EJSONParser: Error at line 1, Pos 5: Number is out of range: 2e308"},
        {"0.00001e999", "EJSONParser: Error at line 1, Pos 11: Number is out of range: 0.00001e999"},
        {"0e999999999999999999", "0.0"},
        {"1e-99999999999999999999", "0.0"},
    });
    EXPECT_EQ(Outcome(long255), "1E254");
}

// A token quoted by a message is cut after 80 bytes (at a character boundary, "…" after it): a number
// of 100,000 digits used to fill the error box with one line of 100,000 characters. Number literals
// of up to 255 characters are read (long fractions round to the nearest double); longer ones are
// refused, with the literal cut as any token.
TEST_F(JsonReaderTest, MessagesCutLongTokens)
{
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string ones = "0." + std::string(100000, '1');
    const std::string word = std::string(200, 'w');
    std::string e;  // "a" and 100 times "é": byte 80 is the second byte of an "é"
    for (int i = 0; i < 100; ++i)
        e += "\xC3\xA9";
    const std::string text100 = "1" + std::string(100, '0');
    CheckCases({
        {ones, "EJSONParser: Error at line 1, Pos 100002: Number is not an integer or real number: " +
                   ones.substr(0, 80) + ellipsis},
        {"[" + text100 + "e400]",
         "EJSONParser: Error at line 1, Pos 106: Number is out of range: " + text100.substr(0, 80) + ellipsis},
        {"{\"a\" " + text100 + "}", "EJSONParser: Error at line 1, Pos 106: Expected colon (:), got token \"" +
                                        text100.substr(0, 80) + ellipsis + "\"."},
        {"[" + word + "]",
         "EJSONParser: Error at line 1, Pos 201: Unexpected token (" + word.substr(0, 80) + ellipsis + ") encountered."},
        {"[1 \"a" + e + "\"]", "EJSONParser: Error at line 1, Pos 206: Expected comma (,) or square bracket (]), "
                                "got token \"a" + e.substr(0, 78) + ellipsis + "\"."},
        // Exactly 80 bytes: whole.
        {"[" + word.substr(0, 80) + "]",
         "EJSONParser: Error at line 1, Pos 81: Unexpected token (" + word.substr(0, 80) + ") encountered."},
    });
    // The longest literal that is read, a fraction of 253 digits.
    EXPECT_EQ(Outcome("0." + std::string(253, '1')), "0.1111111111111111");
    EXPECT_EQ(Outcome("[-0." + std::string(252, '1') + "]"), "[-0.1111111111111111]");
}

// Duplicates are found in objects of any width, also after the object switched to its name index.
TEST_F(JsonReaderTest, DuplicateInWideObject)
{
    for (int width : {5, 32, 33, 40, 64, 65, 66, 500}) {
        SCOPED_TRACE(width);
        std::string text = "{";
        for (int i = 0; i < width; ++i)
            text += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
        EXPECT_EQ(Outcome(text + "\"end\":[]}").substr(0, 10), "{\"m0\":0,\"m");
        EXPECT_EQ(Outcome(text + "\"m" + std::to_string(width / 2) + "\":[1,,]}"),
                  "EJSON: Duplicate object member: \"m" + std::to_string(width / 2) + "\"");
        EXPECT_EQ(Outcome(text + "\"m0\":true}"), "EJSON: Duplicate object member: \"m0\"");
        auto v = ParseJsonText(text + "\"last\":1}");
        ASSERT_EQ(v->Count(), size_t(width) + 1);
        EXPECT_EQ(static_cast<TJSONObject&>(*v).NameAt(size_t(width)), "last");
        EXPECT_EQ(static_cast<TJSONObject&>(*v).FindMember("m3")->ToInt32(), width > 3 ? 3 : 0);
    }
}

// A message that quotes a text holding a NUL byte carries the whole text: the NUL shows as \u0000
// (a message is handed on as a C string, which would end at the byte itself).
TEST_F(JsonReaderTest, MessagesQuoteNulBytesWhole)
{
    CheckCases({
        {R"({"a\u0000b":1,"a\u0000b":2})", R"(EJSON: Duplicate object member: "a\u0000b")"},
        {R"({"\u0000":1,"\u0000":[]})", R"(EJSON: Duplicate object member: "\u0000")"},
        {R"({"a":1 "b\u0000c":2})", R"(EJSONParser: Error at line 1, Pos 17: Expected comma (,) or square bracket (]), got token "b\u0000c".)"},
        {R"(["x\u0000y" "z\u0000"])", R"(EJSONParser: Error at line 1, Pos 21: Expected comma (,) or square bracket (]), got token "z\u0000".)"},
    });
    auto object = CreateJSONObject();
    object->Add(std::string_view("k\0\0", 3), 1);
    try {
        object->Add(std::string_view("k\0\0", 3), 2);
        FAIL() << "a repeated name must be refused";
    } catch (const EJSON& e) {
        EXPECT_STREQ(e.what(), R"(Duplicate object member: "k\u0000\u0000")");
    }
}

// Float literals of every length and exponent convert to the nearest double, whichever internal
// route the conversion takes.
TEST_F(JsonReaderTest, FloatLiteralsAreCorrectlyRounded)
{
    std::mt19937_64 rng(99);
    for (int i = 0; i < 200000; ++i) {
        const int digits = 1 + int(rng() % 22);
        std::string lit = (rng() % 2) ? "-" : "";
        for (int d = 0; d < digits; ++d)
            lit += char('0' + rng() % 10);
        const size_t point = rng() % (digits + 1);
        if (point < size_t(digits))
            lit.insert(lit.size() - size_t(digits) + point, ".");
        if (rng() % 3 == 0)
            lit += "e" + std::to_string(int(rng() % 80) - 40);
        double expected = 0;
        std::from_chars(lit.data(), lit.data() + lit.size(), expected);
        auto v = ParseJsonText(lit);
        ASSERT_NE(v, nullptr) << lit;
        ASSERT_EQ(v->ToDouble(), expected) << lit;
        // Inside a long text, where plain numbers take the scanner's short way.
        auto list = ParseJsonText("[" + lit + "," + std::string(80, ' ') + "0]");
        ASSERT_EQ(list->ItemAt(0)->ToDouble(), expected) << lit;
        ASSERT_EQ(static_cast<TJSONNumber*>(list->ItemAt(0))->NumberKind(), static_cast<TJSONNumber&>(*v).NumberKind()) << lit;
    }
    // Halfway cases between two doubles, which the short route leaves to the full conversion.
    for (const char* lit : {"9007199254740993", "9007199254740993.0", "9007199254740995.0", "1.00000000000000011102230246251565404236316680908203125",
                            "0.50000000000000005551115123125782702118158340454101562"}) {
        double expected = 0;
        std::from_chars(lit, lit + std::strlen(lit), expected);
        EXPECT_EQ(ParseJsonText(lit)->ToDouble(), expected) << lit;
    }
}

// Numbers far from the end of the text are read by a shorter route: every literal, valid or not,
// gives there what it gives at the end of a text.
TEST_F(JsonReaderTest, NumbersReadTheSameFarFromTheEnd)
{
    std::vector<std::string> literals = {"0", "-0", "0.5", "-0.0", "00", "007", "0.", "1.", ".5", "-.5", "-", "--1", "1e5",
                                         "1E+2", "1.5e-3", "12a", "1.2.3", "0x10", "9223372036854775807",
                                         "9223372036854775808", "-9223372036854775808", "18446744073709551615",
                                         "18446744073709551616", "1234567890123456789", "12345678901234567890",
                                         "0.0000000000000000000001", "1.0000000000000000000001", "123456789.123456789",
                                         "1234567890.1234567890", "2147483647", "2147483648", "-2147483648", "-2147483649"};
    std::mt19937 rng(5);
    const char alphabet[] = "0123456789.-eE+";
    for (int i = 0; i < 20000; ++i) {
        std::string lit;
        for (int n = 1 + int(rng() % 24); n > 0; --n)
            lit += alphabet[rng() % (sizeof alphabet - 1)];
        literals.push_back(lit);
    }
    for (const auto& lit : literals) {
        for (const char* after : {",", "]", " ", "\n", "\t", "\r", "}", "x", ":"}) {
            const std::string tail = std::string(after) + std::string(80, ' ');
            const std::string atEnd = Outcome("[" + lit + after);
            std::string farFromEnd = Outcome("[" + lit + tail);
            // The same message, but for the end of the text in an EOF error.
            if (atEnd.find("EOF") != std::string::npos || farFromEnd.find("EOF") != std::string::npos)
                continue;
            ASSERT_EQ(farFromEnd, atEnd) << lit << after;
        }
    }
}

// Every single byte, and every pair of bytes, is handled: a value, none, or one of the reader's own
// errors; never another exception or a crash.
TEST_F(JsonReaderTest, EveryShortInputIsHandled)
{
    auto check = [](const std::string& text) {
        try {
            (void)ParseJsonText(text);
        } catch (const EParserError&) {
        } catch (const EJSON&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << "unexpected exception for bytes of length " << text.size() << ": " << e.what();
        }
    };
    for (int a = 0; a < 256; ++a) {
        const std::string one(1, char(a));
        check(one);
        if (a >= '0' && a <= '9') {
            EXPECT_EQ(Outcome(one), one);
        }
        for (int b = 0; b < 256; ++b)
            check(one + char(b));
    }
}

// The reader follows nesting on its own stack: a million '[' get a clear error rather than a crash,
// and the deepest accepted document is read, written and freed.
TEST_F(JsonReaderTest, DeepNesting)
{
    EXPECT_EQ(Outcome(std::string(1000000, '[')),
              "EJSONParser: Error at line 1, Pos 100001: Nesting deeper than 100000 levels.");
    const std::string deepest = std::string(kJsonMaxDepth, '[') + std::string(kJsonMaxDepth, ']');
    EXPECT_EQ(Outcome(deepest), deepest);
    std::string objects;
    for (size_t i = 0; i < kJsonMaxDepth; ++i)
        objects += "{\"k\":";
    objects += "1" + std::string(kJsonMaxDepth, '}');
    EXPECT_EQ(Outcome(objects), objects);
    EXPECT_EQ(Outcome("[" + objects + "]"),
              "EJSONParser: Error at line 1, Pos 499997: Nesting deeper than 100000 levels.");
}

}  // namespace
