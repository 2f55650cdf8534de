/*
 * Turns an ECMA-262 pattern into one RE2 reads the same way and compiles it. TranslateEcmaPattern
 * makes a single pass over the text, rewriting groups, classes and escapes as it meets them, and
 * uses ShortCategory for the names in \p{...}. It throws on syntax it refuses; CompileEcmaPattern
 * catches that and reports it through the same null result and `error` text as a refusal by RE2,
 * so its callers have one kind of failure to handle.
 */
#include "editor/schema/SchemaRegex.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace {

// ECMA-262 WhiteSpace and LineTerminator, as the members of a class.
constexpr std::string_view kEcmaSpaces =
    "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}";

// Looks the name up in the table, and failing that strips a property prefix: "gc=Letter" is looked
// up again as "Letter" and gives "L", while "Script=Greek" gives "Greek", since RE2 writes scripts
// bare. Unknown names come back unchanged for RE2 to judge. The result may view into `name`, so it
// must not outlive it.
std::string_view ShortCategory(std::string_view name)
{
    static const std::pair<std::string_view, std::string_view> kNames[] = {
        {"Letter", "L"}, {"Lowercase_Letter", "Ll"}, {"Uppercase_Letter", "Lu"}, {"Titlecase_Letter", "Lt"},
        {"Modifier_Letter", "Lm"}, {"Other_Letter", "Lo"}, {"Mark", "M"}, {"Number", "N"},
        {"Decimal_Number", "Nd"}, {"digit", "Nd"}, {"Letter_Number", "Nl"}, {"Other_Number", "No"},
        {"Punctuation", "P"}, {"punct", "P"}, {"Symbol", "S"}, {"Math_Symbol", "Sm"}, {"Currency_Symbol", "Sc"},
        {"Separator", "Z"}, {"Space_Separator", "Zs"}, {"Other", "C"}, {"Control", "Cc"}, {"cntrl", "Cc"},
        {"Format", "Cf"}, {"Private_Use", "Co"}, {"Surrogate", "Cs"}, {"Unassigned", "Cn"},
    };
    for (const auto& [longName, shortName] : kNames)
        if (name == longName)
            return shortName;
    if (name.starts_with("General_Category=") || name.starts_with("gc="))
        return ShortCategory(name.substr(name.find('=') + 1));
    if (name.starts_with("Script=") || name.starts_with("sc="))
        return name.substr(name.find('=') + 1);
    return name;
}

}  // namespace

