// Text to nodes, the way a file is opened (straight into the node store, no value tree), and back to
// text. The nodes must be those the value tree gives, a refusal must carry the value reader's own
// message, the generated text must read back to the same nodes, and the paths and statistics of the
// tree must agree with a plain walk over it. The paths the program writes lead to a node, and any
// bytes given as a path are answered without a crash. The reader with its scanner on a second thread
// tells a sink the same events and ends with the same error as the reader on one, and the node reader
// run both ways (whatever the size of the text) builds the same nodes with the same ids, or fails alike.
#include <algorithm>
#include <bit>
#include <cstring>
#include <typeinfo>
#include <vector>

#include "editor/io/NodeTreeReader.h"
#include "editor/tree/NodePaths.h"
#include "editor/tree/NodeStatistics.h"
#include "json/JsonTwoThreadReader.h"
#include "tests/core/DocumentFakes.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

std::string NodesText(TJsonDocument& doc, bool formatted)
{
    TJsonEditorOptions options = doc.Options();
    options.GenerateFormatted = formatted;
    doc.SetOptions(options);
    return doc.GetNodeJsonText(doc.Store().RootNode());
}

void CheckPaths(const TNodeStore& store)
{
    const size_t count = WalkCount(store);
    for (TJsonPathFormat format : {TJsonPathFormat::jpfDot, TJsonPathFormat::jpfBracket, TJsonPathFormat::jpfJsonCpp,
                                   TJsonPathFormat::jpfPointer}) {
        size_t visited = 0;
        size_t resolved = 0;
        TNodeId expected = store.RootNode();
        ForEachNodePath(store, store.RootNode(), format, [&](TNodeId node, std::string_view path) {
            // Tree order, every node once, and the same text as the path of the single node.
            FUZZ_CHECK(node == expected);
            expected = store.NextInTreeOrder(node);
            ++visited;
            FUZZ_CHECK(path == GetNodePath(store, node, format));
            const std::string_view prefix = format == TJsonPathFormat::jpfJsonCpp ? "root"
                                             : format == TJsonPathFormat::jpfPointer ? ""
                                                                                     : "$";
            FUZZ_CHECK(path.substr(0, prefix.size()) == prefix);
            // A written path always leads somewhere (verbatim names can give it several readings; a
            // pointer has one, to the node). Only the first nodes: a lookup costs their depth.
            if (resolved++ < 64) {
                const TPathLookup lookup = ResolveNodePath(store, path);
                FUZZ_CHECK(lookup.Error.empty() && lookup.Node != NoNode);
                if (format == TJsonPathFormat::jpfPointer)
                    FUZZ_CHECK(lookup.Node == node);
            }
        });
        FUZZ_CHECK(visited == count);
    }
    FUZZ_CHECK(GetNodePath(store, store.RootNode(), TJsonPathFormat::jpfDot) == "$");
    FUZZ_CHECK(GetNodePath(store, NoNode, TJsonPathFormat::jpfDot).empty());
}

void CheckStatistics(const TNodeStore& store)
{
    TNodeStatistics statistics;
    CountNodeStatistics(store, store.RootNode(), statistics);
    int64_t nodes = 0, named = 0, namesLength = 0, stringsLength = 0, maxLevel = 0;
    for (TNodeId n = store.RootNode(); n != NoNode; n = store.NextInTreeOrder(n)) {
        ++nodes;
        const TNodeId parent = store.ParentOf(n);
        if (n != store.RootNode() && store.Kind(parent) == jkObject) {
            ++named;
            namesLength += int64_t(store.Name(n).size());
        }
        if (store.Kind(n) == jkString)
            stringsLength += int64_t(store.StringValue(n).size());
        if (store.Kind(n) == jkArray || store.Kind(n) == jkObject)
            maxLevel = std::max(maxLevel, int64_t(store.LevelOf(n)));
    }
    FUZZ_CHECK(statistics.TotalNodes() == nodes);
    FUZZ_CHECK(statistics.NamedCount == named);
    FUZZ_CHECK(statistics.NamesLength == namesLength);
    FUZZ_CHECK(statistics.StringValuesLength == stringsLength);
    FUZZ_CHECK(statistics.MaxLevel == maxLevel);
    FUZZ_CHECK(statistics.Level == 0);
    const std::string report = NodeStatisticsText("fuzz.json", "$", statistics);
    FUZZ_CHECK(report.find("total nodes:              " + std::to_string(nodes)) != std::string::npos);
}

// Every event as bytes, for comparing two reads.
struct TEventLog {
    std::string Log;
    void Add(char tag, std::string_view text = {})
    {
        Log += tag;
        Log += std::to_string(text.size());
        Log += ':';
        Log.append(text);
    }
    void StringValue(std::string_view t) { Add('s', t); }
    void KeyName(std::string_view t) { Add('k', t); }
    void NumberValue(const TJSONNumberValue& n)
    {
        uint64_t bits = n.Slot == TJsonValueSlot::Float ? std::bit_cast<uint64_t>(n.Float)
                        : n.Slot == TJsonValueSlot::QWord ? n.QWord
                                                          : uint64_t(n.Int);
        char raw[sizeof bits];
        std::memcpy(raw, &bits, sizeof bits);
        Add(char('0' + int(n.Slot)), std::string_view(raw, sizeof raw));
    }
    void BooleanValue(bool b) { Add(b ? 't' : 'f'); }
    void NullValue() { Add('n'); }
    void StartArray() { Add('['); }
    void EndArray() { Add(']'); }
    void StartObject() { Add('{'); }
    void EndObject() { Add('}'); }
};

