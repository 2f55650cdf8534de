// The memory and time of the document core's open and save, as the program runs them (no widgets):
// LoadFile (read the file, text straight into nodes, the file's bytes freed), then SaveFile streamed
// from the nodes into a file. Prints the resident set after the open (after malloc_trim) and the
// peak during the save, as multiples of the file's size. Benchmark use only.
//
// Usage: core-memory-probe FILE [OUT]   (OUT: where the save goes; default FILE.probe-save)
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/Log.h"
#include "editor/document/HeadlessDocument.h"
#include "json/JsonData.h"

namespace {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
double StatusBytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(key.size())) * 1024;
    return 0;
}

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: core-memory-probe FILE [OUT]\n");
        return 2;
    }
    const std::string file = argv[1];
    const std::string out = argc > 2 ? argv[2] : file + ".probe-save";
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        return 2;
    const double size = double(st.st_size);
    RegisterValueClass(TJsonValueSlot::Float, TJSONFloatNumberCustom::Class);
    SetLogReceiver([](std::string_view) {});

    const double before = StatusBytes("VmRSS");
    THeadlessDocument headless(true);
    TJsonDocument& doc = headless.Doc;
    auto start = std::chrono::steady_clock::now();
    if (!doc.LoadFile(file))
        return 1;
    const double openSeconds = Seconds(start);
    const double openPeak = StatusBytes("VmHWM");
    malloc_trim(0);
    const double afterOpen = StatusBytes("VmRSS");
    std::printf("file %.0f bytes, %zu nodes\n", size, doc.Store().NodeCount());
    std::printf("open: %.3f s; peak %.1f MB (%.2fx); resident after open %.1f MB (%.2fx), growth %.2fx; "
                "store's own count %.1f MB (%.2fx)\n",
                openSeconds, openPeak / 1e6, openPeak / size, afterOpen / 1e6, afterOpen / size,
                (afterOpen - before) / size, double(doc.Store().MemoryUsage()) / 1e6,
                double(doc.Store().MemoryUsage()) / size);

    // Save from the tree, as after an edit.
    doc.SetTreeChanged(true);
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak (VmHWM) to the current size
    start = std::chrono::steady_clock::now();
    if (!doc.SaveFile(out, "probe"))
        return 1;
    const double saveSeconds = Seconds(start);
    const double savePeak = StatusBytes("VmHWM");
    struct stat saved {};
    ::stat(out.c_str(), &saved);
    std::printf("save: %.3f s, %.0f bytes written; peak during save %.1f MB (%.2fx the file)\n", saveSeconds,
                double(saved.st_size), savePeak / 1e6, savePeak / size);
    ::unlink(out.c_str());
    return 0;
}
