// The value model and the node reader when memory runs out. An executable of its own, because it
// replaces the global operator new (and, without AddressSanitizer, malloc, which the value pool takes
// its chunks and large blocks from) to make allocations fail on demand.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "editor/io/NodeJsonWriter.h"
#include "editor/io/NodeTreeReader.h"
#include "editor/store/NodeStore.h"
#include "json/FpjsonUtils.h"
#include "json/JsonData.h"
#include "json/JsonParser.h"

namespace {
bool gFailAllocations = false;
// Allocations that may still succeed before every later one fails; negative: no such bound. Counted
// on every thread.
std::atomic<long> gAllocationsLeft{-1};

bool AllocationAllowed()
{
    if (gFailAllocations)
        return false;
    long left = gAllocationsLeft.load();
    while (left > 0 && !gAllocationsLeft.compare_exchange_weak(left, left - 1)) {
    }
    return left != 0;
}
}  // namespace

void* operator new(std::size_t size)
{
    if (AllocationAllowed())
        if (void* p = std::malloc(size != 0 ? size : 1))
            return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

#if !defined(__SANITIZE_ADDRESS__)
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* malloc(std::size_t size)
{
    return AllocationAllowed() ? __libc_malloc(size) : nullptr;
}
#endif

// Below a fixed depth a dying container queues its list instead of freeing it on the stack; when the
// queue cannot grow, the list must still be freed, not end the program.
TEST(TeardownOutOfMemory, DeepTreesAreFreedWhenNoMemoryIsLeft)
{
    struct TCase {
        const char* Open;
        const char* Close;
    };
    for (const TCase& c : {TCase{"[", "]"}, TCase{"{\"a\":", "}"}, TCase{"[{\"a\":", "}]"}}) {
        std::string text;
        for (int i = 0; i < 1000; ++i)
            text += c.Open;
        text += "0";
        for (int i = 0; i < 1000; ++i)
            text += c.Close;
        SCOPED_TRACE(text.substr(0, 12));
        // Another value keeps the value pool from being empty, so the tree is freed value by value.
        std::unique_ptr<TJSONData> other = CreateJSONString("kept alive");
        std::unique_ptr<TJSONData> tree = ParseJsonText(text);
        ASSERT_TRUE(tree);

        gFailAllocations = true;
        tree.reset();
        gFailAllocations = false;

        // Reading and freeing work as before.
        std::string out;
        WriteCompactJson(*ParseJsonText(text), out);
        EXPECT_EQ(out, text);
    }
}

// Every member is found at its position, and a name that is not a member is not.
void ExpectIndexRight(const TJSONObject& o, const std::vector<std::string>& names, size_t count)
{
    ASSERT_EQ(o.Count(), count);
    for (size_t i = 0; i < count; ++i)
        EXPECT_EQ(o.IndexOfName(names[i]), ptrdiff_t(i)) << names[i];
    EXPECT_EQ(o.IndexOfName("absent"), -1);
}

// The name index of a large object is built at its first lookup and grows as members are added;
// running out of memory in either must leave the object and its lookups right.
TEST(ObjectIndexOutOfMemory, LookupsStayRightWhenTheIndexCannotBeBuilt)
{
    std::vector<std::string> names;
    for (int i = 0; i < 600; ++i)
        names.push_back("member" + std::to_string(i));

    // Read from text, an object of 60 members has no index yet: the lookup builds it.
    std::string text = "{";
    for (size_t i = 0; i < 60; ++i)
        text += (i ? ",\"" : "\"") + names[i] + "\":" + std::to_string(i);
    text += "}";
    std::unique_ptr<TJSONData> read = ParseJsonText(text);
    auto& object = static_cast<TJSONObject&>(*read);
    gFailAllocations = true;
    try {
        (void)object.IndexOfName(names[5]);
    } catch (const std::bad_alloc&) {
    }
    gFailAllocations = false;
    ExpectIndexRight(object, names, 60);

    // Added one by one, the members outgrow the index at 32, 128 and 512; the addition that would
    // grow it fails.
    std::unique_ptr<TJSONObject> built = CreateJSONObject();
    for (size_t i = 0; i < 512; ++i)
        built->Add(names[i], CreateJSONInteger(int32_t(i)));
    std::unique_ptr<TJSONData> value = CreateJSONInteger(512);
    gFailAllocations = true;
    bool failed = false;
    try {
        built->Add(names[512], std::move(value));
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    gFailAllocations = false;
    EXPECT_TRUE(failed);
    ExpectIndexRight(*built, names, 512);
    built->Add(names[512], CreateJSONInteger(512));
    ExpectIndexRight(*built, names, 513);
}

// A read into the node store that runs out of memory frees every node it built before the error
// leaves. Freeing them made a list of every node read so far (and put each freed id on a growing
// list): with no memory left that failed inside the reader's destructor and ended the program, taking
// every other open document with it. Here every allocation from the n-th on fails, for each n up to
// what a whole read needs, on one thread and on two.
TEST(ReadOutOfMemory, NodesReadSoFarAreFreedWhenNoMemoryIsLeft)
{
    std::string text = "{";
    for (int i = 0; i < 300; ++i)
        text += "\"member" + std::to_string(i) + "\": [[1, 2.5], {\"a\": \"some text\"}, [null, true]],";
    text += "\"last\": []}";
    for (TReaderThreads threads : {TReaderThreads::One, TReaderThreads::Two}) {
        SCOPED_TRACE(threads == TReaderThreads::One ? "one thread" : "two threads");
        TNodeStore store;
        for (long allowed = 0;; ++allowed) {
            bool failed = false;
            TNodeId top = NoNode;
            gAllocationsLeft = allowed;
            try {
                top = ReadJsonIntoStore(store, text, "root", nullptr, 0, threads);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
            gAllocationsLeft = -1;
            if (failed) {
                ASSERT_EQ(store.NodeCount(), 0u) << allowed;
                continue;
            }
            // Enough memory at last: the store, freed so many times over, holds the text whole.
            ASSERT_NE(top, NoNode);
            EXPECT_EQ(store.NodeCount(), 2702u);
            std::string expected;
            WriteCompactJson(*ParseJsonText(text), expected);
            EXPECT_EQ(NodeJsonText(store, top, false), expected);
            break;
        }
    }
}
