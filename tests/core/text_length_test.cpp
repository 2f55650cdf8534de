// The lower bound of a node's text length, and the page change that uses it to show the text view's
// placeholder for a large document without generating the document's text.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "DocumentFakes.h"
#include "editor/io/TextLength.h"

namespace {

// A random JSON text of every kind of value, with names and strings that need escaping, empty
// containers and nesting.
std::string RandomJsonText(std::mt19937& rng, int budget)
{
    static const char kBytes[] = "ab\"\\/\t\n\x01\xC3\xA9 {}";
    auto text = [&] {
        std::string s = "\"";
        const int n = int(rng() % 10);
        for (int i = 0; i < n; ++i) {
            const char c = kBytes[rng() % (sizeof kBytes - 1)];
            if (c == '"' || c == '\\')
                s += '\\';
            if (c == '\t')
                s += "\\t";
            else if (c == '\n')
                s += "\\n";
            else if (c == '\x01')
                s += "\\u0001";
            else
                s += c;
        }
        return s + "\"";
    };
    static const char* const kScalars[] = {"0", "-12", "3.25", "1e300", "18446744073709551615", "true",
                                           "false", "null", "1.0", "-0.0"};
    std::string out;
    std::vector<char> open;  // ']' or '}' of each open container
    std::vector<bool> first;
    auto value = [&] {
        const int r = int(rng() % 8);
        if (r == 0 && open.size() < 12) {
            out += '[';
            open.push_back(']');
            first.push_back(true);
        } else if (r == 1 && open.size() < 12) {
            out += '{';
            open.push_back('}');
            first.push_back(true);
        } else if (r < 5) {
            out += kScalars[rng() % 10];
        } else {
            out += text();
        }
    };
    out += '[';
    open.push_back(']');
    first.push_back(true);
    for (int i = 0; i < budget && !open.empty(); ++i) {
        if (rng() % 6 == 0) {
            out += open.back();
            open.pop_back();
            first.pop_back();
            continue;
        }
        if (!first.back())
            out += ',';
        first.back() = false;
        if (open.back() == '}') {  // names made unique by the step number
            const std::string name = text();
            out += name.substr(0, name.size() - 1) + std::to_string(i) + "\":";
        }
        value();
    }
    while (!open.empty()) {
        out += open.back();
        open.pop_back();
    }
    return out;
}

}  // namespace

// The bound never passes the real length in either layout: a bound too high would give a document
// that fits the text view the placeholder.
TEST(TextLength, BoundNeverPassesTheGeneratedLength)
{
    std::mt19937 rng(20261216);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        TDocumentFixture f;
        const std::string text = round == 0 ? "[]" : round == 1 ? "{}" : RandomJsonText(rng, 300);
        ASSERT_TRUE(f.Doc.SetTreeFromText(text)) << text << "\n" << (f.Ui.Asked.empty() ? "" : f.Ui.Asked[0].Text);
        const TNodeId root = f.Doc.Store().RootNode();
        for (const bool formatted : {false, true}) {
            TJsonEditorOptions options;
            options.GenerateFormatted = formatted;
            f.Doc.SetOptions(options);
            const uint64_t length = f.Doc.GetNodeJsonText(root).size();
            const uint64_t bound = TextLengthAtLeast(f.Doc.Store(), root, formatted, UINT64_MAX);
            EXPECT_LE(bound, length) << (formatted ? "tab-indented " : "compact ") << text;
        }
    }
    EXPECT_EQ(TextLengthAtLeast(TNodeStore(), NoNode, true, 0), 0u);
}

// The walk stops soon after the limit it is given, whatever the document's size.
TEST(TextLength, WalkStopsPastTheLimit)
{
    TDocumentFixture f;
    std::string text = "[";
    for (int i = 0; i < 100000; ++i)
        text += i ? ",\"abcdefgh\"" : "\"abcdefgh\"";
    text += "]";
    ASSERT_TRUE(f.Doc.SetTreeFromText(text));
    const uint64_t bound = TextLengthAtLeast(f.Doc.Store(), f.Doc.Store().RootNode(), false, 1000);
    EXPECT_GT(bound, 1000u);
    EXPECT_LT(bound, 1100u);
}

// A tree edit on a document whose text passes the text view's limit: the page change puts the
// placeholder into the view without generating the text (no "GetNodeJsonText" in the log), and
// saving still generates it.
TEST(TextLength, PageChangeShowsPlaceholderWithoutGenerating)
{
    TDocumentFixture f;
    std::string text = "[";
    const std::string item = "\"" + std::string(1000, 'x') + "\"";
    for (size_t i = 0; text.size() <= TJsonDocument::MaxTextViewLength + 2 * item.size(); ++i)
        text += (i ? "," : "") + item;
    text += "]";
    f.Load(text);
    ASSERT_TRUE(f.Doc.TextTooLarge());
    f.Select({0});
    f.Doc.DeleteSelectedNode();
    ASSERT_TRUE(f.Doc.TreeChanged());
    f.Log.Lines.clear();
    f.View.Content.clear();

    EXPECT_FALSE(f.Doc.SyncPages());
    EXPECT_TRUE(f.Doc.TextTooLarge());
    EXPECT_FALSE(f.Doc.TreeChanged());
    EXPECT_TRUE(f.View.ReadOnly);
    EXPECT_TRUE(f.View.Content == "[FILE TOO LARGE USE TEXT VIEW, SWITCH TO THE TREE VIEW]");
    for (const std::string& line : f.Log.Lines)
        EXPECT_EQ(line.find("GetNodeJsonText"), std::string::npos) << line;
    EXPECT_EQ(f.Log.Lines.back(), "JSON text too long to use in text view, length over 10485760");
    EXPECT_TRUE(f.Ui.Asked.empty());
    EXPECT_TRUE(f.Doc.GetJsonText() == "[" + text.substr(item.size() + 2));

    // A document that shrinks below the limit gets its text again on the next page change.
    f.Select({0});
    f.Doc.DeleteAllSiblingsAfterNode();
    EXPECT_FALSE(f.Doc.SyncPages());
    EXPECT_FALSE(f.Doc.TextTooLarge());
    EXPECT_TRUE(f.View.Content == "[" + item + "]");
}
