// TAppSettings: every user setting, the main window's geometry, the documents open at the last close and
// the recent-files list, with the JSON configuration file that keeps them between runs.
//
// The one program-wide instance is AppSettings, created with the defaults and ConfigFileName before
// main runs. The program entry calls AppSettings.ReadSettings(screens) once before any window exists,
// and AppSettings.WriteSettings(error) after a confirmed settings dialog and once more after the event loop
// has ended. Other code reads and writes the fields directly; nothing is notified of changes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "base/NodePathFormat.h"
#include "settings/MRU.h"

class TJSONObject;

// Section "frmMain": the main window in its normal (not maximized) state.
struct TfrmMainSettings {
    int32_t x = 80;
    int32_t y = 80;
    int32_t width = 600;
    int32_t height = 450;
    bool maximized = false;

    friend bool operator==(const TfrmMainSettings&, const TfrmMainSettings&) = default;
};

// Section "general": start-up behaviour and the documents that had a file at the last close, in tab order.
struct TGeneralSettings {
    bool loadLastFilesOnStart = false;
    std::vector<std::string> lastOpenFiles;

    friend bool operator==(const TGeneralSettings&, const TGeneralSettings&) = default;
};

// The query bar keeps this many queries.
inline constexpr size_t MaxQueryHistory = 20;
// Puts `query` first in `history` (an equal entry further down goes), keeping MaxQueryHistory at most.
void RememberQuery(std::vector<std::string>& history, const std::string& query);

// Section "json": text generation and node path notation.
struct TJsonSettings {
    bool generateFormatted = true;  // formatted (tab-indented) text, else compact
    TJsonPathFormat jsonPathFormat = TJsonPathFormat::jpfDot;  // stored as 0 dot, 1 brackets, 2 JsonCpp, 3 JSON Pointer, 4 normalized
    std::vector<std::string> queryHistory;  // the query bar's last queries, newest first (RememberQuery)

    friend bool operator==(const TJsonSettings&, const TJsonSettings&) = default;
};

// The command Ctrl+V gives in the tree (the setting ctrlVAction, stored as this integer). Any other value
// read from the configuration file acts as cvaPasteAsChild and is kept, so the file gets it back.
enum class TCtrlVAction : int32_t {
    cvaPasteAsChild = 0,
    cvaPasteAsSibling = 1,
};

// Section "tree": tree editing and display.
struct TTreeSettings {
    int32_t editDelay = 400;                   // ms between a click on the selected node and in-place editing
    int32_t multilineStringEnterHandling = 0;  // 0: Enter ends, Ctrl+Enter breaks the line; 1: the reverse
    bool multilineStringValueEditor = true;
    bool multilineStringNameEditor = false;
    bool autosizeValueColumn = true;
    int32_t defaultNameColumnWidth = 200;
    int32_t defaultTypeColumnWidth = 70;
    int32_t autoExpandLevelsCount = 10;
    int32_t autoExpandNodesCount = 100;
    TCtrlVAction ctrlVAction = TCtrlVAction::cvaPasteAsChild;
    bool namedObjectCopy = false;

    friend bool operator==(const TTreeSettings&, const TTreeSettings&) = default;
};

// The monitors and the screen size, for the check that moves a stored window position back onto a
// monitor. The Qt layer fills it from its screens; tests fill it by hand.
struct TMonitorRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Width = 0;
    int32_t Height = 0;
};
struct TScreenInfo {
    std::vector<TMonitorRect> Monitors;
    int32_t ScreenWidth = 0;   // the whole screen (the virtual desktop spanning every monitor)
    int32_t ScreenHeight = 0;
};

// True when some monitor with left edge L and top edge T has L <= x < L + W + 40 and T <= y < T + H + 40,
// W and H being the whole screen's width and height (the same for every monitor).
[[nodiscard]] bool PositionOnSomeMonitor(int32_t x, int32_t y, const TScreenInfo& screens);

// Makes a stored window geometry fit the monitors. A position that fails PositionOnSomeMonitor
// becomes 80, 80. Then a width or height larger than the window's monitor becomes that monitor's
// width or height (a height of 2147483647 would otherwise give a window as tall as the toolkit allows,
// and that is saved back). The window's monitor is the one nearest to the position (the one that holds
// it, when one does); without monitors the size stays. Sizes below the window's minimum stay: the
// window applies its minimum when it is shown.
void FitWindowToScreens(TfrmMainSettings& geometry, const TScreenInfo& screens);

// What the reading of the configuration file found damaged, for the message at start.
struct TConfigFileDamage {
    std::string Reason;     // the reader's message, "Not a JSON object" or "No JSON value before a NUL byte"
    std::string KeptAs;     // the copy of the damaged file; empty when none could be made
    std::string KeepError;  // why no copy could be made

    friend bool operator==(const TConfigFileDamage&, const TConfigFileDamage&) = default;
};

