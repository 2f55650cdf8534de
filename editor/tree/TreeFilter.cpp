// The tree filter: reading the controls, the per-node test, applying and clearing, the count text.
#include "editor/tree/TreeFilter.h"

#include <charconv>
#include <cmath>

#include "base/Log.h"
#include "base/Progress.h"
#include "base/Utf8Case.h"

namespace {

char AsciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// `text` equals `upper` once a-z of `text` are upper-cased (`upper` is already upper-cased).
bool AsciiUpperEquals(std::string_view text, std::string_view upper)
{
    if (text.size() != upper.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (AsciiUpper(text[i]) != upper[i])
            return false;
    return true;
}

// `upper` occurs in the ASCII text `text` once its a-z are upper-cased. `upper` is not empty.
bool AsciiUpperContains(std::string_view text, std::string_view upper)
{
    if (upper.size() > text.size())
        return false;
    // The first character is looked for in both cases at once: c | 0x20 folds A-Z onto a-z.
    const char first = upper[0];
    const bool firstIsLetter = first >= 'A' && first <= 'Z';
    const char folded = firstIsLetter ? char(first | 0x20) : first;
    const char mask = firstIsLetter ? 0x20 : 0;
    const size_t last = text.size() - upper.size();
    for (size_t i = 0; i <= last; ++i) {
        if (char(text[i] | mask) != folded)
            continue;
        size_t k = 1;
        while (k < upper.size() && AsciiUpper(text[i + k]) == upper[k])
            ++k;
        if (k == upper.size())
            return true;
    }
    return false;
}

// The filter text upper-cased by the full Unicode mapping.
std::string_view UnicodeUpperText(const TJsonEditorFilter& filter)
{
    if (!filter.TextUnicodeUpper.empty() || filter.Text.empty())
        return filter.TextUnicodeUpper;
    thread_local std::string upper;
    upper.clear();
    Utf8UpperCaseAppend(filter.Text, upper);
    return upper;
}

}  // namespace

bool FilterTextMatches(const TJsonEditorFilter& filter, std::string_view text)
{
    if (filter.WholeText) {
        if (filter.CaseSensitive)
            return text == filter.Text;
        return AsciiUpperEquals(text, filter.TextUpper);
    }
    if (filter.CaseSensitive)
        return text.find(filter.Text) != std::string_view::npos;
    const std::string_view upper = UnicodeUpperText(filter);
    if (upper.empty())
        return true;
    // An ASCII text is its own Unicode upper case once a-z are turned: no copy needed.
    if (IsAscii(text))
        return AsciiUpperContains(text, upper);
    thread_local std::string buffer;
    buffer.clear();
    Utf8UpperCaseAppend(text, buffer);
    return buffer.find(upper) != std::string::npos;
}

namespace {

// The number value of a number node as a 64-bit float (unsigned integers above the signed range
// counted as the large positive numbers they are).
double NumberAsDouble(const TNodeStore& store, TNodeId node)
{
    if (store.IsFloat(node))
        return store.FloatValue(node);
    const int64_t value = store.IntValue(node);
    return store.IntIsUnsigned(node) ? double(uint64_t(value)) : double(value);
}

// The value test: true when the node's value (by its kind) does not let it show.
bool ValueHides(const TJsonEditorFilter& filter, const TNodeStore& store, TNodeId node)
{
    switch (store.Kind(node)) {
    case jkNumber: {
        if (!filter.IncludeNumbers)
            return true;
        const double value = NumberAsDouble(store, node);
        return !(filter.NumberLow <= value && value <= filter.NumberHigh);
    }
    case jkString:
        if (!filter.IncludeString)
            return true;
        if (!filter.WholeText && filter.Text.empty())
            return false;
        return !FilterTextMatches(filter, store.StringValue(node));
    case jkBoolean:
        if (!filter.IncludeBool)
            return true;
        return !(store.IntValue(node) == filter.BoolValue || filter.Text.empty());
    case jkNull:
        return !filter.IncludeNull || !filter.Text.empty();
    case jkArray:
        return !filter.IncludeArray || !filter.Text.empty();
    case jkObject:
        return !filter.IncludeObject || !filter.Text.empty();
    case jkUnknown:
        return true;
    }
    return true;
}

}  // namespace

std::optional<double> ReadFilterNumber(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-')
            return std::nullopt;
    }
    if (text.empty())
        return std::nullopt;
    double result = 0.0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), result, std::chars_format::general);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(result))
        return std::nullopt;
    return result;
}

