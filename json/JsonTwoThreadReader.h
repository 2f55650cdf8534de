// Reading JSON text on two threads: the grammar and its scanner on a thread of their own, the sink on
// the caller's thread, the events handed over in batches. For large texts, where building the
// sink's values costs about as much as scanning the text, so that the two halves run side by side.
//
// The sink hears exactly what ReadJsonValue would tell it, in the same order, and the read ends with
// the same error: the events before a refusal of the text reach the sink first, and an error the
// sink raises itself stops the scanning thread (at its next handover of a batch) before it leaves.
// Texts the sink is handed point into `text` where the scanner found them there; decoded texts
// (escapes) are copied into the batch, or, when long, handed over alone and waited for.
#pragma once

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "json/JsonReader.h"

namespace JsonTwoThreadDetail {

enum class TEventKind : uint8_t {
    String,
    Key,
    Number,
    Boolean,
    Null,
    StartArray,
    EndArray,
    StartObject,
    EndObject,
    BytesParsed,
    LineMark,  // a mark of a reader that reads many values (JSON Lines): A and B are its own
};

// Where the text of a String or Key event is.
enum class TTextPlace : uint8_t {
    Text,     // A: a pointer into the text being read
    Batch,    // A: an offset into the batch's Own bytes
    Scanner,  // A: a pointer into the scanner's own buffer, valid until the batch comes back
};

struct TEvent {
    TEventKind Kind;
    uint8_t Small;  // Number: the TJsonValueSlot; Boolean: the value; String and Key: the TTextPlace
    uint64_t A;     // String and Key: see TTextPlace; Number: the bits of the slot's field; BytesParsed: offset
    uint64_t B;     // String and Key: the length
};

struct TBatch {
    std::vector<TEvent> Events;  // sized once; Count of them in use
    size_t Count = 0;
    std::string Own;             // decoded texts the events point to
    bool Last = false;           // the read ended after these events, with Error when it failed
    std::exception_ptr Error;
};

// Thrown on the scanning thread when the caller has stopped listening.
struct TStopped {};

// The batches going back and forth between the scanning thread (which fills empty ones) and the
// caller (which replays full ones into the sink and gives them back). Nothing is allocated after
// construction.
class TChannel {
public:
    TChannel(size_t batches, size_t events) : FFull(batches)
    {
        FEmpty.reserve(batches);
        for (size_t i = 0; i < batches; ++i) {
            FBatches.push_back(std::make_unique<TBatch>());
            FBatches.back()->Events.resize(events);
            FEmpty.push_back(FBatches.back().get());
        }
    }
    // Scanning thread: an empty batch, once there is one (with `allBack`, once every batch is back,
    // all the events handed over replayed). Throws TStopped when the caller has stopped.
    TBatch* TakeEmpty(bool allBack = false)
    {
        std::unique_lock lock(FLock);
        const size_t wanted = allBack ? FBatches.size() : 1;
        FEmptyReady.wait(lock, [&] { return FStopped || FEmpty.size() >= wanted; });
        if (FStopped)
            throw TStopped();
        TBatch* batch = FEmpty.back();
        FEmpty.pop_back();
        return batch;
    }
    void PutFull(TBatch* batch)
    {
        {
            std::lock_guard lock(FLock);
            FFull[(FFullHead + FFullCount++) % FFull.size()] = batch;
        }
        FFullReady.notify_one();
    }
    // Caller: the next full batch, in the order they were filled.
    TBatch* TakeFull()
    {
        std::unique_lock lock(FLock);
        FFullReady.wait(lock, [&] { return FFullCount != 0; });
        TBatch* batch = FFull[FFullHead];
        FFullHead = (FFullHead + 1) % FFull.size();
        --FFullCount;
        return batch;
    }
    void PutEmpty(TBatch* batch)
    {
        batch->Count = 0;
        batch->Own.clear();
        {
            std::lock_guard lock(FLock);
            FEmpty.push_back(batch);
        }
        FEmptyReady.notify_one();
    }
    void Stop()
    {
        {
            std::lock_guard lock(FLock);
            FStopped = true;
        }
        FEmptyReady.notify_all();
    }

private:
    std::mutex FLock;
    std::condition_variable FFullReady;
    std::condition_variable FEmptyReady;
    std::vector<std::unique_ptr<TBatch>> FBatches;
    std::vector<TBatch*> FEmpty;
    std::vector<TBatch*> FFull;  // a ring, oldest at FFullHead
    size_t FFullHead = 0;
    size_t FFullCount = 0;
    bool FStopped = false;
};

// The sink of the scanning thread: writes each event into the current batch.
class TRecorder {
public:
    // Decoded texts longer than this are not copied: the batch goes over at once and the scanner
    // waits until it is back (a long string with escapes must not be held twice over).
    static constexpr size_t CopyUpTo = size_t(64) << 10;
    // A batch whose own bytes pass this goes over after its event.
    static constexpr size_t OwnBytesLimit = size_t(1) << 20;