// The message box text for `damage`: "The configuration file could not be read: <reason>\r\nIt was kept
// as <copy>." or, without a copy, that the file is left as it is until one can be made.
[[nodiscard]] std::string ConfigFileDamageMessage(const TConfigFileDamage& damage);
// The log line for `damage` of the file `configFileName`, on one line.
[[nodiscard]] std::string ConfigFileDamageLogLine(const TConfigFileDamage& damage, const std::string& configFileName);


// What ResolveConfigFileName needs to know about the process and the file system.
struct TConfigEnvironment {
    std::string ExePath;        // full path of the running executable; may be empty when unknown
    std::string XdgConfigHome;  // $XDG_CONFIG_HOME (used only when absolute)
    std::string Home;           // $HOME, or the home directory of the user
    std::function<bool(const std::string& dir)> IsDirWritable;  // null: every directory counts as writable
};

// The configuration file for `env`: the executable's path with its extension replaced by ".cfg" (".cfg"
// appended when the name has none; a dot that only starts the name or belongs to a directory does not
// begin an extension). When the executable's directory is not writable (an installed program), the file
// is <config home>/treebrace/<executable name without extension>.cfg, the config home being
// $XDG_CONFIG_HOME, else $HOME/.config. Without any usable directory the path next to the executable stays.
[[nodiscard]] std::string ResolveConfigFileName(const TConfigEnvironment& env);
// ResolveConfigFileName for the running process (/proc/self/exe, the environment, access(2)).
[[nodiscard]] std::string DefaultConfigFileName();

// Section "schemas", written only when it holds something: the schema file chosen for a document file
// (Tools > "Validate against schema..."), and file-name patterns -> schema files ("*.package.json" ->
// "schemas/package.schema.json", relative to the configuration file's folder), first match first.
struct TSchemaSettings {
    std::vector<std::pair<std::string, std::string>> byFile;
    std::vector<std::pair<std::string, std::string>> byPattern;

    [[nodiscard]] std::optional<std::string> ForFile(const std::string& document) const;
    void Remember(const std::string& document, const std::string& schema);

    friend bool operator==(const TSchemaSettings&, const TSchemaSettings&) = default;
};

class TAppSettings {
public:
    // All defaults; the configuration file is DefaultConfigFileName().
    TAppSettings();
    // All defaults, with the configuration file at `configFileName` (tests, tools).
    explicit TAppSettings(std::string configFileName);

    TfrmMainSettings FrmMain;  // "frmMain"
    TMru Mru;                  // "mruJson"
    TGeneralSettings General;  // "general"
    TJsonSettings Json;        // "json"
    TTreeSettings Tree;        // "tree"
    TSchemaSettings Schemas;   // "schemas"

    std::string ConfigFileName;

    // Reads ConfigFileName. A missing, empty (or blank) or unreadable file leaves every setting as it
    // is; a section or key of the wrong JSON kind leaves that section or setting as it is; never raises
    // for the file's content. `screens` serves FitWindowToScreens.
    // A damaged file (one the JSON reader refuses, or whose root is not an object) gives the settings
    // that RecoverConfigObject still finds certain, the others stay as they are. Its bytes are kept
    // at once by KeepDamagedConfigFile, and the damage is held for TakeConfigFileDamage. When no copy
    // can be made, WriteSettings tries again before it replaces the file, and refuses while it fails.
    void ReadSettings(const TScreenInfo& screens);
    // Applies configuration text as ReadSettings does with the file's content (no copy is kept).
    // Answers the reason when the text is damaged, else an empty text.
    std::string ReadFromText(std::string_view text, const TScreenInfo& screens);
    // The damage the last ReadSettings found, once: later calls answer nothing.
    [[nodiscard]] std::optional<TConfigFileDamage> TakeConfigFileDamage();

    // The configuration text: the settings in memory, space-formatted with an indent of 2.
    [[nodiscard]] std::string ToText() const;
    // Writes ToText() to ConfigFileName, exactly, through a temporary file in the same directory that is
    // flushed to disk and then renamed over the old file, so a failed write never leaves a truncated or
    // empty file. Creates a missing parent directory. False when the file cannot be written, also when
    // the existing file is read-only for the user, with the reason in `error` (WriteFileReplacing's
    // words, naming the file, or "Not enough memory"); the old file is then untouched. Never throws.
    // A damaged file read at start that could not be kept yet is kept first; while that fails, the
    // file is not replaced and the answer is false with the reason.
    [[nodiscard]] bool WriteSettings(std::string& error) const;

private:
    std::optional<TConfigFileDamage> FDamage;  // found by ReadSettings, not yet told
    // The bytes of a damaged file that could not be kept yet; WriteSettings keeps them before it
    // replaces the file (mutable: keeping them is part of writing, which changes no setting).
    mutable std::optional<std::string> FUnkeptDamagedBytes;

    void ReadFrmMain(const TJSONObject& section, const TScreenInfo& screens);
    void ReadGeneral(const TJSONObject& section);
    void ReadJson(const TJSONObject& section);
    void ReadTree(const TJSONObject& section);
};

// The program-wide settings.
extern TAppSettings AppSettings;
