// A fresh directory for one test, removed afterwards, and whole-file reading for checks.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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
