/*
 * Decides whether a string satisfies a named JSON Schema format. StringHasFormat picks one check
 * by the format's name, and the checks build on each other: a date-time is a date and a time, an
 * e-mail domain goes to the host name or address checks, a URI host in brackets goes to the IPv6
 * check, and that one hands a dotted tail to the IPv4 check. The checks keep no state between
 * calls and judge the whole text, so trailing characters make them fail. Patterns are the
 * exception in method: they are tried by compiling them.
 */
#include "editor/schema/SchemaFormats.h"

#include <cstdint>
#include <string>

#include "editor/schema/SchemaRegex.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Reads exactly `count` ASCII digits starting at `at`. A range that runs past the end fails before
// any character is read. On a bad character `value` holds the part read so far, so callers may use
// it only after a true result.
bool Digits(std::string_view s, size_t at, size_t count, int& value)
{
    if (at + count > s.size())
        return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (!IsDigit(s[i]))
            return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

bool IsDate(std::string_view s)
{
    int y, m, d;
    // The length test has to come first: it makes the reads of s[4] and s[7] valid, and it rules
    // out text after the day. The numbers are set only when all three Digits calls succeed.
    if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !Digits(s, 0, 4, y) || !Digits(s, 5, 2, m) ||
        !Digits(s, 8, 2, d))
        return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be known to lie in 1..12 before it indexes kDays below.
    if (m < 1 || m > 12 || d < 1)
        return false;
    // Century years are leap years only when 400 divides them: 2000 has a February 29, 1900 has
    // none. For 2024-02-29 the limit below becomes 28 + 1 = 29.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

// Walks fixed positions up to the seconds, then uses `i` as a cursor over an optional fraction and
// the zone. The zone is required, so the shortest time is nine characters, as in "12:00:00Z".
bool IsTime(std::string_view s)
{
    int h, m, sec;
    if (s.size() < 9 || s[2] != ':' || s[5] != ':' || !Digits(s, 0, 2, h) || !Digits(s, 3, 2, m) ||
        !Digits(s, 6, 2, sec))
        return false;
    size_t i = 8;
    if (i < s.size() && s[i] == '.') {
        ++i;
        const size_t start = i;
        while (i < s.size() && IsDigit(s[i]))
            ++i;
        // A '.' must be followed by at least one digit, so "12:00:00.Z" fails. The number of
        // digits has no limit.
        if (i == start)
            return false;
    }
    if (i >= s.size())
        return false;
    int offset = 0;
    if (s[i] == 'Z' || s[i] == 'z') {
        ++i;
    } else if (s[i] == '+' || s[i] == '-') {
        int oh, om;
        // The remaining length must be exactly the six characters of "+hh:mm", which also keeps
        // s[i + 3] within the text.
        if (s.size() - i != 6 || s[i + 3] != ':' || !Digits(s, i + 1, 2, oh) || !Digits(s, i + 4, 2, om) ||
            oh > 23 || om > 59)
            return false;
        // The offset is kept in signed minutes, "-08:00" giving -480, because the leap second test
        // below needs the time in UTC.
        offset = (oh * 60 + om) * (s[i] == '+' ? 1 : -1);
        i += 6;
    } else {
        return false;
    }
    if (i != s.size() || h > 23 || m > 59 || sec > 60)
        return false;
    if (sec == 60) {  // a leap second: 23:59:60 in UTC only
        // Local time minus offset gives UTC. The inner remainder can be negative, so a day is
        // added and the remainder taken again. 15:59:60-08:00 gives 959 + 480 = 1439, the last
        // minute of the day, and passes; 00:29:60+00:30 gives 29 - 30 = -1, which wraps to 1439
        // and passes too.
        const int utc = ((h * 60 + m - offset) % 1440 + 1440) % 1440;
        return utc == 23 * 60 + 59;
    }
    return true;
}

bool IsDateTime(std::string_view s)
{
    // The separator sits at index 10, after the ten characters of the date. More than 11
    // characters are asked for so that something is left for IsTime.
    return s.size() > 11 && (s[10] == 'T' || s[10] == 't') && IsDate(s.substr(0, 10)) && IsTime(s.substr(11));
}

// Reads pairs of a number and a unit letter after 'P', with 'T' switching from the date units to
// the time units. The flags gathered on the way settle at the end what a single pair can't show:
// an empty duration, a 'T' with nothing behind it, and weeks mixed with other units.
bool IsDuration(std::string_view s)
{
    if (s.size() < 2 || s[0] != 'P')
        return false;
    size_t i = 1;
    // Units in order: date part Y M W D (W alone), time part H M S.
    const std::string_view dateUnits = "YMD", timeUnits = "HMS";
    size_t lastDate = 0, lastTime = 0;
    bool inTime = false, any = false, anyTime = false, week = false, other = false;
    while (i < s.size()) {
        if (s[i] == 'T') {
            if (inTime)
                return false;
            inTime = true;
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < s.size() && IsDigit(s[i]))
            ++i;
        // A unit needs digits before it, and digits need a unit after them, so both "PY" and "P1"
        // fail. Fractions fail as well, since '.' is not a unit.
        if (i == start || i >= s.size())
            return false;
        const char unit = s[i++];
        // Weeks are taken out before the unit lookup because they have no place in the order Y, M,
        // D. After 'T' a 'W' goes to the lookup and fails there.
        if (!inTime && unit == 'W') {
            if (week)
                return false;
            week = true;
            any = true;
            continue;
        }
        const std::string_view units = inTime ? timeUnits : dateUnits;
        const size_t at = units.find(unit);
        if (at == std::string_view::npos)
            return false;
        // `last` is one more than the index of the previous unit, and 0 means no unit yet, so a
        // duration may start at any unit. In "P1Y3D", Y at index 0 sets it to 1; D has index 2,
        // which differs from 1, and the text is refused. In "P1M1Y", M sets it to 2 and Y gives 0
        // + 1 <= 2, which is out of order. Date and time parts each keep their own value.
        size_t& last = inTime ? lastTime : lastDate;
        // Units follow each other without a gap (P1Y2M3D, never P1Y3D), weeks stand alone.
        if (at + 1 <= last || (last != 0 && at != last))
            return false;
        last = at + 1;
        any = true;
        if (inTime)
            anyTime = true;
        if (!inTime && unit == 'W')
            week = true;
        else
            other = true;
    }
    // This refuses "P", "PT" and also "P1DT", where the date part alone would have been enough for
    // `any`.
    if (!any || (inTime && !anyTime))
        return false;
    return !(week && other);
}

bool IsIpv4(std::string_view s)
{
    int parts = 0;
    size_t i = 0;
    while (true) {
        const size_t start = i;
        int value = 0;
        // Stopping after four digits keeps `value` small however long the run is, while a fourth
        // digit still shows up in the length and is refused below.
        while (i < s.size() && IsDigit(s[i]) && i - start < 4)
            value = value * 10 + (s[i++] - '0');
        const size_t len = i - start;
        // A leading zero is refused because some readers take such a part as octal: "0" passes,
        // "01" doesn't.
        if (len == 0 || len > 3 || value > 255 || (len > 1 && s[start] == '0'))
            return false;
        ++parts;
        if (i == s.size())
            break;
        // With four parts read and text left over, even a '.' is an error, so "1.2.3.4." and
        // "1.2.3.4.5" both fail here.
        if (s[i] != '.' || parts == 4)
            return false;
        ++i;
    }
    return parts == 4;
}

// Counts 16-bit groups from left to right and remembers whether "::" was seen, which may happen
// once. How many groups "::" stands for is not worked out; the final count decides whether there
// was room for it.
bool IsIpv6(std::string_view s)
{
    if (s.empty())
        return false;
    int groups = 0;
    bool compressed = false;
    size_t i = 0;
    // A leading "::" is handled apart because the loop expects a group before each colon. "::"
    // alone is the complete all-zero address.
    if (s.starts_with("::")) {
        compressed = true;
        i = 2;
        if (i == s.size())
            return true;
    } else if (s[0] == ':') {
        return false;
    }
    while (i < s.size()) {
        const size_t start = i;
        while (i < s.size() && IsHex(s[i]))
            ++i;
        if (i < s.size() && s[i] == '.') {  // an IPv4 tail
            if (!IsIpv4(s.substr(start)))
                return false;
            groups += 2;
            i = s.size();
            break;
        }
        const size_t len = i - start;
        if (len == 0 || len > 4)
            return false;
        ++groups;
        if (i == s.size())
            break;
        if (s[i] != ':')
            return false;
        ++i;
        if (i < s.size() && s[i] == ':') {
            if (compressed)
                return false;
            compressed = true;
            ++i;
            // "1::" may end here, whereas a single colon at the end, as in "1:", is refused by the
            // branch below.
            if (i == s.size())
                break;
        } else if (i == s.size()) {
            return false;
        }
    }
    // "::" has to stand for at least one group, so at most seven may be written beside it. Without
    // it all eight are needed.
    return compressed ? groups <= 7 : groups == 8;
}

// Goes through the labels between dots. An empty label fails, which covers a leading dot, a
// doubled dot and a dot at the end.
bool IsHostname(std::string_view s)
{
    if (s.empty() || s.size() > 253)
        return false;
    size_t start = 0;
    while (true) {
        size_t dot = s.find('.', start);
        if (dot == std::string_view::npos)
            dot = s.size();
        const std::string_view label = s.substr(start, dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (const char c : label)
            if (!IsAlpha(c) && !IsDigit(c) && c != '-')
                return false;
        // "xn--abc" passes and "ab--abc" fails. What follows the "xn--" is not decoded, just held
        // to the letters, digits and hyphens tested above.
        if (label.size() >= 4 && label[2] == '-' && label[3] == '-' &&
            !((label[0] == 'x' || label[0] == 'X') && (label[1] == 'n' || label[1] == 'N')))
            return false;  // "--" in the third and fourth places is kept for A-labels
        if (dot == s.size())
            break;
        start = dot + 1;
    }
    return true;
}

// A host name of Unicode labels: each label's characters are letters, digits, '-' or non-ASCII;
// the ASCII rules of hostname otherwise.
bool IsIdnHostname(std::string_view s)
{
    if (s.empty())
        return false;
    std::string ascii;
    size_t start = 0;
    while (true) {
        // The nearest separator of any kind ends the label. Its length is kept with it, because
        // '.' is one byte and the others are three in UTF-8; stepping on by one byte would leave
        // part of a separator in the next label.
        size_t dot = s.find('.', start);
        size_t dotLen = 1;
        // The ideographic full stop and its kin separate labels too.
        for (const std::string_view sep : {"\xE3\x80\x82", "\xEF\xBC\x8E", "\xEF\xBD\xA1"}) {
            const size_t at = s.find(sep, start);
            if (at != std::string_view::npos && (dot == std::string_view::npos || at < dot)) {
                dot = at;
                dotLen = sep.size();
            }
        }
        if (dot == std::string_view::npos)
            dot = s.size();
        const std::string_view label = s.substr(start, dot - start);
        // The limit counts bytes, not characters: 63 characters of up to four UTF-8 bytes each
        // make 252.
        if (label.empty() || label.front() == '-' || label.back() == '-' || label.size() > 63 * 4)
            return false;
        for (const char c : label) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x80 && !IsAlpha(c) && !IsDigit(c) && c != '-')
                return false;
        }
        if (label.size() >= 4 && label[2] == '-' && label[3] == '-')
            return false;
        if (dot == s.size())
            break;
        start = dot + dotLen;
        if (start == s.size())
            return false;
    }
    return true;
}

