// TVersionInfo: the running program's own version record, compiled in by the build: the file version
// (major, minor, revision, build), the build's date and time and its build type.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

// The fixed part of a version record.
struct TFixedFileInfo {
    std::array<uint16_t, 4> FileVersion{};  // major, minor, revision, build
};

class TVersionInfo {
public:
    TVersionInfo() = default;
    // A record given as it is (tests of what the about box shows).
    TVersionInfo(const TFixedFileInfo& fixedInfo, std::string buildTime, std::string buildType)
        : FFixedInfo(fixedInfo), FBuildTime(std::move(buildTime)), FBuildType(std::move(buildType))
    {
    }

    // Loads the record of the running program.
    void Load();
    [[nodiscard]] const TFixedFileInfo& FixedInfo() const { return FFixedInfo; }
    // "yyyy/mm/dd, hh:nn:ss" (UTC), fixed when the build tree was configured.
    [[nodiscard]] const std::string& BuildTime() const { return FBuildTime; }
    // The build type in capitals: "RELEASE", "DEBUG", "RELWITHDEBINFO", "MINSIZEREL".
    [[nodiscard]] const std::string& BuildType() const { return FBuildType; }

private:
    TFixedFileInfo FFixedInfo;
    std::string FBuildTime;
    std::string FBuildType;
};

// "major.minor.revision" of a file version; the build number is not shown.
[[nodiscard]] std::string VersionText(const TFixedFileInfo& info);
