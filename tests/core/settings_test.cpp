// The settings model and its configuration file: defaults, read rules, damaged files, the exact text,
// the safe replacement of the file and where the file lives.
#include "base/FileReplace.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// A fresh directory, removed with everything in it at the end of the test.
class TTempDir {
public:
    TTempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "treebrace-settings-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        FPath = pattern;
    }
    ~TTempDir()
    {
        std::error_code ec;
        fs::remove_all(FPath, ec);
    }
    [[nodiscard]] std::string File(const std::string& name) const { return (FPath / name).string(); }
    [[nodiscard]] const fs::path& Path() const { return FPath; }
    [[nodiscard]] std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(FPath))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path FPath;
};

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes the configuration file; a failure fails the test with its reason.
void WriteOrFail(const TAppSettings& settings)
{
    std::string error;
    EXPECT_TRUE(settings.WriteSettings(error)) << error;
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// One 1920 x 1080 monitor at the origin.
TScreenInfo OneMonitor()
{
    return {{{0, 0, 1920, 1080}}, 1920, 1080};
}

std::string DefaultsFixture()
{
    return ReadFile(std::string(TREEBRACE_TEST_DATA) + "/settings/defaults.cfg");
}

void ExpectDefaults(const TAppSettings& s)
{
    EXPECT_EQ(s.FrmMain, TfrmMainSettings{});
    EXPECT_EQ(s.General, TGeneralSettings{});
    EXPECT_EQ(s.Json, TJsonSettings{});
    EXPECT_EQ(s.Tree, TTreeSettings{});
    EXPECT_TRUE(s.Mru.Files().empty());
}

}  // namespace

TEST(Settings, DefaultsWithoutAFile)
{
    TTempDir dir;
    TAppSettings s(dir.File("none.cfg"));
    s.ReadSettings(OneMonitor());
    ExpectDefaults(s);
    EXPECT_EQ(s.FrmMain.x, 80);
    EXPECT_EQ(s.FrmMain.y, 80);
    EXPECT_EQ(s.FrmMain.width, 600);
    EXPECT_EQ(s.FrmMain.height, 450);
    EXPECT_TRUE(s.Json.generateFormatted);
    EXPECT_EQ(s.Tree.editDelay, 400);
    EXPECT_EQ(s.Tree.defaultNameColumnWidth, 200);
    EXPECT_EQ(s.Tree.defaultTypeColumnWidth, 70);
    EXPECT_EQ(s.Tree.autoExpandLevelsCount, 10);
    EXPECT_EQ(s.Tree.autoExpandNodesCount, 100);
    EXPECT_TRUE(dir.Entries().empty());  // reading creates nothing

    // A FIFO or a device in the file's place gives the defaults at once, instead of waiting for a
    // writer or reading without end.
    ASSERT_EQ(mkfifo(dir.File("fifo.cfg").c_str(), 0600), 0);
    for (const std::string& special : {dir.File("fifo.cfg"), std::string("/dev/zero")}) {
        TAppSettings t(special);
        t.ReadSettings(OneMonitor());
        ExpectDefaults(t);
    }
}

// The whole file as the program writes it for the defaults: section order, key order, the spaced layout.
TEST(Settings, DefaultsFileTextIsExact)
{
    TTempDir dir;
    TAppSettings s(dir.File("treebrace.cfg"));
    EXPECT_EQ(s.ToText(), DefaultsFixture());
    WriteOrFail(s);
    EXPECT_EQ(ReadFile(s.ConfigFileName), DefaultsFixture());
}

