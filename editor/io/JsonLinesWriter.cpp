// Writing a JSON Lines document, unchanged lines copied from their source.
#include "editor/io/JsonLinesWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "editor/io/NodeJsonWriter.h"

// --- The state ------------------------------------------------------------------------------------

namespace {

// Ties each child of a JSON Lines root to the bytes it was read from and writes the document back
// with as few lines reformatted as it can. Take stores the lines and an index ordered by node id;
// MarkChangedAt and NodeFreed go through that index to flag lines whose bytes no longer count.
// WriteJsonLines then walks the root's current children, looks each one up, and either adds its
// range to a pending copy or writes it from its nodes. Both ways end in one counting buffer, so
// the places it answers fit the new text and are of use only together with that text as the
// source.
bool LineOfTopIn(const std::vector<TJsonLine>& lines, TNodeId top)
{
    return std::any_of(lines.begin(), lines.end(), [&](const TJsonLine& line) { return line.Top == top; });
}

}  // namespace

void TJsonLinesState::Take(std::vector<TJsonLine> lines, std::string tail, TJsonLinesSource source)
{
    FLines = std::move(lines);
    FTail = std::move(tail);
    FSource = std::move(source);
    FByTop.resize(FLines.size());
    // Ids that already ascend need no sort. Otherwise tops 7, 5, 9 give the index 1, 0, 2.
    bool sorted = true;
    for (size_t i = 0; i < FLines.size(); ++i) {
        FByTop[i] = uint32_t(i);
        if (i > 0 && FLines[i].Top < FLines[i - 1].Top)
            sorted = false;
    }
    if (!sorted)
        std::sort(FByTop.begin(), FByTop.end(), [&](uint32_t a, uint32_t b) { return FLines[a].Top < FLines[b].Top; });
}

void TJsonLinesState::Clear()
{
    FLines = {};
    FByTop = {};
    FTail.clear();
    FSource = {};
}

void TJsonLinesState::KeepUnparsedOf(const TJsonLinesState& old)
{
    // With FLines moved out, FByTop describes nothing, so the loop searches the local list
    // directly and Take builds the index anew at the end.
    std::vector<TJsonLine> lines = std::move(FLines);
    for (const TJsonLine& line : old.FLines)
        if (line.Unparsed && !LineOfTopIn(lines, line.Top)) {
            lines.push_back(line);
            // The offset belongs to the old source; the flag keeps the writer from copying that
            // range out of this one.
            lines.back().Changed = true;
        }
    Take(std::move(lines), std::move(FTail), std::move(FSource));
}

const TJsonLine* TJsonLinesState::LineOfTop(TNodeId top) const
{
    // FindLine alters no member, so casting const away here changes nothing.
    return const_cast<TJsonLinesState*>(this)->FindLine(top);
}

TJsonLine* TJsonLinesState::FindLine(TNodeId top)
{
    if (top == NoNode || FLines.empty())
        return nullptr;
    const auto it = std::lower_bound(FByTop.begin(), FByTop.end(), top,
                                     [&](uint32_t index, TNodeId id) { return FLines[index].Top < id; });
    if (it == FByTop.end() || FLines[*it].Top != top)
        return nullptr;
    return &FLines[*it];
}

void TJsonLinesState::MarkChangedAt(const TNodeStore& store, TNodeId root, TNodeId node)
{
    // A change of the root itself marks no line: the writer takes the order and number of lines
    // from the root's children, and the bytes of those that remain still hold.
    if (FLines.empty() || node == NoNode || node == root || !store.IsValid(node))
        return;
    // Up to the child of the root: the line's node (a node outside the root's tree finds none).
    TNodeId top = node;
    for (TNodeId parent = store.ParentOf(top); parent != root; parent = store.ParentOf(top)) {
        if (parent == NoNode || parent == TNodeStore::Root())
            return;
        top = parent;
    }
    if (TJsonLine* line = FindLine(top))
        line->Changed = true;
}

void TJsonLinesState::NodeFreed(TNodeId node)
{
    if (TJsonLine* line = FindLine(node)) {
        // The entry stays where the id sorts; it only no longer stands for its line's bytes.
        line->Changed = true;
        // A later node with this id would otherwise have its string written raw instead of as
        // quoted JSON.
        line->Unparsed = false;
    }
}