// `i` stands on the last character consumed when a branch ends, and the loop steps past it.
// `inClass` matters because '(' and '[' are plain characters inside a class and \s has to be
// written differently there.
std::string TranslateEcmaPattern(std::string_view p)
{
    std::string out;
    out.reserve(p.size() + 8);
    bool inClass = false;
    for (size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        if (c == '[' && !inClass) {
            // "[]" matches nothing in ECMA-262 and "[^]" any character; RE2 reads both differently.
            if (p.substr(i, 2) == "[]") {
                out += "[^\\x00-\\x{10FFFF}]";
                ++i;
                continue;
            }
            if (p.substr(i, 3) == "[^]") {
                out += "[\\x00-\\x{10FFFF}]";
                i += 2;
                continue;
            }
            inClass = true;
            out += c;
            if (i + 1 < p.size() && p[i + 1] == '^')
                out += p[++i];
            continue;
        }
        if (c == '(' && !inClass && p.substr(i, 2) == "(?") {
            // Groups: (?: and look-around pass (RE2 refuses look-around); (?<name> is RE2's (?P<name>;
            // Python's (?P and inline flags are not ECMA-262.
            const std::string_view rest = p.substr(i + 2);
            // "(?<=" and "(?<!" also begin with '<' but are look-behind, not names. They are left
            // as they are so that RE2 refuses them.
            if (rest.starts_with("<") && !rest.starts_with("<=") && !rest.starts_with("<!")) {
                out += "(?P<";
                i += 2;
                continue;
            }
            if (!rest.starts_with(":") && !rest.starts_with("=") && !rest.starts_with("!") && !rest.starts_with("<"))
                throw std::invalid_argument("not an ECMA-262 group: (?" + std::string(rest.substr(0, 1)));
        }
        if (c == ']' && inClass) {
            inClass = false;
            out += c;
            continue;
        }
        // A backslash at the very end has nothing to escape. It is copied, and RE2 then reports
        // it.
        if (c != '\\' || i + 1 >= p.size()) {
            out += c;
            continue;
        }
        // An escape is consumed together with its character, so "\[" and "\]" never reach the
        // tests that open and close a class.
        const char e = p[++i];
        char buf[32];
        if (e == 'u') {
            if (i + 1 < p.size() && p[i + 1] == '{') {
                const size_t close = p.find('}', i + 2);
                if (close != std::string_view::npos) {
                    out += "\\x{";
                    out += p.substr(i + 2, close - i - 2);
                    out += '}';
                    i = close;
                    continue;
                }
            } else if (i + 4 < p.size() && std::isxdigit(static_cast<unsigned char>(p[i + 1])) &&
                       std::isxdigit(static_cast<unsigned char>(p[i + 2])) &&
                       std::isxdigit(static_cast<unsigned char>(p[i + 3])) &&
                       std::isxdigit(static_cast<unsigned char>(p[i + 4]))) {
                out += "\\x{";
                out += p.substr(i + 1, 4);
                out += '}';
                i += 4;
                continue;
            }
            out += "\\u";
            continue;
        }
        if (e == 's' || e == 'S') {
            // Inside a class the members are spliced in without brackets: "[\sx]" needs one class,
            // and a nested "[" would be a plain character. Outside, they get a class of their own.
            if (inClass && e == 's') {
                out += kEcmaSpaces;
            } else if (inClass) {
                out += "\\S";  // a negated set inside a class: RE2's ASCII one is the nearest
            } else {
                out += e == 's' ? "[" : "[^";
                out += kEcmaSpaces;
                out += ']';
            }
            continue;
        }
        if (e == 'c' && i + 1 < p.size() && std::isalpha(static_cast<unsigned char>(p[i + 1]))) {
            // The remainder by 32 maps both cases to the same control character: 'J' is 74 and 'j'
            // is 106, and both give 10, written \x{A}.
            std::snprintf(buf, sizeof buf, "\\x{%X}", unsigned(p[i + 1]) % 32);
            out += buf;
            ++i;
            continue;
        }
        // The case of `e` is kept because \P negates: "\P{Lowercase_Letter}" becomes "\P{Ll}".
        if ((e == 'p' || e == 'P') && i + 1 < p.size() && p[i + 1] == '{') {
            const size_t close = p.find('}', i + 2);
            if (close != std::string_view::npos) {
                out += '\\';
                out += e;
                out += '{';
                out += ShortCategory(p.substr(i + 2, close - i - 2));
                out += '}';
                i = close;
                continue;
            }
        }
        if (e == 'd' || e == 'D' || e == 'w' || e == 'W' || e == 'b' || e == 'B') {
            out += '\\';
            out += e;
            continue;
        }
        // RE2 gives several of these a meaning, such as \A and \z for the ends of the text or \Q
        // for quoting. Copied, they would compile and match something the schema didn't ask for.
        if (e == 'a' || e == 'A' || e == 'z' || e == 'Z' || e == 'C' || e == 'Q' || e == 'E')
            throw std::invalid_argument(std::string("not an ECMA-262 escape: \\") + e);
        if (e == '/') {
            out += '/';
            continue;
        }
        out += '\\';
        out += e;
    }
    return out;
}

// `error` is written only when the result is null, so a caller tests the pointer and not the text.
std::unique_ptr<RE2> CompileEcmaPattern(std::string_view pattern, std::string& error)
{
    RE2::Options options;
    // RE2 would otherwise log each pattern it can't parse, though the caller already gets the
    // reason.
    options.set_log_errors(false);
    options.set_encoding(RE2::Options::EncodingUTF8);
    // The limit is 64 MiB and covers the compiled program and the matcher's caches. A pattern
    // whose program doesn't fit, for example through large nested repeats, fails to compile and is
    // reported like a syntax error.
    options.set_max_mem(int64_t(64) << 20);
    std::string translated;
    try {
        translated = TranslateEcmaPattern(pattern);
    } catch (const std::invalid_argument& e) {
        error = e.what();
        return nullptr;
    }
    auto re = std::make_unique<RE2>(translated, options);
    if (!re->ok()) {
        error = re->error();
        return nullptr;
    }
    return re;
}
