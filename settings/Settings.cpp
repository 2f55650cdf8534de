// TAppSettings: defaults, the read rules of every key, the configuration file's name, reading and writing it.
#include "settings/Settings.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include "base/FileReplace.h"
#include "base/FileBytes.h"
#include "settings/ConfigRecovery.h"
#include "json/FpjsonUtils.h"
#include "json/JsonData.h"
#include "json/JsonParser.h"

// Loads, checks and stores the settings as one JSON file. ReadSettings gets the bytes,
// ReadFromText parses them or falls back to the lenient recovery, and the section readers start
// from the values in memory, so a missing member normally changes nothing. A damaged file is
// copied aside; if that fails, its bytes stay in memory and WriteSettings has to copy them before
// it may replace the file. Writing turns the fields into text while holding a lock on the folder.
// Reading must come before the first write, or the stored values are replaced by those in memory.
TAppSettings AppSettings;

// --- Monitor check -----------------------------------------------------------------------------------

bool PositionOnSomeMonitor(int32_t x, int32_t y, const TScreenInfo& screens)
{
    // 64-bit sums: a monitor edge near the int32 limit must not wrap.
    const int64_t w = int64_t(screens.ScreenWidth) + 40;
    const int64_t h = int64_t(screens.ScreenHeight) + 40;
    for (const TMonitorRect& m : screens.Monitors) {
        // The upper bounds are exclusive. With a screen 3000 wide, a monitor at Left 0 accepts x
        // from 0 to 3039, and one at Left 1000 accepts 1000 to 4039.
        if (m.Left <= x && x < m.Left + w && m.Top <= y && y < m.Top + h)
            return true;
    }
    return false;
}

void FitWindowToScreens(TfrmMainSettings& geometry, const TScreenInfo& screens)
{
    // An empty monitor list fails the check too, so the position is then reset even though the
    // size stays.
    if (!PositionOnSomeMonitor(geometry.x, geometry.y, screens)) {
        geometry.x = 80;
        geometry.y = 80;
    }
    // The window's monitor: the one nearest to its corner (distance 0 when the monitor holds it).
    const auto gap = [](int64_t value, int64_t low, int64_t size) -> double {
        if (value < low)
            return double(low - value);
        // A size of 0 or less counts as one pixel, so `high` is never below `low`. For low 0 and
        // size 1920 the last pixel is 1919: value 1920 gives 1, and value -5 gives 5.
        const int64_t high = low + std::max<int64_t>(size, 1) - 1;
        return value > high ? double(value - high) : 0.0;
    };
    const TMonitorRect* monitor = nullptr;
    double nearest = 0;
    for (const TMonitorRect& m : screens.Monitors) {
        const double dx = gap(geometry.x, m.Left, m.Width);
        const double dy = gap(geometry.y, m.Top, m.Height);
        // The squared distance orders the monitors just as well as the real one. It is computed in
        // double because squares of gaps this wide could overflow 64-bit integers.
        const double distance = dx * dx + dy * dy;
        // The strict comparison lets the first listed monitor win a tie, for example when mirrored
        // monitors both hold the corner.
        if (!monitor || distance < nearest) {
            monitor = &m;
            nearest = distance;
        }
    }
    if (!monitor)
        return;
    // A monitor that reports no width must not shrink the window to nothing; the height is guarded
    // the same way.
    if (monitor->Width > 0 && geometry.width > monitor->Width)
        geometry.width = monitor->Width;
    if (monitor->Height > 0 && geometry.height > monitor->Height)
        geometry.height = monitor->Height;
}

// --- Configuration file name -------------------------------------------------------------------------

