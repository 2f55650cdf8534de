/*
 * Runs two commands over node stores, each answering with an exit code. Both load their documents
 * through ReadDocument, whose -1 means go on, so callers return at once on any code of 0 or more.
 * The diff compares two stores and writes the patch text; the patch command changes the caller's
 * store and leaves the writing to the caller. Messages go to standard error, so they never mix
 * with a patch on standard output.
 */
#include "tools/JsonDiffTool.h"

#include <cstdio>
#include <cstring>

#include "base/FileBytes.h"
#include "base/FileReplace.h"
#include "editor/compare/JsonCompare.h"
#include "editor/compare/JsonPatch.h"
#include "editor/io/NodeTreeReader.h"
#include "json/JsonErrors.h"

namespace {

enum { ecSame = 0, ecDiffer = 1, ecError = 2, ecNoValue = 3 };

void Report(const std::string& message) { std::fprintf(stderr, "treebrace-json: %s\n", message.c_str()); }

// Answers an empty string on success, else the reason of the failure; "-" stands for standard
// input.
std::string ReadInput(const std::string& file, std::string& text)
{
    if (file != "-")
        return ReadFileBytes(file, text);
    char buffer[1 << 16];
    size_t n;
    // A result of 0 means end of input or a read error alike, so ferror has to tell them apart
    // after the loop.
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
        text.append(buffer, n);
    return std::ferror(stdin) ? std::string(std::strerror(errno)) : std::string();
}

// Reads `file` into `store` with its root node attached; the exit code of a failure, or -1.
int ReadDocument(const std::string& file, TNodeStore& store, int notJsonCode)
{
    std::string text;
    if (std::string error = ReadInput(file, text); !error.empty()) {
        Report("cannot read '" + file + "': " + error);
        return ecError;
    }
    try {
        const TNodeId top = ReadJsonIntoStore(store, text, "root");
        if (top == NoNode) {
            Report(file + ": no JSON value (the text is empty or only whitespace)");
            // The diff passes ecError and so gets 2 for an empty text; the patch command passes
            // ecDiffer and gets 3, which keeps an empty document apart from a malformed one (1).
            return notJsonCode == ecError ? ecError : ecNoValue;
        }
        store.InsertNode(TNodeStore::Root(), 0, top);
    } catch (const EParserError& e) {
        Report(file + ": " + e.what());
        return notJsonCode;
    } catch (const EJSON& e) {
        Report(file + ": " + e.what());
        return notJsonCode;
    }
    return -1;
}

}  // namespace

int RunDiffCommand(const std::string& fileA, const std::string& fileB, bool mergePatch, const TCompareOptions& options,
                   const std::optional<std::string>& outputFile)
{
    TNodeStore a;
    TNodeStore b;
    if (const int code = ReadDocument(fileA, a, ecError); code >= 0)
        return code;
    if (const int code = ReadDocument(fileB, b, ecError); code >= 0)
        return code;
    std::string out;
    bool equal;
    if (mergePatch) {
        TMergePatch patch = MergePatchOf(a, a.RootNode(), b, b.RootNode(), options);
        // Each inexpressible value is only reported: the patch is still written and the exit code
        // stays that of the comparison.
        for (const std::string& path : patch.Limits)
            Report("the merge patch cannot express the value at '" + path +
                   "' (null means removal in a merge patch)");
        equal = CompareSubtrees(a, a.RootNode(), b, b.RootNode(), options).Equal();
        out = std::move(patch.Text);
    } else {
        const TComparison comparison = CompareSubtrees(a, a.RootNode(), b, b.RootNode(), options);
        equal = comparison.Equal();
        out = JsonPatchText(comparison, b);
    }
    out += '\n';
    if (outputFile) {
        std::string error;
        if (!WriteFileReplacing(*outputFile, out, error)) {
            Report(error);
            return ecError;
        }
    } else if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        Report(std::string("cannot write the output: ") + std::strerror(errno));
        return ecError;
    }
    return equal ? ecSame : ecDiffer;
}

int ApplyPatchCommand(const std::string& patchFile, const std::string& file, bool mergePatch, TNodeStore& store)
{
    // The patch is read before the document, so an unreadable patch file answers 2 with `store`
    // untouched.
    std::string patchText;
    if (std::string error = ReadInput(patchFile, patchText); !error.empty()) {
        Report("cannot read '" + patchFile + "': " + error);
        return ecError;
    }
    if (const int code = ReadDocument(file, store, ecDiffer); code >= 0)
        return code;
    const TPatchFormat format = mergePatch ? TPatchFormat::MergePatch : GuessPatchFormat(patchText);
    std::string error;
    if (!ApplyPatchText(store, patchText, format, error)) {
        Report(patchFile + ": " + error);
        return ecDiffer;
    }
    return ecSame;
}
