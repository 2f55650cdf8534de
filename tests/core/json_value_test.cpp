// The JSON value model: object members and their index, the class registry, conversions, and the
// teardown of deep and wide trees.
#include "json/FpjsonUtils.h"
#include "json/JsonData.h"
#include "json/JsonParser.h"
#include "json/JsonPool.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Every test leaves the registry as it found it: the float slot is process-wide.
class JsonValueTest : public ::testing::Test {
protected:
    void TearDown() override { ResetValueClasses(); }
};

std::string MessageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EJSON& e) {
        return e.what();
    }
    return "(no EJSON)";
}

TEST_F(JsonValueTest, DuplicateMemberIsRefusedAndObjectUnchanged)
{
    TJSONObject obj;
    obj.Add("a", int32_t(1));
    obj.Add("b", true);
    auto value = CreateJSONString("keep");
    EXPECT_EQ(MessageOf([&] { obj.Add("a", std::move(value)); }), "Duplicate object member: \"a\"");
    // The caller keeps the value it offered.
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->ToText(), "keep");
    EXPECT_EQ(MessageOf([&] { obj.Add("b", int32_t(5)); }), "Duplicate object member: \"b\"");
    ASSERT_EQ(obj.Count(), 2u);
    EXPECT_EQ(obj.NameAt(0), "a");
    EXPECT_EQ(obj.NameAt(1), "b");
}

TEST_F(JsonValueTest, NamesAreCaseSensitiveAndEmptyNameIsValid)
{
    TJSONObject obj;
    obj.Add("a", int32_t(1));
    obj.Add("A", int32_t(2));
    obj.Add("", int32_t(3));
    ASSERT_EQ(obj.Count(), 3u);
    EXPECT_EQ(obj.FindMember("A")->ToInt32(), 2);
    EXPECT_EQ(obj.FindMember("")->ToInt32(), 3);
    EXPECT_EQ(obj.FindMember("b"), nullptr);
}

// Names longer than 255 bytes are kept whole; two names that share their first 255 bytes stay two
// members, so opening and saving a document never merges or cuts names.
TEST_F(JsonValueTest, LongNamesAreKeptWhole)
{
    const std::string base(255, 'n');
    TJSONObject obj;
    obj.Add(base + "1", int32_t(1));
    obj.Add(base + "2", int32_t(2));
    obj.Add(base, int32_t(0));
    ASSERT_EQ(obj.Count(), 3u);
    EXPECT_EQ(obj.NameAt(0), base + "1");
    EXPECT_EQ(obj.FindMember(base + "2")->ToInt32(), 2);
    EXPECT_EQ(obj.FindMember(base)->ToInt32(), 0);
}

// Objects grow a hash index past a handful of members: lookups and the duplicate check must agree
// before and after, for every member.
TEST_F(JsonValueTest, WideObjectLookupAndDuplicates)
{
    TJSONObject obj;
    const int n = 5000;
    for (int i = 0; i < n; ++i) {
        obj.Add("m" + std::to_string(i), int32_t(i));
        if (i % 7 == 0) {
            EXPECT_THROW(obj.Add("m" + std::to_string(i / 2), int32_t(0)), EJSON);
        }
    }
    ASSERT_EQ(obj.Count(), size_t(n));
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(obj.NameAt(size_t(i)), "m" + std::to_string(i));
        const TJSONData* v = obj.FindMember("m" + std::to_string(i));
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(v->ToInt32(), i);
    }
    EXPECT_EQ(obj.FindMember("m5000"), nullptr);
}

TEST_F(JsonValueTest, FindMemberAndValueOrByKind)
{
    auto root = ParseJsonText(R"({"width": "7", "height": 12, "flag": true, "name": "x", "nul": null})");
    auto& obj = static_cast<TJSONObject&>(*root);
    EXPECT_EQ(obj.ValueOr("width", int32_t(100)), 100);  // a string is not a number
    EXPECT_EQ(obj.ValueOr("height", int32_t(100)), 12);
    EXPECT_EQ(obj.ValueOr("missing", int32_t(-1)), -1);
    EXPECT_EQ(obj.ValueOr("flag", false), true);
    EXPECT_EQ(obj.ValueOr("height", true), true);  // a number is not a boolean
    EXPECT_EQ(obj.ValueOr("name", "def"), "x");
    EXPECT_EQ(obj.ValueOr("height", "def"), "def");
    EXPECT_EQ(obj.ValueOr("nul", "def"), "def");
    EXPECT_NE(obj.FindMember("height", jkNumber), nullptr);
    EXPECT_EQ(obj.FindMember("height", jkString), nullptr);
}

