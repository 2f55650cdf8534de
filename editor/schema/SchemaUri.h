// URIs and JSON Pointers as schemas use them: resolving a reference against a base (RFC 3986,
// section 5.2), the fragment, percent-decoding, and the escapes of a pointer's tokens.
#pragma once

#include <string>
#include <string_view>

// `ref` resolved against the absolute URI `base`.
[[nodiscard]] std::string ResolveUri(std::string_view base, std::string_view ref);
// The URI without its fragment, and the fragment (without '#'; empty when there is none).
[[nodiscard]] std::string_view UriWithoutFragment(std::string_view uri);
[[nodiscard]] std::string_view UriFragment(std::string_view uri);
[[nodiscard]] bool UriHasScheme(std::string_view uri);
[[nodiscard]] std::string PercentDecode(std::string_view text);
// A member name or index as a token of a JSON Pointer ('~' -> "~0", '/' -> "~1").
[[nodiscard]] std::string EscapePointerToken(std::string_view token);
// The tokens' escapes undone; false for a '~' not followed by 0 or 1.
[[nodiscard]] bool UnescapePointerToken(std::string_view token, std::string& out);
