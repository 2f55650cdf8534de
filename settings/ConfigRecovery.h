// A configuration file the JSON reader refuses: the second, lenient reading that recovers the settings
// whose value is still certain, and the copy of the damaged file that is kept before the file is
// replaced.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class TJSONObject;

// Reads `text`, which the JSON reader refused, as far as its settings are certain, into an object that
// holds only those (the section readers then apply their rules to it as to a whole file). Never
// raises for the text's content; nullptr when the text does not start with an object.
//
// Tolerated, because nothing is guessed:
// - a byte-order mark at the start; comments (// to the end of the line, /* ... */) where whitespace
//   may stand; a comma before a closing bracket;
// - a member given more than once: taken when every copy has the same value (as written); when every
//   copy is an object, the copies are read as one object, member by member, by the same rule; copies
//   that differ leave the member out (the setting keeps its value);
// - the end of the readable text (the text's end, its first NUL byte, which the program never
//   writes, an unterminated comment, or anything that is not JSON: a stray byte, a missing comma, a
//   bracket that does not match, nesting deeper than 64): what came before it and is complete counts.
//   A scalar is complete only with the comma or closing bracket after it read (400 cut after "40"
//   is not 40), an array only with its closing bracket (a cut list is not the list), while an object
//   keeps the members completed before the cut (a cut section keeps its earlier settings). A member
//   cut short counts as a copy of unknown value, so an earlier copy of it is not taken either.
// A number out of the reader's range leaves its member out; the reading goes on after it.
[[nodiscard]] std::unique_ptr<TJSONObject> RecoverConfigObject(std::string_view text);

// Keeps `bytes`, the content of the damaged configuration file `configFileName`, in a new file beside
// it: "<configFileName>.damaged", or the first free one of ".damaged.1", ".damaged.2", ... (up to
// ".damaged.999"). A copy already there with exactly these bytes (from an earlier run that ended
// before the file was replaced) is used again instead of making another. The copy is created
// exclusively (an existing name or a link in the way is never written through), readable by the user
// alone and flushed to disk. Answers its name, or nothing with the reason in `error` ("Unable to write
// file "<name>": No space left on device"), a partial copy removed.
[[nodiscard]] std::optional<std::string> KeepDamagedConfigFile(const std::string& configFileName,
                                                               std::string_view bytes, std::string& error);
