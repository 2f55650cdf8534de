/*
 * Looks up the text of a meta-schema by cutting its URI down to a path and comparing that with the
 * names in a built-in table.
 */
#include "editor/schema/MetaSchemas.h"

#include <utility>

namespace {

// Path under editor/schema/metaschemas without ".json" -> text.
const std::pair<std::string_view, std::string_view> kMetaSchemas[] = {
#include "MetaSchemas.inc"
};

}  // namespace

std::string_view FindMetaSchema(std::string_view uri)
{
    if (uri.ends_with('#'))
        uri.remove_suffix(1);
    std::string_view path;
    // The cuts differ: ".../draft/2020-12/schema" leaves "2020-12/schema", the draft-07 URI
    // "draft-07/schema".
    if (uri.starts_with("https://json-schema.org/draft/"))
        path = uri.substr(30);
    else if (uri.starts_with("http://json-schema.org/draft-07/"))
        path = uri.substr(23);
    else
        return {};
    for (const auto& [name, text] : kMetaSchemas)
        if (name == path)
            return text;
    return {};
}