// Splits at the last '@', so a quoted local part may hold one itself, as in "a@b"@example.com with
// the quotes included. `international` admits non-ASCII characters in an unquoted local part and
// sends the domain to IsIdnHostname.
bool IsEmail(std::string_view s, bool international)
{
    const size_t at = s.rfind('@');
    // Neither side may be empty; the front() and back() calls below depend on that.
    if (at == std::string_view::npos || at == 0 || at + 1 == s.size())
        return false;
    const std::string_view local = s.substr(0, at), domain = s.substr(at + 1);
    if (local.size() >= 2 && local.front() == '"' && local.back() == '"') {
        // a quoted string: anything but an unescaped quote or backslash
        for (size_t i = 1; i + 1 < local.size(); ++i) {
            if (local[i] == '\\')
                ++i;
            else if (local[i] == '"')
                return false;
        }
    } else {
        // Dots separate the atoms of an unquoted local part, so they can't come first, last or
        // twice in a row.
        if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos)
            return false;
        static const std::string_view kSpecials = "!#$%&'*+-/=?^_`{|}~.";
        for (const char c : local) {
            const auto u = static_cast<unsigned char>(c);
            if (!(IsAlpha(c) || IsDigit(c) || kSpecials.find(c) != std::string_view::npos ||
                  (international && u >= 0x80)))
                return false;
        }
    }
    // Brackets mark an address instead of a name. One character can't be both '[' and ']', so the
    // domain has at least two here and size() - 2 doesn't wrap.
    if (domain.front() == '[' && domain.back() == ']') {
        const std::string_view literal = domain.substr(1, domain.size() - 2);
        if (literal.starts_with("IPv6:"))
            return IsIpv6(literal.substr(5));
        return IsIpv4(literal);
    }
    return international ? IsIdnHostname(domain) : IsHostname(domain);
}

