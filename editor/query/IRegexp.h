// I-Regexp (RFC 9485), the interoperable regular expressions of JSONPath's match and search, written
// as an RE2 pattern with the same meaning: "." matches any character but LF and CR, every other
// character outside a class stands for itself except "^" and "$", which anchor at the start and the
// end of the text (as the JSONPath compliance suite expects), \p{..} and \P{..} name Unicode categories.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The RE2 pattern for the I-Regexp `pattern`, unanchored (the caller anchors it for a full match);
// nothing when `pattern` is not an I-Regexp.
[[nodiscard]] std::optional<std::string> IRegexpToRe2(std::string_view pattern);

namespace re2 {
class RE2;
}

// An I-Regexp compiled for RE2. A text that lacks the characters every match starts with (the
// pattern's leading plain characters) is refused before RE2 runs, which on a document's strings is
// most of them. Matching is const and safe on several threads at once.
class TCompiledIRegexp {
public:
    // Nothing when `pattern` is not an I-Regexp or RE2 refuses it.
    [[nodiscard]] static std::unique_ptr<TCompiledIRegexp> Compile(std::string_view pattern);
    ~TCompiledIRegexp();
    // `full`: the whole text matches (match()); else some part of it (search()).
    [[nodiscard]] bool Matches(std::string_view text, bool full) const;

private:
    TCompiledIRegexp();
    std::unique_ptr<re2::RE2> FRe;
    std::string FRequired;
};
