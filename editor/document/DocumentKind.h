// The kinds of document the editor reads and writes, and the kind a file's name implies.
#pragma once

#include <optional>
#include <string>
#include <string_view>

enum class TDocumentKind {
    Json,              // one JSON value
    JsonLines,         // one JSON value per line (*.jsonl, *.ndjson, *.jsonlines)
    JsonWithComments,  // JSON with comments and trailing commas
};

// "JSON", "JSON Lines", "JSON with comments": the status bar's and the menus' name of a kind.
[[nodiscard]] const char* DocumentKindText(TDocumentKind kind);

// Whether the editor reads and writes the kind. A kind that is not is neither offered (open dialog,
// File > Open as...) nor implied by a file's name: such a file opens as JSON.
[[nodiscard]] constexpr bool DocumentKindAvailable(TDocumentKind kind)
{
    return kind != TDocumentKind::JsonWithComments;
}

// The name is one that files with comments go by: *.jsonc, tsconfig*.json, jsconfig*.json,
// .vscode/*.json, devcontainer.json.
[[nodiscard]] bool CommentedFileName(std::string_view path);

// The kind a file's name implies (the extension's letter case ignored): JSON Lines for *.jsonl,
// *.ndjson and *.jsonlines; JSON with comments for CommentedFileName, once that kind is available;
// else JSON.
[[nodiscard]] TDocumentKind DocumentKindFromFileName(std::string_view path);

// The kind named by its text or by a short name ("json", "jsonl"); nothing for another text.
[[nodiscard]] std::optional<TDocumentKind> DocumentKindFromText(std::string_view text);