// Each key with one value: what the setting becomes. Numbers go through ToInt32; a member of the wrong
// kind leaves the default.
TEST(Settings, ReadRulesAndClamps)
{
    struct TCase {
        const char* section;
        const char* key;
        const char* value;  // JSON text
        std::function<int32_t(const TAppSettings&)> get;
        int32_t expected;
    };
    const auto editDelay = [](const TAppSettings& s) { return s.Tree.editDelay; };
    const auto nameWidth = [](const TAppSettings& s) { return s.Tree.defaultNameColumnWidth; };
    const auto typeWidth = [](const TAppSettings& s) { return s.Tree.defaultTypeColumnWidth; };
    const auto levels = [](const TAppSettings& s) { return s.Tree.autoExpandLevelsCount; };
    const auto nodes = [](const TAppSettings& s) { return s.Tree.autoExpandNodesCount; };
    const auto enterHandling = [](const TAppSettings& s) { return s.Tree.multilineStringEnterHandling; };
    const auto ctrlV = [](const TAppSettings& s) { return int32_t(s.Tree.ctrlVAction); };
    const auto pathFormat = [](const TAppSettings& s) { return int32_t(s.Json.jsonPathFormat); };
    const auto width = [](const TAppSettings& s) { return s.FrmMain.width; };
    const auto height = [](const TAppSettings& s) { return s.FrmMain.height; };
    const auto maximized = [](const TAppSettings& s) { return int32_t(s.FrmMain.maximized); };
    const auto formatted = [](const TAppSettings& s) { return int32_t(s.Json.generateFormatted); };
    const auto loadLast = [](const TAppSettings& s) { return int32_t(s.General.loadLastFilesOnStart); };
    const auto valueEditor = [](const TAppSettings& s) { return int32_t(s.Tree.multilineStringValueEditor); };
    const auto nameEditor = [](const TAppSettings& s) { return int32_t(s.Tree.multilineStringNameEditor); };
    const auto autosize = [](const TAppSettings& s) { return int32_t(s.Tree.autosizeValueColumn); };
    const auto namedCopy = [](const TAppSettings& s) { return int32_t(s.Tree.namedObjectCopy); };

    const TCase cases[] = {
        {"tree", "editDelay", "10", editDelay, 400},
        {"tree", "editDelay", "49", editDelay, 400},
        {"tree", "editDelay", "50", editDelay, 50},
        {"tree", "editDelay", "2000", editDelay, 2000},
        {"tree", "editDelay", "2001", editDelay, 400},
        {"tree", "editDelay", "2500", editDelay, 400},
        {"tree", "editDelay", "\"1000\"", editDelay, 400},
        {"tree", "editDelay", "999.6", editDelay, 1000},
        {"tree", "defaultNameColumnWidth", "5", nameWidth, 10},
        {"tree", "defaultNameColumnWidth", "-7", nameWidth, 10},
        {"tree", "defaultNameColumnWidth", "3000", nameWidth, 2000},
        {"tree", "defaultNameColumnWidth", "10", nameWidth, 10},
        {"tree", "defaultNameColumnWidth", "333", nameWidth, 333},
        {"tree", "defaultTypeColumnWidth", "5", typeWidth, 70},
        {"tree", "defaultTypeColumnWidth", "3000", typeWidth, 70},
        {"tree", "defaultTypeColumnWidth", "10", typeWidth, 10},
        {"tree", "defaultTypeColumnWidth", "2000", typeWidth, 2000},
        {"tree", "autoExpandLevelsCount", "0", levels, 10},
        {"tree", "autoExpandLevelsCount", "-3", levels, 10},
        {"tree", "autoExpandLevelsCount", "1", levels, 1},
        {"tree", "autoExpandLevelsCount", "25", levels, 25},
        {"tree", "autoExpandNodesCount", "0", nodes, 100},
        {"tree", "autoExpandNodesCount", "5000", nodes, 5000},
        {"tree", "multilineStringEnterHandling", "7", enterHandling, 7},
        {"tree", "multilineStringEnterHandling", "-5", enterHandling, -5},
        {"tree", "ctrlVAction", "1", ctrlV, 1},
        {"tree", "ctrlVAction", "99", ctrlV, 99},
        {"tree", "ctrlVAction", "null", ctrlV, 0},
        {"json", "jsonPathFormat", "3", pathFormat, 3},
        {"json", "jsonPathFormat", "4", pathFormat, 4},
        {"json", "jsonPathFormat", "5", pathFormat, 0},
        {"json", "jsonPathFormat", "-1", pathFormat, 0},
        {"json", "jsonPathFormat", "2", pathFormat, 2},
        {"json", "jsonPathFormat", "true", pathFormat, 0},
        {"frmMain", "width", "\"7\"", width, 600},
        {"frmMain", "width", "1024", width, 1024},
        {"frmMain", "height", "[300]", height, 450},
        {"frmMain", "height", "-20", height, -20},
        {"frmMain", "maximized", "\"true\"", maximized, 0},
        {"frmMain", "maximized", "1", maximized, 0},
        {"frmMain", "maximized", "true", maximized, 1},
        {"json", "generateFormatted", "false", formatted, 0},
        {"json", "generateFormatted", "0", formatted, 1},
        {"general", "loadLastFilesOnStart", "true", loadLast, 1},
        {"tree", "multilineStringValueEditor", "false", valueEditor, 0},
        {"tree", "multilineStringNameEditor", "true", nameEditor, 1},
        {"tree", "autosizeValueColumn", "false", autosize, 0},
        {"tree", "namedObjectCopy", "true", namedCopy, 1},
        {"tree", "namedObjectCopy", "{}", namedCopy, 0},
    };
    for (const TCase& c : cases) {
        const std::string text =
            std::string("{\"") + c.section + "\": {\"" + c.key + "\": " + c.value + "}}";
        SCOPED_TRACE(text);
        TAppSettings s("unused.cfg");
        s.ReadFromText(text, OneMonitor());
        EXPECT_EQ(c.get(s), c.expected);
    }
}

