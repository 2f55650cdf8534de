// The in-memory JSON value tree: TJSONData and its classes, the value class registry and the errors.
//
// Ownership: a container owns its items and members (std::unique_ptr); whoever obtains a root value owns it.
// Destroying a value tree is iterative, so the deepest tree the reader accepts is freed without recursion.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

enum TJsonKind : int32_t {
    jkUnknown = 0,
    jkNumber = 1,
    jkString = 2,
    jkBoolean = 3,
    jkNull = 4,
    jkArray = 5,
    jkObject = 6,
};

enum TJsonNumberKind : int32_t {
    nkFloat = 0,
    nkInteger = 1,
    nkInt64 = 2,
    nkQWord = 3,
};

// The nine slots of the value class registry.
enum class TJsonValueSlot { Integer, Int64, QWord, Float, String, Boolean, Null, Array, Object };

// Value model errors: duplicate member name, impossible conversion, bad class registration.
class EJSON : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Common base of the reader's errors.
class EParserError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Lexical error in JSON text.
class EScannerError : public EParserError {
public:
    using EParserError::EParserError;
};

// Grammar error in JSON text.
class EJSONParser : public EParserError {
public:
    using EParserError::EParserError;
};

class TJSONData;
class TJSONArray;
class TJSONObject;

// The small-block pool that values, their texts and their item lists live in. Blocks up to 256 bytes
// come from the pool's chunks, larger ones from the general allocator (linked, so that the pool can
// free them together). Not locked: values are made and freed on one thread. The fast paths are
// inline; chunks and large blocks are handled in JsonData.cpp.
namespace JsonPoolInternals {

constexpr size_t kGranule = 8;
constexpr size_t kClasses = 32;  // blocks of 8..256 bytes
// Under AddressSanitizer every block comes from the general allocator, so that misuse of a value is
// reported where it happens. GCC announces the sanitizer with __SANITIZE_ADDRESS__, clang only
// through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define TREEBRACE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TREEBRACE_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(TREEBRACE_ADDRESS_SANITIZER)
constexpr bool kEnabled = false;
#else
constexpr bool kEnabled = true;
#endif

struct TBlock {
    TBlock* Next;
};

// Header of a block larger than the largest class: such blocks come from the general allocator and
// are linked, so that the pool can free them all at once.
struct TLargeBlock {
    TLargeBlock* Prev;
    TLargeBlock* Next;
};

struct TState {
    TBlock* FreeLists[kClasses + 1];  // by size class, 1..kClasses
    char* Cursor;                     // the unused rest of the newest chunk
    char* Limit;
    void* Chunks;  // chunks in use, newest first
    size_t Live;   // blocks handed out and not yet freed, large ones included
    size_t NextChunkSize;
    void* Spare;  // chunks kept from the last tree, not in use
    size_t SpareBytes;
    TLargeBlock* Large;  // large blocks in use
    // A tree read into an empty pool, and the number of blocks it had then (see MarkWholeTree).
    const void* WholeTree;
    size_t WholeTreeBlocks;
    bool Dropping;  // the whole tree is being dropped: frees are ignored until its own block
};

extern constinit TState gState;

// A new chunk for a block of `bytes` (Live already counts the block; on failure it is taken back).
[[nodiscard]] void* AllocateSlow(size_t bytes);
[[nodiscard]] void* AllocateLarge(size_t bytes);
void FreeLarge(void* p) noexcept;
// Called when the last block is freed.
void ReleaseAll() noexcept;
// Called when the block of a dropped whole tree is freed: every block and chunk goes at once.
void FinishDrop() noexcept;
[[nodiscard]] size_t ChunkBytes();

// Marks `root`, just read into an empty pool, as a tree that holds every block of the pool. When it is
// destroyed and still holds exactly those blocks (it did not grow and nothing else took a block), the
// pool is reset in one step instead of freeing value by value. Trees that hold classes registered from
// outside the program are not marked: their values may own memory of their own.
void MarkWholeTree(const TJSONData& root) noexcept;
// Called by the destructor of a container: true when `root` is the marked tree and may be dropped
// (the pool then ignores frees until the container's own block).
[[nodiscard]] bool BeginDrop(const void* root) noexcept;

inline size_t SizeClass(size_t bytes) { return bytes == 0 ? 1 : (bytes + kGranule - 1) / kGranule; }

}  // namespace JsonPoolInternals