// The nodes ReadJsonIntoStore builds from `text` (ids, kinds, names, values, in tree order), or its
// error, as bytes; the nodes are freed again, which must leave the store empty.
std::string NodeReadOf(const std::string& text, TReaderThreads threads, const TTwoThreadReadOptions* batches)
{
    TNodeStore store;
    std::string out;
    try {
        const TNodeId top = ReadJsonIntoStore(store, text, "root", nullptr, 0, threads, batches);
        for (TNodeId n = top; n != NoNode; n = store.NextInTreeOrder(n, top)) {
            const TTreeData d = store.Data(n);
            out += std::to_string(n) + ',' + std::to_string(store.ParentOf(n)) + ',' + std::to_string(int(d.Kind)) +
                   ',' + std::to_string(d.Name.size()) + ':' + d.Name + ',' + std::to_string(d.StringValue.size()) +
                   ':' + d.StringValue + ',' + std::to_string(d.IntValue) + ',' +
                   std::to_string(std::bit_cast<uint64_t>(d.FloatValue)) + (d.IsFloat ? "f" : "") +
                   (d.IsUnsigned ? "u" : "") + ';';
        }
        if (top != NoNode)
            store.DeleteNode(top);
    } catch (const std::exception& e) {
        out += std::string("error ") + typeid(e).name() + ": " + e.what();
    }
    FUZZ_CHECK(store.NodeCount() == 0);
    return out;
}

template <class TRead>
std::string LogOf(TRead read)
{
    TEventLog sink;
    try {
        read(sink);
    } catch (const std::exception& e) {
        sink.Log += std::string("error ") + typeid(e).name() + ": " + e.what();
    }
    return sink.Log;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietLog();
    const std::string text(reinterpret_cast<const char*>(data), size);

    // One thread or two (small batches: many handovers), the same events and the same end.
    FUZZ_CHECK(LogOf([&](TEventLog& sink) { ReadJsonValue(text, sink); }) ==
               LogOf([&](TEventLog& sink) { ReadJsonValueOnTwoThreads(text, sink, {3, 2}); }));

    // The node reader on one thread and on two, whatever the size of the text (the program picks two
    // only for large texts): the same nodes, or the same error. Default batches, and batches so small
    // that a handover comes every few events.
    const std::string oneThread = NodeReadOf(text, TReaderThreads::One, nullptr);
    const TTwoThreadReadOptions smallBatches{3, 2};
    FUZZ_CHECK(NodeReadOf(text, TReaderThreads::Two, nullptr) == oneThread);
    FUZZ_CHECK(NodeReadOf(text, TReaderThreads::Two, &smallBatches) == oneThread);

    // The node reader against the value reader: the same refusal, or the same document.
    std::string valueError;
    const std::unique_ptr<TJSONData> value = TryParse(text, valueError);
    std::string nodeError;
    TNodeStore loose;
    TNodeId top = NoNode;
    try {
        top = ReadJsonIntoStore(loose, text, "root");
    } catch (const EParserError& e) {
        nodeError = e.what();
    } catch (const EJSON& e) {
        nodeError = e.what();
    }
    if (!value && !valueError.empty()) {
        if (nodeError != valueError)
            std::fprintf(stderr, "value reader: %s\nnode reader: %s\n", valueError.c_str(), nodeError.c_str());
        FUZZ_CHECK(nodeError == valueError);
        return 0;
    }
    FUZZ_CHECK(nodeError.empty());
    FUZZ_CHECK((top == NoNode) == (value == nullptr));
    if (top != NoNode)
        loose.DeleteNode(top);

    // The open path: the document reads the text into nodes and expands them as a new file is.
    TDocumentFixture f;
    f.Doc.SetJsonText(text);
    if (!value) {  // whitespace only: refused, nothing in the tree
        FUZZ_CHECK(f.Doc.Store().RootNode() == NoNode);
        FUZZ_CHECK(f.Ui.Asked.size() == 1);
        return 0;
    }
    FUZZ_CHECK(f.Ui.Asked.empty());
    const TNodeStore& store = f.Doc.Store();
    FUZZ_CHECK(size_t(f.Doc.Filter().NodeCount) == WalkCount(store));

    // The nodes hold the value tree's values; their text (both layouts) reads back to them, and
    // opens again to the same nodes.
    const std::unique_ptr<TJSONData> nodes = f.Doc.GetNodeJsonData(store.RootNode());
    FUZZ_CHECK(SameValue(*nodes, *value));
    const std::string compact = NodesText(f.Doc, false);
    const std::string tabbed = NodesText(f.Doc, true);
    for (const std::string& text : {compact, tabbed}) {
        std::string error;
        const std::unique_ptr<TJSONData> reread = TryParse(text, error);
        FUZZ_CHECK(reread != nullptr && SameValue(*reread, *value));
        TDocumentFixture again;
        again.Doc.SetJsonText(text);
        FUZZ_CHECK(again.Ui.Asked.empty());
        FUZZ_CHECK_EQ(NodesText(again.Doc, false), compact);
    }

    CheckPaths(store);
    CheckStatistics(store);
    // The input's own bytes as a typed path: a node or a message naming a segment inside the text.
    const std::string_view typed(text.data(), std::min<size_t>(text.size(), 4096));
    const TPathLookup lookup = ResolveNodePath(store, typed);
    FUZZ_CHECK((lookup.Node == NoNode) != lookup.Error.empty());
    FUZZ_CHECK(lookup.ErrorOffset + lookup.ErrorLength <= typed.size());
    return 0;
}