// A section or a root of the wrong kind is passed over; the rest of the file still counts.
TEST(Settings, WrongKindsOfSectionsAreIgnored)
{
    TAppSettings s("unused.cfg");
    s.ReadFromText(R"({"frmMain": [1, 2], "mruJson": {"a": "b"}, "general": "x", "json": null,
                       "tree": {"editDelay": 700}, "other": {"editDelay": 900}, "Tree": {"ctrlVAction": 1}})",
                   OneMonitor());
    EXPECT_EQ(s.FrmMain, TfrmMainSettings{});
    EXPECT_TRUE(s.Mru.Files().empty());
    EXPECT_EQ(s.General, TGeneralSettings{});
    EXPECT_EQ(s.Json, TJsonSettings{});
    EXPECT_EQ(s.Tree.editDelay, 700);
    EXPECT_EQ(s.Tree.ctrlVAction, TCtrlVAction::cvaPasteAsChild);  // keys are case-sensitive

    for (const char* root : {"[{\"tree\": {\"editDelay\": 700}}]", "42", "\"text\"", "null", "", "  \n "}) {
        SCOPED_TRACE(root);
        TAppSettings t("unused.cfg");
        t.ReadFromText(root, OneMonitor());
        ExpectDefaults(t);
    }
}

TEST(Settings, MonitorCheckMovesAnUnreachablePositionBack)
{
    // Two monitors side by side; the whole screen spans both.
    const TScreenInfo twoMonitors{{{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}}, 3840, 1080};
    // A monitor left of the primary one.
    const TScreenInfo leftMonitor{{{-1920, 0, 1920, 1080}, {0, 0, 1920, 1080}}, 3840, 1080};
    struct TCase {
        const char* name;
        TScreenInfo screens;
        int32_t x, y;
        bool kept;
    };
    const TCase cases[] = {
        {"inside the first monitor", OneMonitor(), 100, 200, true},
        {"left and top edge", OneMonitor(), 0, 0, true},
        {"just inside the 40 pixel margin", OneMonitor(), 1959, 1119, true},
        {"right of the margin", OneMonitor(), 1960, 100, false},
        {"below the margin", OneMonitor(), 100, 1120, false},
        {"left of every monitor", OneMonitor(), -1, 100, false},
        {"above every monitor", OneMonitor(), 100, -1, false},
        {"far right of every monitor", twoMonitors, 100000, 100, false},
        {"on the second monitor", twoMonitors, 3000, 500, true},
        {"on a monitor at negative x", leftMonitor, -1000, 10, true},
        {"no monitors at all", TScreenInfo{}, 100, 100, false},
        {"int32 edges do not wrap", TScreenInfo{{{INT32_MAX - 1000, 0, 1000, 10}}, INT32_MAX, 10}, INT32_MAX, 5, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PositionOnSomeMonitor(c.x, c.y, c.screens), c.kept);
        TAppSettings s("unused.cfg");
        s.ReadFromText("{\"frmMain\": {\"x\": " + std::to_string(c.x) + ", \"y\": " + std::to_string(c.y) +
                           ", \"width\": 900}}",
                       c.screens);
        EXPECT_EQ(s.FrmMain.x, c.kept ? c.x : 80);
        EXPECT_EQ(s.FrmMain.y, c.kept ? c.y : 80);
        EXPECT_EQ(s.FrmMain.width, 900);
    }
}

// A stored size larger than the window's monitor shrinks to it: a height of 2147483647 gave a window
// as tall as the toolkit allows, which was saved back. The window's monitor is the one its corner is on.
TEST(Settings, WindowSizeIsClampedToItsMonitor)
{
    // A 1920 x 1080 monitor and, right of it, a 1280 x 1024 one.
    const TScreenInfo twoMonitors{{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}}, 3200, 1080};
    struct TCase {
        const char* name;
        TScreenInfo screens;
        TfrmMainSettings stored;
        TfrmMainSettings expected;
    };
    const TCase cases[] = {
        {"fits", OneMonitor(), {30, 40, 1024, 768, false}, {30, 40, 1024, 768, false}},
        {"exactly the monitor", OneMonitor(), {0, 0, 1920, 1080, true}, {0, 0, 1920, 1080, true}},
        {"largest numbers", OneMonitor(), {30, 40, INT32_MAX, INT32_MAX, false}, {30, 40, 1920, 1080, false}},
        {"below the minimum stays", OneMonitor(), {30, 40, -20, 0, false}, {30, 40, -20, 0, false}},
        {"on the second monitor", twoMonitors, {2000, 100, 3000, 1050, false}, {2000, 100, 1280, 1024, false}},
        {"on the first monitor", twoMonitors, {100, 100, 3000, 1050, false}, {100, 100, 1920, 1050, false}},
        {"in the margin right of the last monitor", twoMonitors, {3210, 10, 2000, 2000, false},
         {3210, 10, 1280, 1024, false}},
        {"off every monitor: back on the first", twoMonitors, {9000, 10, 5000, 5000, false},
         {80, 80, 1920, 1080, false}},
        {"no monitors: only the position", TScreenInfo{}, {30, 40, 5000, 5000, false}, {80, 80, 5000, 5000, false}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TfrmMainSettings geometry = c.stored;
        FitWindowToScreens(geometry, c.screens);
        EXPECT_EQ(geometry, c.expected);
    }

    // As read from the file.
    TAppSettings s("unused.cfg");
    s.ReadFromText(R"({"frmMain": {"x": 30, "y": 40, "width": 700, "height": 2147483647}})", OneMonitor());
    EXPECT_EQ(s.FrmMain, (TfrmMainSettings{30, 40, 700, 1080, false}));
}

