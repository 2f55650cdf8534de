// Reading JSON Lines text straight into the node store: a loop over the lines, each read by the
// reader of a whole text with the store's sink.
#include "editor/io/JsonLinesReader.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include "editor/io/NodeTreeSink.h"
#include "json/JsonTwoThreadReader.h"

using NodeTreeSink::TNodeTreeReader;

namespace {

bool IsWhitespace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The reader's message for a line read on its own, with the line's number in the file: the first
// "line <n>" of the message (the reader counts from 1 in the line) counted from the line's number.
std::string InFileLine(std::string message, uint64_t line)
{
    for (size_t at = 0; (at = message.find("line ", at)) != std::string::npos; at += 5) {
        size_t digits = at + 5;
        size_t end = digits;
        while (end < message.size() && message[end] >= '0' && message[end] <= '9')
            ++end;
        if (end == digits)
            continue;
        const uint64_t inLine = std::stoull(message.substr(digits, end - digits));
        message.replace(digits, end - digits, std::to_string(line + inLine - 1));
        break;
    }
    return message;
}

// Where the blank lines at the end of the text start.
size_t TailStart(std::string_view text)
{
    size_t p = text.size();
    while (p > 0 && IsWhitespace(text[p - 1]))
        --p;
    if (p == 0)
        return 0;
    const void* nl = std::memchr(text.data() + p, '\n', text.size() - p);
    return nl ? size_t(static_cast<const char*>(nl) - text.data()) + 1 : text.size();
}

// The loop over the lines before the tail: each is read into `sink`, and its end told through
// LineMark(offset past its line end, 0 when it was read, 1 when it was refused). The refusals go to
// `errors` (up to MaxLineErrors; `count` counts them all).
template <class TSink>
void ScanLines(std::string_view text, size_t tail, TSink& sink, std::vector<TJsonLineError>& errors, size_t& count)
{
    size_t start = 0;
    uint64_t number = 0;
    while (start < tail) {
        const void* nl = std::memchr(text.data() + start, '\n', tail - start);
        const size_t lineEnd = nl ? size_t(static_cast<const char*>(nl) - text.data()) : tail;
        const size_t next = nl ? lineEnd + 1 : tail;
        const std::string_view line = text.substr(start, lineEnd - start);
        ++number;
        std::string error;
        if (!JsonTextFollows(line, 0)) {
            error = "Error at line " + std::to_string(number) + ": Empty line";
        } else {
            try {
                size_t end = ReadJsonValue(line, sink);
                if (JsonTextFollows(line, end)) {
                    while (IsWhitespace(line[end]))
                        ++end;
                    error = "Error at line " + std::to_string(number) + ", Pos " + std::to_string(end) +
                            ": Text after the line's value";
                }
            } catch (const EParserError& e) {
                error = InFileLine(e.what(), number);
            } catch (const EJSON& e) {  // the store's sink refused a repeated member name
                error = "Error at line " + std::to_string(number) + ": " + e.what();
            }
        }
        sink.LineMark(next, error.empty() ? 0 : 1);
        if (!error.empty()) {
            ++count;
            if (errors.size() < TJsonLinesRead::MaxLineErrors)
                errors.push_back(TJsonLineError{number, std::move(error)});
        }
        start = next;
    }
}

// The store's side: the store's sink for the value of each line, the line's node taken at its mark.
// A repeated member name (the sink's refusal) makes the line an unparsed one as a reader's does.
class TLinesBuilder {
public:
    // `guard`: the builder catches the store's sink's refusals itself (the events come from another
    // thread, whose loop cannot); else they pass to the loop that reads the line.
    TLinesBuilder(TNodeStore& store, std::string_view text, TProgress* progress, uint64_t progressBase, bool guard)
        : FStore(store), FText(text), FProgress(progress), FProgressBase(progressBase), FGuard(guard)
    {
        FReader.emplace(FStore, std::string_view(), nullptr, 0);
    }
    ~TLinesBuilder()
    {
        FReader.reset();
        for (const TJsonLine& line : FLines)
            if (line.Top != NoNode)
                FStore.DeleteNode(line.Top);
    }
    TLinesBuilder(const TLinesBuilder&) = delete;
    TLinesBuilder& operator=(const TLinesBuilder&) = delete;

    void StringValue(std::string_view value) { Forward([&] { FReader->StringValue(value); }); }
    void NumberValue(const TJSONNumberValue& number) { Forward([&] { FReader->NumberValue(number); }); }
    void BooleanValue(bool value) { Forward([&] { FReader->BooleanValue(value); }); }
    void NullValue() { Forward([&] { FReader->NullValue(); }); }
    void StartArray() { Forward([&] { FReader->StartArray(); }); }
    void EndArray() { Forward([&] { FReader->EndArray(); }); }
    void StartObject() { Forward([&] { FReader->StartObject(); }); }
    void EndObject() { Forward([&] { FReader->EndObject(); }); }
    void KeyName(std::string_view name) { Forward([&] { FReader->KeyName(name); }); }

