// The JSON value model: conversions, containers with their name index, the class registry and the
// small-block pool the values live in.
#include "json/JsonData.h"
#include "json/JsonPool.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "json/FpjsonUtils.h"

// --- Error messages --------------------------------------------------------------------------------

std::string MessageToken(std::string_view token)
{
    if (token.size() <= kMessageTokenBytes)
        return std::string(token);
    size_t cut = kMessageTokenBytes;
    // Back to the first byte of the character the cut falls into (at most three continuation bytes).
    for (int i = 0; i < 3 && cut > 0 && (static_cast<unsigned char>(token[cut]) & 0xC0) == 0x80; ++i)
        --cut;
    std::string shown(token.substr(0, cut));
    shown += "\xE2\x80\xA6";  // U+2026 HORIZONTAL ELLIPSIS
    return shown;
}

std::string MessageWithVisibleNul(std::string message)
{
    if (message.find('\0') == std::string::npos)
        return message;
    std::string shown;
    shown.reserve(message.size() + 16);
    for (const char c : message) {
        if (c == '\0')
            shown += "\\u0000";
        else
            shown += c;
    }
    return shown;
}

// --- Small-block pool ------------------------------------------------------------------------------
//
// Every value is a small heap object (16 to 40 bytes) and a document holds millions of them. They are
// carved from 64 KiB chunks and recycled through one free list per 8-byte size class, which saves the
// general allocator's per-block header and most of its time. When the last pooled value is freed the
// chunks go back to the system, except for up to 16 MiB of them kept for the next tree (a paste, the
// next copy or save): touching fresh pages costs more than reading a small document.
// The pool is not locked: values are made and freed on one thread (the GUI thread, or a tool's main).
namespace JsonPoolInternals {

constinit TState gState{};

namespace {

// Chunks grow from 64 KiB to 8 MiB while a tree grows. The large ones are mapped with transparent
// huge pages: first touches of fresh pages are costly, and a big document touches a lot of them.
constexpr size_t kFirstChunkSize = 64 * 1024;
constexpr size_t kLastChunkSize = 8 * 1024 * 1024;
constexpr size_t kChunkHeader = 16;
constexpr size_t kSpareBytesLimit = 16 * 1024 * 1024;

struct TChunk {
    TChunk* Next;
    size_t Size;
};

void* MapChunk(size_t size)
{
#if defined(__linux__)
    if (size >= 2 * 1024 * 1024) {
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        madvise(p, size, MADV_HUGEPAGE);
        return p;
    }
#endif
    return std::malloc(size);
}

void UnmapChunk(TChunk* chunk)
{
#if defined(__linux__)
    if (chunk->Size >= 2 * 1024 * 1024) {
        munmap(chunk, chunk->Size);
        return;
    }
#endif
    std::free(chunk);
}

TChunk* AsChunk(void* p) { return static_cast<TChunk*>(p); }

}  // namespace

void* AllocateSlow(size_t bytes)
{
    TChunk* chunk = AsChunk(gState.Spare);
    if (chunk) {
        gState.Spare = chunk->Next;
        gState.SpareBytes -= chunk->Size;
    } else {
        const size_t size = gState.NextChunkSize ? gState.NextChunkSize : kFirstChunkSize;
        chunk = AsChunk(MapChunk(size));
        if (!chunk) {
            --gState.Live;
            throw std::bad_alloc();
        }
        gState.NextChunkSize = std::min(size * 2, kLastChunkSize);
        chunk->Size = size;
    }
    chunk->Next = AsChunk(gState.Chunks);
    gState.Chunks = chunk;
    gState.Cursor = reinterpret_cast<char*>(chunk) + kChunkHeader;
    gState.Limit = reinterpret_cast<char*>(chunk) + chunk->Size;
    void* p = gState.Cursor;
    gState.Cursor += bytes;
    return p;
}

void* AllocateLarge(size_t bytes)
{
    void* raw = std::malloc(sizeof(TLargeBlock) + bytes);
    if (!raw)
        throw std::bad_alloc();
    auto* block = static_cast<TLargeBlock*>(raw);
    block->Prev = nullptr;
    block->Next = gState.Large;
    if (gState.Large)
        gState.Large->Prev = block;
    gState.Large = block;
    ++gState.Live;
    return block + 1;
}

void FreeLarge(void* p) noexcept
{
    TLargeBlock* block = static_cast<TLargeBlock*>(p) - 1;
    if (block->Prev)
        block->Prev->Next = block->Next;
    else
        gState.Large = block->Next;
    if (block->Next)
        block->Next->Prev = block->Prev;
    std::free(block);
    if (--gState.Live == 0)
        ReleaseAll();
}

// Every block is free: the chunks become spare, up to the limit, and the rest go back to the system.
void ReleaseAll() noexcept
{
    TChunk* spare = AsChunk(gState.Spare);
    size_t spareBytes = gState.SpareBytes;
    TChunk* chunk = AsChunk(gState.Chunks);
    while (chunk) {
        TChunk* next = chunk->Next;
        if (spareBytes + chunk->Size <= kSpareBytesLimit) {
            chunk->Next = spare;
            spare = chunk;
            spareBytes += chunk->Size;
        } else {
            UnmapChunk(chunk);
        }
        chunk = next;
    }
    const size_t nextChunkSize = gState.NextChunkSize;
    gState = TState{};
    gState.Spare = spare;
    gState.SpareBytes = spareBytes;
    gState.NextChunkSize = nextChunkSize;
}

void FinishDrop() noexcept
{
    TLargeBlock* block = gState.Large;
    while (block) {
        TLargeBlock* next = block->Next;
        std::free(block);
        block = next;
    }
    ReleaseAll();
}

bool BeginDrop(const void* root) noexcept
{
    if (gState.WholeTree != root)
        return false;
    if (gState.Live != gState.WholeTreeBlocks) {
        gState.WholeTree = nullptr;  // grown, or sharing the pool: destroyed value by value
        return false;
    }
    gState.Dropping = true;
    return true;
}

size_t ChunkBytes()
{
    size_t total = 0;
    for (const TChunk* c = AsChunk(gState.Chunks); c; c = c->Next)
        total += c->Size;
    return total;
}

}  // namespace JsonPoolInternals

