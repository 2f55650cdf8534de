// The configuration file: any content is read without harm (never raises, settings of the wrong
// kind ignored, a damaged text read a second time leniently), and the text written for the settings
// read is read back to the same settings and the same text, also by the lenient reading. The first
// byte picks the monitors the window geometry is fitted to.
#include "settings/ConfigRecovery.h"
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
    // A damaged text is read a second time, leniently; neither reading raises.
    TAppSettings read("/nonexistent/treebrace-fuzz.cfg");
    (void)read.ReadFromText(text, screens);
    const std::string written = read.ToText();

    TAppSettings again("/nonexistent/treebrace-fuzz.cfg");
    FUZZ_CHECK(again.ReadFromText(written, screens).empty());
    CheckSame(read, again);
    FUZZ_CHECK_EQ(again.ToText(), written);

    // The lenient reading of a whole file changes nothing in it.
    const std::unique_ptr<TJSONObject> recovered = RecoverConfigObject(written);
    FUZZ_CHECK(recovered != nullptr && FormatSpacedJson(*recovered, 2) == written);

    // The written text is a JSON object every reader of the program takes.
    std::string error;
    const std::unique_ptr<TJSONData> value = TryParse(written, error);
    FUZZ_CHECK(value != nullptr && value->ValueKind() == jkObject);
    FUZZ_CHECK(FormatSpacedJson(*value, 2) == written);

    return 0;
}
