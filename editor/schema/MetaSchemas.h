// The meta-schemas of drafts 2020-12, 2019-09 and 7, carried in the program
// (editor/schema/metaschemas, BSD-3-Clause, see its LICENSE).
#pragma once

#include <string_view>

// The text of the meta-schema whose URI is `uri` ("https://json-schema.org/draft/2020-12/schema",
// ".../meta/core", "http://json-schema.org/draft-07/schema", an empty fragment allowed); empty when
// the program has none of that URI.
[[nodiscard]] std::string_view FindMetaSchema(std::string_view uri);
