// The version record, from the generated version and build-stamp headers.
#include "auxwindows/vinfo.h"

#include "BuildStamp.h"
#include "TreebraceVersion.h"

#ifndef TREEBRACE_BUILD_TYPE
#define TREEBRACE_BUILD_TYPE ""
#endif

void TVersionInfo::Load()
{
    FFixedInfo.FileVersion = {TREEBRACE_VERSION_MAJOR, TREEBRACE_VERSION_MINOR, TREEBRACE_VERSION_REVISION,
                              TREEBRACE_VERSION_BUILD};
    FBuildTime = TREEBRACE_BUILD_TIME;
    // A build tree configured without a type (a bare compiler) says so rather than showing nothing.
    FBuildType = *TREEBRACE_BUILD_TYPE ? TREEBRACE_BUILD_TYPE : "NO BUILD TYPE";
}

std::string VersionText(const TFixedFileInfo& info)
{
    return std::to_string(info.FileVersion[0]) + "." + std::to_string(info.FileVersion[1]) + "." +
           std::to_string(info.FileVersion[2]);
}
