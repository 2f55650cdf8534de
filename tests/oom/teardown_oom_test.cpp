// Freeing a value tree when no memory is left. An executable of its own, because it replaces the
// global operator new to make allocations fail on demand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "json/FpjsonUtils.h"
#include "json/JsonData.h"
#include "json/JsonParser.h"

namespace {
bool gFailAllocations = false;
}

void* operator new(std::size_t size)
{
    if (!gFailAllocations)
        if (void* p = std::malloc(size != 0 ? size : 1))
            return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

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