size_t JsonPoolChunkBytes() { return JsonPoolInternals::ChunkBytes(); }

size_t JsonPoolSpareBytes() { return JsonPoolInternals::gState.SpareBytes; }

size_t JsonPoolLiveBlocks() { return JsonPoolInternals::gState.Live; }

void* JsonPoolAllocateBlock(size_t bytes) { return JsonPoolAllocate(bytes); }

void JsonPoolFreeBlock(void* p, size_t bytes) noexcept { JsonPoolFree(p, bytes); }

void* TJSONData::operator new(size_t size) { return JsonPoolAllocate(size); }

void TJSONData::operator delete(void* p, size_t size) noexcept { JsonPoolFree(p, size); }

// --- Class descriptors -----------------------------------------------------------------------------

bool TJSONClassInfo::DescendsFrom(const TJSONClassInfo& other) const
{
    for (const TJSONClassInfo* c = this; c; c = c->Parent)
        if (c == &other)
            return true;
    return false;
}

namespace {

TJSONData* ConstructInteger(TJSONConstructArgs& a) { return new TJSONIntegerNumber(int32_t(a.Int)); }
TJSONData* ConstructInt64(TJSONConstructArgs& a) { return new TJSONInt64Number(a.Int); }
TJSONData* ConstructQWord(TJSONConstructArgs& a) { return new TJSONQWordNumber(a.QWord); }
TJSONData* ConstructFloat(TJSONConstructArgs& a) { return new TJSONFloatNumber(a.Float); }
TJSONData* ConstructFloatCustom(TJSONConstructArgs& a) { return new TJSONFloatNumberCustom(a.Float); }
TJSONData* ConstructString(TJSONConstructArgs& a)
{
    return new TJSONString(a.Str);
}
TJSONData* ConstructBoolean(TJSONConstructArgs& a) { return new TJSONBoolean(a.Bool); }
TJSONData* ConstructNull(TJSONConstructArgs&) { return new TJSONNull(); }
TJSONData* ConstructArray(TJSONConstructArgs&) { return new TJSONArray(); }
TJSONData* ConstructObject(TJSONConstructArgs&) { return new TJSONObject(); }

}  // namespace

