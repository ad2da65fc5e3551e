// Fuzz target of the import readers: the input is read as a settings stream
// and as an import document of every type (the six formats by their types,
// an unknown type that is probed, and text with and without the text-only
// flag), through CreateFormatHandler, ReadHeader and ReadRecord to the end
// (at most one block of records), then positioned again by SeekRecord.
// Beyond not reading outside the input:
// - a refused document leaves no handler and no import column, and holds
//   no handle once its settings are gone;
// - an accepted document's reading releases every handle it made;
// - an accepted settings stream, written again, reads back to the same
//   bytes.
#include "engine/tools/editors/ImportExportFormats.h"
#include "engine/util/tests/FuzzInputs.h"
#include "framework/foundation/HandleStream.h"
#include "platform/toolbox/Memory.h"

#include <string>

namespace {

constexpr int32_t kRecordLimit = 200;

std::string Written(ImportExportSettings* settings) {
    Handle h = 0;
    std::string bytes;
    {
        HandleStream stream(&h);
        stream.OpenForWriting();
        settings->WriteSettings(&stream);
        stream.CloseAfterWriting(true);
    }
    bytes.assign(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)));
    TbxDisposeHandle(h);
    return bytes;
}

int ReadSettingsStream(const uint8_t* data, size_t size, bool check) {
    MemoryStream stream(data, int32_t(size));
    stream.OpenForReading();
    auto* settings = new ImportExportSettings(1);
    AttachBareHandler(settings);
    bool accepted = settings->ReadSettings(&stream);
    if (accepted) {
        std::string once = Written(settings);
        auto* again = new ImportExportSettings(1);
        AttachBareHandler(again);
        MemoryStream back(once.data(), int32_t(once.size()));
        back.OpenForReading();
        bool reread = again->ReadSettings(&back);
        if (check) {
            FuzzCheck(reread, "written settings read back");
            FuzzCheck(Written(again) == once, "settings read back to the same bytes");
        }
        delete again;
    }
    delete settings;
    return accepted ? 1 : 0;
}

int ReadDocument(const uint8_t* data, size_t size, uint32_t type, uint8_t textOnly, bool check) {
    int32_t handles = TbxLiveHandleCount();
    auto* stream = new MemoryStream(data, int32_t(size));
    stream->OpenForReading();
    auto* settings = new ImportExportSettings(textOnly);
    settings->documentStream = stream;
    bool chosen = CreateFormatHandler(settings, int32_t(size), type);
    if (!chosen) {
        if (check) {
            FuzzCheck(settings->handler == nullptr, "a refused document leaves no handler");
            FuzzCheck(settings->importColumns == nullptr, "a refused document leaves no import column");
        }
    } else {
        ImportExportFormat* handler = settings->handler;
        handler->ReadHeader();
        int n = 0;
        for (ExportColumn* c = settings->importColumns; c; c = c->next) {
            ColumnSource source;
            uint8_t name[8] = {2, 'v', uint8_t('0' + (++n % 10))};
            source.Set(0, 0, name);
            c->SetSource(&source, false);
        }
        handler->Rewind();
        handler->idle = 0;
        for (int32_t i = 0; i < kRecordLimit; ++i)
            if (handler->ReadRecord() != 0) break;
        handler->SeekRecord(2);
        handler->SeekRecord(0);
    }
    delete settings;
    stream->Close();
    delete stream;
    if (check) FuzzCheck(TbxLiveHandleCount() == handles, "a document's reading releases its handles");
    return chosen ? 1 : 0;
}

int ReadAll(const uint8_t* data, size_t size, bool check) {
    int accepted = ReadSettingsStream(data, size, check);
    for (uint32_t type : {kTextDocumentType, kDifDocumentType, kSylkDocumentType, kDbfDocumentType,
                          kNativeDocumentType, 0x3F3F3F3Fu})
        accepted += ReadDocument(data, size, type, 0, check);
    accepted += ReadDocument(data, size, kTextDocumentType, 1, check);
    return accepted;
}

} // namespace

int FuzzImportDocument(const uint8_t* data, size_t size) {
    // The texts and tables the readers load on their first use stay loaded:
    // one unchecked pass goes first.
    static bool warmed = false;
    if (!warmed) {
        warmed = true;
        const char kWarm[] = "12\tword\t01/02/90\tTrue\r\n";
        ReadAll(reinterpret_cast<const uint8_t*>(kWarm), sizeof kWarm - 1, false);
        // A DBF of every field type: the filter tables and the date and
        // boolean words.
        std::string dbf = std::string("\x03\x18\x01\x01\x01\0\0\0\xA1\0\x0F\0", 12) + std::string(20, '\0');
        for (char type : {'C', 'N', 'D', 'L'}) {
            std::string field(32, '\0');
            field[0] = 'F';
            field[11] = type;
            field[16] = type == 'D' ? 8 : type == 'L' ? 1 : 2;
            dbf += field;
        }
        dbf += "\r ab 1220240101T\x1A";
        ReadAll(reinterpret_cast<const uint8_t*>(dbf.data()), dbf.size(), false);
        ReadAll(reinterpret_cast<const uint8_t*>("x"), 1, false);
    }
    int32_t handles = TbxLiveHandleCount();
    FuzzInput input = NewFuzzInput(data, size);
    if (!input.handle) return 0;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(input.handle));
    int accepted = ReadAll(bytes, size, true);
    DisposeFuzzInput(&input);
    FuzzCheck(TbxLiveHandleCount() == handles, "no handle outlives the input");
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
    // The readers store values through a language process's element index
    // and read the engine's texts and tables.
    static const bool ready = [] {
        GetFoundationGlobals().objectHeap = new ObjectHeap;
        GetFoundationGlobals().handleManager = new ToolboxHandleManager;
        InitSystemEnvironment();
        std::ostringstream err;
        static int16_t file = OpenProgramResourceFile(QZ_ENGINE_RESOURCE_FILE, err);
        // At the end the processes go, and closing the file releases what
        // was read from it.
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
    FuzzImportDocument(data, size);
    return 0;
}
#endif