// Checks the 8-4-4-4-12 shape in either case of hex. The version and variant digits are not looked
// at, so the all-zero UUID passes.
bool IsUuid(std::string_view s)
{
    if (s.size() != 36)
        return false;
    for (size_t i = 0; i < 36; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (s[i] != '-')
                return false;
        } else if (!IsHex(s[i])) {
            return false;
        }
    }
    return true;
}

bool IsJsonPointer(std::string_view s)
{
    // The empty pointer is valid and means the whole document; any other one starts with '/'.
    if (!s.empty() && s[0] != '/')
        return false;
    // '~' is the escape character and stands only in "~0" and "~1". A '~' at the very end fails
    // through the bounds test, before s[i + 1] is read.
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '~' && (i + 1 >= s.size() || (s[i + 1] != '0' && s[i + 1] != '1')))
            return false;
    return true;
}

bool IsRelativeJsonPointer(std::string_view s)
{
    size_t i = 0;
    while (i < s.size() && IsDigit(s[i]))
        ++i;
    // The count of levels to go up is "0" or a number without a leading zero. A bare "0" leaves an
    // empty rest, which is a valid pointer.
    if (i == 0 || (i > 1 && s[0] == '0'))
        return false;
    const std::string_view rest = s.substr(i);
    if (rest == "#")
        return true;
    // an index adjustment "+N" / "-N" (later drafts of the relative pointer)
    return IsJsonPointer(rest);
}

