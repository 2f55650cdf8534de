// I-Regexp (RFC 9485), the interoperable regular expressions of JSONPath's match and search, written
// as an RE2 pattern with the same meaning: "." matches any character but LF and CR, every other
// character outside a class stands for itself except "^" and "$", which anchor at the start and the
// end of the text (as the JSONPath compliance suite expects), \p{..} and \P{..} name Unicode categories.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The RE2 pattern for the I-Regexp `pattern`, unanchored (the caller anchors it for a full match);
// nothing when `pattern` is not an I-Regexp.
[[nodiscard]] std::optional<std::string> IRegexpToRe2(std::string_view pattern);
