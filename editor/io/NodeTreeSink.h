// The node-store sink of the JSON reader (ReadJsonValue's events to nodes), shared by the readers
// of a whole text (ReadJsonIntoStore) and of JSON Lines (ReadJsonLinesIntoStore).
#pragma once

#include <cstdlib>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/Progress.h"
#include "editor/store/NodeStore.h"
#include "json/JsonReader.h"

namespace NodeTreeSink {

// Texts from this size on are scanned on a second thread while this one builds the nodes, when the
// machine has a core to spare.
inline constexpr size_t kTwoThreadsFromSize = size_t(1) << 20;

// Whether a second thread would run beside this one: more than one core, and the load of the last
// minute below the number of cores less one. On a machine whose cores are all busy the two threads
// share one core, and the handovers between them cost more than the overlap saves (measured: 10 to
// 15 % more processor time and a slower read on two busy cores).
inline bool CoreToSpare()
{
    static const unsigned cores = std::thread::hardware_concurrency();
    if (cores < 2)
        return false;
    double load = 0;
    return ::getloadavg(&load, 1) != 1 || load < double(cores) - 1;
}

// Objects with more members than this check names through a set instead of a scan.
inline constexpr size_t kMembersScanLimit = 64;

// A short tag of a member name, compared before the names themselves.
inline uint32_t NameTag(std::string_view name)
{
    if (name.empty())
        return 1;
    return (uint32_t(name.size()) * 0x9E3779B1u ^ (uint32_t(uint8_t(name[0])) << 8) ^
            (uint32_t(uint8_t(name[name.size() - 1])) << 16) ^ (uint32_t(uint8_t(name[name.size() / 2])) << 24)) |
           1;
}

// The node-store sink of the reader: creates the nodes as the values are read. Each container's
// items wait in FPending from its StartArray/StartObject on and are adopted, in text order, when it
// closes.
class TNodeTreeReader final {
public:
    TNodeTreeReader(TNodeStore& store, std::string_view topName, TProgress* progress, uint64_t progressBase)
        : FStore(store), FTopName(topName), FProgress(progress), FProgressBase(progressBase)
    {
    }
    // Frees the nodes of a read that did not finish.
    ~TNodeTreeReader()
    {
        // Every node not yet handed out is a detached top node here: pending items (open containers
        // among them, whose own items are pending too) and the top node.
        for (TNodeId node : FPending)
            if (node != NoNode)
                FStore.DeleteNode(node);
        if (FTop != NoNode)
            FStore.DeleteNode(FTop);
    }
    TNodeTreeReader(const TNodeTreeReader&) = delete;
    TNodeTreeReader& operator=(const TNodeTreeReader&) = delete;

    // The top node of the value read, detached, for the caller to own; NoNode before a value is read.
    [[nodiscard]] TNodeId TakeTop() { return std::exchange(FTop, NoNode); }

    // --- The reader's events

    void StringValue(std::string_view value)
    {
        const TNodeId node = NewNode(jkString);
        FStore.SetLoadedString(node, value);
    }

    void NumberValue(const TJSONNumberValue& number)
    {
        const TNodeId node = NewNode(jkNumber);
        switch (number.Slot) {
        case TJsonValueSlot::Float: FStore.SetLoadedFloat(node, number.Float); break;
        case TJsonValueSlot::QWord:
            FStore.SetLoadedInt(node, int64_t(number.QWord),
                                number.QWord > uint64_t(std::numeric_limits<int64_t>::max()));
            break;
        default: FStore.SetLoadedInt(node, number.Int, false); break;
        }
    }

    void BooleanValue(bool value)
    {
        const TNodeId node = NewNode(jkBoolean);
        FStore.SetLoadedInt(node, value ? 1 : 0, false);
    }

    void NullValue() { (void)NewNode(jkNull); }
    void StartArray() { Open(jkArray, false); }
    void EndArray() { Close(); }
    void StartObject() { Open(jkObject, true); }
    void EndObject() { Close(); }
    void KeyName(std::string_view name) { FKey.assign(name.data(), name.size()); }
    void BytesParsed(size_t offset)
    {
        if (!FProgress)
            return;
        FProgress->SetDone(FProgressBase + offset);
        FProgress->CheckCancelled();
    }

private:
    // One open container; its items wait in FPending from Start on until it closes.
    struct TFrame {
        TNodeId Node;
        size_t Start;
        bool IsObject;
        // The member names of a large object, for the duplicate check.
        std::unique_ptr<std::unordered_set<std::string>> Names;
    };

    TNodeStore& FStore;
    std::string_view FTopName;
    TProgress* FProgress;
    uint64_t FProgressBase;
    TNodeId FTop = NoNode;
    std::vector<TFrame> FFrames;
    std::vector<TNodeId> FPending;  // items of the open containers, in text order
    std::vector<uint32_t> FTags;    // a short tag of each pending member's name (0 for array items)
    std::string FKey;               // the member name just read

    // Raises the duplicate-member error when the name just read, whose tag is `tag`, is already a
    // member of the object.
    void CheckName(TFrame& frame, uint32_t tag)
    {
        const auto duplicate = [this]() { throw EJSON("Duplicate object member: \"" + FKey + "\""); };
        if (frame.Names) {
            if (!frame.Names->insert(FKey).second)
                duplicate();
            return;
        }
        const size_t end = FPending.size();
        for (size_t i = frame.Start; i < end; ++i)
            if (FTags[i] == tag && FStore.Name(FPending[i]) == FKey)
                duplicate();
        if (end - frame.Start >= kMembersScanLimit) {
            // A large object: from now on its names are looked up in a set.
            auto names = std::make_unique<std::unordered_set<std::string>>();
            names->reserve((end - frame.Start) * 2);
            for (size_t i = frame.Start; i < end; ++i)
                names->emplace(FStore.Name(FPending[i]));
            names->insert(FKey);
            frame.Names = std::move(names);
        }
    }

    // Creates the node of the value just read (its name checked against its object's members) and
    // puts it in its place: pending in its container, or the top node.
    TNodeId NewNode(TJsonKind kind)
    {
        if (FFrames.empty()) {
            FTop = FStore.CreateLoadedNode(kind, FTopName);
            return FTop;
        }
        TFrame& frame = FFrames.back();
        std::string_view name;
        uint32_t tag = 0;
        if (frame.IsObject) {
            name = FKey;
            tag = NameTag(name);
            CheckName(frame, tag);
        }
        // The place is made first, so a node is never created without an owner.
        FPending.push_back(NoNode);
        FTags.push_back(tag);
        const TNodeId node = FStore.CreateLoadedNode(kind, name);
        FPending.back() = node;
        return node;
    }

    void Open(TJsonKind kind, bool isObject)
    {
        const TNodeId node = NewNode(kind);
        FFrames.push_back(TFrame{node, FPending.size(), isObject, nullptr});
    }

    void Close()
    {
        TFrame& frame = FFrames.back();
        const size_t start = frame.Start;
        FStore.AdoptChildren(frame.Node, std::span<const TNodeId>(FPending.data() + start, FPending.size() - start));
        FPending.resize(start);
        FTags.resize(start);
        FFrames.pop_back();
    }
};

}  // namespace NodeTreeSink
