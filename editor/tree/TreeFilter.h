// The tree filter of one document editor: its state and two node counters, reading the state from
// the filter controls, the test whether a node is hidden, applying and clearing the filter over the
// whole tree, and the node-count text. The timers and the widgets are the Qt layer's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/store/NodeStore.h"

class TProgress;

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
    // Text upper-cased by the full Unicode mapping, for part matches without "case sensitive"
    // (filled by ReadFilterControls; worked out on the fly when empty).
    std::string TextUnicodeUpper;
};

// The values of the filter controls, as the Qt layer reads them from its widgets.
struct TFilterControls {
    std::string Text;        // edFilter
    int32_t SearchFor = 0;   // cbFilterSearchFor: item index
    bool String = true;      // chbFilterString
    bool Numbers = true;     // chbFilterNumbers
    bool Bool = true;        // chbFilterBool
    bool Object = true;      // chbFilterObject
    bool Array = true;       // chbFilterArray
    bool Null = true;        // chbFilterNull
    bool CaseSensitive = false;  // chbFilterCaseSensitive
    bool WholeText = false;      // chbFilterWholeText
};

// The caption lblNodesCount shows while ApplyFilter filters.
inline constexpr const char* FilteringCaption = "Filtering...";

// Fills the filter state from the controls (the two counters are kept). The caller then restarts
// its filter timer.
void ReadFilterControls(const TFilterControls& controls, TJsonEditorFilter& filter);

// What ClearFilter does to the controls: the text emptied and the six kind boxes checked; the two
// option boxes and the search-for choice keep their state.
void ClearFilterControls(TFilterControls& controls);

// Reads a filter text as a number: a decimal number with '.', an optional sign and exponent,
// surrounding spaces allowed, no locale; infinities and NaN are not numbers. Nothing for a text that
// is not a number.
[[nodiscard]] std::optional<double> ReadFilterNumber(std::string_view text);

// A name or string value matched against the filter's text: whole or part, with or without case, as
// FilterHidesNode matches them (the empty text is not special here). Safe on several threads at once.
[[nodiscard]] bool FilterTextMatches(const TJsonEditorFilter& filter, std::string_view text);

// True when the filter hides the node: neither its value (by kind) nor its name matches.
[[nodiscard]] bool FilterHidesNode(const TJsonEditorFilter& filter, const TNodeStore& store, TNodeId node);

// Applies the filter to every node of the tree in one walk inside an update bracket, with its log
// lines. Active: expands every node, sets each node's hidden mark by FilterHidesNode and counts
// the hidden nodes. Not active (clearing): removes every hidden mark, expansion unchanged. The
// caller shows FilteringCaption on lblNodesCount around an active application.
void ApplyFilter(TNodeStore& store, TJsonEditorFilter& filter);

// What applying the filter changes, worked out apart from the store: the flags to set (every
// container expanded and the hidden marks of an active filter; every mark removed for an inactive
// one) and the hidden nodes there will be. Only the changes are listed, so setting them costs what
// changes; Release (after ApplyFilterMarks) gives the lists' memory back.
struct TFilterMarks {
    TFlagChanges Changes;
    int32_t HiddenCount = 0;
    TFlagApplyCursor Applied;  // how far ApplyFilterMarksPart has set the changes
};

// The walking half of ApplyFilter: every node in tree order tested (or, for an inactive filter,
// looked at for its mark), into `marks`. Reads the store only and changes nothing, so it runs on a
// worker thread while the store is left alone; `progress` (may be null) counts nodes and is checked
// for a cancel (ECancelled).
void ComputeFilterMarks(const TNodeStore& store, const TJsonEditorFilter& filter, TFilterMarks& marks,
                        TProgress* progress);

// The changing half, on the window's thread: the flags of `marks` set in one step inside an update
// bracket (the observers told once), HiddenCount taken from them, and the lists released. `marks`
// must have been computed for the store as it is now, with `filter`.
void ApplyFilterMarks(TNodeStore& store, TJsonEditorFilter& filter, TFilterMarks& marks);
// Sets up to `count` more of the flags of `marks` without telling the observers (the window's thread
// sets a list of millions of changes over a few turns of its event loop); true while some remain.
// ApplyFilterMarks then sets the rest and tells the observers once.
bool ApplyFilterMarksPart(TNodeStore& store, TFilterMarks& marks, size_t count);

// The text of lblNodesCount: "Nodes: N", or under a filter "Nodes: shown of N".
[[nodiscard]] std::string NodeCountText(const TJsonEditorFilter& filter);
