// Find in the tree: the options, next and previous with wrap-around, and the counting worker that
// must stop before the store changes under it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "DocumentFakes.h"
#include "editor/tree/NodePaths.h"
#include "editor/tree/TreeFind.h"

namespace {

const char* const FindDocument =
    R"({"Alpha": "beta gamma", "list": [1, 2.5, true, null, "Beta", 12345],)"
    R"( "nested": {"alphabet": "ÉCOLE", "x": "école", "empty": {}}})";

std::vector<std::string> HitPaths(const TNodeStore& store, const std::vector<TNodeId>& hits)
{
    std::vector<std::string> paths;
    for (TNodeId n : hits)
        paths.push_back(GetNodePath(store, n, TJsonPathFormat::jpfDot));
    return paths;
}

TFindOptions Options(const char* text, TFindScope scope = TFindScope::fsNamesAndValues, bool caseSensitive = false,
                     bool wholeText = false, bool regex = false)
{
    TFindOptions options;
    options.Text = text;
    options.Scope = scope;
    options.CaseSensitive = caseSensitive;
    options.WholeText = wholeText;
    options.RegularExpression = regex;
    return options;
}

}  // namespace

TEST(TreeFind, OptionsTable)
{
    TDocumentFixture f;
    f.Load(FindDocument);
    const TNodeStore& store = f.Doc.Store();
    constexpr auto both = TFindScope::fsNamesAndValues;
    constexpr auto names = TFindScope::fsNamesOnly;
    constexpr auto values = TFindScope::fsValuesOnly;
    struct TCase {
        TFindOptions Options;
        std::vector<std::string> Hits;
    };
    const TCase cases[] = {
        // Part of a name, either case; the value "beta gamma" does not hold "alpha".
        {Options("alpha"), {"$.Alpha", "$.nested.alphabet"}},
        {Options("Alpha", both, true), {"$.Alpha"}},
        {Options("alpha", both, false, true), {"$.Alpha"}},
        {Options("beta", values), {"$.Alpha", "$.list[4]"}},
        {Options("beta", names), {}},
        {Options("Beta", both, true, true), {"$.list[4]"}},
        // Without case, a part match upper-cases beyond ASCII (as the filter does).
        {Options("école"), {"$.nested.alphabet", "$.nested.x"}},
        {Options("école", both, true), {"$.nested.x"}},
        // Numbers, booleans and null match by the value column's text; containers have no value.
        {Options("2.5"), {"$.list[1]"}},
        {Options("1"), {"$.list[0]", "$.list[5]"}},
        {Options("1", both, false, true), {"$.list[0]"}},
        {Options("TRUE"), {"$.list[2]"}},
        {Options("null", values, false, true), {"$.list[3]"}},
        {Options("list"), {"$.list"}},
        // The root node's name is not part of the document, array elements have no names.
        {Options("root"), {}},
        {Options(""), {}},
        // Regular expressions: a part by default, the whole text with "whole text".
        {Options("^al.*t$", names, false, false, true), {"$.nested.alphabet"}},
        {Options(R"(\d{3})", both, false, false, true), {"$.list[5]"}},
        {Options("b.ta", both, false, true, true), {"$.list[4]"}},
        {Options("b.ta", both, false, false, true), {"$.Alpha", "$.list[4]"}},
        {Options("B", values, true, false, true), {"$.list[4]"}},
        {Options("^é", values, false, false, true), {"$.nested.alphabet", "$.nested.x"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Options.Text + (c.Options.RegularExpression ? " (regex)" : ""));
        const TFindMatcher matcher(c.Options);
        EXPECT_EQ(HitPaths(store, FindAllMatches(store, matcher)), c.Hits);
    }
}

TEST(TreeFind, BadRegularExpressionIsToldNotSearched)
{
    TDocumentFixture f;
    f.Load(FindDocument);
    const TFindMatcher matcher(Options("(a", TFindScope::fsNamesAndValues, false, false, true));
    EXPECT_FALSE(matcher.Usable());
    EXPECT_EQ(matcher.Error().rfind("Not a regular expression: ", 0), 0u) << matcher.Error();
    EXPECT_TRUE(FindAllMatches(f.Doc.Store(), matcher).empty());
    EXPECT_EQ(FindNextMatch(f.Doc.Store(), matcher, NoNode, true), NoNode);
}

// Next and previous go round the document; the node searched from is tried last, so a lone hit is
// found again from itself. Nodes hidden by the filter or inside collapsed containers are found.
TEST(TreeFind, NextAndPreviousWrapAround)
{
    TDocumentFixture f;
    f.Load(FindDocument);
    TNodeStore& store = f.Doc.Store();
    const TFindMatcher matcher(Options("a"));  // Alpha, alphabet, and the value "beta gamma" is Alpha's
    const std::vector<TNodeId> all = FindAllMatches(store, matcher);
    ASSERT_EQ(HitPaths(store, all), (std::vector<std::string>{"$.Alpha", "$.list[4]", "$.nested.alphabet"}));
    store.SetHidden(all[1], true);
    store.SetExpanded(f.At({2}), false);

    bool wrapped = true;
    EXPECT_EQ(FindNextMatch(store, matcher, NoNode, true, &wrapped), all[0]);
    EXPECT_FALSE(wrapped);
    EXPECT_EQ(FindNextMatch(store, matcher, all[0], true, &wrapped), all[1]);
    EXPECT_EQ(FindNextMatch(store, matcher, all[1], true, &wrapped), all[2]);
    EXPECT_FALSE(wrapped);
    EXPECT_EQ(FindNextMatch(store, matcher, all[2], true, &wrapped), all[0]);
    EXPECT_TRUE(wrapped);
    EXPECT_EQ(FindNextMatch(store, matcher, all[0], false, &wrapped), all[2]);
    EXPECT_TRUE(wrapped);
    EXPECT_EQ(FindNextMatch(store, matcher, all[2], false, &wrapped), all[1]);
    EXPECT_FALSE(wrapped);
    EXPECT_EQ(FindNextMatch(store, matcher, NoNode, false, &wrapped), all[2]);
    // From a node that is no hit: the next one after it in tree order.
    EXPECT_EQ(FindNextMatch(store, matcher, f.At({1, 0}), true), all[1]);
    EXPECT_EQ(FindNextMatch(store, matcher, f.At({1, 0}), false), all[0]);

    const TFindMatcher lone(Options("gamma"));
    EXPECT_EQ(FindNextMatch(store, lone, all[0], true, &wrapped), all[0]);
    EXPECT_TRUE(wrapped);
    const TFindMatcher none(Options("zebra"));
    EXPECT_EQ(FindNextMatch(store, none, all[0], false), NoNode);

    for (size_t i = 0; i < all.size(); ++i)
        EXPECT_EQ(HitOrdinal(store, all, all[i]), i + 1);
    EXPECT_EQ(HitOrdinal(store, all, f.At({1, 0})), std::nullopt);
}

// Previous in tree order from the deepest document the reader accepts: nothing recurses.
TEST(TreeFind, DeepDocumentBackwards)
{
    TDocumentFixture f;
    const size_t depth = kJsonMaxDepth - 1;
    f.Load(std::string(depth, '[') + "\"needle\"" + std::string(depth, ']'));
    const TNodeStore& store = f.Doc.Store();
    const TFindMatcher matcher(Options("needle"));
    const TNodeId hit = FindNextMatch(store, matcher, store.RootNode(), false);
    ASSERT_NE(hit, NoNode);
    EXPECT_EQ(store.Kind(hit), jkString);
    EXPECT_EQ(LastInTreeOrder(store), hit);
    EXPECT_TRUE(PrecedesInTreeOrder(store, store.RootNode(), hit));
    EXPECT_FALSE(PrecedesInTreeOrder(store, hit, store.RootNode()));
}

namespace {

// A document of `count` array elements, every tenth one a hit for "needle".
std::string ManyElements(size_t count)
{
    std::string text = "[";
    for (size_t i = 0; i < count; ++i) {
        if (i)
            text += ',';
        text += i % 10 == 0 ? "\"needle\"" : std::to_string(i);
    }
    return text + "]";
}

}  // namespace

// The worker's count equals a plain search; a change of a value stops it first and makes it
// stale, and Continue counts again over the changed document.
TEST(TreeFind, CounterRestartsAfterChange)
{
    TDocumentFixture f;
    f.Load(ManyElements(1000));
    TNodeStore& store = f.Doc.Store();
    TFindHitCounter counter(store);
    std::atomic<int> changes{0};
    std::atomic<int> finishes{0};
    counter.OnChange = [&] { ++changes; };
    counter.OnFinished = [&] { ++finishes; };
    auto matcher = std::make_shared<const TFindMatcher>(Options("needle"));
    counter.Start(matcher);
    counter.Wait();
    ASSERT_EQ(counter.State(), TFindHitCounter::TState::Finished);
    EXPECT_EQ(counter.Hits(), FindAllMatches(store, *matcher));
    EXPECT_EQ(counter.Hits().size(), 100u);
    EXPECT_EQ(finishes, 1);

    // Marks do not change the result.
    store.SetExpanded(store.RootNode(), false);
    EXPECT_EQ(counter.State(), TFindHitCounter::TState::Finished);
    EXPECT_EQ(changes, 0);

    store.SetKind(f.At({1}), jkString);
    store.SetStringValue(f.At({1}), "needle");
    EXPECT_EQ(counter.State(), TFindHitCounter::TState::Stale);
    EXPECT_TRUE(counter.Hits().empty());
    EXPECT_EQ(changes, 1);
    store.DeleteNode(f.At({0}));  // already stale: not told again
    EXPECT_EQ(changes, 1);
    counter.Continue();
    counter.Wait();
    EXPECT_EQ(counter.Hits().size(), 100u);  // one gone, one added
    EXPECT_EQ(counter.Hits(), FindAllMatches(store, *matcher));

    counter.Stop();
    EXPECT_EQ(counter.State(), TFindHitCounter::TState::Idle);
    store.SetStringValue(f.At({1}), "x");
    EXPECT_EQ(changes, 1);
}

// Marks changed while the worker runs pause it; it goes on from where it was and the count is the
// same as one uninterrupted walk. A structural change while it runs stops it before the change.
TEST(TreeFind, CounterPausesForMarksAndStopsForChanges)
{
    TDocumentFixture f;
    f.Load(ManyElements(300000));
    TNodeStore& store = f.Doc.Store();
    TFindHitCounter counter(store);
    auto matcher = std::make_shared<const TFindMatcher>(Options("needle"));
    const std::vector<TNodeId> expected = FindAllMatches(store, *matcher);

    counter.Start(matcher);
    for (int i = 0; i < 20; ++i) {
        store.SetExpanded(store.RootNode(), i % 2 == 0);
        const TFindHitCounter::TState state = counter.State();
        EXPECT_TRUE(state == TFindHitCounter::TState::Paused || state == TFindHitCounter::TState::Finished);
        counter.Continue();
    }
    counter.Wait();
    EXPECT_EQ(counter.Hits(), expected);

    counter.Start(matcher);
    store.DeleteChildren(store.RootNode(), 0, 150000);
    const TFindHitCounter::TState state = counter.State();
    EXPECT_TRUE(state == TFindHitCounter::TState::Stale) << int(state);
    counter.Continue();
    counter.Wait();
    EXPECT_EQ(counter.Hits().size(), 15000u);
}

// Next and previous over the counted matches agree with the walk of the tree, from every node.
TEST(TreeFind, NextHitAgreesWithTheWalk)
{
    TDocumentFixture f;
    f.Load(FindDocument);
    const TNodeStore& store = f.Doc.Store();
    const TFindMatcher matcher(Options("a"));
    const std::vector<TNodeId> hits = FindAllMatches(store, matcher);
    for (TNodeId n = store.RootNode(); n != NoNode; n = store.NextInTreeOrder(n)) {
        for (bool forward : {true, false}) {
            bool walkWrapped = false;
            bool listWrapped = false;
            EXPECT_EQ(NextHit(store, hits, n, forward, &listWrapped),
                      FindNextMatch(store, matcher, n, forward, &walkWrapped));
            EXPECT_EQ(listWrapped, walkWrapped);
        }
    }
    EXPECT_EQ(NextHit(store, hits, NoNode, true), hits.front());
    EXPECT_EQ(NextHit(store, hits, NoNode, false), hits.back());
    EXPECT_EQ(NextHit(store, {}, store.RootNode(), true), NoNode);
}