std::string ResolveConfigFileName(const TConfigEnvironment& env)
{
    const std::string& exe = env.ExePath;
    const size_t slash = exe.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string stem = exe.substr(nameStart);
    const size_t dot = stem.rfind('.');
    // Only the last extension goes: "app.v2.bin" becomes "app.v2". A dot at position 0 is part of
    // the name, so ".app" stays whole.
    if (dot != std::string::npos && dot > 0)
        stem.resize(dot);
    // Happens when the executable's path is unknown or ends in a slash.
    if (stem.empty())
        stem = "treebrace";

    std::string nextToExe;
    if (!exe.empty()) {
        nextToExe = exe.substr(0, nameStart) + stem + ".cfg";
        // The folder to test: "/opt/app" gives "/opt", "/app" gives "/" rather than an empty text,
        // and a bare name gives the working directory.
        const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : exe.substr(0, slash);
        if (!env.IsDirWritable || env.IsDirWritable(dir))
            return nextToExe;
    }

    std::string configHome;
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory specification asks, and the
    // home directory is tried instead.
    if (!env.XdgConfigHome.empty() && env.XdgConfigHome.front() == '/')
        configHome = env.XdgConfigHome;
    else if (!env.Home.empty())
        configHome = env.Home + (env.Home.back() == '/' ? ".config" : "/.config");
    // Last resort: the place next to the executable although it is not writable, or a bare file
    // name in the working directory when the executable is unknown too.
    if (configHome.empty())
        return nextToExe.empty() ? stem + ".cfg" : nextToExe;
    if (configHome.back() != '/')
        configHome += '/';
    return configHome + "treebrace/" + stem + ".cfg";
}

