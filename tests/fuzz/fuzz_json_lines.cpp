// JSON Lines text to nodes and back: written unchanged, the text comes back byte for byte; written
// with every line in the compact layout, it reads back to the same lines (the same values, the same
// unparsed lines) and writes the same text again. One thread and two read the same lines.
#include "editor/io/JsonLinesReader.h"
#include "editor/io/JsonLinesWriter.h"
#include "editor/io/NodeJsonWriter.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

struct TRead {
    TNodeStore Store;
    TJsonLinesRead Lines;
    TJsonLinesState State;
};

// The text read as lines, its state kept over the text.
std::unique_ptr<TRead> ReadLines(std::string_view text, TReaderThreads threads)
{
    auto read = std::make_unique<TRead>();
    read->Lines = ReadJsonLinesIntoStore(read->Store, text, "root", nullptr, 0, threads);
    TJsonLinesSource source;
    source.View = text;
    read->State.Take(read->Lines.Lines, std::string(text.substr(read->Lines.TailOffset)), std::move(source));
    return read;
}

// Every line as the compact text of its value, or its bytes when unparsed.
std::vector<std::string> LineTexts(const TRead& read)
{
    std::vector<std::string> texts;
    for (const TNodeId line : read.Store.Children(read.Lines.Root))
        texts.push_back(read.State.IsUnparsed(line) ? "unparsed:" + std::string(read.Store.StringValue(line))
                                                    : NodeJsonText(read.Store, line, false));
    return texts;
}

std::string Written(const TRead& read, bool reformat)
{
    std::string text;
    TStringJsonSink sink(text);
    (void)WriteJsonLines(read.Store, read.Lines.Root, read.State, sink, nullptr, reformat);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietLog();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string original(text);
    const std::unique_ptr<TRead> read = ReadLines(text, TReaderThreads::One);
    FUZZ_CHECK_EQ(Written(*read, false), original);
    const std::vector<std::string> lines = LineTexts(*read);

    const std::unique_ptr<TRead> two = ReadLines(text, TReaderThreads::Two);
    FUZZ_CHECK(LineTexts(*two) == lines);
    FUZZ_CHECK(two->Lines.ErrorCount == read->Lines.ErrorCount);

    const std::string compact = Written(*read, true);
    const std::unique_ptr<TRead> again = ReadLines(compact, TReaderThreads::One);
    FUZZ_CHECK(LineTexts(*again) == lines);
    FUZZ_CHECK_EQ(Written(*again, true), compact);
    FUZZ_CHECK_EQ(Written(*again, false), compact);
    return 0;
}
