// Text to value tree to each writer (tabbed, compact, spaced) and back: every accepted text gives a
// tree whose texts read back to the same tree, and each writer gives the same text again.
#include <algorithm>

#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietLog();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::unique_ptr<TJSONData> root = TryParse(text, error);
    if (!root)
        return 0;
    const std::string compact = CompactText(*root);

    struct TWriter {
        const char* Name;
        std::string (*Write)(const TJSONData&);
    };
    static const TWriter writers[] = {
        {"tabbed", TabbedText},
        {"compact", CompactText},
        {"spaced 2", [](const TJSONData& v) { return FormatSpacedJson(v, 2); }},
        {"spaced 0", [](const TJSONData& v) { return FormatSpacedJson(v, 0); }},
        {"spaced 5", [](const TJSONData& v) { return FormatSpacedJson(v, 5); }},
    };
    for (const TWriter& writer : writers) {
        const std::string written = writer.Write(*root);
        const std::unique_ptr<TJSONData> again = TryParse(written, error);
        if (!again)
            std::fprintf(stderr, "%s text does not read back: %s\n", writer.Name, error.c_str());
        FUZZ_CHECK(again != nullptr);
        FUZZ_CHECK(again->ValueKind() == root->ValueKind());
        FUZZ_CHECK_EQ(CompactText(*again), compact);
        FUZZ_CHECK_EQ(writer.Write(*again), written);
    }

    // The scalar texts the tree and the editor show.
    if (root->ValueKind() != jkArray && root->ValueKind() != jkObject && root->ValueKind() != jkNull) {
        (void)root->ToText();
        FUZZ_CHECK(root->JsonText() == compact);
    }
    return 0;
}
