// The settings dialog's load and store rules.
#include "settings/SettingsDialogRules.h"

#include <charconv>

namespace {

// Writes `selected` only for a value in 0 ... itemCount - 1, so otherwise the caller's earlier
// selection survives. With 2 items, 1 is taken, while 2 and -1 change nothing.
void SelectIfListed(int value, int itemCount, int& selected)
{
    if (value >= 0 && value < itemCount)
        selected = value;
}

// The items of a list stand in the order of its setting's values, enumerations included.
template <typename T>
void StoreSelection(int selected, T& setting)
{
    // -1 means that nothing is selected; cast to the setting's type it would become a value no
    // item stands for.
    if (selected >= 0)
        setting = T(selected);
}

// Both bounds belong to the range, and a number outside it is dropped, not clamped: for 50 ...
// 2000, "50" is stored, while "49" leaves the setting alone.
void StoreInRange(const std::string& text, int32_t low, int32_t high, int32_t& setting)
{
    const std::optional<int32_t> value = ParseWholeNumber(text);
    if (value && *value >= low && *value <= high)
        setting = *value;
}

}  // namespace

// " +12 " gives 12; "", "1 2", "12a" and "+-12" give nothing.
std::optional<int32_t> ParseWholeNumber(std::string_view text)
{
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    // std::from_chars reads a minus sign but refuses a plus sign, so the plus is taken off here.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // Without this check "+-5" would lose its plus and be read as -5.
        if (!text.empty() && text.front() == '-')
            return std::nullopt;
    }
    if (text.empty())
        return std::nullopt;
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars succeeds on "12a" and stops at the "a", so the end must be compared too.
    // 2147483648 fails through the error code.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

void LoadSettingsDialogValues(const TAppSettings& settings, TSettingsDialogValues& values)
{
    const TTreeSettings& tree = settings.Tree;
    values.LoadLastFilesOnStartup = settings.General.loadLastFilesOnStart;
    values.JsonGenerateFormatted = settings.Json.generateFormatted;
    values.MultilineStringValueEditor = tree.multilineStringValueEditor;
    values.MultilineStringNameEditor = tree.multilineStringNameEditor;
    values.TreeAutosizeValueColumn = tree.autosizeValueColumn;
    values.TreeNamedObjectCopy = tree.namedObjectCopy;
    SelectIfListed(int(settings.Json.jsonPathFormat), JsonPathFormatItemCount, values.JsonPathFormat);
    values.TreeEditDelay = std::to_string(tree.editDelay);
    values.TreeDefaultNameColumnWidth = std::to_string(tree.defaultNameColumnWidth);
    values.TreeDefaultTypeColumnWidth = std::to_string(tree.defaultTypeColumnWidth);
    SelectIfListed(tree.multilineStringEnterHandling, MultilineStringEnterHandlingItemCount,
                   values.TreeMultilineStringEnterHandling);
    SelectIfListed(int(tree.ctrlVAction), CtrlVActionItemCount, values.TreeCtrlVAction);
    // The setting counts from 1, the list from 0: 3 levels select item 2. 0 and 11 become -1 and
    // 10, which are outside the list, so the selection stays.
    SelectIfListed(tree.autoExpandLevelsCount - 1, AutoExpandLevelsItemCount, values.TreeAutoExpandLevelsCount);
    values.TreeAutoExpandNodesCount = std::to_string(tree.autoExpandNodesCount);
}

// Each field is stored on its own: one that is refused neither stops the others nor is reported to
// the caller.
void StoreSettingsDialogValues(const TSettingsDialogValues& values, TAppSettings& settings)
{
    TTreeSettings& tree = settings.Tree;
    settings.General.loadLastFilesOnStart = values.LoadLastFilesOnStartup;
    settings.Json.generateFormatted = values.JsonGenerateFormatted;
    tree.multilineStringValueEditor = values.MultilineStringValueEditor;
    tree.multilineStringNameEditor = values.MultilineStringNameEditor;
    tree.autosizeValueColumn = values.TreeAutosizeValueColumn;
    tree.namedObjectCopy = values.TreeNamedObjectCopy;
    StoreSelection(values.JsonPathFormat, settings.Json.jsonPathFormat);
    StoreSelection(values.TreeMultilineStringEnterHandling, tree.multilineStringEnterHandling);
    StoreSelection(values.TreeCtrlVAction, tree.ctrlVAction);
    StoreInRange(values.TreeEditDelay, 50, 2000, tree.editDelay);
    StoreInRange(values.TreeDefaultNameColumnWidth, 10, 2000, tree.defaultNameColumnWidth);
    StoreInRange(values.TreeDefaultTypeColumnWidth, 10, 2000, tree.defaultTypeColumnWidth);
    // The inverse of the load: item 2 stores 3 levels. Without the check, no selection (-1) would
    // store 0.
    if (values.TreeAutoExpandLevelsCount >= 0)
        tree.autoExpandLevelsCount = values.TreeAutoExpandLevelsCount + 1;
    if (const std::optional<int32_t> nodes = ParseWholeNumber(values.TreeAutoExpandNodesCount))
        tree.autoExpandNodesCount = *nodes;
}
