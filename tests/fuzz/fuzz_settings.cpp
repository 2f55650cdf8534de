// The configuration file: any content is read without harm (never raises, settings of the wrong
// kind ignored), and the text written for the settings read is read back to the same settings and
// the same text. The first byte picks the monitors the window position is checked against.
#include "settings/Settings.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

TScreenInfo Screens(uint8_t choice)
{
    switch (choice % 4) {
    case 0: return {{{0, 0, 1920, 1080}}, 1920, 1080};
    case 1: return {{{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}}, 3840, 1080};
    case 2: return {{{-1920, -200, 1920, 1080}, {0, 0, 2560, 1440}}, 4480, 1640};
    default: return {};
    }
}

void CheckSame(const TAppSettings& a, const TAppSettings& b)
{
    FUZZ_CHECK(a.FrmMain == b.FrmMain);
    FUZZ_CHECK(a.General.loadLastFilesOnStart == b.General.loadLastFilesOnStart);
    FUZZ_CHECK(a.General.lastOpenFiles == b.General.lastOpenFiles);
    FUZZ_CHECK(a.Json == b.Json);
    FUZZ_CHECK(a.Tree == b.Tree);
    FUZZ_CHECK(a.Mru.Files() == b.Mru.Files());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietLog();
    TByteReader input(data, size);
    const TScreenInfo screens = Screens(input.Byte());
    const std::string_view text = input.Rest();

    // Never written: the name only has to be one no file has.
    TAppSettings read("/nonexistent/treebrace-fuzz.cfg");
    read.ReadFromText(text, screens);
    const std::string written = read.ToText();

    TAppSettings again("/nonexistent/treebrace-fuzz.cfg");
    again.ReadFromText(written, screens);
    CheckSame(read, again);
    FUZZ_CHECK_EQ(again.ToText(), written);

    // The written text is a JSON object every reader of the program takes.
    std::string error;
    const std::unique_ptr<TJSONData> value = TryParse(written, error);
    FUZZ_CHECK(value != nullptr && value->ValueKind() == jkObject);
    FUZZ_CHECK(FormatSpacedJson(*value, 2) == written);

    return 0;
}