// A damaged file (anything the reader refuses, a root that is not an object) must not stop the
// program, and must not cost the user every setting: the second, lenient reading takes what is still
// certain, everything else keeps its default. Each row is a fault a hand edit, a crash or a full disk
// leaves behind.
TEST(Settings, DamagedTextGivesTheSettingsThatAreCertain)
{
    using TFiles = std::vector<std::string>;
    struct TCase {
        const char* name;
        std::string text;
        int32_t editDelay;  // 400 is the default, 700 the value the text sets
        int32_t ctrlV;      // 0 is the default, 1 the value the text sets
        TFiles mru;
    };
    std::string deep = "{\"tree\": {\"editDelay\": 700}, \"x\": ";
    deep += std::string(70, '[') + std::string(70, ']') + ", \"json\": {},}";  // damaged by the last comma
    const TCase cases[] = {
        {"comments", "{ // mine\n\"tree\": {\"editDelay\": 700, /* fast */ \"ctrlVAction\": 1}}", 700, 1, {}},
        {"trailing commas", R"({"tree": {"editDelay": 700, "ctrlVAction": 1,}, "mruJson": ["/a", "/b",],})", 700, 1,
         {"/a", "/b"}},
        {"byte-order mark", "\xEF\xBB\xBF{\"tree\": {\"editDelay\": 700}}", 700, 0, {}},
        {"the reader's own relaxations still hold", "{tree: {'editDelay': 700, ctrlVAction: 1,}}", 700, 1, {}},
        {"equal copies", R"({"tree": {"editDelay": 700, "editDelay": 700}, "mruJson": ["/a"], "mruJson": ['/a']})",
         700, 0, {"/a"}},
        {"copies that differ", R"({"tree": {"editDelay": 700, "ctrlVAction": 1, "editDelay": 500}})", 400, 1, {}},
        {"lists that differ", R"({"mruJson": ["/a"], "tree": {"ctrlVAction": 1}, "mruJson": ["/a", "/b"]})", 400, 1,
         {}},
        {"a section twice is read as one", R"({"tree": {"editDelay": 700}, "tree": {"ctrlVAction": 1}})", 700, 1, {}},
        {"a section twice, a key in both differs", R"({"tree": {"editDelay": 700}, "tree": {"editDelay": 5, "ctrlVAction": 1}})",
         400, 1, {}},
        {"a section and a number", R"({"tree": {"editDelay": 700}, "tree": 5})", 400, 0, {}},
        {"cut after a section", R"({"tree": {"editDelay": 700, "ctrlVAction": 1})", 700, 1, {}},
        {"cut inside a number", R"({"tree": {"editDelay": 700, "ctrlVAction": 1)", 700, 0, {}},
        {"cut after a number", "{\"tree\": {\"ctrlVAction\": 1, \"editDelay\": 700\n", 400, 1, {}},
        {"cut inside a list", R"({"tree": {"editDelay": 700}, "mruJson": ["/a", "/b")", 700, 0, {}},
        {"cut inside a string", R"({"mruJson": ["/a"], "tree": {"editDelay": 700, "x": "abc)", 700, 0, {"/a"}},
        {"cut in a later copy", R"({"tree": {"editDelay": 700, "ctrlVAction": 1, "editDelay": 70)", 400, 1, {}},
        {"cut in a comment", R"({"tree": {"editDelay": 700, "ctrlVAction": 1}, /* ...)", 700, 1, {}},
        {"a NUL byte ends the text", "{\"tree\": {\"editDelay\": 700, \"ctrlVAction\": 1}, \0 \"mruJson\": [\"/a\"]}"s,
         700, 1, {}},
        {"a NUL byte inside a number", "{\"tree\": {\"ctrlVAction\": 1, \"editDelay\": 7\0\0}}"s, 400, 1,
         {}},
        {"a stray byte", R"({"tree": {"ctrlVAction": 1}, "json": @, "mruJson": ["/a"]})", 400, 1, {}},
        {"a missing comma", R"({"mruJson": ["/a"], "tree": {"editDelay": 700 "ctrlVAction": 1}})", 400, 0, {"/a"}},
        {"a number out of range", R"({"tree": {"editDelay": 1e400, "ctrlVAction": 1}, "mruJson": ["/a"]})", 400, 1,
         {"/a"}},
        {"nesting too deep", deep, 700, 0, {}},
        {"a root that is not an object", R"([{"tree": {"editDelay": 700}}])", 400, 0, {}},
        {"nothing but NUL bytes", std::string(8, '\0'), 400, 0, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TAppSettings s("unused.cfg");
        EXPECT_NE(s.ReadFromText(c.text, OneMonitor()), "");
        EXPECT_EQ(s.Tree.editDelay, c.editDelay);
        EXPECT_EQ(int32_t(s.Tree.ctrlVAction), c.ctrlV);
        EXPECT_EQ(s.Mru.Files(), c.mru);
        EXPECT_EQ(s.Json, TJsonSettings{});
        EXPECT_EQ(s.General, TGeneralSettings{});
    }

    // What the reader's refusal says is the reason; a root of another kind and a text of NUL bytes
    // have their own. A blank text is no damage: nothing was in it.
    const std::pair<std::string, std::string> reasons[] = {
        {R"({"tree": {"editDelay": 700,}})", "Error at line 1, Pos 28: Unexpected token (}) encountered."},
        {R"({"tree": {"editDelay": 700, "editDelay": 5}})", "Duplicate object member: \"editDelay\""},
        {"42", "Not a JSON object"},
        {"\0{}"s, "No JSON value before a NUL byte"},
        {"", ""},
        {" \r\n\t", ""},
        {R"({"tree": {"editDelay": 700}} and text after the value)", ""},
    };
    for (const auto& [text, reason] : reasons) {
        SCOPED_TRACE(text);
        TAppSettings s("unused.cfg");
        EXPECT_EQ(s.ReadFromText(text, OneMonitor()), reason);
    }
}

// A damaged file is kept, byte for byte, beside the configuration file before anything replaces it,
// and told once. The first free name is taken; a copy of the same bytes is not made twice; a name in
// the way (a link included) is never written through.
TEST(Settings, DamagedFileIsKeptBeforeItIsReplaced)
{
    TTempDir dir;
    const std::string path = dir.File("treebrace.cfg");
    const std::string damaged = "{\"tree\": {\"editDelay\": 700,}, \"json\": {\"generateFormatted\": false}}\0\0"s;
    WriteFile(path, damaged);
    TAppSettings s(path);
    ASSERT_NO_THROW(s.ReadSettings(OneMonitor()));
    EXPECT_EQ(s.Tree.editDelay, 700);
    EXPECT_FALSE(s.Json.generateFormatted);
    EXPECT_EQ(ReadFile(path + ".damaged"), damaged);
    struct stat st {};
    ASSERT_EQ(stat((path + ".damaged").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::optional<TConfigFileDamage> damage = s.TakeConfigFileDamage();
    ASSERT_TRUE(damage.has_value());
    EXPECT_EQ(*damage, (TConfigFileDamage{"Error at line 1, Pos 28: Unexpected token (}) encountered.",
                                          path + ".damaged", ""}));
    EXPECT_EQ(ConfigFileDamageMessage(*damage),
              "The configuration file could not be read: Error at line 1, Pos 28: Unexpected token (}) "
              "encountered.\r\nIt was kept as " + path + ".damaged.");
    EXPECT_EQ(ConfigFileDamageLogLine(*damage, path),
              "The configuration file " + path + " could not be read: Error at line 1, Pos 28: Unexpected token "
              "(}) encountered.; it was kept as " + path + ".damaged");
    EXPECT_FALSE(s.TakeConfigFileDamage().has_value());  // told once

    WriteOrFail(s);
    EXPECT_EQ(ReadFile(path + ".damaged"), damaged);
    TAppSettings again(path);
    again.ReadSettings(OneMonitor());
    EXPECT_FALSE(again.TakeConfigFileDamage().has_value());
    EXPECT_EQ(again.Tree.editDelay, 700);
    EXPECT_FALSE(again.Json.generateFormatted);

    // The same damage again (a run that ended before it wrote): the copy there serves. Another
    // damage: the next free name, past a link that is in the way.
    WriteFile(path, damaged);
    again.ReadSettings(OneMonitor());
    EXPECT_EQ(again.TakeConfigFileDamage()->KeptAs, path + ".damaged");
    const std::string target = dir.File("target");
    WriteFile(target, "not mine");
    fs::create_symlink(target, path + ".damaged.1");
    WriteFile(path, "{\"tree\": ");
    again.ReadSettings(OneMonitor());
    EXPECT_EQ(again.TakeConfigFileDamage()->KeptAs, path + ".damaged.2");
    EXPECT_EQ(ReadFile(path + ".damaged.2"), "{\"tree\": ");
    EXPECT_EQ(ReadFile(target), "not mine");
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"target", "treebrace.cfg", "treebrace.cfg.damaged",
                                                       "treebrace.cfg.damaged.1", "treebrace.cfg.damaged.2"}));
}

