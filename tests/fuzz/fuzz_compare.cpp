// Comparing two documents: the input is an options byte and two JSON texts apart at the first NUL.
// The JSON Patch of A against B, applied to A, must give B (exactly, member order and number forms
// included, when the options count them); the patch of a document against itself is empty; a merge
// patch that says it is complete gives B too.
#include "editor/compare/JsonCompare.h"
#include "editor/compare/JsonPatch.h"
#include "editor/io/NodeJsonWriter.h"
#include "editor/io/NodeTreeReader.h"
#include "json/JsonErrors.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

// The text read into a store of its own, its root node attached; nullptr when it is no document.
std::unique_ptr<TNodeStore> ReadDocument(std::string_view text)
{
    auto store = std::make_unique<TNodeStore>();
    try {
        const TNodeId top = ReadJsonIntoStore(*store, text, "root", nullptr, 0, TReaderThreads::One);
        if (top == NoNode)
            return nullptr;
        store->InsertNode(TNodeStore::Root(), 0, top);
    } catch (const EParserError&) {
        return nullptr;
    } catch (const EJSON&) {
        return nullptr;
    }
    return store;
}

std::string Text(const TNodeStore& store) { return NodeJsonText(store, store.RootNode(), false); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietLog();
    TByteReader input(data, size);
    const uint8_t flags = input.Byte();
    const std::string_view rest = input.Rest();
    const size_t split = rest.find('\0');
    if (split == std::string_view::npos)
        return 0;
    const std::unique_ptr<TNodeStore> a = ReadDocument(rest.substr(0, split));
    const std::unique_ptr<TNodeStore> b = ReadDocument(rest.substr(split + 1));
    if (!a || !b)
        return 0;
    TCompareOptions options;
    options.MemberOrder = (flags & 1) != 0;
    options.ExactNumberText = (flags & 2) != 0;

    FUZZ_CHECK(CompareSubtrees(*a, a->RootNode(), *a, a->RootNode(), options).Patch.empty());
    const TComparison comparison = CompareSubtrees(*a, a->RootNode(), *b, b->RootNode(), options);
    const std::string patch = JsonPatchText(comparison, *b);
    const std::unique_ptr<TNodeStore> patched = ReadDocument(Text(*a));
    FUZZ_CHECK(patched != nullptr);
    std::string error;
    FUZZ_CHECK(ApplyPatchText(*patched, patch, TPatchFormat::JsonPatch, error));
    if (options.MemberOrder && options.ExactNumberText)
        FUZZ_CHECK_EQ(Text(*patched), Text(*b));
    else
        FUZZ_CHECK(SubtreesEqual(*patched, patched->RootNode(), *b, b->RootNode(), options));

    const TMergePatch merge = MergePatchOf(*a, a->RootNode(), *b, b->RootNode(), options);
    const std::unique_ptr<TNodeStore> merged = ReadDocument(Text(*a));
    FUZZ_CHECK(ApplyPatchText(*merged, merge.Text, TPatchFormat::MergePatch, error));
    if (merge.Complete())
        FUZZ_CHECK(SubtreesEqual(*merged, merged->RootNode(), *b, b->RootNode()));
    return 0;
}