[[nodiscard]] inline void* JsonPoolAllocate(size_t bytes)
{
    using namespace JsonPoolInternals;
    const size_t cls = SizeClass(bytes);
    if (!kEnabled)
        return ::operator new(bytes);
    if (cls > kClasses)
        return AllocateLarge(bytes);
    ++gState.Live;
    if (TBlock* block = gState.FreeLists[cls]) {
        gState.FreeLists[cls] = block->Next;
        return block;
    }
    const size_t size = cls * kGranule;
    if (size_t(gState.Limit - gState.Cursor) >= size) {
        void* p = gState.Cursor;
        gState.Cursor += size;
        return p;
    }
    return AllocateSlow(size);
}

inline void JsonPoolFree(void* p, size_t bytes) noexcept
{
    using namespace JsonPoolInternals;
    if (!p)
        return;
    if (!kEnabled) {
        ::operator delete(p);
        return;
    }
    if (gState.Dropping) {
        if (p == gState.WholeTree)
            FinishDrop();
        return;
    }
    const size_t cls = SizeClass(bytes);
    if (cls > kClasses) {
        FreeLarge(p);
        return;
    }
    auto* block = static_cast<TBlock*>(p);
    block->Next = gState.FreeLists[cls];
    gState.FreeLists[cls] = block;
    if (--gState.Live == 0)
        ReleaseAll();
}

// Bytes of the pool's chunks in use, bytes of the chunks it keeps spare for the next tree (up to
// 16 MiB, once every block is free), and the number of its live blocks (large ones included).
[[nodiscard]] size_t JsonPoolChunkBytes();
[[nodiscard]] size_t JsonPoolSpareBytes();
[[nodiscard]] size_t JsonPoolLiveBlocks();