// When no copy can be made (here: the file size limit), the damaged file stays as it is: the writes
// refuse with the reason until a copy can be made, and no partial copy is left.
TEST(Settings, DamagedFileThatCannotBeKeptIsNotReplaced)
{
    TTempDir dir;
    const std::string path = dir.File("treebrace.cfg");
    const std::string damaged = R"({"tree": {"editDelay": 700, "ctrlVAction": 1,}})";
    WriteFile(path, damaged);

    rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    TAppSettings s(path);
    s.ReadSettings(OneMonitor());
    std::string error;
    const bool written = s.WriteSettings(error);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(s.Tree.editDelay, 700);
    const std::string reason = "Unable to write file \"" + path + ".damaged\": File too large";
    const std::optional<TConfigFileDamage> damage = s.TakeConfigFileDamage();
    ASSERT_TRUE(damage.has_value());
    EXPECT_EQ(damage->KeptAs, "");
    EXPECT_EQ(damage->KeepError, reason);
    EXPECT_EQ(ConfigFileDamageMessage(*damage),
              "The configuration file could not be read: Error at line 1, Pos 46: Unexpected token (}) "
              "encountered.\r\nNo copy of it could be made: " + reason +
                  "\r\nIt is not replaced until a copy can be made.");
    EXPECT_FALSE(written);
    EXPECT_EQ(error, "The damaged configuration file is not replaced, no copy of it could be made: " + reason);
    EXPECT_EQ(ReadFile(path), damaged);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"treebrace.cfg"});

    // Room again: the copy first, then the file.
    WriteOrFail(s);
    EXPECT_EQ(ReadFile(path + ".damaged"), damaged);
    TAppSettings again(path);
    again.ReadSettings(OneMonitor());
    EXPECT_FALSE(again.TakeConfigFileDamage().has_value());
    EXPECT_EQ(again.Tree.editDelay, 700);
    EXPECT_EQ(again.Tree.ctrlVAction, TCtrlVAction::cvaPasteAsSibling);
}

