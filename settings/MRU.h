// TMru: the recent-files list, its "mruJson" section and the content of the File > "Open recent" submenu.
//
// The list keeps paths oldest first, newest last; no two entries are equal (exact, byte for byte) and it
// holds at most TMru::Capacity entries. The core builds the submenu as a plain description
// (TMruMenuItem); the Qt layer turns each item into a QAction and hands a triggered item back to
// ExecuteMenuItem, which opens the path or runs the command.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TJSONData;
class TJSONArray;

// What triggering a submenu item does.
enum class TMruAction {
    None,            // "- empty -" and the separator: nothing
    OpenFile,        // open TMruMenuItem::Path through the shell's OpenFile
    RemoveObsolete,  // "Remove obsolete files"
    ClearList,       // "Clear list"
};

// One item of the "Open recent" submenu, top to bottom.
struct TMruMenuItem {
    std::string Caption;  // shown as is; the Qt layer doubles '&' so a path shows no accelerator
    bool Enabled = true;
    bool Separator = false;
    TMruAction Action = TMruAction::None;
    std::string Path;  // the path to open (OpenFile only); equal to Caption

    friend bool operator==(const TMruMenuItem&, const TMruMenuItem&) = default;
};

// Tells whether a file exists; RemoveObsoleteFiles takes one so tests can fake the file system.
using TFileExistsFunc = std::function<bool(const std::string& path)>;

// True when `path` names an existing file, symbolic links followed; a directory is not a file.
[[nodiscard]] bool FileExistsOnDisk(const std::string& path);

class TMru {
public:
    // The list never holds more entries than this: the oldest is dropped only when more than
    // Capacity - 1 entries are held before an append.
    static constexpr size_t Capacity = 21;

    // Records `path` as the newest entry; an equal entry already in the list moves to the newest place.
    // The shell calls it after every load attempt of OpenFile (successful or not) and after a reload.
    void AddFile(std::string_view path);

    // The entries, oldest first.
    [[nodiscard]] const std::vector<std::string>& Files() const { return FFiles; }

    // The submenu, top to bottom: the paths newest first (or one disabled "- empty -"), a separator,
    // "Remove obsolete files", "Clear list". Built afresh each time the File menu opens.
    [[nodiscard]] std::vector<TMruMenuItem> BuildMenu() const;

    // "Remove obsolete files": visits the entries newest to oldest and removes every one whose file
    // does not exist.
    void RemoveObsoleteFiles(const TFileExistsFunc& fileExists = FileExistsOnDisk);
    // "Clear list": removes every entry.
    void ClearList();

    // Runs the action of a triggered item: OpenFile calls `openFile` with the item's path (the shell's
    // OpenFile, which records the path again through AddFile); the two commands change the list.
    // Returns true when the list was changed by a command, so the caller builds the submenu again.
    bool ExecuteMenuItem(const TMruMenuItem& item, const std::function<void(const std::string&)>& openFile,
                         const TFileExistsFunc& fileExists = FileExistsOnDisk);

    // Reads the "mruJson" section: an array empties the list and adds each element's text in array order
    // (so the last element becomes the newest, duplicates collapse, at most Capacity remain). Elements
    // without a text (null, arrays, objects) are skipped. A value of any other kind leaves the list alone.
    void ReadJson(const TJSONData& value);
    // The "mruJson" section: an array of strings, oldest entry first.
    [[nodiscard]] std::unique_ptr<TJSONArray> WriteJson() const;

private:
    std::vector<std::string> FFiles;  // oldest first
};