template <class T>
struct TJSONPoolAllocator {
    using value_type = T;
    TJSONPoolAllocator() = default;
    template <class U>
    TJSONPoolAllocator(const TJSONPoolAllocator<U>&) noexcept {}
    [[nodiscard]] T* allocate(size_t n) { return static_cast<T*>(JsonPoolAllocate(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { JsonPoolFree(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const TJSONPoolAllocator<U>&) const noexcept { return true; }
};

// An owned byte string in 16 bytes, for the text of string values and member names. Up to 15 bytes
// are kept inline, with their count in the last byte; a longer text is one block of the value pool,
// with its address in the first word and its size in the second, whose top bit marks that form (so
// a document's many short texts cost no block at all).
class TJSONBytes {
public:
    TJSONBytes() noexcept = default;
    explicit TJSONBytes(std::string_view text) { Assign(text); }
    TJSONBytes(TJSONBytes&& other) noexcept
    {
        std::memcpy(FRaw, other.FRaw, sizeof FRaw);
        other.SetEmpty();
    }
    TJSONBytes& operator=(TJSONBytes&& other) noexcept
    {
        if (this != &other) {
            Release();
            std::memcpy(FRaw, other.FRaw, sizeof FRaw);
            other.SetEmpty();
        }
        return *this;
    }
    TJSONBytes(const TJSONBytes&) = delete;
    TJSONBytes& operator=(const TJSONBytes&) = delete;
    ~TJSONBytes() { Release(); }

    [[nodiscard]] const char* data() const noexcept
    {
        return IsLong() ? LongData() : reinterpret_cast<const char*>(FRaw);
    }
    [[nodiscard]] size_t size() const noexcept { return IsLong() ? size_t(LongWord() & ~kLongFlag) : FRaw[kInline]; }
    [[nodiscard]] std::string_view View() const noexcept { return {data(), size()}; }
    operator std::string_view() const noexcept { return View(); }
    // A short text lies inline: its 16 bytes from data() on may be read whole (writers copy them in
    // one step). Bytes past size() are zero, except the last one.
    [[nodiscard]] bool IsShort() const noexcept { return !IsLong(); }

private:
    static constexpr size_t kInline = 15;
    static constexpr uint64_t kLongFlag = uint64_t(1) << 63;
    // The byte that holds the top bit of the second word.
    static constexpr size_t kFlagByte = std::endian::native == std::endian::little ? 15 : 8;
    static_assert(kFlagByte == kInline || std::endian::native == std::endian::big);

    alignas(8) unsigned char FRaw[16] = {};

    [[nodiscard]] bool IsLong() const noexcept { return (FRaw[kFlagByte] & 0x80) != 0; }
    [[nodiscard]] char* LongData() const noexcept
    {
        char* p;
        std::memcpy(&p, FRaw, sizeof p);
        return p;
    }
    [[nodiscard]] uint64_t LongWord() const noexcept
    {
        uint64_t w;
        std::memcpy(&w, FRaw + 8, sizeof w);
        return w;
    }
    void SetEmpty() noexcept { std::memset(FRaw, 0, sizeof FRaw); }

    void Assign(std::string_view text)
    {
        if (text.size() <= kInline && kFlagByte == kInline) {
            if (!text.empty())
                std::memcpy(FRaw, text.data(), text.size());
            FRaw[kInline] = static_cast<unsigned char>(text.size());
        } else {
            char* p = static_cast<char*>(JsonPoolAllocate(text.size()));
            std::memcpy(p, text.data(), text.size());
            const uint64_t word = uint64_t(text.size()) | kLongFlag;
            std::memcpy(FRaw, &p, sizeof p);
            std::memcpy(FRaw + 8, &word, sizeof word);
        }
    }
    void Release() noexcept
    {
        if (IsLong())
            JsonPoolFree(LongData(), size_t(LongWord() & ~kLongFlag));
    }
};

// The payload handed to a registered class's constructor; only the field of the slot is read
// (Int for the integer and 64-bit integer slots, QWord, Float, Str, Bool).
struct TJSONConstructArgs {
    int64_t Int = 0;
    uint64_t QWord = 0;
    double Float = 0;
    bool Bool = false;
    std::string_view Str;
};

// Describes a value class for the registry: its name, its base class, and how to construct it.
// Construct is nullptr for the abstract classes.
struct TJSONClassInfo {
    const char* Name;
    const TJSONClassInfo* Parent;  // nullptr for the root of the hierarchy
    TJSONData* (*Construct)(TJSONConstructArgs& args) = nullptr;
    [[nodiscard]] bool DescendsFrom(const TJSONClassInfo& other) const;
};

class TJSONData {
public:
    TJSONData() = default;
    TJSONData(const TJSONData&) = delete;
    TJSONData& operator=(const TJSONData&) = delete;
    virtual ~TJSONData() = default;

    // Values come from a small-block pool: a document holds millions of small values.
    static void* operator new(size_t size) { return JsonPoolAllocate(size); }
    static void operator delete(void* p, size_t size) noexcept { JsonPoolFree(p, size); }

    static const TJSONClassInfo Class;  // the abstract root of the hierarchy

    [[nodiscard]] virtual bool ToBool() const;
    [[nodiscard]] virtual double ToDouble() const;
    [[nodiscard]] virtual int32_t ToInt32() const;
    [[nodiscard]] virtual int64_t ToInt64() const;
    // JSON text of a scalar (quoted and escaped string, number text, true/false/null).
    [[nodiscard]] virtual std::string JsonText() const;
    // Plain text of a scalar; raises EJSON for null, arrays and objects.
    [[nodiscard]] virtual std::string ToText() const;
    // Item or member value at a 0-based position; the container keeps ownership.
    [[nodiscard]] virtual TJSONData* ItemAt(size_t index) const { return nullptr; }
    [[nodiscard]] virtual size_t Count() const { return 0; }
    [[nodiscard]] virtual TJsonKind ValueKind() const = 0;
    [[nodiscard]] virtual const TJSONClassInfo& ClassInfo() const = 0;
    [[nodiscard]] const char* ClassName() const { return ClassInfo().Name; }
};

class TJSONNumber : public TJSONData {
public:
    static const TJSONClassInfo Class;  // abstract
    [[nodiscard]] TJsonKind ValueKind() const override { return jkNumber; }
    [[nodiscard]] virtual TJsonNumberKind NumberKind() const = 0;
};

class TJSONIntegerNumber : public TJSONNumber {
public:
    explicit TJSONIntegerNumber(int32_t value) : FValue(value) {}
    static const TJSONClassInfo Class;
    [[nodiscard]] const TJSONClassInfo& ClassInfo() const override { return Class; }
    [[nodiscard]] TJsonNumberKind NumberKind() const override { return nkInteger; }
    [[nodiscard]] bool ToBool() const override { return FValue != 0; }
    [[nodiscard]] double ToDouble() const override { return FValue; }
    [[nodiscard]] int32_t ToInt32() const override { return FValue; }
    [[nodiscard]] int64_t ToInt64() const override { return FValue; }
    [[nodiscard]] std::string JsonText() const override;
    [[nodiscard]] std::string ToText() const override { return JsonText(); }
    [[nodiscard]] int32_t Value() const { return FValue; }

private:
    int32_t FValue;
};

class TJSONInt64Number : public TJSONNumber {
public:
    explicit TJSONInt64Number(int64_t value) : FValue(value) {}
    static const TJSONClassInfo Class;
    [[nodiscard]] const TJSONClassInfo& ClassInfo() const override { return Class; }
    [[nodiscard]] TJsonNumberKind NumberKind() const override { return nkInt64; }
    [[nodiscard]] bool ToBool() const override { return FValue != 0; }
    [[nodiscard]] double ToDouble() const override { return double(FValue); }
    [[nodiscard]] int32_t ToInt32() const override { return int32_t(uint32_t(uint64_t(FValue))); }
    [[nodiscard]] int64_t ToInt64() const override { return FValue; }
    [[nodiscard]] std::string JsonText() const override;
    [[nodiscard]] std::string ToText() const override { return JsonText(); }
    [[nodiscard]] int64_t Value() const { return FValue; }

private:
    int64_t FValue;
};

// Unsigned 64-bit integer. ToInt64 of a value above INT64_MAX wraps to the two's complement
// (the bits are kept); code that must keep such values exact reads Value(). JsonText is the exact
// unsigned decimal, so 18446744073709551615 is read and written back unchanged.
class TJSONQWordNumber : public TJSONNumber {
public:
    explicit TJSONQWordNumber(uint64_t value) : FValue(value) {}
    static const TJSONClassInfo Class;
    [[nodiscard]] const TJSONClassInfo& ClassInfo() const override { return Class; }
    [[nodiscard]] TJsonNumberKind NumberKind() const override { return nkQWord; }
    [[nodiscard]] bool ToBool() const override { return FValue != 0; }
    [[nodiscard]] double ToDouble() const override { return double(FValue); }
    [[nodiscard]] int32_t ToInt32() const override { return int32_t(uint32_t(FValue)); }
    [[nodiscard]] int64_t ToInt64() const override { return int64_t(FValue); }
    [[nodiscard]] std::string JsonText() const override;
    [[nodiscard]] std::string ToText() const override { return JsonText(); }
    [[nodiscard]] uint64_t Value() const { return FValue; }

private:
    uint64_t FValue;
};

// Plain float class. Its text is the shortest decimal that reads back as the same double, with
// ".0" added when that text would read as an integer. NaN and the infinities (which the reader never
// produces) are written as null by every float class, as JSON has no form for them.
class TJSONFloatNumber : public TJSONNumber {
public:
    explicit TJSONFloatNumber(double value) : FValue(value) {}
    static const TJSONClassInfo Class;
    [[nodiscard]] const TJSONClassInfo& ClassInfo() const override { return Class; }
    [[nodiscard]] TJsonNumberKind NumberKind() const override { return nkFloat; }
    [[nodiscard]] bool ToBool() const override { return FValue != 0; }
    [[nodiscard]] double ToDouble() const override { return FValue; }
    [[nodiscard]] int32_t ToInt32() const override;  // nearest, ties to even
    [[nodiscard]] int64_t ToInt64() const override;  // nearest, ties to even
    [[nodiscard]] std::string JsonText() const override { return ToText(); }
    [[nodiscard]] std::string ToText() const override;
    [[nodiscard]] double Value() const { return FValue; }

private:
    double FValue;
};

// The program's float class: its text is FloatToJsonText.
class TJSONFloatNumberCustom : public TJSONFloatNumber {
public:
    using TJSONFloatNumber::TJSONFloatNumber;
    static const TJSONClassInfo Class;
    [[nodiscard]] const TJSONClassInfo& ClassInfo() const override { return Class; }
    [[nodiscard]] std::string ToText() const override;
};

class TJSONString : public TJSONData {
public:
    explicit TJSONString(std::string_view value) : FValue(value) {}
    static const TJSONClassInfo Class;
    [[nodiscard]] const TJSONClassInfo& ClassInfo() const override { return Class; }
    [[nodiscard]] TJsonKind ValueKind() const override { return jkString; }
    [[nodiscard]] std::string JsonText() const override;
    [[nodiscard]] std::string ToText() const override { return std::string(FValue.View()); }
    [[nodiscard]] std::string_view Value() const { return FValue; }
    [[nodiscard]] const TJSONBytes& Bytes() const { return FValue; }

private:
    TJSONBytes FValue;
};

class TJSONBoolean : public TJSONData {
public:
    explicit TJSONBoolean(bool value) : FValue(value) {}
    static const TJSONClassInfo Class;
    [[nodiscard]] const TJSONClassInfo& ClassInfo() const override { return Class; }
    [[nodiscard]] TJsonKind ValueKind() const override { return jkBoolean; }
    [[nodiscard]] bool ToBool() const override { return FValue; }
    [[nodiscard]] double ToDouble() const override { return FValue ? 1 : 0; }
    [[nodiscard]] int32_t ToInt32() const override { return FValue ? 1 : 0; }
    [[nodiscard]] int64_t ToInt64() const override { return FValue ? 1 : 0; }
    [[nodiscard]] std::string JsonText() const override { return FValue ? "true" : "false"; }
    [[nodiscard]] std::string ToText() const override { return FValue ? "True" : "False"; }
    [[nodiscard]] bool Value() const { return FValue; }

private:
    bool FValue;
};

class TJSONNull : public TJSONData {
public:
    static const TJSONClassInfo Class;
    [[nodiscard]] const TJSONClassInfo& ClassInfo() const override { return Class; }
    [[nodiscard]] TJsonKind ValueKind() const override { return jkNull; }
    [[nodiscard]] std::string JsonText() const override { return "null"; }
    // ToText and the numeric/boolean conversions raise EJSON "Cannot convert data from Null value".
    [[nodiscard]] bool ToBool() const override;
    [[nodiscard]] double ToDouble() const override;
    [[nodiscard]] int32_t ToInt32() const override;
    [[nodiscard]] int64_t ToInt64() const override;
    [[nodiscard]] std::string ToText() const override;
};

class TJSONArray : public TJSONData {
public:
    TJSONArray() = default;
    ~TJSONArray() override;  // iterative teardown of the subtree
    static const TJSONClassInfo Class;
    [[nodiscard]] const TJSONClassInfo& ClassInfo() const override { return Class; }
    [[nodiscard]] TJsonKind ValueKind() const override { return jkArray; }
    [[nodiscard]] std::string ToText() const override;  // raises EJSON
    [[nodiscard]] TJSONData* ItemAt(size_t index) const override { return FItems[index].get(); }
    [[nodiscard]] size_t Count() const override { return FItems.size(); }

    void Add(std::unique_ptr<TJSONData> value);
    void Add(std::string_view text);  // appends a new string value
    void Reserve(size_t count) { FItems.reserve(count); }

    using TItems = std::vector<std::unique_ptr<TJSONData>, TJSONPoolAllocator<std::unique_ptr<TJSONData>>>;

private:
    friend struct TJSONTeardown;
    friend struct TJSONTreeBuilder;
    TItems FItems;
};

class TJSONObject : public TJSONData {
public:
    TJSONObject();
    ~TJSONObject() override;  // iterative teardown of the subtree
    static const TJSONClassInfo Class;
    [[nodiscard]] const TJSONClassInfo& ClassInfo() const override { return Class; }
    [[nodiscard]] TJsonKind ValueKind() const override { return jkObject; }
    [[nodiscard]] std::string ToText() const override;  // raises EJSON
    [[nodiscard]] TJSONData* ItemAt(size_t index) const override { return FMembers[index].Value.get(); }
    [[nodiscard]] size_t Count() const override { return FMembers.size(); }
    // The whole name as added: names of any length are kept and compared in full.
    [[nodiscard]] std::string_view NameAt(size_t index) const { return FMembers[index].Name; }
    [[nodiscard]] const TJSONBytes& NameBytesAt(size_t index) const { return FMembers[index].Name; }
    // Position of the member with exactly this name, or -1.
    [[nodiscard]] ptrdiff_t IndexOfName(std::string_view name) const;

    // Appends a member and takes the value. On a duplicate name raises EJSON
    // "Duplicate object member: "<name>"" and leaves `value` with the caller.
    void Add(std::string_view name, std::unique_ptr<TJSONData>&& value);
    void Add(std::string_view name, bool value);     // value created through the registry
    void Add(std::string_view name, int32_t value);  // value created through the registry
    void Add(std::string_view name, const char* value) = delete;  // avoid the silent bool conversion
    void Add(std::string_view name, std::string_view value);      // string created through the registry

    [[nodiscard]] TJSONData* FindMember(std::string_view name) const;
    [[nodiscard]] TJSONData* FindMember(std::string_view name, TJsonKind kind) const;
    [[nodiscard]] int32_t ValueOr(std::string_view name, int32_t def) const;
    [[nodiscard]] bool ValueOr(std::string_view name, bool def) const;
    [[nodiscard]] std::string ValueOr(std::string_view name, std::string_view def) const;
    std::string ValueOr(std::string_view name, const char* def) const { return ValueOr(name, std::string_view(def)); }

    struct TMember {
        TJSONBytes Name;
        std::unique_ptr<TJSONData> Value;
    };
    using TMembers = std::vector<TMember, TJSONPoolAllocator<TMember>>;

private:
    friend struct TJSONTeardown;
    friend struct TJSONTreeBuilder;
    struct TNameIndex;
    // Members in insertion order. Small objects are searched linearly; the hash index from name
    // to position is built by the first lookup in an object past a handful of members, and kept up
    // to date from then on (an object read from text and never searched has none).
    TMembers FMembers;
    mutable std::unique_ptr<TNameIndex> FIndex;

    void AppendMember(TJSONBytes&& name, std::unique_ptr<TJSONData>&& value);
    void BuildIndex() const;
    void AddIndexEntry(size_t position) const;
};

// --- The value class registry ---------------------------------------------------------------------

// Sets the class constructed for `slot` and returns the class registered before. The class must be
// the slot's default class or descend from it; otherwise raises EJSON
// "Cannot set instance class: %s does not descend from %s." and leaves the registry unchanged.
const TJSONClassInfo& RegisterValueClass(TJsonValueSlot slot, const TJSONClassInfo& cls);
[[nodiscard]] const TJSONClassInfo& RegisteredValueClass(TJsonValueSlot slot);
// Restores every slot to its default class (tests).
void ResetValueClasses();

// Construction through the registry: the class registered for the slot is constructed.
[[nodiscard]] std::unique_ptr<TJSONData> CreateJSONInteger(int32_t value);
[[nodiscard]] std::unique_ptr<TJSONData> CreateJSONInt64(int64_t value);
[[nodiscard]] std::unique_ptr<TJSONData> CreateJSONQWord(uint64_t value);
[[nodiscard]] std::unique_ptr<TJSONData> CreateJSONFloat(double value);
[[nodiscard]] std::unique_ptr<TJSONData> CreateJSONString(std::string_view value);
[[nodiscard]] std::unique_ptr<TJSONData> CreateJSONBoolean(bool value);
[[nodiscard]] std::unique_ptr<TJSONData> CreateJSONNull();
[[nodiscard]] std::unique_ptr<TJSONArray> CreateJSONArray();
[[nodiscard]] std::unique_ptr<TJSONObject> CreateJSONObject();