// Elements of "lastOpenFiles" without a text are skipped; the others are kept in order, duplicates too.
TEST(Settings, LastOpenFilesSkipElementsWithoutText)
{
    TAppSettings s("unused.cfg");
    s.ReadFromText(R"({"general": {"lastOpenFiles": ["/a.json", null, ["/b"], {"c": 1}, "/a.json", 5, true],
                                   "loadLastFilesOnStart": true},
                       "mruJson": ["/m1", null, "/m2"],
                       "tree": {"editDelay": 1500}})",
                   OneMonitor());
    EXPECT_EQ(s.General.lastOpenFiles, (std::vector<std::string>{"/a.json", "/a.json", "5", "True"}));
    EXPECT_TRUE(s.General.loadLastFilesOnStart);
    EXPECT_EQ(s.Mru.Files(), (std::vector<std::string>{"/m1", "/m2"}));
    EXPECT_EQ(s.Tree.editDelay, 1500);  // the rest of the file still counts
}

TEST(Settings, WriteThenReadBackGivesTheSameSettings)
{
    TTempDir dir;
    TAppSettings s(dir.File("treebrace.cfg"));
    s.FrmMain = {-1500, 30, 1024, 768, true};
    s.General.loadLastFilesOnStart = true;
    s.General.lastOpenFiles = {"/home/u/a b.json", "/tmp/\"quoted\"\\back.json", "/d/\xC3\xA9t\xC3\xA9.json",
                               "/home/u/a b.json"};
    s.Json = {false, TJsonPathFormat::jpfJsonCpp};
    s.Tree = {2000, 1, false, true, false, 10, 2000, 3, 5000, TCtrlVAction::cvaPasteAsSibling, true};
    for (const char* path : {"/x/1.json", "/x/2.json", "/x/\ttab.json"})
        s.Mru.AddFile(path);
    WriteOrFail(s);

    const TScreenInfo screens{{{-1920, 0, 1920, 1080}, {0, 0, 1920, 1080}}, 3840, 1080};
    TAppSettings t(s.ConfigFileName);
    t.ReadSettings(screens);
    EXPECT_EQ(t.FrmMain, s.FrmMain);
    EXPECT_EQ(t.General, s.General);
    EXPECT_EQ(t.Json, s.Json);
    EXPECT_EQ(t.Tree, s.Tree);
    EXPECT_EQ(t.Mru.Files(), s.Mru.Files());
    EXPECT_EQ(t.ToText(), s.ToText());
}

