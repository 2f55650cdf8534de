// The recent-files list: order, moving to newest, capacity, reading and writing "mruJson", the submenu.
#include "settings/MRU.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "json/JsonData.h"

namespace {

using Files = std::vector<std::string>;

// Feeds the paths through AddFile one at a time, oldest first, so repeats and overflow are handled
// by the list itself rather than by this helper.
TMru MruOf(const Files& paths)
{
    TMru mru;
    for (const std::string& path : paths)
        mru.AddFile(path);
    return mru;
}

std::vector<std::string> Captions(const std::vector<TMruMenuItem>& items)
{
    std::vector<std::string> captions;
    for (const TMruMenuItem& item : items)
        captions.push_back(item.Caption);
    return captions;
}

std::unique_ptr<TJSONArray> ArrayOf(const Files& texts)
{
    auto array = CreateJSONArray();
    for (const std::string& text : texts)
        array->Add(std::string_view(text));
    return array;
}

}  // namespace

TEST(Mru, AddFileKeepsOldestFirstAndMovesARepeatedPathToNewest)
{
    struct TCase {
        const char* name;
        Files added;
        Files expected;
    };
    const TCase cases[] = {
        {"three in order", {"a", "b", "c"}, {"a", "b", "c"}},
        {"repeat moves to newest", {"a", "b", "a"}, {"b", "a"}},
        {"repeat of the newest", {"a", "b", "b"}, {"a", "b"}},
        {"letter case counts", {"/x/A.json", "/x/a.json"}, {"/x/A.json", "/x/a.json"}},
        {"exact bytes, no normalising", {"/x/a.json", "/x/./a.json"}, {"/x/a.json", "/x/./a.json"}},
    };
    for (const TCase& c : cases) {
        // All cases share one expectation, so the trace is what tells which of them failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MruOf(c.added).Files(), c.expected);
    }
}

// The list holds 21 entries, not 20: the oldest is dropped only when more than 20 are held before an append.
TEST(Mru, CapacityIsTwentyOneAndTheOldestGoFirst)
{
    TMru mru;
    Files expected;
    for (int i = 0; i < 25; ++i) {
        mru.AddFile("/f" + std::to_string(i));
        // 25 paths go into a list of 21, so the first four, /f0 to /f3, fall out and the expected
        // list starts at i = 4.
        if (i >= 4)
            expected.push_back("/f" + std::to_string(i));
    }
    EXPECT_EQ(mru.Files(), expected);

    // A full list that re-adds one of its own entries loses nothing.
    mru.AddFile("/f4");
    // An assertion, because front() and back() below need a list that is not empty. /f4 was the
    // oldest entry; adding it again moves it to the end, which leaves /f5 in front and the size at
    // 21.
    ASSERT_EQ(mru.Files().size(), 21u);
    EXPECT_EQ(mru.Files().front(), "/f5");
    EXPECT_EQ(mru.Files().back(), "/f4");
}

TEST(Mru, MenuShowsNewestFirstThenTheCommands)
{
    const std::vector<TMruMenuItem> items = MruOf({"a", "b", "c"}).BuildMenu();
    // Three paths take rows 0 to 2 in reverse order of adding, the separator is row 3 and the
    // commands are rows 4 and 5. The checks below index by these positions.
    EXPECT_EQ(Captions(items), (Files{"c", "b", "a", "-", "Remove obsolete files", "Clear list"}));
    EXPECT_EQ(items[0], (TMruMenuItem{"c", true, false, TMruAction::OpenFile, "c"}));
    EXPECT_EQ(items[2], (TMruMenuItem{"a", true, false, TMruAction::OpenFile, "a"}));
    EXPECT_TRUE(items[3].Separator);
    EXPECT_EQ(items[3].Action, TMruAction::None);
    EXPECT_EQ(items[4].Action, TMruAction::RemoveObsolete);
    EXPECT_EQ(items[5].Action, TMruAction::ClearList);
    EXPECT_TRUE(items[4].Enabled && items[5].Enabled);

    // Open a and b, then a again (its tab was closed): a is on top.
    EXPECT_EQ(Captions(MruOf({"a", "b", "a"}).BuildMenu()),
              (Files{"a", "b", "-", "Remove obsolete files", "Clear list"}));
}

TEST(Mru, EmptyListMenuHasADisabledPlaceholder)
{
    const std::vector<TMruMenuItem> items = TMru().BuildMenu();
    // The placeholder's caption starts with a dash like the separator's, so the flags and the
    // action checked below are what tell the two rows apart.
    ASSERT_EQ(Captions(items), (Files{"- empty -", "-", "Remove obsolete files", "Clear list"}));
    EXPECT_FALSE(items[0].Enabled);
    EXPECT_FALSE(items[0].Separator);
    EXPECT_EQ(items[0].Action, TMruAction::None);
}

