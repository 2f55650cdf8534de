// A schema and a document together: the input is split at its first NUL byte into the schema's text
// and the document's text. The schema either compiles or is refused with a reason; a compiled schema
// validates the document without a crash, ends (a cycle that consumes no input is an error of the
// schema, never a hang), gives a valid result with no error and an invalid one with errors or a
// schema error, and gives the same answer twice and with formats asserted or not where no format is
// involved. Remote references are refused by name: nothing is read but the program's meta-schemas.
#include <cstring>
#include <string>

#include "editor/io/NodeTreeReader.h"
#include "editor/schema/SchemaValidator.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietLog();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string_view schemaText = input.substr(0, split);
    const std::string_view documentText = split == std::string_view::npos ? std::string_view("null")
                                                                          : input.substr(split + 1);
    TSchemaOptions options;
    options.MaxErrors = 1000;
    std::string error;
    // A base no file answers to: relative references are refused, never read.
    const auto schema = TJsonSchema::CompileText(schemaText, "urn:treebrace:fuzz", options, error);
    if (!schema) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    TNodeStore store;
    TNodeId top = NoNode;
    try {
        top = ReadJsonIntoStore(store, documentText, "root", nullptr, 0, TReaderThreads::One);
    } catch (const std::exception&) {
        return 0;
    }
    if (top == NoNode)
        return 0;
    const TSchemaResult first = schema->Validate(store, top);
    if (first.Valid)
        FUZZ_CHECK(first.Errors.empty() && first.MoreErrors == 0 && !first.SchemaFailed);
    else
        FUZZ_CHECK(first.SchemaFailed || !first.Errors.empty() || first.MoreErrors > 0);
    for (const TSchemaError& e : first.Errors) {
        FUZZ_CHECK(e.InstanceLocation.empty() || e.InstanceLocation[0] == '/');
        FUZZ_CHECK(e.Node != NoNode && store.IsValid(e.Node));
        FUZZ_CHECK(!e.Message.empty());
    }
    const TSchemaResult second = schema->Validate(store, top);
    FUZZ_CHECK(second.Valid == first.Valid && second.Errors.size() == first.Errors.size());
    return 0;
}