// The file is replaced through a temporary file and a rename: nothing is left beside it, the old file's
// permissions stay, a link to the file stays a link, a missing directory is created.
TEST(Settings, WriteReplacesTheFileSafely)
{
    TTempDir dir;
    const std::string path = dir.File("treebrace.cfg");
    WriteFile(path, "old content");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    TAppSettings s(path);
    s.Tree.editDelay = 1234;
    WriteOrFail(s);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"treebrace.cfg"});
    EXPECT_NE(ReadFile(path).find("\"editDelay\" : 1234"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // Through a link: the target gets the text, the link stays.
    fs::create_directory(dir.Path() / "real");
    const std::string target = dir.File("real/target.cfg");
    WriteFile(target, "old");
    fs::create_symlink(target, dir.File("link.cfg"));
    TAppSettings linked(dir.File("link.cfg"));
    WriteOrFail(linked);
    EXPECT_TRUE(fs::is_symlink(dir.File("link.cfg")));
    EXPECT_EQ(ReadFile(target), DefaultsFixture());

    // The per-user configuration directory may not exist yet.
    TAppSettings nested(dir.File("config/treebrace/treebrace.cfg"));
    WriteOrFail(nested);
    EXPECT_EQ(ReadFile(nested.ConfigFileName), DefaultsFixture());
}

// A write that fails half-way (here: the file size limit) fails and leaves the old file as it was,
// never a truncated or empty one, and no temporary file behind.
TEST(Settings, FailedWriteKeepsTheOldFile)
{
    TTempDir dir;
    const std::string path = dir.File("treebrace.cfg");
    WriteFile(path, "{\"tree\": {\"editDelay\": 1234}}");

    rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    TAppSettings s(path);
    std::string error;
    EXPECT_FALSE(s.WriteSettings(error));
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(ReadFile(path), "{\"tree\": {\"editDelay\": 1234}}");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"treebrace.cfg"});

    // A directory that cannot be created: the error names the file.
    WriteFile(dir.File("plain"), "x");
    TAppSettings blocked(dir.File("plain/treebrace.cfg"));
    EXPECT_FALSE(blocked.WriteSettings(error));
    EXPECT_NE(error.find(blocked.ConfigFileName), std::string::npos) << error;
}

// A disk without room: the write fails part-way (an injected write(2) that gives ENOSPC after some
// bytes), the message carries the system's reason, the old file stays and no temporary file is left.
// A target that is not a regular file is refused before anything is written.
TEST(FileReplace, FailuresTellTheSystemsReasonAndKeepTheOldFile)
{
    TTempDir dir;
    const std::string path = dir.File("doc.json");
    WriteFile(path, "old");
    TFileReplaceOptions full;
    static int writes = 0;
    full.Write = [](int fd, const void* data, size_t size) -> ssize_t {
        if (++writes > 1) {
            errno = ENOSPC;
            return -1;
        }
        return ::write(fd, data, size < 3 ? size : 3);
    };
    std::string error;
    EXPECT_FALSE(WriteFileReplacing(path, "new text", error, full));
    EXPECT_EQ(error, "Unable to write file \"" + path + "\": No space left on device");
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"doc.json"});

    const struct {
        std::string Path;
        std::string Error;
    } refused[] = {
        {dir.Path().string(), "Is a directory"},
        {"/dev/full", "Not a regular file"},
        {"/dev/null", "Not a regular file"},
        {dir.File("missing/doc.json"), "No such file or directory"},
        {"/dev/null/doc.json", "Not a directory"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.Path);
        EXPECT_FALSE(WriteFileReplacing(c.Path, "x", error));
        EXPECT_EQ(error, "Unable to write file \"" + c.Path + "\": " + c.Error);
    }
    EXPECT_TRUE(fs::is_directory(dir.Path()));

    // A name that is not UTF-8 is written as its bytes, nothing else appears.
    const std::string odd = dir.File("bad\xff.json");
    WriteFile(odd, "old");
    EXPECT_TRUE(WriteFileReplacing(odd, "new", error)) << error;
    EXPECT_EQ(ReadFile(odd), "new");
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"bad\xff.json", "doc.json"}));
}

// Paths in the configuration file are kept as the bytes the system gave, also when they are not
// UTF-8: they go into the file as they are and come back the same, never as another file's name.
TEST(Settings, PathsThatAreNotUtf8RoundTrip)
{
    TTempDir dir;
    TAppSettings s(dir.File("treebrace.cfg"));
    const std::vector<std::string> paths = {"/tmp/bad\xff.json", "/tmp/\xc3\xa9t\xc3\xa9.json", "/d\xfe/x\x80y"};
    s.General.lastOpenFiles = paths;
    for (const std::string& path : paths)
        s.Mru.AddFile(path);
    WriteOrFail(s);
    TAppSettings read(s.ConfigFileName);
    read.ReadSettings({});
    EXPECT_EQ(read.General.lastOpenFiles, paths);
    EXPECT_EQ(read.Mru.Files(), paths);
}

