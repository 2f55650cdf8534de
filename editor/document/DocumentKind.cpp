// The kinds of document and the kind a file's name implies.
#include "editor/document/DocumentKind.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Lower(std::string_view text)
{
    std::string lower(text);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes above 127 would be where char is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower;
}

bool EndsWith(std::string_view text, std::string_view end)
{
    // The size test comes first because the subtraction would otherwise wrap around and substr
    // would throw for a text shorter than the ending.
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool StartsWith(std::string_view text, std::string_view start)
{
    return text.substr(0, start.size()) == start;
}

}  // namespace

const char* DocumentKindText(TDocumentKind kind)
{
    switch (kind) {
    case TDocumentKind::JsonLines: return "JSON Lines";
    case TDocumentKind::JsonWithComments: return "JSON with comments";
    default: return "JSON";
    }
}

bool CommentedFileName(std::string_view path)
{
    const size_t slash = path.rfind('/');
    // Only the name is lowered; the folder test below compares the path's own letter case.
    const std::string name = Lower(slash == std::string_view::npos ? path : path.substr(slash + 1));
    if (EndsWith(name, ".jsonc"))
        return true;
    if (!EndsWith(name, ".json"))
        return false;
    // The ending is already known to be .json, so a prefix is enough: "tsconfig.build.json"
    // passes.
    if (StartsWith(name, "tsconfig") || StartsWith(name, "jsconfig") || name == "devcontainer.json")
        return true;
    // A file right inside a folder named ".vscode".
    if (slash == std::string_view::npos)
        return false;
    const std::string_view folder = path.substr(0, slash);
    const size_t before = folder.rfind('/');
    // Only the innermost folder counts: "a/.vscode/x.json" gives "a/.vscode", then ".vscode", and
    // matches, while ".vscode/b/x.json" gives "b" and does not.
    return (before == std::string_view::npos ? folder : folder.substr(before + 1)) == ".vscode";
}

TDocumentKind DocumentKindFromFileName(std::string_view path)
{
    const std::string lower = Lower(path);
    if (EndsWith(lower, ".jsonl") || EndsWith(lower, ".ndjson") || EndsWith(lower, ".jsonlines"))
        return TDocumentKind::JsonLines;
    // While DocumentKindAvailable returns false for this kind, "x.jsonc" falls through to Json.
    if (DocumentKindAvailable(TDocumentKind::JsonWithComments) && CommentedFileName(path))
        return TDocumentKind::JsonWithComments;
    return TDocumentKind::Json;
}

std::optional<TDocumentKind> DocumentKindFromText(std::string_view text)
{
    // Every text DocumentKindText returns maps back to its kind here, so a changed name must
    // change in both.
    const std::string lower = Lower(text);
    if (lower == "json")
        return TDocumentKind::Json;
    if (lower == "json lines" || lower == "jsonl" || lower == "ndjson")
        return TDocumentKind::JsonLines;
    if (lower == "json with comments" || lower == "jsonc")
        return TDocumentKind::JsonWithComments;
    return std::nullopt;
}
