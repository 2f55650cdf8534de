/*
 * Resolves URI references against a base in the manner of RFC 3986 and handles fragments and JSON
 * Pointer tokens. ResolveUri splits both inputs into parts, chooses each part from the reference
 * or the base, tidies a path taken from the reference and joins the parts again. Nothing here
 * validates a URI: any text splits into some parts. The split parts and the results of the two
 * fragment functions are views into the caller's text, which has to outlive them.
 */
#include "editor/schema/SchemaUri.h"

#include <cctype>
#include <vector>

namespace {

// The flags tell an absent part from an empty one: "a?" has an empty query and "a" has none, and
// Join must write the '?' back for the first.
struct TUriParts {
    std::string_view Scheme, Authority, Path, Query, Fragment;
    bool HasScheme = false, HasAuthority = false, HasQuery = false, HasFragment = false;
};

// The order of the cuts matters. The fragment goes first because it may hold '?', then the query
// because it may hold '/' and ':'; what is left can be searched for a scheme and an authority
// without meeting those.
TUriParts SplitUri(std::string_view uri)
{
    TUriParts p;
    const size_t hash = uri.find('#');
    if (hash != std::string_view::npos) {
        p.HasFragment = true;
        p.Fragment = uri.substr(hash + 1);
        uri = uri.substr(0, hash);
    }
    const size_t query = uri.find('?');
    if (query != std::string_view::npos) {
        p.HasQuery = true;
        p.Query = uri.substr(query + 1);
        uri = uri.substr(0, query);
    }
    // A scheme: a letter, then letters, digits, '+', '-', '.', up to ':' before any '/'.
    size_t i = 0;
    // The scan stops at the first character a scheme can't hold, so "a/b:c" stops at '/' and has
    // no scheme.
    if (!uri.empty() && std::isalpha(static_cast<unsigned char>(uri[0]))) {
        while (i < uri.size() && (std::isalnum(static_cast<unsigned char>(uri[i])) || uri[i] == '+' || uri[i] == '-' ||
                                  uri[i] == '.'))
            ++i;
        if (i < uri.size() && uri[i] == ':') {
            p.HasScheme = true;
            p.Scheme = uri.substr(0, i);
            uri = uri.substr(i + 1);
        }
    }
    if (uri.starts_with("//")) {
        p.HasAuthority = true;
        const size_t slash = uri.find('/', 2);
        p.Authority = uri.substr(2, slash == std::string_view::npos ? std::string_view::npos : slash - 2);
        uri = slash == std::string_view::npos ? std::string_view() : uri.substr(slash);
    }
    p.Path = uri;
    return p;
}

// Keeps the segments as a stack: ".." removes the last one and "." adds nothing, so "/a/b/../c"
// becomes "/a/c".
std::string RemoveDotSegments(std::string_view path)
{
    std::vector<std::string_view> out;
    const bool absolute = path.starts_with('/');
    size_t pos = absolute ? 1 : 0;
    bool trailing = false;
    // The loop also runs when `pos` equals the size. That yields the empty segment behind a final
    // '/', which keeps "/a/" from turning into "/a".
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string_view::npos)
            slash = path.size();
        const std::string_view seg = path.substr(pos, slash - pos);
        trailing = false;
        if (seg == "..") {
            // A ".." with nothing left to remove is dropped, so "/../a" gives "/a".
            if (!out.empty())
                out.pop_back();
            trailing = true;
        } else if (seg == ".") {
            trailing = true;
        } else {
            out.push_back(seg);
        }
        pos = slash + 1;
    }
    std::string result = absolute ? "/" : "";
    for (size_t i = 0; i < out.size(); ++i) {
        if (i)
            result += '/';
        result += out[i];
    }
    // A path that ends in a dot segment names a folder: "/a/b/.." becomes "/a/", not "/a".
    if (trailing && !result.ends_with('/'))
        result += '/';
    return result;
}

// Replaces what follows the last '/' of the base path: "/s/a.json" with "b.json" gives
// "/s/b.json". A base with a host and no path gets a '/' first, or host and reference would run
// together.
std::string MergePaths(const TUriParts& base, std::string_view ref)
{
    if (base.HasAuthority && base.Path.empty())
        return "/" + std::string(ref);
    const size_t slash = base.Path.rfind('/');
    if (slash == std::string_view::npos)
        return std::string(ref);
    return std::string(base.Path.substr(0, slash + 1)) + std::string(ref);
}

