// TMru: the recent-files list and its submenu description.
#include "settings/MRU.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "json/JsonData.h"

// Maintains a list of paths ordered by last use and describes it as a menu, newest first. A
// triggered item comes back to ExecuteMenuItem, which either hands its path to the callback or
// changes the list. Loading clears the list and refills it through AddFile, so stored data meets
// the same duplicate and size rules as paths added at run time, and saving keeps the order that
// loading expects.
bool FileExistsOnDisk(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);  // follows links
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

void TMru::AddFile(std::string_view path)
{
    // `path` must not view an entry of this list: the erase would invalidate it before the append
    // copies it.
    const auto found = std::find(FFiles.begin(), FFiles.end(), path);
    if (found != FFiles.end())
        FFiles.erase(found);
    // With 21 entries held, one is dropped and the append makes 21 again. A path that was already
    // listed has freed its own place, so nothing else is lost.
    if (FFiles.size() > Capacity - 1)
        FFiles.erase(FFiles.begin());
    FFiles.emplace_back(path);
}

std::vector<TMruMenuItem> TMru::BuildMenu() const
{
    std::vector<TMruMenuItem> items;
    items.reserve(FFiles.size() + 4);
    if (FFiles.empty())
        items.push_back({"- empty -", false, false, TMruAction::None, {}});
    for (auto it = FFiles.rbegin(); it != FFiles.rend(); ++it)
        items.push_back({*it, true, false, TMruAction::OpenFile, *it});
    items.push_back({"-", true, true, TMruAction::None, {}});
    items.push_back({"Remove obsolete files", true, false, TMruAction::RemoveObsolete, {}});
    items.push_back({"Clear list", true, false, TMruAction::ClearList, {}});
    return items;
}

void TMru::RemoveObsoleteFiles(const TFileExistsFunc& fileExists)
{
    // Newest to oldest, as the user sees them in the submenu.
    for (size_t i = FFiles.size(); i-- > 0;) {
        // Counting down also keeps the indexes still to be visited valid, because an erase shifts
        // only later entries.
        if (!fileExists(FFiles[i]))
            FFiles.erase(FFiles.begin() + std::ptrdiff_t(i));
    }
}

void TMru::ClearList()
{
    FFiles.clear();
}

bool TMru::ExecuteMenuItem(const TMruMenuItem& item, const std::function<void(const std::string&)>& openFile,
                           const TFileExistsFunc& fileExists)
{
    switch (item.Action) {
    case TMruAction::OpenFile:
        if (openFile)
            openFile(item.Path);
        return false;
    case TMruAction::RemoveObsolete:
        RemoveObsoleteFiles(fileExists);
        // Reported as a change even when no entry was removed.
        return true;
    case TMruAction::ClearList:
        ClearList();
        return true;
    case TMruAction::None:
        break;
    }
    return false;
}

void TMru::ReadJson(const TJSONData& value)
{
    if (value.ValueKind() != jkArray)
        return;
    FFiles.clear();
    for (size_t i = 0; i < value.Count(); ++i) {
        const TJSONData* item = value.ItemAt(i);
        // null, arrays and objects have no text: such an element is skipped, the others still count.
        const TJsonKind kind = item->ValueKind();
        if (kind == jkNull || kind == jkArray || kind == jkObject)
            continue;
        AddFile(item->ToText());
    }
}

std::unique_ptr<TJSONArray> TMru::WriteJson() const
{
    auto array = CreateJSONArray();
    for (const std::string& path : FFiles)
        array->Add(std::string_view(path));
    return array;
}