    TRecorder(TChannel& channel, std::string_view text)
        : FChannel(channel), FBegin(reinterpret_cast<uintptr_t>(text.data())), FEnd(FBegin + text.size())
    {
    }
    // Takes the first batch (TStopped when the caller has stopped).
    void Begin() { FBatch = FChannel.TakeEmpty(); }

    void StringValue(std::string_view text) { Text(TEventKind::String, text); }
    void KeyName(std::string_view text) { Text(TEventKind::Key, text); }
    void NumberValue(const TJSONNumberValue& number)
    {
        uint64_t bits;
        switch (number.Slot) {
        case TJsonValueSlot::Float: bits = std::bit_cast<uint64_t>(number.Float); break;
        case TJsonValueSlot::QWord: bits = number.QWord; break;
        default: bits = uint64_t(number.Int); break;
        }
        Push(TEventKind::Number, uint8_t(number.Slot), bits, 0);
    }
    void BooleanValue(bool value) { Push(TEventKind::Boolean, value ? 1 : 0, 0, 0); }
    void NullValue() { Push(TEventKind::Null, 0, 0, 0); }
    void StartArray() { Push(TEventKind::StartArray, 0, 0, 0); }
    void EndArray() { Push(TEventKind::EndArray, 0, 0, 0); }
    void StartObject() { Push(TEventKind::StartObject, 0, 0, 0); }
    void EndObject() { Push(TEventKind::EndObject, 0, 0, 0); }
    void BytesParsed(size_t offset) { Push(TEventKind::BytesParsed, 0, offset, 0); }
    // Not a reader's event: a reader of many values marks where one ends, for a sink with LineMark.
    void LineMark(uint64_t a, uint64_t b) { Push(TEventKind::LineMark, 0, a, b); }

    // Hands over the last batch, with the error that ended the read (none: it succeeded).
    void Finish(std::exception_ptr error)
    {
        try {
            if (!FBatch)
                FBatch = FChannel.TakeEmpty();
        } catch (const TStopped&) {
            return;  // nobody listens any more
        }
        FBatch->Last = true;
        FBatch->Error = std::move(error);
        FChannel.PutFull(std::exchange(FBatch, nullptr));
    }

private:
    TChannel& FChannel;
    uintptr_t FBegin;
    uintptr_t FEnd;
    TBatch* FBatch = nullptr;