// --- The writer -----------------------------------------------------------------------------------

namespace {

// The text written, in pieces of about 1 MiB, and how long it is so far.
class TLinesOutput {
public:
    explicit TLinesOutput(IJsonTextSink& sink) : FSink(sink) { FBuffer.reserve(BufferSize); }
    void Write(std::string_view bytes)
    {
        // Counted on arrival, not on flush, so Written() is the position in the text even while
        // bytes wait in the buffer.
        FWritten += bytes.size();
        if (bytes.size() >= BufferSize) {
            // What is buffered comes earlier in the text, so it must leave before a large piece
            // goes straight to the sink.
            Flush();
            FSink.Write(bytes);
            return;
        }
        FBuffer.append(bytes);
        if (FBuffer.size() >= BufferSize)
            Flush();
    }
    // No destructor does this: whoever writes must call it at the end, or the last piece is lost.
    void Flush()
    {
        if (!FBuffer.empty())
            FSink.Write(FBuffer);
        FBuffer.clear();
    }
    [[nodiscard]] uint64_t Written() const { return FWritten; }

private:
    static constexpr size_t BufferSize = size_t(1) << 20;
    IJsonTextSink& FSink;
    std::string FBuffer;
    uint64_t FWritten = 0;
};

// A sink that appends to the output.
class TOutputSink final : public IJsonTextSink {
public:
    explicit TOutputSink(TLinesOutput& output) : FOutput(output) {}
    void Write(std::string_view bytes) override { FOutput.Write(bytes); }

private:
    TLinesOutput& FOutput;
};

// The bytes of the source: the kept text, or the stamped file read piece by piece.
class TSourceBytes {
public:
    explicit TSourceBytes(const TJsonLinesSource& source) : FSource(source) {}
    ~TSourceBytes()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    // A copy would close the same descriptor twice.
    TSourceBytes(const TSourceBytes&) = delete;
    TSourceBytes& operator=(const TSourceBytes&) = delete;

