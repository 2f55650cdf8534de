# The program's version record and the time of its build, as generated headers.
#
# TreebraceVersion.h (any target linking treebrace_version) holds the version of project(); the build
# number is the fourth version component, 0 when project() gives three. BuildStamp.h holds the build's
# date and time, taken in UTC when CMake configures the build tree (SOURCE_DATE_EPOCH, when set, fixes
# it for reproducible builds); it has a directory of its own so that only the file including it is
# recompiled when the time changes. The desktop entry is generated alongside.
set(TREEBRACE_VERSION_BUILD "${PROJECT_VERSION_TWEAK}")
if(TREEBRACE_VERSION_BUILD STREQUAL "")
  set(TREEBRACE_VERSION_BUILD 0)
endif()
set(TREEBRACE_VERSION_DIR ${CMAKE_BINARY_DIR}/generated/version)
set(TREEBRACE_BUILD_STAMP_DIR ${CMAKE_BINARY_DIR}/generated/stamp)
configure_file(${CMAKE_CURRENT_LIST_DIR}/TreebraceVersion.h.in ${TREEBRACE_VERSION_DIR}/TreebraceVersion.h @ONLY)

string(TIMESTAMP TREEBRACE_BUILD_TIME "%Y/%m/%d, %H:%M:%S" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildStamp.h.in ${TREEBRACE_BUILD_STAMP_DIR}/BuildStamp.h @ONLY)

configure_file(${CMAKE_SOURCE_DIR}/app/treebrace.desktop.in ${CMAKE_BINARY_DIR}/treebrace.desktop @ONLY)

add_library(treebrace_version INTERFACE)
target_include_directories(treebrace_version INTERFACE ${TREEBRACE_VERSION_DIR})
