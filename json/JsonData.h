// The in-memory JSON value tree: TJSONData and its classes and the value class registry (with the value
// kinds of JsonKinds.h and the errors of JsonErrors.h).
//
// Ownership: a container owns its items and members (std::unique_ptr); whoever obtains a root value owns it.
// Destroying a value tree is iterative, so the deepest tree the reader accepts is freed without recursion.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "json/JsonErrors.h"
#include "json/JsonKinds.h"

class TJSONData;
class TJSONArray;
class TJSONObject;

// The value pool, out of line (its state and inline paths are in JsonPool.h): values, their long
// texts and their item lists live in it, as a document holds millions of small values.
[[nodiscard]] void* JsonPoolAllocateBlock(size_t bytes);
void JsonPoolFreeBlock(void* p, size_t bytes) noexcept;

template <class T>
struct TJSONPoolAllocator {
    using value_type = T;
    TJSONPoolAllocator() = default;
    template <class U>
    TJSONPoolAllocator(const TJSONPoolAllocator<U>&) noexcept {}
    [[nodiscard]] T* allocate(size_t n) { return static_cast<T*>(JsonPoolAllocateBlock(n * sizeof(T))); }
    void deallocate(T* p, size_t n) noexcept { JsonPoolFreeBlock(p, n * sizeof(T)); }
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
            char* p = static_cast<char*>(JsonPoolAllocateBlock(text.size()));
            std::memcpy(p, text.data(), text.size());
            const uint64_t word = uint64_t(text.size()) | kLongFlag;
            std::memcpy(FRaw, &p, sizeof p);
            std::memcpy(FRaw + 8, &word, sizeof word);
        }
    }
    void Release() noexcept
    {
        if (IsLong())
            JsonPoolFreeBlock(LongData(), size_t(LongWord() & ~kLongFlag));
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
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size) noexcept;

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
