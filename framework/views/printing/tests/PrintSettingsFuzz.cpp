// Fuzz target for the 'XPRI' settings stream: the bytes are read in the
// chosen byte order; a refused stream leaves the defaults and no handle
// beyond the object's own, with one of the reader's codes; a taken one,
// written and read again, writes the same bytes.
#include "framework/views/printing/tests/PrintSettingsFuzz.h"

#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/HandleStream.h"
#include "framework/views/printing/PrintSettings.h"
#include "framework/views/printing/Printer.h"
#include "platform/toolbox/Memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Aborts instead of returning an error, so libFuzzer records the input as a crash. Called from the
// unit tests, a failed check ends the whole test process.
void Check(bool condition, const char* message) {
    if (condition) return;
    std::fprintf(stderr, "print settings fuzz: %s\n", message);
    std::abort();
}

// The two codes beside 0 also count as taken, because the settings keep what was read and only
// their validation is in question.
bool Taken(int32_t result) { return result == 0 || result == kPrintNotValidated || result == kPrintChangedByPrinter; }

} // namespace

int32_t ReadPrintSettingsBytes(PrintSettings* settings, const uint8_t* data, size_t size, int16_t order) {
    MemoryStream stream(data, int32_t(size));
    stream.SetByteOrder(order, -1);
    stream.OpenForReading();
    int32_t result = settings->ReadFromStream(&stream, 0);
    stream.Close();
    return result;
}

// The stream gets the address of h, so the handle it writes into is reachable here. The bytes are
// copied out before the handle is disposed, and the result owns its own memory.
std::vector<uint8_t> PrintSettingsBytes(PrintSettings* settings, int16_t order) {
    Handle h = 0;
    std::vector<uint8_t> bytes;
    {
        HandleStream stream(&h);
        stream.SetByteOrder(order, -1);
        stream.OpenForWriting();
        settings->WriteToStream(&stream, 0);
        stream.CloseAfterWriting(true);
        const auto* p = reinterpret_cast<const uint8_t*>(TbxDeref(h));
        bytes.assign(p, p + TbxGetHandleSize(h));
    }
    TbxDisposeHandle(h);
    return bytes;
}

int PrintSettingsFuzzInput(const uint8_t* data, size_t size) {
    // Made by the first input that finds none and kept for the later ones.
    if (!GetHandleManager()) GetFoundationGlobals().handleManager = new ToolboxHandleManager;
    if (size == 0) return 0;
    int16_t order = (data[0] & 1) ? kLsbFirst : kMsbFirst;
    bool printer = (data[0] & 2) != 0;
    // Drops the mode byte. A one-byte input therefore still runs, as the reading of an empty
    // stream.
    ++data, --size;
    // Both kinds are held and deleted through the base class, which relies on its virtual
    // destructor.
    auto make = [printer]() -> std::unique_ptr<PrintSettings> {
        if (printer) return std::make_unique<Printer>();
        return std::make_unique<PrintSettings>();
    };
    auto settings = make();
    auto defaults = make();
    defaults->ResetToDefaults();
    // Counted once both objects exist, so that handles they own are part of the baseline and only
    // what the reading leaves behind shows up.
    int32_t live = TbxLiveHandleCount();
    int32_t result = ReadPrintSettingsBytes(settings.get(), data, size, order);
    if (!Taken(result)) {
        // Positive results pass as stream errors, such as the 200 the unit tests expect for a cut
        // page.
        Check(result == kPrintNotSettings || result > 0, "a refusal without a reader's code");
        Check(TbxLiveHandleCount() == live, "a refused stream left a handle");
        Check(!settings->GetMacRecord() && !settings->GetWindowsRecord(), "a refused stream left a record");
        Check(PrintSettingsBytes(settings.get(), order) == PrintSettingsBytes(defaults.get(), order), "a refused stream left no defaults");
        return 0;
    }
    std::vector<uint8_t> first = PrintSettingsBytes(settings.get(), order);
    // A fresh object, so nothing left from the first reading can make the second one agree.
    auto again = make();
    int32_t reread = ReadPrintSettingsBytes(again.get(), first.data(), first.size(), order);
    Check(Taken(reread), "settings written back were refused");
    std::vector<uint8_t> second = PrintSettingsBytes(again.get(), order);
    // Settings read whole and validated write what they read; settings the
    // printer has not validated yet settle after one more reading.
    if (result == 0) Check(second == first, "settings written back do not write the same bytes");
    // Whatever the first result was, the second writing must be a fixed point: reading it and
    // writing it again changes nothing.
    auto third = make();
    Check(Taken(ReadPrintSettingsBytes(third.get(), second.data(), second.size(), order)), "settled settings were refused");
    Check(PrintSettingsBytes(third.get(), order) == second, "settled settings do not write the same bytes");
    return 1;
}

#ifdef QZ_FUZZ_MAIN
// Returns 0 for taken and refused input alike, as libFuzzer gives other values a meaning of their
// own. Failures show only through the abort in Check.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PrintSettingsFuzzInput(data, size);
    return 0;
}
#endif