const TJSONClassInfo TJSONData::Class{"TJSONData", nullptr, nullptr};
const TJSONClassInfo TJSONNumber::Class{"TJSONNumber", &TJSONData::Class, nullptr};
const TJSONClassInfo TJSONIntegerNumber::Class{"TJSONIntegerNumber", &TJSONNumber::Class, &ConstructInteger};
const TJSONClassInfo TJSONInt64Number::Class{"TJSONInt64Number", &TJSONNumber::Class, &ConstructInt64};
const TJSONClassInfo TJSONQWordNumber::Class{"TJSONQWordNumber", &TJSONNumber::Class, &ConstructQWord};
const TJSONClassInfo TJSONFloatNumber::Class{"TJSONFloatNumber", &TJSONNumber::Class, &ConstructFloat};
const TJSONClassInfo TJSONFloatNumberCustom::Class{"TJSONFloatNumberCustom", &TJSONFloatNumber::Class,
                                                   &ConstructFloatCustom};
const TJSONClassInfo TJSONString::Class{"TJSONString", &TJSONData::Class, &ConstructString};
const TJSONClassInfo TJSONBoolean::Class{"TJSONBoolean", &TJSONData::Class, &ConstructBoolean};
const TJSONClassInfo TJSONNull::Class{"TJSONNull", &TJSONData::Class, &ConstructNull};
const TJSONClassInfo TJSONArray::Class{"TJSONArray", &TJSONData::Class, &ConstructArray};
const TJSONClassInfo TJSONObject::Class{"TJSONObject", &TJSONData::Class, &ConstructObject};

// --- Conversions -----------------------------------------------------------------------------------