// URI and IRI references (RFC 3986 / 3987): the characters allowed, well-formed percent escapes,
// a scheme when one is required, a bracketed IPv6 host.
bool IsUriLike(std::string_view s, bool requireScheme, bool iri)
{
    static const std::string_view kAllowed = "-._~:/?#[]@!$&'()*+,;=%";
    // Remembers the first ':' alone, since a scheme can end only there; later colons belong to
    // ports, paths or queries.
    size_t colon = std::string_view::npos;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            if (!iri)
                return false;
            continue;
        }
        if (!(IsAlpha(c) || IsDigit(c) || kAllowed.find(c) != std::string_view::npos))
            return false;
        if (c == '%' && (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])))
            return false;
        if (c == ':' && colon == std::string_view::npos)
            colon = i;
    }
    bool hasScheme = false;
    // A first colon isn't enough for a scheme: the text before it must start with a letter and
    // hold just letters, digits, '+', '-' and '.'. "1a:b" therefore has none, and as a relative
    // reference it fails below because of the colon in its first segment.
    if (colon != std::string_view::npos && colon > 0 && IsAlpha(s[0])) {
        hasScheme = true;
        for (size_t i = 0; i < colon; ++i)
            if (!(IsAlpha(s[i]) || IsDigit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.'))
                hasScheme = false;
        const size_t slash = s.find('/');
        if (slash != std::string_view::npos && slash < colon)
            hasScheme = false;
    }
    if (requireScheme && !hasScheme)
        return false;
    std::string_view rest = hasScheme ? s.substr(colon + 1) : s;
    if (!hasScheme && !requireScheme) {
        // a relative reference: a first segment without a scheme may not hold ':'
        const size_t end = rest.find_first_of("/?#");
        const std::string_view first = rest.substr(0, end);
        if (first.find(':') != std::string_view::npos)
            return false;
    }
    if (rest.starts_with("//")) {
        // The authority ends at the first '/', '?' or '#' after the two slashes, or at the end of
        // the text.
        const size_t end = rest.find_first_of("/?#", 2);
        std::string_view authority = rest.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
        const size_t atSign = authority.find('@');
        if (atSign != std::string_view::npos) {
            const std::string_view userinfo = authority.substr(0, atSign);
            if (userinfo.find_first_of("[]") != std::string_view::npos)
                return false;
            // The user information is cut off before the host is examined, as it may hold colons
            // that would otherwise be taken for the start of a port.
            authority = authority.substr(atSign + 1);
            if (authority.find('@') != std::string_view::npos)
                return false;
        }
        if (authority.starts_with('[')) {
            const size_t close = authority.find(']');
            if (close == std::string_view::npos)
                return false;
            // Inside the brackets stands an IPv6 address or the "v" form that RFC 3986 keeps for
            // future address versions; of that form just the first letter is tested.
            const std::string_view ip = authority.substr(1, close - 1);
            if (!IsIpv6(ip) && !(ip.starts_with('v') || ip.starts_with('V')))
                return false;
            // Dropping the bracketed host leaves either nothing or ":port", so the colons of the
            // address don't reach the port test below.
            authority = authority.substr(close + 1);
            if (!authority.empty() && authority[0] != ':')
                return false;
        } else if (authority.find('[') != std::string_view::npos || authority.find(']') != std::string_view::npos) {
            return false;
        }
        const size_t portColon = authority.rfind(':');
        if (portColon != std::string_view::npos && authority.find(':') != portColon)
            return false;  // an IPv6 address needs its brackets
        if (portColon != std::string_view::npos && authority.find('[') == std::string_view::npos) {
            for (size_t i = portColon + 1; i < authority.size(); ++i)
                if (!IsDigit(authority[i]))
                    return false;
        }
    } else {
        const size_t hash = rest.find('#');
        const std::string_view beforeFragment = rest.substr(0, hash);
        if (beforeFragment.find_first_of("[]") != std::string_view::npos)
            return false;
    }
    // A '#' starts the fragment and can't appear inside it, so a second one anywhere is an error.
    const size_t hash = s.find('#');
    if (hash != std::string_view::npos && s.find('#', hash + 1) != std::string_view::npos)
        return false;
    return true;
}

// RFC 6570: literals and expressions "{" [operator] varspec *("," varspec) "}".
bool IsUriTemplate(std::string_view s)
{
    // A '}' outside an expression is refused through this list; '{' and '%' are dealt with before
    // it is consulted. Bytes from 0x80 up pass as literals.
    static const std::string_view kBadLiteral = " \"<>\\^`{|}";
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        const auto u = static_cast<unsigned char>(c);
        if (c == '%') {
            if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2]))
                return false;
            i += 3;
            continue;
        }
        if (c != '{') {
            if (u < 0x20 || u == 0x7F || kBadLiteral.find(c) != std::string_view::npos)
                return false;
            ++i;
            continue;
        }
        const size_t close = s.find('}', i);
        if (close == std::string_view::npos)
            return false;
        std::string_view expr = s.substr(i + 1, close - i - 1);
        // One operator character is removed, and a name has to remain: "{?q}" leaves "q", while
        // "{}" and "{?}" fail.
        if (!expr.empty() && std::string_view("+#./;?&=,!@|").find(expr[0]) != std::string_view::npos)
            expr.remove_prefix(1);
        if (expr.empty())
            return false;
        size_t start = 0;
        while (true) {
            size_t comma = expr.find(',', start);
            if (comma == std::string_view::npos)
                comma = expr.size();
            std::string_view spec = expr.substr(start, comma - start);
            // A variable takes either a prefix length or '*', not both: "var:3*" fails because '*'
            // is no digit. Lengths run from 1 to 9999. The modifier is removed so that the tests
            // below see the bare name.
            const size_t colon = spec.find(':');
            if (colon != std::string_view::npos) {
                const std::string_view length = spec.substr(colon + 1);
                if (length.empty() || length.size() > 4 || length[0] == '0')
                    return false;
                for (const char d : length)
                    if (!IsDigit(d))
                        return false;
                spec = spec.substr(0, colon);
            } else if (spec.ends_with('*')) {
                spec.remove_suffix(1);
            }
            // An empty name comes from a stray comma, as in "{a,,b}", or from a modifier without a
            // name, as in "{*}".
            if (spec.empty() || spec.front() == '.' || spec.back() == '.' ||
                spec.find("..") != std::string_view::npos)
                return false;
            for (size_t k = 0; k < spec.size(); ++k) {
                const char v = spec[k];
                if (v == '%') {
                    if (k + 2 >= spec.size() || !IsHex(spec[k + 1]) || !IsHex(spec[k + 2]))
                        return false;
                    k += 2;
                } else if (!(IsAlpha(v) || IsDigit(v) || v == '_' || v == '.')) {
                    return false;
                }
            }
            if (comma == expr.size())
                break;
            start = comma + 1;
        }
        i = close + 1;
    }
    return true;
}

}  // namespace