std::string Join(std::string_view scheme, bool hasScheme, std::string_view authority, bool hasAuthority,
                 std::string_view path, std::string_view query, bool hasQuery, std::string_view fragment,
                 bool hasFragment)
{
    std::string s;
    if (hasScheme) {
        s += scheme;
        s += ':';
    }
    if (hasAuthority) {
        s += "//";
        s += authority;
    }
    s += path;
    if (hasQuery) {
        s += '?';
        s += query;
    }
    if (hasFragment) {
        s += '#';
        s += fragment;
    }
    return s;
}

}  // namespace

// The cases go from the most complete reference to the least, and each one takes more from the
// base. The base's fragment is not used in any of them.
std::string ResolveUri(std::string_view base, std::string_view ref)
{
    const TUriParts r = SplitUri(ref);
    const TUriParts b = SplitUri(base);
    // The string from RemoveDotSegments is a temporary that Join sees as a view; it lives until
    // the call has copied it into the result.
    if (r.HasScheme)
        return Join(r.Scheme, true, r.Authority, r.HasAuthority, RemoveDotSegments(r.Path), r.Query, r.HasQuery,
                    r.Fragment, r.HasFragment);
    if (r.HasAuthority)
        return Join(b.Scheme, b.HasScheme, r.Authority, true, RemoveDotSegments(r.Path), r.Query, r.HasQuery,
                    r.Fragment, r.HasFragment);
    if (r.Path.empty()) {
        return Join(b.Scheme, b.HasScheme, b.Authority, b.HasAuthority, b.Path, r.HasQuery ? r.Query : b.Query,
                    r.HasQuery || b.HasQuery, r.Fragment, r.HasFragment);
    }
    std::string path;
    if (r.Path.starts_with('/'))
        path = RemoveDotSegments(r.Path);
    else
        path = RemoveDotSegments(MergePaths(b, r.Path));
    return Join(b.Scheme, b.HasScheme, b.Authority, b.HasAuthority, path, r.Query, r.HasQuery, r.Fragment,
                r.HasFragment);
}

std::string_view UriWithoutFragment(std::string_view uri)
{
    const size_t hash = uri.find('#');
    return hash == std::string_view::npos ? uri : uri.substr(0, hash);
}

// "a" and "a#" both give an empty view, so this can't tell whether a '#' was there.
std::string_view UriFragment(std::string_view uri)
{
    const size_t hash = uri.find('#');
    return hash == std::string_view::npos ? std::string_view() : uri.substr(hash + 1);
}

bool UriHasScheme(std::string_view uri)
{
    return SplitUri(uri).HasScheme;
}

// Decodes in one pass and doesn't look at its own output again: "%7E" gives 7 * 16 + 14 = 126, a
// '~', and "%2541" gives "%41", not "A". A '%' without two hex digits behind it is copied as it
// stands.
std::string PercentDecode(std::string_view text)
{
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            const int h = i + 1 < text.size() ? hex(text[i + 1]) : -1;
            const int l = i + 2 < text.size() ? hex(text[i + 2]) : -1;
            if (h >= 0 && l >= 0) {
                out += char(h * 16 + l);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Working character by character keeps the two escapes apart: "~1" becomes "~01". Replacing '/'
// first and '~' afterwards over the whole text would escape the new '~' again.
std::string EscapePointerToken(std::string_view token)
{
    std::string out;
    out.reserve(token.size());
    for (const char c : token) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
    return out;
}

// Reverses EscapePointerToken, "~01" giving "~1". On false `out` holds the part decoded before the
// bad escape. `token` must not view into `out`, which is cleared first.
bool UnescapePointerToken(std::string_view token, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < token.size(); ++i) {
        if (token[i] != '~') {
            out += token[i];
            continue;
        }
        if (i + 1 >= token.size() || (token[i + 1] != '0' && token[i + 1] != '1'))
            return false;
        out += token[i + 1] == '0' ? '~' : '/';
        ++i;
    }
    return true;
}
