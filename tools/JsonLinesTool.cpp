// treebrace-json and JSON Lines.
#include "tools/JsonLinesTool.h"

#include <cstdio>

#include "editor/io/JsonLinesReader.h"
#include "editor/io/JsonLinesWriter.h"
#include "editor/io/NodeJsonWriter.h"

// The answer tells whether the argument belongs here, not whether it is valid: "--to=xml" gives
// true with `error` set and options.To unchanged, so the caller has to look at both.
bool ParseJsonLinesArgument(std::string_view arg, TJsonLinesToolOptions& options, std::string& error)
{
    if (arg == "--jsonl") {
        options.ForceLines = true;
        return true;
    }
    if (!arg.starts_with("--to=") && arg != "--to")
        return false;
    // A bare "--to" counts as an empty value and so ends in the error below; 5 is the length of
    // "--to=".
    const std::string_view value = arg == "--to" ? std::string_view() : arg.substr(5);
    if (value == "json")
        options.To = TDocumentKind::Json;
    else if (value == "jsonl")
        options.To = TDocumentKind::JsonLines;
    else
        error = "unknown kind '" + std::string(value) + "' for --to: use json or jsonl";
    return true;
}

bool ReadsJsonLines(const TJsonLinesToolOptions& options, const std::string& file)
{
    // Standard input has no name to judge by, so it needs an option. --to=jsonl alone does not
    // decide, as the input may then be a JSON document for WriteAsJsonLines.
    return options.ForceLines || options.To == TDocumentKind::Json ||
           (file != "-" && DocumentKindFromFileName(file) == TDocumentKind::JsonLines);
}

int RunJsonLinesText(const TJsonLinesToolOptions& options, std::string_view text, const TJsonLinesRun& run)
{
    TNodeStore store;
    TJsonLinesRead read = ReadJsonLinesIntoStore(store, text, "root");
    for (const TJsonLineError& error : read.Errors)
        std::fprintf(stderr, "%s:%llu: %s\n", run.File.c_str(), static_cast<unsigned long long>(error.Line),
                     error.Message.c_str());
    // ErrorCount covers every refused line while Errors may hold fewer: 150 refused with 100 kept
    // prints 100 messages and then "50 more lines".
    if (read.ErrorCount > read.Errors.size())
        std::fprintf(stderr, "%s: %zu more lines could not be read\n", run.File.c_str(),
                     read.ErrorCount - read.Errors.size());
    const bool refused = read.ErrorCount > 0;
    // Lines that are no value cannot be elements of an array: nothing is written then.
    if (run.Check || (refused && options.To == TDocumentKind::Json))
        return refused ? run.ExitNotJson : 0;
    // Stays false unless WriteDocument reports success, which leads to ExitUsage below; an EJSON
    // thrown on the way gives ExitNotJson instead.
    bool written = false;
    try {
        if (options.To == TDocumentKind::Json) {
            const TJsonLayout layout = run.Compact ? TJsonLayout::Compact
                                       : run.Tabbed ? TJsonLayout::Tabbed
                                                    : TJsonLayout::Spaced;
            written = run.WriteDocument([&](IJsonTextSink& out) {
                WriteNodeJsonLayout(store, read.Root, layout, {0, run.Indent}, out, TMemberNames::CheckedByReader);
                if (run.NameFile)
                    out.Write("\n");
            });
        } else {
            TJsonLinesState state;
            TJsonLinesSource source;
            source.View = text;
            // The lines are moved out of `read`, so read.Lines must not be used after this;
            // read.Root still is. The text from TailOffset to the end goes along as its own
            // string.
            state.Take(std::move(read.Lines), std::string(text.substr(read.TailOffset)), std::move(source));
            written = run.WriteDocument(
                [&](IJsonTextSink& out) { (void)WriteJsonLines(store, read.Root, state, out, nullptr, run.Compact); });
        }
    } catch (const EJSON& e) {
        std::fprintf(stderr, "%s: %s\n", run.File.c_str(), e.what());
        return run.ExitNotJson;
    }
    // A failed write outranks refused lines: with both, the answer is ExitUsage.
    if (!written)
        return run.ExitUsage;
    // The unparsed lines were written as they were read; the exit status still tells of them.
    return refused ? run.ExitNotJson : 0;
}

bool WriteAsJsonLines(const TNodeStore& store, TNodeId root, const TJsonLinesRun& run)
{
    // An empty state carries no source lines to copy, so the text of each line has to come from
    // the store.
    const TJsonLinesState none;
    return run.WriteDocument([&](IJsonTextSink& out) { (void)WriteJsonLines(store, root, none, out, nullptr, true); });
}