// Format names are compared exactly, case included. The flags passed on tell the variants apart:
// for IsUriLike the first asks for a scheme and the second admits non-ASCII characters.
bool StringHasFormat(std::string_view format, std::string_view text)
{
    if (format == "date-time")
        return IsDateTime(text);
    if (format == "date")
        return IsDate(text);
    if (format == "time")
        return IsTime(text);
    if (format == "duration")
        return IsDuration(text);
    if (format == "email")
        return IsEmail(text, false);
    if (format == "idn-email")
        return IsEmail(text, true);
    if (format == "hostname")
        return IsHostname(text);
    if (format == "idn-hostname")
        return IsIdnHostname(text);
    if (format == "ipv4")
        return IsIpv4(text);
    if (format == "ipv6")
        return IsIpv6(text);
    if (format == "uri")
        return IsUriLike(text, true, false);
    if (format == "uri-reference")
        return IsUriLike(text, false, false);
    if (format == "iri")
        return IsUriLike(text, true, true);
    if (format == "iri-reference")
        return IsUriLike(text, false, true);
    if (format == "uri-template")
        return IsUriTemplate(text);
    if (format == "uuid")
        return IsUuid(text);
    // The text passes when CompileEcmaPattern can build it, so a pattern that RE2 refuses fails
    // the format too. The compiled pattern and the reason for a failure are both dropped.
    if (format == "regex") {
        std::string error;
        return CompileEcmaPattern(text, error) != nullptr;
    }
    if (format == "json-pointer")
        return IsJsonPointer(text);
    if (format == "relative-json-pointer")
        return IsRelativeJsonPointer(text);
    return true;
}