void ReadFilterControls(const TFilterControls& controls, TJsonEditorFilter& filter)
{
    filter.Text = controls.Text;
    filter.TextUpper = AsciiUpperCase(filter.Text);
    filter.TextUnicodeUpper = Utf8UpperCase(filter.Text);
    filter.SearchFor = controls.SearchFor;
    filter.IncludeString = controls.String;
    filter.IncludeNumbers = controls.Numbers;
    filter.IncludeBool = controls.Bool;
    filter.IncludeObject = controls.Object;
    filter.IncludeArray = controls.Array;
    filter.IncludeNull = controls.Null;
    filter.Active = !filter.Text.empty() || !controls.String || !controls.Numbers || !controls.Bool ||
                    !controls.Object || !controls.Array || !controls.Null;
    const std::optional<double> number = ReadFilterNumber(filter.Text);
    // The window of 0.001 on each side is worked out in extended precision, then stored.
    const long double wide = number ? *number : 0.0L;
    filter.NumberLow = double(wide - 0.001L);
    filter.NumberHigh = double(wide + 0.001L);
    filter.CaseSensitive = controls.CaseSensitive;
    filter.WholeText = controls.WholeText;
    filter.BoolValue = filter.TextUpper == "TRUE" ? 1 : 0;
    if (!number)
        filter.IncludeNumbers = false;
}

void ClearFilterControls(TFilterControls& controls)
{
    controls.Text.clear();
    controls.String = controls.Numbers = controls.Bool = true;
    controls.Object = controls.Array = controls.Null = true;
}

bool FilterHidesNode(const TJsonEditorFilter& filter, const TNodeStore& store, TNodeId node)
{
    bool hide = true;
    if (filter.SearchFor == 0 || filter.SearchFor == 2)
        hide = ValueHides(filter, store, node);
    // An empty text never matches a name (array elements, whose names are empty, included).
    if (hide && (filter.SearchFor == 0 || filter.SearchFor == 1) && !filter.Text.empty())
        hide = !FilterTextMatches(filter, store.Name(node));
    return hide;
}

void ApplyFilter(TNodeStore& store, TJsonEditorFilter& filter)
{
    const TNodeId root = TNodeStore::Root();
    if (!filter.Active) {
        DebugLn("Filter clearing started");
        filter.HiddenCount = 0;
        {
            TUpdateBracket bracket(store);
            for (TNodeId n = store.NextInTreeOrder(root, root); n != NoNode; n = store.NextInTreeOrder(n, root))
                store.SetHidden(n, false);
        }
        DebugLn("Filter clearing done");
        return;
    }
    filter.HiddenCount = 0;
    DebugLn("Filtering started");
    {
        TUpdateBracket bracket(store);
        // Expanding and testing are one walk: the test does not depend on the expansion. (A large
        // document is tested by ComputeFilterMarks on a worker instead, then marked by ApplyFilterMarks.)
        for (TNodeId n = store.NextInTreeOrder(root, root); n != NoNode; n = store.NextInTreeOrder(n, root)) {
            if (store.ChildCount(n) > 0)
                store.SetExpanded(n, true);
            const bool hide = FilterHidesNode(filter, store, n);
            store.SetHidden(n, hide);
            if (hide)
                ++filter.HiddenCount;
        }
    }
    DebugLn("Filtering done");
}

void ComputeFilterMarks(const TNodeStore& store, const TJsonEditorFilter& filter, TFilterMarks& marks,
                        TProgress* progress)
{
    constexpr uint32_t kStep = 1U << 16;  // nodes between two looks at the progress
    constexpr TNodeId root = TNodeStore::Root();
    marks.Changes.Release();
    marks.HiddenCount = 0;
    if (progress) {
        progress->SetTotal(store.NodeCount());
        progress->SetDone(0);
    }
    TFlagChanges& changes = marks.Changes;
    uint32_t sinceStep = 0;
    // Every node of the tree in id order rather than tree order: no node's test depends on another's,
    // and the records are read front to back.
    const size_t bound = store.IdBound();
    for (TNodeId n = root + 1; n < bound; ++n) {
        if (!store.IsAttached(n))
            continue;
        bool hide = false;
        if (filter.Active) {
            if (store.ChildCount(n) > 0 && !store.Expanded(n))
                changes.Expand.EmplaceBack() = n;
            hide = FilterHidesNode(filter, store, n);
        }
        if (hide != store.Hidden(n))
            (hide ? changes.Hide : changes.Show).EmplaceBack() = n;
        marks.HiddenCount += hide ? 1 : 0;
        if (progress && ++sinceStep == kStep) {
            progress->Advance(sinceStep);
            sinceStep = 0;
            progress->CheckCancelled();
        }
    }
    if (progress)
        progress->Advance(sinceStep);
}

void ApplyFilterMarks(TNodeStore& store, TJsonEditorFilter& filter, TFilterMarks& marks)
{
    {
        TUpdateBracket bracket(store);
        store.ApplyFlagChanges(marks.Changes, &marks.Applied);
        // Counted before the bracket closes: the views rebuild then and ask whether anything is hidden.
        filter.HiddenCount = marks.HiddenCount;
    }
    marks.Changes.Release();
    marks.Applied = {};
}

bool ApplyFilterMarksPart(TNodeStore& store, TFilterMarks& marks, size_t count)
{
    return store.SetFlagChangesPart(marks.Changes, marks.Applied, count);
}

std::string NodeCountText(const TJsonEditorFilter& filter)
{
    if (filter.Active)
        return "Nodes: " + std::to_string(filter.NodeCount - filter.HiddenCount) + " of " +
               std::to_string(filter.NodeCount);
    return "Nodes: " + std::to_string(filter.NodeCount);
}
