// A fresh directory for one test, removed afterwards, whole-file reading for checks, and TMPDIR pointed
// elsewhere for a while.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

inline std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct TTempDir {
    std::filesystem::path Path;
    // `name` tells the tests apart; the process id keeps parallel runs apart.
    explicit TTempDir(const std::string& name)
        : Path(std::filesystem::temp_directory_path() / ("treebrace-" + name + "-" + std::to_string(getpid())))
    {
        std::filesystem::remove_all(Path);
        std::filesystem::create_directories(Path);
    }
    ~TTempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(Path, ec);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(Path / name, std::ios::binary) << bytes;
        return (Path / name).string();
    }
};

// TMPDIR set to `path` while it lives (for this process and the processes it starts), then as it was.
class TScopedTempDirVariable {
public:
    explicit TScopedTempDirVariable(const std::filesystem::path& path)
    {
        if (const char* old = std::getenv("TMPDIR"))
            FOld = old;
        ::setenv("TMPDIR", path.c_str(), 1);
    }
    ~TScopedTempDirVariable()
    {
        if (FOld)
            ::setenv("TMPDIR", FOld->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    TScopedTempDirVariable(const TScopedTempDirVariable&) = delete;
    TScopedTempDirVariable& operator=(const TScopedTempDirVariable&) = delete;

private:
    std::optional<std::string> FOld;
};