namespace {

std::string RunningExecutablePath()
{
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        // The empty path makes ResolveConfigFileName skip the executable's folder and use its
        // fixed file name.
        if (n < 0)
            return {};
        // readlink adds no terminator and does not report a cut result. A result that fills the
        // buffer may be incomplete, so only a shorter one is accepted; otherwise the buffer
        // doubles and the link is read again.
        if (size_t(n) < buffer.size()) {
            buffer.resize(size_t(n));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string HomeDirectory()
{
    // A HOME that is set but empty counts as missing, and the user database is asked next.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return {};
}

}  // namespace

std::string DefaultConfigFileName()
{
    TConfigEnvironment env;
    env.ExePath = RunningExecutablePath();
    // getenv answers null for an unset variable, which must not be assigned to a string.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"))
        env.XdgConfigHome = xdg;
    env.Home = HomeDirectory();
    // Creating a file in a folder needs both write and search permission on it, hence the two
    // flags.
    env.IsDirWritable = [](const std::string& dir) { return access(dir.c_str(), W_OK | X_OK) == 0; };
    return ResolveConfigFileName(env);
}

// --- Reading -----------------------------------------------------------------------------------------

TAppSettings::TAppSettings() : ConfigFileName(DefaultConfigFileName()) {}

TAppSettings::TAppSettings(std::string configFileName) : ConfigFileName(std::move(configFileName)) {}

namespace {

// The whole file as bytes; empty when it is missing, cannot be read completely, or is not a regular
// file (a FIFO or a device in its place would hold up the start or never end).
std::string ReadWholeFile(const std::string& path)
{
    std::string text;
    // Whatever was read before a failure is dropped, so a partly read file cannot reach the parser
    // and be taken for a damaged one.
    if (!ReadRegularFileBytes(path, text).empty())
        return {};
    return text;
}

// A number member's ToInt32, or `current` when the member is missing or not a number.
int32_t ReadInt(const TJSONObject& section, std::string_view name, int32_t current)
{
    // ValueOr itself covers the missing member; a member of the wrong kind arrives here as EJSON.
    // Other exceptions pass through to the caller.
    try {
        return section.ValueOr(name, current);
    } catch (const EJSON&) {
        return current;
    }
}

// A boolean member's value, or `current` when the member is missing or not a boolean.
bool ReadBool(const TJSONObject& section, std::string_view name, bool current)
{
    try {
        return section.ValueOr(name, current);
    } catch (const EJSON&) {
        return current;
    }
}

// True for the kinds whose ToText gives a text (every kind but null, arrays and objects).
bool HasText(const TJSONData& value)
{
    const TJsonKind kind = value.ValueKind();
    return kind != jkNull && kind != jkArray && kind != jkObject;
}

// "schemas": {"byFile": {document: schema}, "byPattern": {pattern: schema}}; members without a text are
// skipped.
void ReadSchemaSettings(const TJSONObject& section, TSchemaSettings& schemas)
{
    for (auto [name, list] : {std::pair{"byFile", &schemas.byFile}, std::pair{"byPattern", &schemas.byPattern}}) {
        const auto* members = dynamic_cast<const TJSONObject*>(section.FindMember(name, jkObject));
        if (!members)
            continue;
        // Cleared only once the member is known to be an object: a missing member or one of
        // another kind leaves the list alone, while an empty object empties it.
        list->clear();
        for (size_t i = 0; i < members->Count(); ++i)
            if (HasText(*members->ItemAt(i)))
                list->emplace_back(std::string(members->NameAt(i)), members->ItemAt(i)->ToText());
    }
}

const TJSONObject* SectionObject(const TJSONObject& root, std::string_view name)
{
    // A null from FindMember passes through the cast, so callers need just one null test.
    return dynamic_cast<const TJSONObject*>(root.FindMember(name, jkObject));
}

}  // namespace

void TAppSettings::ReadSettings(const TScreenInfo& screens)
{
    // Both results of an earlier read go first. Bytes left over from it would make WriteSettings
    // keep a copy that no longer belongs to the file just read.
    FDamage.reset();
    FUnkeptDamagedBytes.reset();
    std::string text = ReadWholeFile(ConfigFileName);
    std::string reason = ReadFromText(text, screens);
    if (reason.empty())
        return;
    TConfigFileDamage damage;
    damage.Reason = std::move(reason);
    // The copy is made from the bytes already parsed, not from a second read of the file. If it
    // fails, the same bytes move into FUnkeptDamagedBytes for WriteSettings to try again.
    if (std::optional<std::string> kept = KeepDamagedConfigFile(ConfigFileName, text, damage.KeepError))
        damage.KeptAs = std::move(*kept);
    else
        FUnkeptDamagedBytes = std::move(text);
    FDamage = std::move(damage);
}

std::optional<TConfigFileDamage> TAppSettings::TakeConfigFileDamage()
{
    // Moving from an optional leaves it engaged with a moved-from value, so the reset below is
    // what makes later calls answer nothing.
    std::optional<TConfigFileDamage> damage = std::move(FDamage);
    FDamage.reset();
    return damage;
}

namespace {
// True when `text` holds nothing but JSON whitespace (an empty file, or one emptied on purpose).
bool IsBlank(std::string_view text)
{
    // Empty text also gives npos. A NUL byte is not in the set, so a file holding just NUL bytes
    // is not blank and gets reported as damaged.
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}
}  // namespace

std::string TAppSettings::ReadFromText(std::string_view text, const TScreenInfo& screens)
{
    std::unique_ptr<TJSONData> value;
    std::string damage;
    try {
        value = ParseJsonText(text);
        // A parsed root of another kind is damage, but no value from blank text is not: an emptied
        // file brings no message and no copy.
        if (value && value->ValueKind() != jkObject)
            damage = "Not a JSON object";
        else if (!value && !IsBlank(text))
            damage = "No JSON value before a NUL byte";  // the reader ends the text at a NUL byte
    } catch (const EParserError& e) {
        damage = e.what();  // a syntax or lexical error
    } catch (const EJSON& e) {
        damage = e.what();  // a repeated member name
    }
    std::unique_ptr<TJSONObject> recovered;
    if (!damage.empty())
        recovered = RecoverConfigObject(text);
    // Recovered settings take precedence. Otherwise the cast yields the parsed object, or null
    // when there was no value or the root is of another kind; then nothing is applied and `damage`
    // alone tells blank text from damaged text.
    const auto* root = recovered ? recovered.get() : dynamic_cast<const TJSONObject*>(value.get());
    if (!root)
        return damage;

    if (const TJSONObject* section = SectionObject(*root, "frmMain"))
        ReadFrmMain(*section, screens);
    // Looked up without a kind because Mru.ReadJson checks for an array itself.
    if (const TJSONData* mru = root->FindMember("mruJson"))
        Mru.ReadJson(*mru);
    if (const TJSONObject* section = SectionObject(*root, "general"))
        ReadGeneral(*section);
    if (const TJSONObject* section = SectionObject(*root, "json"))
        ReadJson(*section);
    if (const TJSONObject* section = SectionObject(*root, "tree"))
        ReadTree(*section);
    if (const TJSONObject* section = SectionObject(*root, "schemas"))
        ReadSchemaSettings(*section, Schemas);
    // Stays non-empty even when settings were recovered and applied, so ReadSettings still keeps a
    // copy of the damaged file.
    return damage;
}

void TAppSettings::ReadFrmMain(const TJSONObject& section, const TScreenInfo& screens)
{
    FrmMain.x = ReadInt(section, "x", FrmMain.x);
    FrmMain.y = ReadInt(section, "y", FrmMain.y);
    FrmMain.width = ReadInt(section, "width", FrmMain.width);
    FrmMain.height = ReadInt(section, "height", FrmMain.height);
    FrmMain.maximized = ReadBool(section, "maximized", FrmMain.maximized);
    // Must follow the reads above: the monitor is chosen by the final position, and the size is
    // then limited to that monitor.
    FitWindowToScreens(FrmMain, screens);
}

void TAppSettings::ReadGeneral(const TJSONObject& section)
{
    General.loadLastFilesOnStart = ReadBool(section, "loadLastFilesOnStart", General.loadLastFilesOnStart);
    if (const TJSONData* files = section.FindMember("lastOpenFiles", jkArray)) {
        // Appended in array order, duplicates kept; elements without a text are skipped.
        for (size_t i = 0; i < files->Count(); ++i) {
            const TJSONData* item = files->ItemAt(i);
            if (HasText(*item))
                General.lastOpenFiles.push_back(item->ToText());
        }
    }
}

void TAppSettings::ReadJson(const TJSONObject& section)
{
    Json.generateFormatted = ReadBool(section, "generateFormatted", Json.generateFormatted);
    const int32_t pathFormat = ReadInt(section, "jsonPathFormat", int32_t(Json.jsonPathFormat));
    // Checked before the cast so that the enum holds no unknown format; a number outside the range
    // leaves the current one.
    if (pathFormat >= 0 && pathFormat < JsonPathFormatCount)
        Json.jsonPathFormat = TJsonPathFormat(pathFormat);
    // The array is newest first, so stopping at MaxQueryHistory drops the oldest queries. The
    // limit counts stored queries, so skipped elements use up no room.
    if (const TJSONData* queries = section.FindMember("queryHistory", jkArray))
        for (size_t i = 0; i < queries->Count() && Json.queryHistory.size() < MaxQueryHistory; ++i)
            if (HasText(*queries->ItemAt(i)))
                Json.queryHistory.push_back(queries->ItemAt(i)->ToText());
}

void TAppSettings::ReadTree(const TJSONObject& section)
{
    Tree.editDelay = ReadInt(section, "editDelay", Tree.editDelay);
    // An out-of-range delay becomes 400, not the nearest bound: 49 and 2001 both give 400, while
    // 50 and 2000 are kept.
    if (Tree.editDelay < 50 || Tree.editDelay > 2000)
        Tree.editDelay = 400;

    Tree.multilineStringEnterHandling =
        ReadInt(section, "multilineStringEnterHandling", Tree.multilineStringEnterHandling);
    Tree.multilineStringValueEditor = ReadBool(section, "multilineStringValueEditor", Tree.multilineStringValueEditor);
    Tree.multilineStringNameEditor = ReadBool(section, "multilineStringNameEditor", Tree.multilineStringNameEditor);
    Tree.autosizeValueColumn = ReadBool(section, "autosizeValueColumn", Tree.autosizeValueColumn);

    const int32_t nameWidth = ReadInt(section, "defaultNameColumnWidth", Tree.defaultNameColumnWidth);
    // This width is clamped to the nearest bound: 5 gives 10 and 5000 gives 2000.
    Tree.defaultNameColumnWidth = nameWidth < 10 ? 10 : nameWidth > 2000 ? 2000 : nameWidth;

    const int32_t typeWidth = ReadInt(section, "defaultTypeColumnWidth", Tree.defaultTypeColumnWidth);
    // Unlike the name column, an out-of-range width is ignored: with 70 in memory, a stored 5 or
    // 5000 leaves 70.
    if (typeWidth >= 10 && typeWidth <= 2000)
        Tree.defaultTypeColumnWidth = typeWidth;

    const int32_t levels = ReadInt(section, "autoExpandLevelsCount", Tree.autoExpandLevelsCount);
    // Zero and negative counts keep the current value, here and for the nodes below.
    if (levels > 0)
        Tree.autoExpandLevelsCount = levels;
    const int32_t nodes = ReadInt(section, "autoExpandNodesCount", Tree.autoExpandNodesCount);
    if (nodes > 0)
        Tree.autoExpandNodesCount = nodes;

    // The enum has int32_t as its fixed underlying type, so the cast is well defined for every
    // integer, including those without an enumerator.
    Tree.ctrlVAction = TCtrlVAction(ReadInt(section, "ctrlVAction", int32_t(Tree.ctrlVAction)));
    Tree.namedObjectCopy = ReadBool(section, "namedObjectCopy", Tree.namedObjectCopy);
}

// --- Writing -----------------------------------------------------------------------------------------

namespace {

// Takes the base pointer so that objects and arrays can both be passed. Ownership moves to
// `object`, so a section has to be filled before it is handed over.
void AddMember(TJSONObject& object, std::string_view name, std::unique_ptr<TJSONData> value)
{
    object.Add(name, std::move(value));
}

std::unique_ptr<TJSONObject> WriteSchemaSettings(const TSchemaSettings& schemas)
{
    auto section = CreateJSONObject();
    for (auto [name, list] : {std::pair{"byFile", &schemas.byFile}, std::pair{"byPattern", &schemas.byPattern}}) {
        auto members = CreateJSONObject();
        // A repeated key is written once, with its first schema, which is also the one ForFile
        // finds. Writing it twice would not do, because the reader raises an error for a repeated
        // member name.
        for (const auto& [key, schema] : *list)
            if (!members->FindMember(key))
                members->Add(key, std::string_view(schema));
        AddMember(*section, name, std::move(members));
    }
    return section;
}

std::unique_ptr<TJSONArray> StringArray(const std::vector<std::string>& texts)
{
    auto array = CreateJSONArray();
    for (const std::string& text : texts)
        array->Add(std::string_view(text));
    return array;
}

}  // namespace

std::string TAppSettings::ToText() const
{
    auto root = CreateJSONObject();

    auto frmMain = CreateJSONObject();
    frmMain->Add("x", FrmMain.x);
    frmMain->Add("y", FrmMain.y);
    frmMain->Add("width", FrmMain.width);
    frmMain->Add("height", FrmMain.height);
    frmMain->Add("maximized", FrmMain.maximized);
    AddMember(*root, "frmMain", std::move(frmMain));

    AddMember(*root, "mruJson", Mru.WriteJson());

    auto general = CreateJSONObject();
    general->Add("loadLastFilesOnStart", General.loadLastFilesOnStart);
    AddMember(*general, "lastOpenFiles", StringArray(General.lastOpenFiles));
    AddMember(*root, "general", std::move(general));

    auto json = CreateJSONObject();
    json->Add("generateFormatted", Json.generateFormatted);
    json->Add("jsonPathFormat", int32_t(Json.jsonPathFormat));
    if (!Json.queryHistory.empty())  // written once there is one: the file of the defaults stays as it was
        AddMember(*json, "queryHistory", StringArray(Json.queryHistory));
    AddMember(*root, "json", std::move(json));

    auto tree = CreateJSONObject();
    tree->Add("editDelay", Tree.editDelay);
    tree->Add("multilineStringEnterHandling", Tree.multilineStringEnterHandling);
    tree->Add("multilineStringValueEditor", Tree.multilineStringValueEditor);
    tree->Add("multilineStringNameEditor", Tree.multilineStringNameEditor);
    tree->Add("autosizeValueColumn", Tree.autosizeValueColumn);
    tree->Add("defaultNameColumnWidth", Tree.defaultNameColumnWidth);
    tree->Add("defaultTypeColumnWidth", Tree.defaultTypeColumnWidth);
    tree->Add("autoExpandLevelsCount", Tree.autoExpandLevelsCount);
    tree->Add("autoExpandNodesCount", Tree.autoExpandNodesCount);
    // Written as the plain integer, so a value without an enumerator goes back to the file as it
    // was read.
    tree->Add("ctrlVAction", int32_t(Tree.ctrlVAction));
    tree->Add("namedObjectCopy", Tree.namedObjectCopy);
    AddMember(*root, "tree", std::move(tree));

    if (!Schemas.byFile.empty() || !Schemas.byPattern.empty())
        AddMember(*root, "schemas", WriteSchemaSettings(Schemas));

    return FormatSpacedJson(*root, 2);
}

namespace {
// An exclusive flock on the configuration file's folder while it lives, so that two windows of the
// program (the first one and one started with --new-window) never write the file at the same time:
// the later one waits and writes after, and the last window to close has the last word. The folder is
// locked rather than a lock file beside the configuration file so that nothing is left next to it.
// When the folder cannot be opened (not made yet, not a folder) the write goes ahead unlocked; the
// replace by rename still never leaves a half-written file.
class TConfigWriteLock {
public:
    explicit TConfigWriteLock(const std::string& configFileName)
        : FFd(open(FolderOf(configFileName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (FFd < 0)
            return;
        // Blocks until the other holder closes its descriptor. A signal can interrupt the wait,
        // which is then started again; any other failure ends the loop and the write goes on
        // without the lock.
        while (flock(FFd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~TConfigWriteLock()
    {
        if (FFd >= 0)
            close(FFd);  // releases the lock
    }
    // A copy would share the descriptor, and the first of the two to be destroyed would release
    // the lock early.
    TConfigWriteLock(const TConfigWriteLock&) = delete;
    TConfigWriteLock& operator=(const TConfigWriteLock&) = delete;

private:
    static std::string FolderOf(const std::string& path)
    {
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            return ".";
        // For a file directly under the root, substr(0, 0) would give an empty path that open
        // refuses.
        return slash == 0 ? "/" : path.substr(0, slash);
    }
    int FFd;
};
}  // namespace

std::string ConfigFileDamageMessage(const TConfigFileDamage& damage)
{
    std::string text = "The configuration file could not be read: " + damage.Reason + "\r\n";
    // KeptAs is filled only after a successful copy, so its being empty selects the other wording,
    // where KeepError has the reason.
    if (!damage.KeptAs.empty())
        return text + "It was kept as " + damage.KeptAs + ".";
    return text + "No copy of it could be made: " + damage.KeepError +
           "\r\nIt is not replaced until a copy can be made.";
}

std::string ConfigFileDamageLogLine(const TConfigFileDamage& damage, const std::string& configFileName)
{
    std::string line = "The configuration file " + configFileName + " could not be read: " + damage.Reason;
    if (!damage.KeptAs.empty())
        return line + "; it was kept as " + damage.KeptAs;
    return line + "; no copy of it could be made: " + damage.KeepError;
}

bool TAppSettings::WriteSettings(std::string& error) const
{
    // Declared first so that it is held over the keeping of the damaged bytes as well as the
    // replacement, and released on every way out.
    const TConfigWriteLock lock(ConfigFileName);
    TFileReplaceOptions options;
    options.CreateParentDirectory = true;
    try {
        // The replacement below destroys the damaged file, so its bytes have to be kept before it.
        // On failure they stay in memory and the next call tries again.
        if (FUnkeptDamagedBytes) {
            std::string keepError;
            if (!KeepDamagedConfigFile(ConfigFileName, *FUnkeptDamagedBytes, keepError)) {
                error = "The damaged configuration file is not replaced, no copy of it could be made: " + keepError;
                return false;
            }
            // Reset only after the copy exists; later writes then go straight to the replacement.
            FUnkeptDamagedBytes.reset();
        }
        return WriteFileReplacing(ConfigFileName, ToText(), error, options);
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base class, whose handler would otherwise take it
        // and report the library's own wording.
        error = "Not enough memory";
    } catch (const std::exception& e) {
        error = e.what();
    }
    return false;
}

std::optional<std::string> TSchemaSettings::ForFile(const std::string& document) const
{
    // Names are compared exactly, without resolving relative paths or links, and the first match
    // wins. byPattern is not consulted here.
    for (const auto& [file, schema] : byFile)
        if (file == document)
            return schema;
    return std::nullopt;
}

void TSchemaSettings::Remember(const std::string& document, const std::string& schema)
{
    // A known document gets its schema changed in place and keeps its position; only a new one is
    // appended. A second entry would have no effect, since ForFile stops at the first.
    for (auto& [file, known] : byFile)
        if (file == document) {
            known = schema;
            return;
        }
    byFile.emplace_back(document, schema);
}