namespace {

[[noreturn]] void RaiseCannotConvert(TJsonKind kind)
{
    const char* what = "unknown";
    switch (kind) {
    case jkNull: what = "Null"; break;
    case jkArray: what = "array"; break;
    case jkObject: what = "object"; break;
    case jkString: what = "string"; break;
    case jkBoolean: what = "boolean"; break;
    case jkNumber: what = "number"; break;
    case jkUnknown: break;
    }
    throw EJSON(std::string("Cannot convert data from ") + what + " value");
}

template <typename T>
std::string IntegerText(T value)
{
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

// Nearest integer, ties to even; NaN gives 0 and values beyond the range saturate.
int64_t RoundToInt64(double v)
{
    if (std::isnan(v))
        return 0;
    const double r = std::nearbyint(v);
    if (r >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    if (r < -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return int64_t(r);
}

}  // namespace

bool TJSONData::ToBool() const { RaiseCannotConvert(ValueKind()); }
double TJSONData::ToDouble() const { RaiseCannotConvert(ValueKind()); }
int32_t TJSONData::ToInt32() const { RaiseCannotConvert(ValueKind()); }
int64_t TJSONData::ToInt64() const { RaiseCannotConvert(ValueKind()); }
std::string TJSONData::ToText() const { RaiseCannotConvert(ValueKind()); }

std::string TJSONData::JsonText() const
{
    std::string out;
    WriteCompactJson(*this, out);
    return out;
}

std::string TJSONIntegerNumber::JsonText() const { return IntegerText(FValue); }
std::string TJSONInt64Number::JsonText() const { return IntegerText(FValue); }
std::string TJSONQWordNumber::JsonText() const { return IntegerText(FValue); }

int32_t TJSONFloatNumber::ToInt32() const { return int32_t(uint32_t(uint64_t(RoundToInt64(FValue)))); }
int64_t TJSONFloatNumber::ToInt64() const { return RoundToInt64(FValue); }

std::string TJSONFloatNumber::ToText() const
{
    if (!std::isfinite(FValue))
        return "null";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, FValue);
    std::string text(buf, res.ptr);
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return text;
}

std::string TJSONFloatNumberCustom::ToText() const { return FloatToJsonText(Value()); }

std::string TJSONString::JsonText() const
{
    std::string out;
    out.reserve(FValue.size() + 2);
    out += '"';
    AppendEscapedJsonString(out, FValue);
    out += '"';
    return out;
}

bool TJSONNull::ToBool() const { RaiseCannotConvert(jkNull); }
double TJSONNull::ToDouble() const { RaiseCannotConvert(jkNull); }
int32_t TJSONNull::ToInt32() const { RaiseCannotConvert(jkNull); }
int64_t TJSONNull::ToInt64() const { RaiseCannotConvert(jkNull); }
std::string TJSONNull::ToText() const { RaiseCannotConvert(jkNull); }

// --- Iterative teardown ----------------------------------------------------------------------------
//
// A container destroys its items in its destructor, and containers among them do the same, down to
// a fixed depth. Below that depth a dying container hands its item or member list to a queue, which
// the outermost dying container empties in a loop, each list again with the depth bounded. So the
// call stack never holds more than kDirectDepth destructors, whatever the depth of the tree, and
// every value is reached by exactly one virtual call: its own destructor.
struct TJSONTeardown {
    static constexpr int kDirectDepth = 64;

    std::vector<TJSONArray::TItems> Items;
    std::vector<TJSONObject::TMembers> Members;
    int Depth = 0;

    static thread_local TJSONTeardown* Active;

    template <class TList>
    static void Dispose(TList& list) noexcept
    {
        TJSONTeardown* t = Active;
        if (!t) {
            TJSONTeardown teardown;
            Active = &teardown;
            teardown.Depth = 1;
            list.clear();
            teardown.Run();
            Active = nullptr;
        } else if (t->Depth < kDirectDepth) {
            ++t->Depth;
            list.clear();
            --t->Depth;
        } else {
            bool queued = false;
            try {
                t->Queue(std::move(list));
                queued = true;
            } catch (const std::bad_alloc&) {
            }
            if (!queued) {
                // No memory left to queue the list (it is untouched then): free it here instead, one
                // level deeper on the stack, after the exception is gone (deeper levels may fail the
                // same way). Freeing gives memory back, so the queue works again soon.
                ++t->Depth;
                list.clear();
                --t->Depth;
            }
        }
    }

    void Queue(TJSONArray::TItems&& items) { Items.push_back(std::move(items)); }
    void Queue(TJSONObject::TMembers&& members) { Members.push_back(std::move(members)); }

    void Run() noexcept
    {
        for (;;) {
            if (!Items.empty()) {
                TJSONArray::TItems items = std::move(Items.back());
                Items.pop_back();
                items.clear();
            } else if (!Members.empty()) {
                TJSONObject::TMembers members = std::move(Members.back());
                Members.pop_back();
                members.clear();
            } else {
                return;
            }
        }
    }
};

thread_local TJSONTeardown* TJSONTeardown::Active = nullptr;

TJSONArray::~TJSONArray()
{
    if (JsonPoolInternals::gState.WholeTree == this && JsonPoolInternals::BeginDrop(this)) {
        // The pool holds nothing but this tree: it takes every block back at once when this
        // container's own block is freed, so the items are let go without being visited.
        for (auto& item : FItems)
            (void)item.release();
        return;
    }
    if (!FItems.empty())
        TJSONTeardown::Dispose(FItems);
}

std::string TJSONArray::ToText() const { RaiseCannotConvert(jkArray); }

void TJSONArray::Add(std::unique_ptr<TJSONData> value)
{
    if (!value)
        throw std::invalid_argument("TJSONArray::Add: no value");
    FItems.push_back(std::move(value));
}

void TJSONArray::Add(std::string_view text)
{
    FItems.push_back(CreateJSONString(text));
}

// --- Objects and their name index ------------------------------------------------------------------

namespace {
constexpr size_t kIndexThreshold = 12;  // objects with more members than this get a hash index
}

// Open addressing with linear probing; a slot holds position + 1, 0 for an empty slot. The table is
// kept at most half full.
struct TJSONObject::TNameIndex {
    // In the value pool, like everything a tree holds.
    static void* operator new(size_t size) { return JsonPoolAllocate(size); }
    static void operator delete(void* p, size_t size) noexcept { JsonPoolFree(p, size); }

    std::vector<uint32_t, TJSONPoolAllocator<uint32_t>> Slots;
    size_t Mask = 0;

    static size_t Hash(std::string_view name) { return std::hash<std::string_view>()(name); }
};

TJSONObject::TJSONObject() = default;

TJSONObject::~TJSONObject()
{
    if (JsonPoolInternals::gState.WholeTree == this && JsonPoolInternals::BeginDrop(this)) {
        // As for an array: the pool takes every block back at once.
        for (auto& m : FMembers)
            (void)m.Value.release();
        return;
    }
    if (!FMembers.empty())
        TJSONTeardown::Dispose(FMembers);
}

std::string TJSONObject::ToText() const { RaiseCannotConvert(jkObject); }

ptrdiff_t TJSONObject::IndexOfName(std::string_view name) const
{
    const size_t n = FMembers.size();
    if (n <= kIndexThreshold) {
        for (size_t i = 0; i < n; ++i) {
            const TJSONBytes& s = FMembers[i].Name;
            if (s.size() == name.size() && std::memcmp(s.data(), name.data(), name.size()) == 0)
                return ptrdiff_t(i);
        }
        return -1;
    }
    if (!FIndex)
        BuildIndex();
    size_t slot = TNameIndex::Hash(name) & FIndex->Mask;
    for (;;) {
        const uint32_t entry = FIndex->Slots[slot];
        if (entry == 0)
            return -1;
        if (FMembers[entry - 1].Name.View() == name)
            return ptrdiff_t(entry - 1);
        slot = (slot + 1) & FIndex->Mask;
    }
}

void TJSONObject::AddIndexEntry(size_t position) const
{
    size_t slot = TNameIndex::Hash(FMembers[position].Name) & FIndex->Mask;
    while (FIndex->Slots[slot] != 0)
        slot = (slot + 1) & FIndex->Mask;
    FIndex->Slots[slot] = uint32_t(position + 1);
}

// (Re)builds the index with room for twice as many members again. The new table is filled aside and
// put in place whole, so running out of memory leaves the old index (or none) as it was.
void TJSONObject::BuildIndex() const
{
    const size_t count = FMembers.size();
    size_t size = 64;
    while (size < count * 4)
        size *= 2;
    std::unique_ptr<TNameIndex> fresh = std::make_unique<TNameIndex>();
    fresh->Slots.assign(size, 0);
    fresh->Mask = size - 1;
    FIndex.swap(fresh);
    for (size_t i = 0; i < count; ++i)
        AddIndexEntry(i);
}

void TJSONObject::AppendMember(TJSONBytes&& name, std::unique_ptr<TJSONData>&& value)
{
    if (!value)
        throw std::invalid_argument("TJSONObject::Add: no value");
    // The index grows before the member is added: when either step runs out of memory, the object
    // and its index are left as they were.
    if (FIndex && (FMembers.size() + 1) * 2 > FIndex->Slots.size())
        BuildIndex();
    FMembers.push_back(TMember{std::move(name), std::move(value)});
    if (FIndex)
        AddIndexEntry(FMembers.size() - 1);
}

void TJSONObject::Add(std::string_view name, std::unique_ptr<TJSONData>&& value)
{
    if (IndexOfName(name) >= 0)
        throw EJSON("Duplicate object member: \"" + std::string(name) + "\"");
    AppendMember(TJSONBytes(name), std::move(value));
}

void TJSONObject::Add(std::string_view name, bool value)
{
    auto v = CreateJSONBoolean(value);
    Add(name, std::move(v));
}

void TJSONObject::Add(std::string_view name, int32_t value)
{
    auto v = CreateJSONInteger(value);
    Add(name, std::move(v));
}

void TJSONObject::Add(std::string_view name, std::string_view value)
{
    auto v = CreateJSONString(value);
    Add(name, std::move(v));
}

TJSONData* TJSONObject::FindMember(std::string_view name) const
{
    const ptrdiff_t i = IndexOfName(name);
    return i < 0 ? nullptr : FMembers[size_t(i)].Value.get();
}

TJSONData* TJSONObject::FindMember(std::string_view name, TJsonKind kind) const
{
    TJSONData* v = FindMember(name);
    return v && v->ValueKind() == kind ? v : nullptr;
}

int32_t TJSONObject::ValueOr(std::string_view name, int32_t def) const
{
    const TJSONData* v = FindMember(name, jkNumber);
    return v ? v->ToInt32() : def;
}

bool TJSONObject::ValueOr(std::string_view name, bool def) const
{
    const TJSONData* v = FindMember(name, jkBoolean);
    return v ? v->ToBool() : def;
}

std::string TJSONObject::ValueOr(std::string_view name, std::string_view def) const
{
    const TJSONData* v = FindMember(name, jkString);
    return v ? v->ToText() : std::string(def);
}

// --- The class registry ----------------------------------------------------------------------------

namespace {

constexpr size_t kSlotCount = 9;

const TJSONClassInfo* const kDefaultClasses[kSlotCount] = {
    &TJSONIntegerNumber::Class, &TJSONInt64Number::Class, &TJSONQWordNumber::Class,
    &TJSONFloatNumber::Class,   &TJSONString::Class,      &TJSONBoolean::Class,
    &TJSONNull::Class,          &TJSONArray::Class,       &TJSONObject::Class,
};

const TJSONClassInfo* gRegistry[kSlotCount] = {
    &TJSONIntegerNumber::Class, &TJSONInt64Number::Class, &TJSONQWordNumber::Class,
    &TJSONFloatNumber::Class,   &TJSONString::Class,      &TJSONBoolean::Class,
    &TJSONNull::Class,          &TJSONArray::Class,       &TJSONObject::Class,
};

TJSONData* ConstructSlot(TJsonValueSlot slot, TJSONConstructArgs& args)
{
    return gRegistry[size_t(slot)]->Construct(args);
}

}  // namespace

const TJSONClassInfo& RegisterValueClass(TJsonValueSlot slot, const TJSONClassInfo& cls)
{
    const size_t i = size_t(slot);
    if (i >= kSlotCount)
        throw EJSON("Cannot set instance class: unknown value slot.");
    const TJSONClassInfo& def = *kDefaultClasses[i];
    if (!cls.DescendsFrom(def) || !cls.Construct)
        throw EJSON(std::string("Cannot set instance class: ") + cls.Name + " does not descend from " + def.Name +
                    ".");
    const TJSONClassInfo& old = *gRegistry[i];
    gRegistry[i] = &cls;
    return old;
}

const TJSONClassInfo& RegisteredValueClass(TJsonValueSlot slot) { return *gRegistry[size_t(slot)]; }

void ResetValueClasses()
{
    for (size_t i = 0; i < kSlotCount; ++i)
        gRegistry[i] = kDefaultClasses[i];
}

// Only trees of the program's own classes hold nothing but pool blocks.
void JsonPoolInternals::MarkWholeTree(const TJSONData& root) noexcept
{
    if (!kEnabled)
        return;
    const TJSONClassInfo* cls = &root.ClassInfo();
    if (cls != &TJSONArray::Class && cls != &TJSONObject::Class)
        return;
    for (int slot = 0; slot < 9; ++slot) {
        const TJSONClassInfo* registered = &RegisteredValueClass(TJsonValueSlot(slot));
        if (registered != kDefaultClasses[slot] && registered != &TJSONFloatNumberCustom::Class)
            return;
    }
    gState.WholeTree = &root;
    gState.WholeTreeBlocks = gState.Live;
}


std::unique_ptr<TJSONData> CreateJSONInteger(int32_t value)
{
    TJSONConstructArgs a;
    a.Int = value;
    return std::unique_ptr<TJSONData>(ConstructSlot(TJsonValueSlot::Integer, a));
}

std::unique_ptr<TJSONData> CreateJSONInt64(int64_t value)
{
    TJSONConstructArgs a;
    a.Int = value;
    return std::unique_ptr<TJSONData>(ConstructSlot(TJsonValueSlot::Int64, a));
}

std::unique_ptr<TJSONData> CreateJSONQWord(uint64_t value)
{
    TJSONConstructArgs a;
    a.QWord = value;
    return std::unique_ptr<TJSONData>(ConstructSlot(TJsonValueSlot::QWord, a));
}

std::unique_ptr<TJSONData> CreateJSONFloat(double value)
{
    TJSONConstructArgs a;
    a.Float = value;
    return std::unique_ptr<TJSONData>(ConstructSlot(TJsonValueSlot::Float, a));
}

std::unique_ptr<TJSONData> CreateJSONString(std::string_view value)
{
    TJSONConstructArgs a;
    a.Str = value;
    return std::unique_ptr<TJSONData>(ConstructSlot(TJsonValueSlot::String, a));
}

std::unique_ptr<TJSONData> CreateJSONBoolean(bool value)
{
    TJSONConstructArgs a;
    a.Bool = value;
    return std::unique_ptr<TJSONData>(ConstructSlot(TJsonValueSlot::Boolean, a));
}

std::unique_ptr<TJSONData> CreateJSONNull()
{
    TJSONConstructArgs a;
    return std::unique_ptr<TJSONData>(ConstructSlot(TJsonValueSlot::Null, a));
}

std::unique_ptr<TJSONArray> CreateJSONArray()
{
    TJSONConstructArgs a;
    return std::unique_ptr<TJSONArray>(static_cast<TJSONArray*>(ConstructSlot(TJsonValueSlot::Array, a)));
}

std::unique_ptr<TJSONObject> CreateJSONObject()
{
    TJSONConstructArgs a;
    return std::unique_ptr<TJSONObject>(static_cast<TJSONObject*>(ConstructSlot(TJsonValueSlot::Object, a)));
}