TEST_F(JsonValueTest, RegisteredFloatClassIsUsedByTheReader)
{
    auto before = ParseJsonText("[1.5]");
    EXPECT_STREQ(before->ItemAt(0)->ClassName(), "TJSONFloatNumber");

    const TJSONClassInfo& old = RegisterValueClass(TJsonValueSlot::Float, TJSONFloatNumberCustom::Class);
    EXPECT_EQ(&old, &TJSONFloatNumber::Class);
    auto after = ParseJsonText("[1.5]");
    const auto* item = after->ItemAt(0);
    EXPECT_STREQ(item->ClassName(), "TJSONFloatNumberCustom");
    EXPECT_EQ(static_cast<const TJSONNumber*>(item)->NumberKind(), nkFloat);
    // Values made before the registration keep their class.
    EXPECT_STREQ(before->ItemAt(0)->ClassName(), "TJSONFloatNumber");
}

TEST_F(JsonValueTest, RegisteringAForeignClassIsRefused)
{
    struct TCase {
        TJsonValueSlot Slot;
        const TJSONClassInfo* Class;
        const char* Message;
    };
    const TCase cases[] = {
        {TJsonValueSlot::Float, &TJSONString::Class,
         "Cannot set instance class: TJSONString does not descend from TJSONFloatNumber."},
        {TJsonValueSlot::Integer, &TJSONInt64Number::Class,
         "Cannot set instance class: TJSONInt64Number does not descend from TJSONIntegerNumber."},
        {TJsonValueSlot::Float, &TJSONNumber::Class,
         "Cannot set instance class: TJSONNumber does not descend from TJSONFloatNumber."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        EXPECT_EQ(MessageOf([&] { RegisterValueClass(c.Slot, *c.Class); }), c.Message);
    }
    EXPECT_EQ(&RegisteredValueClass(TJsonValueSlot::Float), &TJSONFloatNumber::Class);
    EXPECT_EQ(&RegisteredValueClass(TJsonValueSlot::Integer), &TJSONIntegerNumber::Class);
}

TEST_F(JsonValueTest, ConversionsOfScalars)
{
    TJSONFloatNumber half(2.5), threeHalves(3.5), minusHalf(-2.5), big(1e300);
    EXPECT_EQ(half.ToInt64(), 2);  // ties to even
    EXPECT_EQ(threeHalves.ToInt64(), 4);
    EXPECT_EQ(minusHalf.ToInt32(), -2);
    EXPECT_EQ(big.ToInt64(), INT64_MAX);  // saturates rather than overflowing
    TJSONInt64Number wide(0x100000005LL);
    EXPECT_EQ(wide.ToInt32(), 5);  // low 32 bits
    TJSONQWordNumber top(18446744073709551615u);
    EXPECT_EQ(top.ToInt64(), -1);  // the bits are kept
    EXPECT_EQ(top.Value(), 18446744073709551615u);
    EXPECT_EQ(top.JsonText(), "18446744073709551615");
    EXPECT_EQ(TJSONInt64Number(INT64_MIN).JsonText(), "-9223372036854775808");
    EXPECT_EQ(TJSONBoolean(true).ToText(), "True");
    EXPECT_EQ(TJSONBoolean(false).JsonText(), "false");
    EXPECT_EQ(TJSONString("a\"b").JsonText(), "\"a\\\"b\"");
    EXPECT_EQ(TJSONIntegerNumber(-7).ToText(), "-7");
    EXPECT_EQ(TJSONFloatNumberCustom(1.1).ToText(), "1.1000000000000001");
    EXPECT_EQ(TJSONFloatNumber(1.1).ToText(), "1.1");
    EXPECT_EQ(TJSONFloatNumber(100).ToText(), "100.0");
}

TEST_F(JsonValueTest, ImpossibleConversionsRaise)
{
    TJSONNull null;
    TJSONArray arr;
    TJSONObject obj;
    const char* nullMsg = "Cannot convert data from Null value";
    EXPECT_EQ(MessageOf([&] { (void)null.ToText(); }), nullMsg);
    EXPECT_EQ(MessageOf([&] { (void)null.ToInt32(); }), nullMsg);
    EXPECT_EQ(MessageOf([&] { (void)null.ToInt64(); }), nullMsg);
    EXPECT_EQ(MessageOf([&] { (void)null.ToDouble(); }), nullMsg);
    EXPECT_EQ(MessageOf([&] { (void)null.ToBool(); }), nullMsg);
    EXPECT_EQ(MessageOf([&] { (void)arr.ToText(); }), "Cannot convert data from array value");
    EXPECT_EQ(MessageOf([&] { (void)obj.ToText(); }), "Cannot convert data from object value");
    EXPECT_EQ(null.JsonText(), "null");
    EXPECT_EQ(null.Count(), 0u);
}

int gDestroyed = 0;

class TCountedNull : public TJSONNull {
public:
    ~TCountedNull() override { ++gDestroyed; }
};

TEST_F(JsonValueTest, DestroyingAnObjectDestroysEveryValueBelow)
{
    gDestroyed = 0;
    {
        auto root = CreateJSONObject();
        auto list = CreateJSONArray();
        for (int i = 0; i < 10; ++i) {
            auto item = CreateJSONObject();
            item->Add("x", std::unique_ptr<TJSONData>(new TCountedNull));
            auto inner = CreateJSONArray();
            inner->Add(std::unique_ptr<TJSONData>(new TCountedNull));
            item->Add("y", std::unique_ptr<TJSONData>(std::move(inner)));
            list->Add(std::move(item));
        }
        root->Add("list", std::unique_ptr<TJSONData>(std::move(list)));
    }
    EXPECT_EQ(gDestroyed, 20);
}

// A null class registered from outside: its values must be destroyed one by one.
class TRegisteredCountedNull : public TJSONNull {
public:
    static const TJSONClassInfo Class;
    const TJSONClassInfo& ClassInfo() const override { return Class; }
    ~TRegisteredCountedNull() override { ++gDestroyed; }
};
const TJSONClassInfo TRegisteredCountedNull::Class{
    "TRegisteredCountedNull", &TJSONNull::Class, [](TJSONConstructArgs&) -> TJSONData* { return new TRegisteredCountedNull; }};

std::string Compact(const TJSONData& v)
{
    std::string out;
    WriteCompactJson(v, out);
    return out;
}

// Present only when AddressSanitizer's run-time is linked in (declared weak, so other builds link).
extern "C" int __asan_address_is_poisoned(void const volatile* address) __attribute__((weak));

// Under AddressSanitizer the pool steps aside, whichever compiler announced the sanitizer: a freed
// value is poisoned memory, so a later use of it is reported where it happens.
TEST_F(JsonValueTest, FreedValueIsPoisonedUnderAddressSanitizer)
{
    if (__asan_address_is_poisoned == nullptr)
        GTEST_SKIP() << "not an AddressSanitizer build";
    EXPECT_FALSE(JsonPoolInternals::kEnabled);
    auto root = ParseJsonText("[\"a value\", 1, {\"b\": null}]");
    const void* item = root->ItemAt(0);
    const void* member = root->ItemAt(2)->ItemAt(0);
    EXPECT_FALSE(__asan_address_is_poisoned(item));
    root.reset();
    EXPECT_TRUE(__asan_address_is_poisoned(item));
    EXPECT_TRUE(__asan_address_is_poisoned(member));
    EXPECT_EQ(JsonPoolChunkBytes(), 0u);
}

// A tree read into an empty pool is given back in one step when it dies alone; in every other case
// it is destroyed value by value. Either way nothing stays behind and the values still alive are intact.
TEST_F(JsonValueTest, TreeReadIntoEmptyPoolIsGivenBackWhole)
{
    if (!JsonPoolInternals::kEnabled)
        GTEST_SKIP() << "values come from the general allocator in this build";
    // Long texts, long item lists and a searched wide object: blocks beyond the pool's largest class.
    std::string text = "{\"long\":\"" + std::string(1000, 'x') + "\",\"list\":[";
    for (int i = 0; i < 100; ++i)
        text += (i ? "," : "") + std::to_string(i) + ".5";
    text += "],\"wide\":{";
    for (int i = 0; i < 40; ++i)
        text += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":[true,null,\"" + std::string(size_t(i) * 10, 'y') + "\"]";
    text += "}}";
    ASSERT_EQ(JsonPoolLiveBlocks(), 0u);

    {  // Alone and unchanged: dropped whole, its large blocks too.
        (void)ParseJsonText(text);  // the pool's spare chunks are in place from now on
        const size_t heapBefore = mallinfo2().uordblks;
        auto root = ParseJsonText(text);
        EXPECT_EQ(JsonPoolInternals::gState.WholeTree, root.get());
        root.reset();
        EXPECT_EQ(mallinfo2().uordblks, heapBefore);
    }
    EXPECT_EQ(JsonPoolLiveBlocks(), 0u);
    EXPECT_EQ(JsonPoolChunkBytes(), 0u);
    {  // Searched: the lookup built a name index, so the tree grew.
        auto root = ParseJsonText(text);
        auto* wide = static_cast<TJSONObject*>(static_cast<TJSONObject&>(*root).FindMember("wide"));
        ASSERT_NE(wide->FindMember("m39"), nullptr);
    }
    EXPECT_EQ(JsonPoolLiveBlocks(), 0u);
    EXPECT_EQ(JsonPoolChunkBytes(), 0u);

    {  // Another value alive: the tree goes value by value, the other value stays whole.
        auto root = ParseJsonText(text);
        auto other = CreateJSONString(std::string(300, 'z'));
        root.reset();
        EXPECT_EQ(JsonPoolLiveBlocks(), 2u);  // the value and its text
        EXPECT_EQ(other->ToText(), std::string(300, 'z'));
    }
    {  // Grown after reading.
        auto root = ParseJsonText(text);
        static_cast<TJSONObject&>(*root).Add("added", std::string_view(std::string(500, 'a')));
    }
    EXPECT_EQ(JsonPoolLiveBlocks(), 0u);
    {  // Two documents: the second is read into a pool that is not empty.
        auto first = ParseJsonText(text);
        auto second = ParseJsonText("[1,[2,\"" + std::string(400, 'b') + "\"]]");
        first.reset();
        EXPECT_EQ(Compact(*second), "[1,[2,\"" + std::string(400, 'b') + "\"]]");
    }
    EXPECT_EQ(JsonPoolLiveBlocks(), 0u);
    {  // Handed to another container.
        auto outer = CreateJSONArray();
        outer->Add(ParseJsonText(text));
    }
    EXPECT_EQ(JsonPoolLiveBlocks(), 0u);

    // A class registered from outside is destroyed value by value.
    RegisterValueClass(TJsonValueSlot::Null, TRegisteredCountedNull::Class);
    gDestroyed = 0;
    (void)ParseJsonText(text);
    EXPECT_EQ(gDestroyed, 40);
    EXPECT_EQ(JsonPoolLiveBlocks(), 0u);
}

// A chain of a million nested containers, alternating arrays and objects, must be freed without
// recursion (a recursive teardown overflows the stack long before).
TEST_F(JsonValueTest, DeepChainIsDestroyedIteratively)
{
    gDestroyed = 0;
    {
        auto root = CreateJSONArray();
        TJSONData* tip = root.get();
        for (int i = 0; i < 1000000; ++i) {
            if (i % 2) {
                auto next = CreateJSONArray();
                TJSONData* raw = next.get();
                static_cast<TJSONObject*>(tip)->Add("k", std::unique_ptr<TJSONData>(std::move(next)));
                tip = raw;
            } else {
                auto next = CreateJSONObject();
                TJSONData* raw = next.get();
                static_cast<TJSONArray*>(tip)->Add(std::unique_ptr<TJSONData>(std::move(next)));
                tip = raw;
            }
        }
        static_cast<TJSONArray*>(tip)->Add(std::unique_ptr<TJSONData>(new TCountedNull));
    }
    EXPECT_EQ(gDestroyed, 1);
}

}  // namespace
