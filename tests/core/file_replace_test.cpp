// Whole-file writes through a temporary file: who may read it while it is written, the leftovers of
// saves that were killed, and symbolic links that lead nowhere.
#include "base/FileReplace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TempDir.h"
#include "editor/document/JsonDocument.h"

namespace fs = std::filesystem;

namespace {

// The names in `dir`, sorted.
std::vector<std::string> Entries(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The temporary files of saves of `fileName` in `dir`.
std::vector<std::string> TempFilesOf(const fs::path& dir, const std::string& fileName)
{
    std::vector<std::string> names;
    for (const std::string& name : Entries(dir))
        if (IsTempFileNameOf(name, fileName))
            names.push_back(name);
    return names;
}

mode_t ModeOf(const fs::path& path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Sets the modification time of `path` (not following a link) `seconds` into the past.
void MakeOld(const fs::path& path, int seconds = 120)
{
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - seconds;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The process's umask for the life of the object.
class TUmask {
public:
    explicit TUmask(mode_t mask) : FOld(::umask(mask)) {}
    ~TUmask() { ::umask(FOld); }

private:
    mode_t FOld;
};

}  // namespace

// Another user who opens the temporary file while it is written would read the text however private
// the file: the file is created readable by its owner alone and gets the target's permissions (or a
// new file's) only once everything is written.
TEST(FileReplace, TheTemporaryFileIsPrivateWhileItIsWritten)
{
    const TTempDir dir("file-replace-mode");
    const TUmask umask(022);
    const struct {
        const char* Name;
        int OldMode;  // -1: no file yet
        mode_t Final;
    } cases[] = {
        {"private.json", 0600, 0600},
        {"public.json", 0644, 0644},
        {"shared.json", 0664, 0664},
        {"new.json", -1, 0644},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path target = dir.Path / c.Name;
        if (c.OldMode >= 0) {
            dir.Write(c.Name, "old");
            ASSERT_EQ(::chmod(target.c_str(), mode_t(c.OldMode)), 0);
        }
        std::vector<mode_t> seen;
        std::string error;
        ASSERT_TRUE(WriteFileReplacing(
            target.string(),
            [&](IJsonTextSink& sink) {
                sink.Write("[1,");
                for (const std::string& temp : TempFilesOf(dir.Path, c.Name))
                    seen.push_back(ModeOf(dir.Path / temp));
                sink.Write("2]");
            },
            error))
            << error;
        EXPECT_EQ(seen, std::vector<mode_t>{0600});
        EXPECT_EQ(ReadAll(target), "[1,2]");
        EXPECT_EQ(ModeOf(target), c.Final);
    }
    EXPECT_EQ(Entries(dir.Path), (std::vector<std::string>{"new.json", "private.json", "public.json", "shared.json"}));
}

// Only the program's own leftovers go: a regular file of this user named exactly as a temporary file
// of that file, older than a minute and not locked by a save that still runs. Saving the file, or
// opening it, removes them; a link to the file cleans the folder of the file it points to.
TEST(FileReplace, StaleTemporaryFilesOfTheFileAreRemovedAndNothingElse)
{
    const TTempDir dir("file-replace-stale");
    const fs::path doc = dir.Path / "doc.json";
    dir.Write("doc.json", "[1]");
    dir.Write("victim", "keep");
    MakeOld(dir.Path / "victim");
    struct TPlanted {
        std::string Name;
        enum { File, Directory, Link } Kind;
        bool Old;
        bool Removed;
    };
    const std::vector<TPlanted> planted = {
        {".doc.json.0123abcd.tmp", TPlanted::File, true, true},
        {".doc.json.fedcba98.tmp", TPlanted::File, true, true},
        {".doc.json.89abcdef.tmp", TPlanted::File, false, false},       // newer than a minute
        {".doc.json.0123ABCD.tmp", TPlanted::File, true, false},        // not a name the program makes
        {".doc.json.0123abc.tmp", TPlanted::File, true, false},
        {".doc.json.0123abcde.tmp", TPlanted::File, true, false},
        {".doc.json.0123abcd.tmp~", TPlanted::File, true, false},
        {"doc.json.0123abcd.tmp", TPlanted::File, true, false},
        {".doc.jso.0123abcd.tmp", TPlanted::File, true, false},
        {".other.json.0123abcd.tmp", TPlanted::File, true, false},      // another file's
        {".doc.json.11111111.tmp", TPlanted::Directory, true, false},
        {".doc.json.22222222.tmp", TPlanted::Link, true, false},        // to an old file
        {".doc.json.33333333.tmp", TPlanted::File, true, false},        // locked below
    };
    for (const TPlanted& p : planted) {
        const fs::path path = dir.Path / p.Name;
        if (p.Kind == TPlanted::Directory)
            fs::create_directory(path);
        else if (p.Kind == TPlanted::Link)
            fs::create_symlink(dir.Path / "victim", path);
        else
            dir.Write(p.Name, "partial");
        if (p.Old)
            MakeOld(path);
    }
    const int lockFd = ::open((dir.Path / ".doc.json.33333333.tmp").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lockFd, 0);
    ASSERT_EQ(::flock(lockFd, LOCK_EX), 0);

    std::string error;
    ASSERT_TRUE(WriteFileReplacing(doc.string(), "[2]", error)) << error;
    std::vector<std::string> expected = {"doc.json", "victim"};
    for (const TPlanted& p : planted)
        if (!p.Removed)
            expected.push_back(p.Name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries(dir.Path), expected);
    EXPECT_EQ(ReadAll(dir.Path / "victim"), "keep");
    EXPECT_EQ(ReadAll(doc), "[2]");

    // Unlocked, the file goes at the next opening, here through a link in another folder.
    ::close(lockFd);
    fs::create_directory(dir.Path / "links");
    fs::create_symlink(doc, dir.Path / "links" / "doc.json");
    dir.Write("links/.doc.json.44444444.tmp", "not the linked file's folder");
    MakeOld(dir.Path / "links" / ".doc.json.44444444.tmp");
    const TLoadedDocument loaded = TJsonDocument::ReadDocumentFile((dir.Path / "links" / "doc.json").string(), nullptr);
    EXPECT_TRUE(loaded.ReadError.empty()) << loaded.ReadError;
    EXPECT_FALSE(fs::exists(dir.Path / ".doc.json.33333333.tmp"));
    EXPECT_TRUE(fs::exists(dir.Path / "links" / ".doc.json.44444444.tmp"));
    EXPECT_EQ(RemoveStaleTempFiles(doc.string()), 0u);
}

// A save killed with SIGKILL leaves its temporary file and the old file whole. While that save still
// runs (here: stopped half-way) its file is never taken for a leftover, however old; once the process
// is gone, the next save removes it.
TEST(FileReplace, TheLeftoverOfAKilledSaveGoesAtTheNextSave)
{
    const TTempDir dir("file-replace-killed");
    const fs::path doc = dir.Path / "doc.json";
    dir.Write("doc.json", "[\"old\"]");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        std::string error;
        (void)WriteFileReplacing(doc.string(),
                                 [&](IJsonTextSink& sink) {
                                     sink.Write("[\"new, half-way");
                                     (void)::write(ready[1], "x", 1);
                                     for (;;)
                                         ::pause();
                                 },
                                 error);
        ::_exit(1);
    }
    // Whatever fails below, the child does not outlive the test.
    struct TReap {
        pid_t Pid;
        ~TReap()
        {
            if (Pid > 0 && ::kill(Pid, SIGKILL) == 0)
                ::waitpid(Pid, nullptr, 0);
        }
    } reap{child};
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    const std::vector<std::string> temps = TempFilesOf(dir.Path, "doc.json");
    ASSERT_EQ(temps.size(), 1u);
    MakeOld(dir.Path / temps[0]);
    EXPECT_EQ(RemoveStaleTempFiles(doc.string()), 0u);  // the save still runs

    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    reap.Pid = 0;
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadAll(doc), "[\"old\"]");
    EXPECT_EQ(TempFilesOf(dir.Path, "doc.json"), temps);

    std::string error;
    ASSERT_TRUE(WriteFileReplacing(doc.string(), "[\"next\"]", error)) << error;
    EXPECT_EQ(Entries(dir.Path), std::vector<std::string>{"doc.json"});
    EXPECT_EQ(ReadAll(doc), "[\"next\"]");
}

// A symbolic link is followed to the file it names; links that lead on and on (a loop) are refused
// as the system refuses to open them, and stay as they were instead of being replaced by a file.
TEST(FileReplace, ALinkLoopIsRefused)
{
    const TTempDir dir("file-replace-loop");
    fs::create_symlink("b.json", dir.Path / "a.json");
    fs::create_symlink("a.json", dir.Path / "b.json");
    fs::create_symlink("self.json", dir.Path / "self.json");
    fs::create_directory(dir.Path / "in");
    fs::create_symlink("in", dir.Path / "in" / "in");  // a loop in a folder of the path
    for (const std::string name : {"a.json", "b.json", "self.json", "in/in/in/doc.json"}) {
        SCOPED_TRACE(name);
        const std::string path = (dir.Path / name).string();
        std::string error;
        EXPECT_FALSE(WriteFileReplacing(path, "[]", error));
        EXPECT_EQ(error, "Unable to write file \"" + path + "\": Too many levels of symbolic links");
    }
    EXPECT_TRUE(fs::is_symlink(dir.Path / "a.json"));
    EXPECT_TRUE(fs::is_symlink(dir.Path / "b.json"));
    EXPECT_TRUE(fs::is_symlink(dir.Path / "self.json"));
    EXPECT_EQ(Entries(dir.Path), (std::vector<std::string>{"a.json", "b.json", "in", "self.json"}));
}