// A configuration file the user made read-only is not replaced behind their back.
TEST(Settings, ReadOnlyFileIsNotReplaced)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
    TTempDir dir;
    const std::string path = dir.File("treebrace.cfg");
    WriteFile(path, "{}");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    TAppSettings s(path);
    std::string error;
    EXPECT_FALSE(s.WriteSettings(error));
    EXPECT_EQ(ReadFile(path), "{}");
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"treebrace.cfg"});
}

TEST(Settings, ConfigFileNameFollowsTheExecutable)
{
    struct TCase {
        const char* exe;
        bool dirWritable;
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const TCase cases[] = {
        {"/opt/tb/treebrace", true, "", "/home/u", "/opt/tb/treebrace.cfg"},
        {"/opt/tb/treebrace.bin", true, "", "/home/u", "/opt/tb/treebrace.cfg"},
        {"/opt/tb/treebrace.", true, "", "/home/u", "/opt/tb/treebrace.cfg"},
        {"/opt/t.b/treebrace", true, "", "/home/u", "/opt/t.b/treebrace.cfg"},
        {"/opt/tb/.treebrace", true, "", "/home/u", "/opt/tb/.treebrace.cfg"},
        {"/opt/tb/tree.brace.x", true, "", "/home/u", "/opt/tb/tree.brace.cfg"},
        {"/treebrace", true, "", "/home/u", "/treebrace.cfg"},
        // An installed program: the user's configuration directory.
        {"/usr/bin/treebrace", false, "/home/u/cfg", "/home/u", "/home/u/cfg/treebrace/treebrace.cfg"},
        {"/usr/bin/treebrace", false, "/home/u/cfg/", "/home/u", "/home/u/cfg/treebrace/treebrace.cfg"},
        {"/usr/bin/treebrace", false, "", "/home/u", "/home/u/.config/treebrace/treebrace.cfg"},
        {"/usr/bin/treebrace", false, "relative/cfg", "/home/u", "/home/u/.config/treebrace/treebrace.cfg"},
        {"/usr/bin/treebrace.exe", false, "", "/home/u/", "/home/u/.config/treebrace/treebrace.cfg"},
        {"/usr/bin/treebrace", false, "", "", "/usr/bin/treebrace.cfg"},
        {"", true, "", "/home/u", "/home/u/.config/treebrace/treebrace.cfg"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.exe + std::string(c.dirWritable ? " (writable)" : " (read-only)"));
        std::vector<std::string> asked;
        TConfigEnvironment env{c.exe, c.xdg, c.home, [&](const std::string& dir) {
                                   asked.push_back(dir);
                                   return c.dirWritable;
                               }};
        EXPECT_EQ(ResolveConfigFileName(env), c.expected);
    }

    // The directory asked about is the executable's own.
    std::string asked;
    (void)ResolveConfigFileName({"/opt/tb/treebrace", "", "", [&](const std::string& dir) {
                               asked = dir;
                               return true;
                           }});
    EXPECT_EQ(asked, "/opt/tb");

    // The running program's own name (from /proc/self/exe) decides the default file's name.
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(fs::path(DefaultConfigFileName()).filename(), exe.stem().string() + ".cfg");
}

// Two windows never write the configuration file at once: a write waits while another writer holds the
// configuration folder's lock, and goes ahead when it is released.
TEST(Settings, WriteWaitsForAnotherWriter)
{
    TTempDir dir;
    const std::string path = dir.File("treebrace.cfg");
    WriteFile(path, "{}");
    const int other = open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);

    std::atomic<bool> done { false };
    std::thread writer([&]() {
        TAppSettings s(path);
        WriteOrFail(s);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done);
    EXPECT_EQ(ReadFile(path), "{}");
    close(other);  // the other writer is finished
    writer.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(ReadFile(path), DefaultsFixture());
    EXPECT_EQ(dir.Entries(), std::vector<std::string> { "treebrace.cfg" });
}

// The query bar's history: newest first, each query once, at most MaxQueryHistory, kept in the file.
TEST(Settings, QueryHistoryIsKept)
{
    std::vector<std::string> history;
    for (int i = 0; i < 25; ++i)
        RememberQuery(history, "$[" + std::to_string(i) + "]");
    RememberQuery(history, "$[20]");
    RememberQuery(history, "");
    ASSERT_EQ(history.size(), MaxQueryHistory);
    EXPECT_EQ(history[0], "$[20]");
    EXPECT_EQ(history[1], "$[24]");
    EXPECT_EQ(history.back(), "$[5]");
    TTempDir dir;
    TAppSettings written(dir.File("treebrace.cfg"));
    written.Json.queryHistory = history;
    WriteOrFail(written);
    TAppSettings read(dir.File("treebrace.cfg"));
    read.ReadSettings(OneMonitor());
    EXPECT_EQ(read.Json.queryHistory, history);
}