    void Push(TEventKind kind, uint8_t small, uint64_t a, uint64_t b)
    {
        if (FBatch->Count == FBatch->Events.size())
            HandOver();
        FBatch->Events[FBatch->Count++] = TEvent{kind, small, a, b};
    }
    void HandOver(bool waitUntilBack = false)
    {
        FChannel.PutFull(std::exchange(FBatch, nullptr));
        FBatch = FChannel.TakeEmpty(waitUntilBack);
    }
    void Text(TEventKind kind, std::string_view text)
    {
        const auto at = reinterpret_cast<uintptr_t>(text.data());
        if (text.empty() || (at >= FBegin && at <= FEnd && text.size() <= FEnd - at)) {
            Push(kind, uint8_t(TTextPlace::Text), at, text.size());
        } else if (text.size() <= CopyUpTo) {
            // The bytes first, in the batch that takes the event: a copy that fails leaves no event.
            if (FBatch->Count == FBatch->Events.size())
                HandOver();
            const size_t at = FBatch->Own.size();
            FBatch->Own.append(text);
            Push(kind, uint8_t(TTextPlace::Batch), at, text.size());
            if (FBatch->Own.size() > OwnBytesLimit)
                HandOver();
        } else {
            Push(kind, uint8_t(TTextPlace::Scanner), at, text.size());
            HandOver(true);  // the scanner's buffer is read before the scanner goes on
        }
    }
};

template <class TSink>
void Replay(const TBatch& batch, TSink& sink)
{
    for (size_t i = 0; i < batch.Count; ++i) {
        const TEvent& e = batch.Events[i];
        switch (e.Kind) {
        case TEventKind::String:
        case TEventKind::Key: {
            const char* data = TTextPlace(e.Small) == TTextPlace::Batch ? batch.Own.data() + e.A
                                                                        : reinterpret_cast<const char*>(e.A);
            const std::string_view text(data, size_t(e.B));
            if (e.Kind == TEventKind::String)
                sink.StringValue(text);
            else
                sink.KeyName(text);
            break;
        }
        case TEventKind::Number: {
            // Only the field of the slot is carried over (a sink reads no other).
            TJSONNumberValue number;
            number.Slot = TJsonValueSlot(e.Small);
            if (number.Slot == TJsonValueSlot::Float)
                number.Float = std::bit_cast<double>(e.A);
            else if (number.Slot == TJsonValueSlot::QWord)
                number.QWord = e.A;
            else
                number.Int = int64_t(e.A);
            sink.NumberValue(number);
            break;
        }
        case TEventKind::Boolean: sink.BooleanValue(e.Small != 0); break;
        case TEventKind::Null: sink.NullValue(); break;
        case TEventKind::StartArray: sink.StartArray(); break;
        case TEventKind::EndArray: sink.EndArray(); break;
        case TEventKind::StartObject: sink.StartObject(); break;
        case TEventKind::EndObject: sink.EndObject(); break;
        case TEventKind::BytesParsed:
            if constexpr (TJsonProgressSink<TSink>)
                sink.BytesParsed(size_t(e.A));
            break;
        case TEventKind::LineMark:
            if constexpr (requires { sink.LineMark(e.A, e.B); })
                sink.LineMark(e.A, e.B);
            break;
        }
    }
}

}  // namespace JsonTwoThreadDetail

// How the two-thread reader hands events over: batches of BatchEvents events, Batches of them
// going round (tests make them small to cross many handovers).
struct TTwoThreadReadOptions {
    size_t BatchEvents = 8192;
    size_t Batches = 4;
};

// ReadJsonValue(text, sink), with the scanning on a second thread, and the same answer. Falls back to
// ReadJsonValue when no thread can be started.
template <TJsonSink TSink>
size_t ReadJsonValueOnTwoThreads(std::string_view text, TSink& sink, TTwoThreadReadOptions options = {})
{
    using namespace JsonTwoThreadDetail;
    TChannel channel(std::max<size_t>(options.Batches, 2), std::max<size_t>(options.BatchEvents, 1));
    std::thread scanner;
    size_t end = 0;  // set before the last batch is handed over, read once it is taken
    try {
        scanner = std::thread([&channel, &end, text] {
            TRecorder recorder(channel, text);
            try {
                recorder.Begin();
                end = ReadJsonValue(text, recorder);
                recorder.Finish(nullptr);
            } catch (const TStopped&) {
            } catch (...) {
                recorder.Finish(std::current_exception());
            }
        });
    } catch (const std::system_error&) {
        return ReadJsonValue(text, sink);
    }
    // However the replay ends, the scanning thread is stopped and waited for before `text` and the
    // batches go.
    struct TJoin {
        TChannel& Channel;
        std::thread& Thread;
        ~TJoin()
        {
            Channel.Stop();
            Thread.join();
        }
    } join{channel, scanner};
    for (;;) {
        TBatch* batch = channel.TakeFull();
        Replay(*batch, sink);
        if (batch->Last) {
            if (batch->Error)
                std::rethrow_exception(batch->Error);
            return end;
        }
        channel.PutEmpty(batch);
    }
}