    void LineMark(uint64_t end, uint64_t refused)
    {
        TJsonLine line;
        line.Offset = FLineStart;
        line.Length = end - FLineStart;
        FLineStart = end;
        ++FNumber;
        if (!refused && !FFailed)
            line.Top = FReader->TakeTop();
        if (line.Top == NoNode) {
            if (!refused) {
                ++FErrorCount;
                if (FErrors.size() < TJsonLinesRead::MaxLineErrors)
                    FErrors.push_back(TJsonLineError{FNumber, "Error at line " + std::to_string(FNumber) + ": " + FFailure});
            }
            // The nodes of a value read in part go with the sink that built them.
            FReader.emplace(FStore, std::string_view(), nullptr, 0);
            FFailed = false;
            FLines.push_back(line);
            FLines.back().Unparsed = true;
            FLines.back().Top = FStore.CreateLoadedNode(jkString, std::string_view());
            FStore.SetLoadedString(FLines.back().Top, JsonLineContent(FText.substr(line.Offset, line.Length)));
        } else {
            FLines.push_back(line);
        }
        if (FProgress && end >= FNextReport) {
            FProgress->SetDone(FProgressBase + end);
            FProgress->CheckCancelled();
            FNextReport = end + kJsonProgressStep;
        }
    }

    // The lines read, handed to the caller (their nodes with them).
    [[nodiscard]] std::vector<TJsonLine> TakeLines() { return std::exchange(FLines, {}); }
    std::vector<TJsonLineError> FErrors;
    size_t FErrorCount = 0;

private:
    TNodeStore& FStore;
    std::string_view FText;
    TProgress* FProgress;
    uint64_t FProgressBase;
    std::optional<TNodeTreeReader> FReader;
    std::vector<TJsonLine> FLines;
    uint64_t FLineStart = 0;
    uint64_t FNumber = 0;
    uint64_t FNextReport = kJsonProgressStep;
    bool FGuard;
    bool FFailed = false;
    std::string FFailure;

    template <class TEvent>
    void Forward(TEvent&& event)
    {
        if (FFailed)
            return;
        if (!FGuard) {
            event();
            return;
        }
        try {
            event();
        } catch (const EJSON& e) {
            FFailed = true;
            FFailure = e.what();
        }
    }
};

// The lines scanned on a second thread (the reader's events and the line marks handed over in
// batches, as ReadJsonValueOnTwoThreads does) while the calling thread builds the nodes.
void ReadLinesOnTwoThreads(std::string_view text, size_t tail, TLinesBuilder& builder,
                           std::vector<TJsonLineError>& errors, size_t& count)
{
    using namespace JsonTwoThreadDetail;
    const TTwoThreadReadOptions options;
    TChannel channel(options.Batches, options.BatchEvents);
    std::thread scanner;
    try {
        scanner = std::thread([&channel, &errors, &count, text, tail] {
            TRecorder recorder(channel, text);
            try {
                recorder.Begin();
                ScanLines(text, tail, recorder, errors, count);
                recorder.Finish(nullptr);
            } catch (const TStopped&) {
            } catch (...) {
                recorder.Finish(std::current_exception());
            }
        });
    } catch (const std::system_error&) {
        ScanLines(text, tail, builder, errors, count);
        return;
    }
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
        Replay(*batch, builder);
        if (batch->Last) {
            if (batch->Error)
                std::rethrow_exception(batch->Error);
            return;
        }
        channel.PutEmpty(batch);
    }
}

}  // namespace

std::string_view JsonLineEnd(std::string_view line)
{
    if (line.empty() || line.back() != '\n')
        return {};
    return line.size() >= 2 && line[line.size() - 2] == '\r' ? line.substr(line.size() - 2) : line.substr(line.size() - 1);
}

std::string_view JsonLineContent(std::string_view line)
{
    return line.substr(0, line.size() - JsonLineEnd(line).size());
}

TJsonLinesRead ReadJsonLinesIntoStore(TNodeStore& store, std::string_view text, std::string_view rootName,
                                      TProgress* progress, uint64_t progressBase, TReaderThreads threads)
{
    TJsonLinesRead read;
    const size_t tail = TailStart(text);
    read.TailOffset = tail;
    const bool two = threads == TReaderThreads::Auto
                         ? text.size() >= NodeTreeSink::kTwoThreadsFromSize && NodeTreeSink::CoreToSpare()
                         : threads == TReaderThreads::Two;
    TLinesBuilder builder(store, text, progress, progressBase, two);
    std::vector<TJsonLineError> scanErrors;
    size_t scanCount = 0;
    if (two)
        ReadLinesOnTwoThreads(text, tail, builder, scanErrors, scanCount);
    else
        ScanLines(text, tail, builder, scanErrors, scanCount);
    // The root goes first: should it fail, the builder still owns the lines' nodes.
    const TNodeId root = store.CreateLoadedNode(jkArray, rootName);
    read.Lines = builder.TakeLines();
    std::vector<TNodeId> tops;
    tops.reserve(read.Lines.size());
    for (const TJsonLine& line : read.Lines)
        tops.push_back(line.Top);
    store.AdoptChildren(root, tops);
    read.Root = root;
    read.ErrorCount = scanCount + builder.FErrorCount;
    read.Errors = std::move(scanErrors);
    read.Errors.insert(read.Errors.end(), builder.FErrors.begin(), builder.FErrors.end());
    std::stable_sort(read.Errors.begin(), read.Errors.end(),
                     [](const TJsonLineError& a, const TJsonLineError& b) { return a.Line < b.Line; });
    if (read.Errors.size() > TJsonLinesRead::MaxLineErrors)
        read.Errors.resize(TJsonLinesRead::MaxLineErrors);
    if (progress)
        progress->SetDone(progressBase + text.size());
    return read;
}
