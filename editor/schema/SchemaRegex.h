// Patterns of schemas (ECMA-262 syntax) for RE2, which runs them in linear time.
//
// The translation rewrites what RE2 spells differently or lacks but can express safely:
// \uXXXX and \u{X...} become \x{...}; \s and \S take ECMA-262's set of white space (Unicode spaces,
// line terminators, the byte order mark), also inside a class; \cX becomes its control character;
// \p{Letter} and the other long names of the general categories become RE2's short names
// (\p{L}); (?<name> becomes RE2's (?P<name>; "[]" and "[^]" become classes of nothing and of
// everything; \d and \w stay ASCII, as in ECMA-262. Syntax that is not ECMA-262 (Python's (?P<name>,
// inline flags, \a, \z) is refused. Everything else goes to RE2 as written, so
// look-around and back-references are refused by RE2 and reported as errors of the schema.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <re2/re2.h>

// Raises std::invalid_argument for syntax that is not ECMA-262 (Python's (?P<..>, inline flags, \a).
[[nodiscard]] std::string TranslateEcmaPattern(std::string_view pattern);
// The compiled pattern, or null with RE2's reason in `error`.
[[nodiscard]] std::unique_ptr<RE2> CompileEcmaPattern(std::string_view pattern, std::string& error);