    // Whether the lines' bytes can be had.
    [[nodiscard]] bool Usable()
    {
        if (FSource.Text || FSource.View)
            return true;
        if (FChecked)
            return FFd >= 0;
        // The file is checked and opened once; later calls answer from FFd. Copy and LineEnd read
        // through that descriptor, so for a file this must have answered true first.
        FChecked = true;
        if (!FSource.Stamp || FileStampOf(FSource.FileName) != FSource.Stamp)
            return false;
        FFd = ::open(FSource.FileName.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        // The path could name another file by the time it is opened, so the descriptor itself is
        // compared with the stamp.
        if (FFd >= 0 && (::fstat(FFd, &st) != 0 || st.st_ino != FSource.Stamp->Inode ||
                         st.st_dev != FSource.Stamp->Device || st.st_size != FSource.Stamp->Size)) {
            ::close(FFd);
            FFd = -1;
        }
        return FFd >= 0;
    }
    void Copy(uint64_t offset, uint64_t length, TLinesOutput& out)
    {
        if (FSource.Text || FSource.View) {
            out.Write(Bytes().substr(offset, length));
            return;
        }
        std::string buffer(size_t(std::min<uint64_t>(length, uint64_t(1) << 20)), '\0');
        while (length > 0) {
            const size_t n = size_t(std::min<uint64_t>(length, buffer.size()));
            const ssize_t got = ::pread(FFd, buffer.data(), n, off_t(offset));
            // A short read is fine, the loop goes on from where it stopped; 0 means the file ends
            // before the range does.
            if (got <= 0)
                throw std::runtime_error("The file the lines were read from could not be read again");
            out.Write(std::string_view(buffer.data(), size_t(got)));
            offset += uint64_t(got);
            length -= uint64_t(got);
        }
    }
    // The last byte of a range: its line end tells whether it has one.
    [[nodiscard]] std::string LineEnd(uint64_t offset, uint64_t length)
    {
        // Two bytes suffice for "\r\n", and the read never reaches back before the line: offset
        // 10, length 5 reads from 13, while length 1 reads just that byte.
        const uint64_t from = length >= 2 ? offset + length - 2 : offset;
        const uint64_t n = offset + length - from;
        std::string bytes(size_t(n), '\0');
        if (FSource.Text || FSource.View) {
            bytes.assign(Bytes().substr(from, n));
        } else if (n > 0 && ::pread(FFd, bytes.data(), n, off_t(from)) != ssize_t(n)) {
            throw std::runtime_error("The file the lines were read from could not be read again");
        }
        // Copied into a string because the view points into the local buffer.
        return std::string(JsonLineEnd(bytes));
    }

private:
    const TJsonLinesSource& FSource;
    int FFd = -1;
    [[nodiscard]] std::string_view Bytes() const { return FSource.Text ? std::string_view(*FSource.Text) : *FSource.View; }
    bool FChecked = false;
};

}  // namespace

std::vector<TJsonLine> WriteJsonLines(const TNodeStore& store, TNodeId root, const TJsonLinesState& state,
                                      IJsonTextSink& sink, TProgress* progress, bool reformat)
{
    std::vector<TJsonLine> written;
    TLinesOutput out(sink);
    TOutputSink nodeSink(out);
    if (root == NoNode) {
        out.Flush();
        return written;
    }
    // The single line is not listed in the answer, and the tail is not written.
    if (store.Kind(root) != jkArray) {
        WriteNodeJson(store, root, false, nodeSink, nullptr);
        out.Write("\n");
        out.Flush();
        return written;
    }
    TSourceBytes source(state.Source());
    // The lines' bytes can be had: lines not changed are copied (unless reformatted), and every line
    // read keeps its own line end.
    const bool sourceOk = !state.Lines().empty() && source.Usable();
    const bool copying = !reformat && sourceOk;
    const std::span<const TNodeId> lines = store.Children(root);
    written.reserve(lines.size());
    // Copies of consecutive lines are one copy.
    uint64_t runOffset = 0;
    uint64_t runLength = 0;
    // Has to run before anything else is written, or the pending lines would land after it.
    const auto flushRun = [&] {
        if (runLength > 0)
            source.Copy(runOffset, runLength, out);
        runLength = 0;
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        const TNodeId top = lines[i];
        const TJsonLine* read = state.LineOfTop(top);
        const bool last = i + 1 == lines.size();
        TJsonLine line;
        line.Top = top;
        line.Unparsed = read && read->Unparsed;
        // Pending bytes are not in Written() yet: 100 written and 30 pending put this line at 130.
        line.Offset = out.Written() + runLength;
        std::string end = read && sourceOk ? source.LineEnd(read->Offset, read->Length) : std::string("\n");
        // A last line without a line end that is no longer the last gets one.
        const bool addEnd = end.empty() && !last;
        if (read && !read->Changed && copying) {
            // A run of 20 bytes from 0 grows to 35 when the next line is read from 20 with length
            // 15. A removed or moved line breaks the match and starts a new run.
            if (runLength > 0 && runOffset + runLength == read->Offset) {
                runLength += read->Length;
            } else {
                flushRun();
                runOffset = read->Offset;
                runLength = read->Length;
            }
            if (addEnd) {
                flushRun();
                out.Write("\n");
            }
        } else {
            flushRun();
            if (line.Unparsed)
                out.Write(store.StringValue(top));
            else
                WriteNodeJson(store, top, false, nodeSink, nullptr);
            out.Write(addEnd ? std::string("\n") : end);
        }
        // Flushing moves bytes from runLength to Written() without changing their sum, so the
        // difference is this line's length on either path, an added "\n" included.
        line.Length = out.Written() + runLength - line.Offset;
        written.push_back(line);
        // Progress counts lines here, looked at every 1024th; WriteNodeJson gets none, as it would
        // advance it by nodes.
        if (progress && (i & 1023) == 0) {
            progress->SetDone(i);
            progress->CheckCancelled();
        }
    }
    // The last run is still pending after the loop and belongs before the tail.
    flushRun();
    out.Write(state.Tail());
    out.Flush();
    return written;
}

std::string JsonLinesText(const TNodeStore& store, TNodeId root, const TJsonLinesState& state)
{
    // The places of the written lines are dropped, so `state` goes on describing the text it was
    // read from.
    std::string text;
    TStringJsonSink sink(text);
    (void)WriteJsonLines(store, root, state, sink);
    return text;
}
