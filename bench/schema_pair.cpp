// Schema validation against valijson (draft-07, over RapidJSON), in turn in one process: the same
// document and the same schema, each validator on its own reading of the document (Treebrace on its
// node store, valijson on a RapidJSON document). Only validation is timed; reading and compiling
// are timed once apart. Prints the medians and the ratio, and the memory Treebrace's validation adds.
//
// Usage: schema-pair DOCUMENT SCHEMA [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <valijson/adapters/rapidjson_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validator.hpp>

#include "base/FileBytes.h"
#include "editor/io/NodeTreeReader.h"
#include "editor/schema/SchemaValidator.h"

namespace {

using TClock = std::chrono::steady_clock;

double Seconds(TClock::time_point start)
{
    return std::chrono::duration<double>(TClock::now() - start).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// kB of the process's status line `key` (VmRSS, VmHWM).
long StatusKb(const char* key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::strlen(key) + 1));
    return -1;
}

void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "Usage: schema-pair DOCUMENT SCHEMA [ROUNDS]\n");
        return 2;
    }
    const std::string documentPath = argv[1], schemaPath = argv[2];
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    std::string text, schemaText;
    if (!ReadFileBytes(documentPath, text).empty() || !ReadFileBytes(schemaPath, schemaText).empty()) {
        std::fprintf(stderr, "cannot read the files\n");
        return 2;
    }

    // Treebrace: the node store and the compiled schema.
    auto start = TClock::now();
    TNodeStore store;
    const TNodeId top = ReadJsonIntoStore(store, text, "root");
    const double treeRead = Seconds(start);
    TSchemaOptions options;
    std::string error;
    start = TClock::now();
    const auto schema = TJsonSchema::CompileFile(schemaPath, options, error);
    const double treeCompile = Seconds(start);
    if (!schema) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }

    // valijson: a RapidJSON document and its parsed schema.
    start = TClock::now();
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    const double peerRead = Seconds(start);
    rapidjson::Document schemaDocument;
    schemaDocument.Parse(schemaText.c_str(), schemaText.size());
    if (document.HasParseError() || schemaDocument.HasParseError()) {
        std::fprintf(stderr, "RapidJSON cannot read the files\n");
        return 2;
    }
    start = TClock::now();
    valijson::Schema peerSchema;
    valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
    valijson::adapters::RapidJsonAdapter schemaAdapter(schemaDocument);
    parser.populateSchema(schemaAdapter, peerSchema);
    const double peerCompile = Seconds(start);

    std::vector<double> tree, peer;
    bool treeValid = false, peerValid = false;
    long added = 0;
    for (int round = 0; round < rounds; ++round) {
        const long before = StatusKb("VmRSS:");
        ResetPeak();
        start = TClock::now();
        const TSchemaResult result = schema->Validate(store, top);
        tree.push_back(Seconds(start));
        added = std::max(added, StatusKb("VmHWM:") - before);
        treeValid = result.Valid;

        start = TClock::now();
        valijson::Validator validator;
        valijson::adapters::RapidJsonAdapter target(document);
        peerValid = validator.validate(peerSchema, target, nullptr);
        peer.push_back(Seconds(start));
    }
    const double t = Median(tree), p = Median(peer);
    std::printf("document %s (%zu bytes, %zu nodes), schema %s, %d rounds\n", documentPath.c_str(), text.size(),
                store.NodeCount(), schemaPath.c_str(), rounds);
    std::printf("treebrace: read %.3f s, compile %.4f s, validate median %.4f s (%s)\n", treeRead, treeCompile, t,
                treeValid ? "valid" : "invalid");
    std::printf("valijson:  read %.3f s (RapidJSON), compile %.4f s, validate median %.4f s (%s)\n", peerRead,
                peerCompile, p, peerValid ? "valid" : "invalid");
    std::printf("ratio valijson / treebrace: %.2f\n", p / t);
    std::printf("memory added by treebrace's validation: %ld kB (resident after reading: %ld kB)\n", added,
                StatusKb("VmRSS:"));
    return 0;
}
