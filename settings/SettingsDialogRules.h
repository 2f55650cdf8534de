// What the settings dialog loads into its controls and stores back from them, as plain values, so the
// rules (kept selections, number conversions and ranges) are the same with and without a display.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/Settings.h"

// The number of items of the dialog's drop-down lists.
inline constexpr int JsonPathFormatItemCount = JsonPathFormatCount;
inline constexpr int MultilineStringEnterHandlingItemCount = 2;
inline constexpr int CtrlVActionItemCount = 2;
inline constexpr int AutoExpandLevelsItemCount = 10;

// The state of the dialog's controls. A list's value is the index of its selected item, -1 for none.
struct TSettingsDialogValues {
    bool LoadLastFilesOnStartup = false;
    bool JsonGenerateFormatted = false;
    int JsonPathFormat = -1;
    std::string TreeEditDelay;
    bool MultilineStringValueEditor = false;
    bool MultilineStringNameEditor = false;
    int TreeMultilineStringEnterHandling = -1;
    bool TreeAutosizeValueColumn = false;
    std::string TreeDefaultNameColumnWidth;
    std::string TreeDefaultTypeColumnWidth;
    int TreeCtrlVAction = -1;
    int TreeAutoExpandLevelsCount = -1;  // item i is "up to i + 1 levels"
    std::string TreeAutoExpandNodesCount;
    bool TreeNamedObjectCopy = false;

    friend bool operator==(const TSettingsDialogValues&, const TSettingsDialogValues&) = default;
};

// The dialog being shown: every control takes its setting's value. A list whose setting has no item
// keeps its previous selection (`values` holds the controls as they were).
void LoadSettingsDialogValues(const TAppSettings& settings, TSettingsDialogValues& values);

// OK: the settings take the controls' values. A number field whose text is not a whole number, or lies
// outside its range (edit delay 50 ... 2000, column widths 10 ... 2000), leaves its setting as it is; the
// nodes field takes any whole number. A list with no selected item leaves its setting as it is.
void StoreSettingsDialogValues(const TSettingsDialogValues& values, TAppSettings& settings);

// A whole number in the 32-bit range: optional blanks around, an optional sign, decimal digits.
[[nodiscard]] std::optional<int32_t> ParseWholeNumber(std::string_view text);
