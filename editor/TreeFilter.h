// The tree filter state of one document editor and its two node counters (plain data).
#pragma once

#include <cstdint>
#include <string>

// Filled from the filter controls; read when deciding whether a node is hidden. NodeCount and
// HiddenCount are kept exact by the document core's node hooks (every node created raises
// NodeCount, every node freed lowers it, and lowers HiddenCount when it carried the hidden mark).
struct TJsonEditorFilter {
    bool Active = false;        // the text is not empty, or at least one kind box is unchecked
    int32_t HiddenCount = 0;    // nodes that carry the hidden mark
    int32_t NodeCount = 0;      // nodes the tree holds
    std::string Text;           // the filter text as typed
    std::string TextUpper;      // Text with a-z turned to A-Z, nothing else changed
    double NumberLow = 0.0;     // the text read as a number (0 if it is not one) minus 0.001
    double NumberHigh = 0.0;    // the same number plus 0.001
    int32_t BoolValue = 0;      // 1 when TextUpper is exactly "TRUE", else 0
    int32_t SearchFor = 0;      // 0 names and values, 1 names only, 2 values only
    bool IncludeString = true;
    bool IncludeNumbers = true;  // also false when the text is not a number
    bool IncludeBool = true;
    bool IncludeObject = true;
    bool IncludeArray = true;
    bool IncludeNull = true;
    bool CaseSensitive = false;
    bool WholeText = false;
};