TEST(Mru, ExecuteMenuItemOpensPathsAndRunsTheCommands)
{
    // The menu reverses this order: row 0 is "/also-gone", row 1 "/here", row 2 "/gone", then the
    // separator and the two commands.
    TMru mru = MruOf({"/gone", "/here", "/also-gone"});
    std::vector<std::string> opened;
    const auto openFile = [&](const std::string& path) { opened.push_back(path); };
    std::vector<std::string> asked;
    // Stands in for the disk and records each question, so the test can check the order in which
    // entries are examined as well as the result.
    const auto exists = [&](const std::string& path) {
        asked.push_back(path);
        return path == "/here";
    };

    // The rows are built once and used to the end, even after a command has changed the list. The
    // command rows still work because they carry an action and do not depend on a position in the
    // list.
    const std::vector<TMruMenuItem> items = mru.BuildMenu();
    // The result tells whether the list changed: false for opening a file and for the separator,
    // true for the two commands, which both drop entries here.
    EXPECT_FALSE(mru.ExecuteMenuItem(items[1], openFile, exists));  // "/here"
    EXPECT_EQ(opened, Files{"/here"});
    EXPECT_FALSE(mru.ExecuteMenuItem(items[3], openFile, exists));  // the separator does nothing
    EXPECT_EQ(mru.Files().size(), 3u);

    EXPECT_TRUE(mru.ExecuteMenuItem(items[4], openFile, exists));  // "Remove obsolete files"
    EXPECT_EQ(asked, (Files{"/also-gone", "/here", "/gone"}));      // newest to oldest
    EXPECT_EQ(mru.Files(), Files{"/here"});

    EXPECT_TRUE(mru.ExecuteMenuItem(items[5], openFile, exists));  // "Clear list"
    EXPECT_TRUE(mru.Files().empty());
    // Still the one path from the first call, so neither command opened anything.
    EXPECT_EQ(opened, Files{"/here"});
}

TEST(Mru, FileExistsOnDiskFollowsLinksAndRejectsDirectories)
{
    namespace fs = std::filesystem;
    // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string,
    // and the directory name may be taken from it only after the call.
    std::string pattern = (fs::temp_directory_path() / "treebrace-mru-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    // The unnamed stream is closed at the end of the statement, so the file is complete before the
    // checks run.
    std::ofstream(dir / "file.json") << "{}";
    fs::create_symlink(dir / "file.json", dir / "link.json");
    // Creating a link does not need its target to exist, and missing.json is never made, so this
    // link leads nowhere.
    fs::create_symlink(dir / "missing.json", dir / "dangling.json");

    EXPECT_TRUE(FileExistsOnDisk((dir / "file.json").string()));
    EXPECT_TRUE(FileExistsOnDisk((dir / "link.json").string()));
    EXPECT_FALSE(FileExistsOnDisk((dir / "dangling.json").string()));
    EXPECT_FALSE(FileExistsOnDisk((dir / "missing.json").string()));
    EXPECT_FALSE(FileExistsOnDisk(dir.string()));
    fs::remove_all(dir);
}

TEST(Mru, ReadJsonCollapsesDuplicatesAndKeepsTheLastTwentyOne)
{
    TMru mru;
    // The second "a" moves the first one: a; a, b; b, a; b, a, c.
    mru.ReadJson(*ArrayOf({"a", "b", "a", "c"}));
    EXPECT_EQ(mru.Files(), (Files{"b", "a", "c"}));

    // Reading replaces the list.
    Files many;
    for (int i = 0; i < 30; ++i)
        many.push_back("/p" + std::to_string(i));
    mru.ReadJson(*ArrayOf(many));
    // 30 entries less the 21 that fit leaves out the first 9, so the list runs from /p9 to /p29.
    EXPECT_EQ(mru.Files(), Files(many.begin() + 9, many.end()));
}

// Only an array replaces the list; an element without a text is skipped instead of ending the read.
TEST(Mru, ReadJsonIgnoresOtherKindsAndSkipsElementsWithoutText)
{
    TMru mru = MruOf({"kept"});
    mru.ReadJson(*CreateJSONObject());
    mru.ReadJson(TJSONString("not a list"));
    EXPECT_EQ(mru.Files(), Files{"kept"});

    auto array = ArrayOf({"a"});
    // The null, the array and the object give no text and are skipped. The integer and the boolean
    // do give one and come in as "5" and "True".
    array->Add(CreateJSONNull());
    array->Add(CreateJSONArray());
    array->Add(CreateJSONObject());
    array->Add(CreateJSONInteger(5));
    array->Add(CreateJSONBoolean(true));
    array->Add(std::string_view("b"));
    mru.ReadJson(*array);
    EXPECT_EQ(mru.Files(), (Files{"a", "5", "True", "b"}));
}

TEST(Mru, WriteJsonHoldsTheEntriesOldestFirst)
{
    const std::unique_ptr<TJSONArray> array = MruOf({"a", "b", "c", "a"}).WriteJson();
    ASSERT_EQ(array->Count(), 3u);
    EXPECT_EQ(array->ItemAt(0)->ToText(), "b");
    EXPECT_EQ(array->ItemAt(1)->ToText(), "c");
    EXPECT_EQ(array->ItemAt(2)->ToText(), "a");
    // The text alone would not prove that a string was stored, since an integer can be turned into
    // text as well, so the kind is checked separately.
    EXPECT_EQ(array->ItemAt(0)->ValueKind(), jkString);
}
