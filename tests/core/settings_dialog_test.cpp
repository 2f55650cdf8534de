// The settings dialog's rules: what a showing loads into the controls and what OK stores.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "settings/SettingsDialogRules.h"

// ParseWholeNumber takes one optional sign and decimal digits with blanks around them, and the
// whole text has to fit that shape: "12a" gives nothing, not 12.
TEST(SettingsDialog, WholeNumbers)
{
    struct TCase {
        const char* Text;
        // An empty optional means the text was refused, which keeps a typed "0" apart from no
        // number at all.
        std::optional<int32_t> Expected;
    };
    // The int32 limits are accepted and 2147483648, one past the top, is refused rather than
    // wrapped or clamped. Leading zeros do not mean octal: "007" is 7.
    const TCase cases[] = {
        {"400", 400},   {" 2000 ", 2000},   {"+50", 50},     {"-7", -7},        {"0", 0},
        {"007", 7},     {"2147483647", 2147483647},           {"-2147483648", INT32_MIN},
        {"", {}},       {"  ", {}},         {"abc", {}},     {"12a", {}},       {"1 2", {}},
        {"1.5", {}},    {"1e3", {}},        {"+-5", {}},     {"++5", {}},       {"--5", {}},
        {"0x10", {}},   {"2147483648", {}}, {"-", {}},       {"+", {}},         {"\xd9\xa3", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(ParseWholeNumber(c.Text), c.Expected);
    }
}

// OK with one control changed from the loaded state: which setting changes, and to what.
TEST(SettingsDialog, StoreRules)
{
    struct TCase {
        const char* Name;
        // Plain function pointers are enough here because the lambdas in the table capture
        // nothing.
        void (*Change)(TSettingsDialogValues&);
        void (*Expect)(TAppSettings&);  // applied to a copy of the defaults: the expected settings
    };
    // Number fields that are refused keep the old setting instead of moving to the nearest limit:
    // the delay takes 50 and 2000 but not 30 or 2001. List controls hold a zero-based position, so
    // position 5 in the levels list is stored as 6 levels. The node count has no lower limit at
    // zero, so both 0 and -3 are stored.
    const TCase cases[] = {
        {"edit delay 30 is below the range: kept", [](TSettingsDialogValues& v) { v.TreeEditDelay = "30"; },
         [](TAppSettings&) {}},
        {"edit delay 2000 is taken", [](TSettingsDialogValues& v) { v.TreeEditDelay = "2000"; },
         [](TAppSettings& s) { s.Tree.editDelay = 2000; }},
        {"edit delay 50 is taken", [](TSettingsDialogValues& v) { v.TreeEditDelay = "50"; },
         [](TAppSettings& s) { s.Tree.editDelay = 50; }},
        {"edit delay 2001 kept", [](TSettingsDialogValues& v) { v.TreeEditDelay = "2001"; }, [](TAppSettings&) {}},
        {"name width abc kept", [](TSettingsDialogValues& v) { v.TreeDefaultNameColumnWidth = "abc"; },
         [](TAppSettings&) {}},
        {"type width empty kept", [](TSettingsDialogValues& v) { v.TreeDefaultTypeColumnWidth = ""; },
         [](TAppSettings&) {}},
        {"name width 10 taken", [](TSettingsDialogValues& v) { v.TreeDefaultNameColumnWidth = "10"; },
         [](TAppSettings& s) { s.Tree.defaultNameColumnWidth = 10; }},
        {"type width 9 kept (no clamping)", [](TSettingsDialogValues& v) { v.TreeDefaultTypeColumnWidth = "9"; },
         [](TAppSettings&) {}},
        {"up to 6 levels", [](TSettingsDialogValues& v) { v.TreeAutoExpandLevelsCount = 5; },
         [](TAppSettings& s) { s.Tree.autoExpandLevelsCount = 6; }},
        {"0 nodes is taken", [](TSettingsDialogValues& v) { v.TreeAutoExpandNodesCount = "0"; },
         [](TAppSettings& s) { s.Tree.autoExpandNodesCount = 0; }},
        {"-3 nodes is taken", [](TSettingsDialogValues& v) { v.TreeAutoExpandNodesCount = "-3"; },
         [](TAppSettings& s) { s.Tree.autoExpandNodesCount = -3; }},
        {"nodes text abc kept", [](TSettingsDialogValues& v) { v.TreeAutoExpandNodesCount = "abc"; },
         [](TAppSettings&) {}},
        {"path format JsonCpp", [](TSettingsDialogValues& v) { v.JsonPathFormat = 2; },
         [](TAppSettings& s) { s.Json.jsonPathFormat = TJsonPathFormat::jpfJsonCpp; }},
        {"Ctrl+V pastes as sibling", [](TSettingsDialogValues& v) { v.TreeCtrlVAction = 1; },
         [](TAppSettings& s) { s.Tree.ctrlVAction = TCtrlVAction::cvaPasteAsSibling; }},
        {"Enter for newline", [](TSettingsDialogValues& v) { v.TreeMultilineStringEnterHandling = 1; },
         [](TAppSettings& s) { s.Tree.multilineStringEnterHandling = 1; }},
        {"check boxes",
         [](TSettingsDialogValues& v) {
             // Six boxes change in one row, each going to a setting of its own. The expected side
             // has to name the same settings, because the comparison covers the whole settings
             // text.
             v.LoadLastFilesOnStartup = true;
             v.JsonGenerateFormatted = false;
             v.MultilineStringValueEditor = false;
             v.MultilineStringNameEditor = true;
             v.TreeAutosizeValueColumn = false;
             v.TreeNamedObjectCopy = true;
         },
         [](TAppSettings& s) {
             s.General.loadLastFilesOnStart = true;
             s.Json.generateFormatted = false;
             s.Tree.multilineStringValueEditor = false;
             s.Tree.multilineStringNameEditor = true;
             s.Tree.autosizeValueColumn = false;
             s.Tree.namedObjectCopy = true;
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Nothing here reads or writes the file, so the path only fills the constructor argument
        // and the settings start from their defaults.
        TAppSettings settings("/nonexistent/treebrace.cfg");
        // Copied before anything is stored, so the expected settings differ from the defaults only
        // by what Expect does.
        TAppSettings expected = settings;
        TSettingsDialogValues values;
        // Loading has to come before Change: it fills the controls from the settings and would
        // overwrite the edit if it ran afterwards.
        LoadSettingsDialogValues(settings, values);
        c.Change(values);
        StoreSettingsDialogValues(values, settings);
        c.Expect(expected);
        // Comparing the full text also catches a store that alters some other setting than the one
        // the row is about.
        EXPECT_EQ(settings.ToText(), expected.ToText());
    }
}

// A showing loads every control; OK without changes stores the same settings.
TEST(SettingsDialog, LoadThenStoreChangesNothing)
{
    TAppSettings settings("/nonexistent/treebrace.cfg");
    settings.Json.jsonPathFormat = TJsonPathFormat::jpfBracket;
    settings.Tree.editDelay = 1234;
    // The levels list starts at 1, so 3 levels load as position 2 and have to come back as 3 when
    // stored.
    settings.Tree.autoExpandLevelsCount = 3;
    settings.Tree.autoExpandNodesCount = 777;
    settings.Tree.ctrlVAction = TCtrlVAction::cvaPasteAsSibling;
    TSettingsDialogValues values;
    LoadSettingsDialogValues(settings, values);
    EXPECT_EQ(values.JsonPathFormat, 1);
    EXPECT_EQ(values.TreeEditDelay, "1234");
    EXPECT_EQ(values.TreeAutoExpandLevelsCount, 2);
    EXPECT_EQ(values.TreeAutoExpandNodesCount, "777");
    EXPECT_EQ(values.TreeCtrlVAction, 1);
    // Taken after the load and before the store, so a difference can only come from storing
    // unchanged controls.
    const std::string before = settings.ToText();
    StoreSettingsDialogValues(values, settings);
    EXPECT_EQ(settings.ToText(), before);
}

// A value the lists do not offer (possible through a hand-edited file) leaves the list's previous
// selection; with none, OK leaves such a setting as it is rather than storing "nothing selected".
TEST(SettingsDialog, ValuesWithoutAListItem)
{
    TAppSettings settings("/nonexistent/treebrace.cfg");
    settings.Tree.multilineStringEnterHandling = 5;
    // The cast makes an enum value that matches no list item, as a number in the file could.
    settings.Tree.ctrlVAction = TCtrlVAction(-2);
    settings.Tree.autoExpandLevelsCount = 15;

    // Stands for controls still holding the selections of an earlier showing; the load has to
    // leave these three positions alone.
    TSettingsDialogValues previous;
    previous.TreeMultilineStringEnterHandling = 1;
    previous.TreeCtrlVAction = 0;
    previous.TreeAutoExpandLevelsCount = 3;
    TSettingsDialogValues values = previous;
    LoadSettingsDialogValues(settings, values);
    EXPECT_EQ(values.TreeMultilineStringEnterHandling, 1);
    EXPECT_EQ(values.TreeCtrlVAction, 0);
    EXPECT_EQ(values.TreeAutoExpandLevelsCount, 3);

    TSettingsDialogValues fresh;  // the first showing: nothing selected yet
    LoadSettingsDialogValues(settings, fresh);
    // -1 is the position of a list with nothing selected, and the load must not replace it with a
    // guess when the setting has no item.
    EXPECT_EQ(fresh.TreeMultilineStringEnterHandling, -1);
    EXPECT_EQ(fresh.TreeAutoExpandLevelsCount, -1);
    // The store has to skip unselected lists. Applying the usual position plus one to -1 would
    // turn 15 levels into 0.
    StoreSettingsDialogValues(fresh, settings);
    EXPECT_EQ(settings.Tree.multilineStringEnterHandling, 5);
    EXPECT_EQ(settings.Tree.ctrlVAction, TCtrlVAction(-2));
    EXPECT_EQ(settings.Tree.autoExpandLevelsCount, 15);
}
