// Fuzz target of what the import and export editors read: the input is a
// settings document as "b_Load" reads it (for an import and an export), the
// columns kept while a form gives them (a table number, then a column
// list), and, from its first bytes, a typed delimiter text in each display
// form. Beyond not reading outside the input:
// - a refused document leaves the settings and their columns as they were
//   and holds no new handle;
// - an accepted document, saved again, loads back to the same bytes;
// - no delimiter entry gets a byte past its fourth, which stays 0.
#include "engine/tools/editors/ImportExportEditors.h"
#include "engine/tools/editors/ImportExportFormats.h"
#include "engine/util/tests/FuzzInputs.h"
#include "framework/foundation/HandleStream.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

std::string Saved(ImportExportSettings* settings, bool import) {
    Handle h = 0;
    std::string bytes;
    {
        HandleStream stream(&h);
        stream.OpenForWriting();
        settings->WriteSettings(&stream);
        if (import) settings->WriteColumnList(&stream);
        stream.CloseAfterWriting(true);
    }
    bytes.assign(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)));
    TbxDisposeHandle(h);
    return bytes;
}

// Settings as an editor holds them: an import's handler reads (from an
// empty document here), an export's is the bare one.
struct EditorSettings {
    explicit EditorSettings(bool import) : settings(new ImportExportSettings(0)), document(nullptr, 0) {
        AttachBareHandler(settings);
        document.OpenForReading();
        if (import) settings->handler->inputStream = &document;
    }
    ~EditorSettings() {
        settings->handler->inputStream = nullptr;
        delete settings;
    }
    ImportExportSettings* settings;
    MemoryStream document;
};

int LoadDocument(const uint8_t* data, size_t size, bool import, bool check = true) {
    EditorSettings held(import);
    ImportExportSettings* settings = held.settings;
    const std::string before = Saved(settings, import);
    const int32_t handles = TbxLiveHandleCount();
    MemoryStream stream(data, int32_t(size));
    stream.OpenForReading();
    const bool accepted = settings->ReadSettingsDocument(&stream, import);
    if (!check) return accepted ? 1 : 0;
    if (!accepted) {
        FuzzCheck(Saved(settings, import) == before, "a refused document leaves the settings and columns");
        FuzzCheck(TbxLiveHandleCount() == handles, "a refused document holds no new handle");
        return 0;
    }
    const std::string once = Saved(settings, import);
    EditorSettings again(import);
    MemoryStream back(once.data(), int32_t(once.size()));
    back.OpenForReading();
    FuzzCheck(again.settings->ReadSettingsDocument(&back, import), "a saved document loads again");
    FuzzCheck(Saved(again.settings, import) == once, "a saved document loads back to the same bytes");
    return 1;
}

// The columns kept while a form gives them: the table, then the list.
void SavedColumns(const uint8_t* data, size_t size) {
    EditorSettings held(true);
    MemoryStream stream(data, int32_t(size));
    stream.OpenForReading();
    int16_t table = 0;
    int32_t n = 2;
    stream.Read(&table, &n);
    if (n != 2) return;
    held.settings->ReadImportColumns(&stream);
    int columns = 0;
    for (ExportColumn* c = held.settings->importColumns; c; c = c->next) ++columns;
    FuzzCheck(columns <= int(size), "no more columns than the bytes could hold");
}

void DelimiterTexts(const uint8_t* data, size_t size) {
    uint8_t text[256];
    text[0] = uint8_t(std::min<size_t>(size, 255));
    std::memcpy(text + 1, data, text[0]);
    for (uint8_t form = 0; form <= 4; ++form) {
        uint8_t entry[5] = {7, 7, 7, 7, 0xEE};
        ParseDelimiterText(text, form, entry);
        FuzzCheck(entry[3] == 0, "a delimiter keeps its fourth byte 0");
        FuzzCheck(entry[4] == 0xEE, "nothing is written past the entry");
        uint8_t shown[256];
        DelimiterText(entry, form, shown);
    }
}

} // namespace

int FuzzSettingsDocument(const uint8_t* data, size_t size) {
    // The alert texts a damaged document loads stay loaded: one unchecked
    // pass goes first.
    static bool warmed = false;
    if (!warmed) {
        warmed = true;
        const uint8_t damaged[] = {0xF0, 0x01, 0x06, 0x74, 0x00, 0x09, 0x00};
        LoadDocument(damaged, sizeof damaged, true, false);
        LoadDocument(damaged, sizeof damaged, false, false);
    }
    FuzzInput input = NewFuzzInput(data, size);
    if (!input.handle) return 0;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(input.handle));
    int accepted = LoadDocument(bytes, size, true);
    accepted += LoadDocument(bytes, size, false);
    SavedColumns(bytes, size);
    DelimiterTexts(bytes, size);
    DisposeFuzzInput(&input);
    return accepted > 0 ? 1 : 0;
}

#ifdef QZ_FUZZ_MAIN
#include "engine/services/EngineResources.h"
#include "engine/services/InternationalTables.h"
#include "engine/services/TextTables.h"
#include "engine/core/Errors.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/ObjectHeap.h"
#include "framework/foundation/SystemEnvironment.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Resources.h"

#include <cstdlib>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The readers take the engine's texts and a language process.
    static const bool ready = [] {
        GetFoundationGlobals().objectHeap = new ObjectHeap;
        GetFoundationGlobals().handleManager = new ToolboxHandleManager;
        InitSystemEnvironment();
        std::ostringstream err;
        static int16_t file = OpenProgramResourceFile(QZ_ENGINE_RESOURCE_FILE, err);
        std::atexit([] {
            ClearTestProcesses();
            if (file > 0) TbxCloseResFile(file);
            TbxResetInternationalSettings();
            ResetFoundationGlobals();
        });
        LoadInternationalTables();
        LoadTextTables();
        MakeIdleTestProcesses(1);
        MakeTestProcessCurrent(1);
        gErrors.ErrorMessagesOn = 0;
        return true;
    }();
    (void)ready;
    FuzzSettingsDocument(data, size);
    return 0;
}
#endif
