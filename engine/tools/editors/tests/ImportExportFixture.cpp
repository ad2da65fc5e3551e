/*
 * Builds typed values, settings, columns and documents for the import/export tests and drives
 * format handlers directly. A test makes settings, which the fixture keeps in a list, then either
 * adds filled export columns and collects the written bytes, or attaches a document and reads it
 * through the settings' handler. Work that touches engine objects mostly goes through one test
 * process, created in set-up and cleared at tear-down. The resource file and tables are loaded
 * once for the program and again before each fixture test.
 */
#include "engine/tools/editors/tests/ImportExportFixture.h"

#include "engine/services/EngineResources.h"
#include "engine/services/InternationalTables.h"
#include "engine/services/TextTables.h"
#include "engine/core/Arrays.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/UtilState.h"
#include "platform/toolbox/International.h"
#include "framework/foundation/FileStream.h"
#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/HandleStream.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <cstring>
#include <sstream>

namespace {

// The engine's resource file, opened once as start-up opens it, and the
// tables the text conversions read.
class EditorsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        std::ostringstream err;
        file_ = OpenProgramResourceFile(QZ_ENGINE_RESOURCE_FILE, err);
        LoadInternationalTables();
        LoadTextTables();
    }
    // Closing the file releases every resource read from it.
    void TearDown() override {
        if (file_ > 0) TbxCloseResFile(file_);
        ResetEngineResourceFiles();
        ResetUtilState();
        LoadTextTables();
        TbxResetInternationalSettings();
    }

private:
    int16_t file_ = 0;
};
// GoogleTest takes ownership of the environment, so nothing here deletes it. The variable exists
// to make the registration run during static initialisation, before the tests start.
[[maybe_unused]] auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new EditorsEnvironment);

} // namespace

// The first byte is the length and no terminator follows: "Ada" becomes 3, 'A', 'd', 'a'. A text
// over 255 bytes is copied whole but its length wraps, so 256 bytes would read back as empty.
std::vector<uint8_t> P(const std::string& text) {
    std::vector<uint8_t> out(text.size() + 1);
    out[0] = uint8_t(text.size());
    std::memcpy(out.data() + 1, text.data(), text.size());
    return out;
}

std::string FromP(const uint8_t* text) { return std::string(reinterpret_cast<const char*>(text + 1), text[0]); }

// The payload is a 16-bit length followed at offset 2 by the 4-byte handle of the characters. The
// handle is allocated even for an empty text, and whoever receives the value has to dispose of it.
TypedValue TextOf(const std::string& chars) {
    TypedValue v{};
    v.type = kTextValue;
    Handle h = TbxNewHandle(int32_t(chars.size()));
    if (!chars.empty()) std::memcpy(TbxDeref(h), chars.data(), chars.size());
    int16_t n = int16_t(chars.size());
    std::memcpy(v.payload, &n, 2);
    std::memcpy(v.payload + 2, &h, 4);
    return v;
}

TypedValue RealOf(double x) {
    TypedValue v{};
    v.type = kRealValue;
    std::memcpy(v.payload, &x, 8);
    return v;
}

TypedValue LongOf(int32_t x) {
    TypedValue v{};
    v.type = kLongValue;
    std::memcpy(v.payload, &x, 4);
    return v;
}

TypedValue DateOf(int16_t day, int16_t month, int16_t year) {
    TypedValue v{};
    v.type = kDateValue;
    int16_t words[3] = {day, month, year};
    std::memcpy(v.payload, words, 6);
    return v;
}

TypedValue BooleanOf(bool x) {
    TypedValue v{};
    v.type = kBooleanValue;
    v.payload[0] = x ? 1 : 0;
    return v;
}

TypedValue EightByteOf(int64_t x) {
    TypedValue v{};
    v.type = kEightByteValue;
    SetEightByteValue(&v, x);
    return v;
}

// Unlike a text value, the length here takes 32 bits, which puts the handle at offset 4 instead of
// 2.
TypedValue BlockOf(uint8_t type, const std::string& bytes) {
    TypedValue v{};
    v.type = type;
    Handle h = TbxNewHandle(int32_t(bytes.size()));
    if (!bytes.empty()) std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
    int32_t n = int32_t(bytes.size());
    std::memcpy(v.payload, &n, 4);
    std::memcpy(v.payload + 4, &h, 4);
    return v;
}

void ReopenEngineResources() {
    std::ostringstream err;
    OpenProgramResourceFile(QZ_ENGINE_RESOURCE_FILE, err);
    LoadInternationalTables();
    LoadTextTables();
}

void ImportExportTest::SetUp() {
    ReopenEngineResources();
    folder = std::make_unique<TempFolder>();
    MakeIdleTestProcesses(1);
}

// Settings are closed and deleted inside the process, so this comes before the processes are
// cleared. The folder goes last because the documents being closed live in it.
void ImportExportTest::TearDown() {
    Run([&] {
        for (ImportExportSettings* s : owned) {
            s->CloseImportDocument();
            s->CloseExportDocument();
            delete s;
        }
    });
    owned.clear();
    ClearTestProcesses();
    folder.reset();
}

// Callers capture locals by reference and read them as soon as this returns, so fn has to have
// finished by then.
void ImportExportTest::Run(const std::function<void()>& fn) { RunInTestProcess(1, fn); }

ImportExportSettings* ImportExportTest::NewSettings(uint8_t textOnly) {
    ImportExportSettings* settings = nullptr;
    Run([&] { settings = new ImportExportSettings(textOnly); });
    owned.push_back(settings);
    return settings;
}

// The stream stays open at its start for the handler to read; tear-down closes it through the
// settings. A failed open is reported but does not stop the test.
int32_t ImportExportTest::AttachDocument(ImportExportSettings* settings, const std::string& bytes,
                                         const std::string& name) {
    folder->Write(name, bytes);
    std::string path = *folder / name;
    auto* document = new DiskFile(path.c_str(), 0x3F3F3F3F, 0);
    auto* stream = new FileStream(document);
    EXPECT_EQ(stream->OpenForReading(), 0) << path;
    settings->document = document;
    settings->documentStream = stream;
    return stream->GetLength();
}

// The vector is a copy, but its values share their handles with the caller's, so a value passed in
// must not be used again afterwards.
ExportColumn* ImportExportTest::AddExportColumn(ImportExportSettings* settings, uint8_t type,
                                                const std::string& name, std::vector<TypedValue> values) {
    ExportColumn* column = nullptr;
    Run([&] {
        auto* source = new ColumnSource;
        source->Set(0, 0, P(name).data());
        column = new VariableColumn(source, settings->handler);
        column->valueType = type;
        column->width = column->DefaultWidth();
        // A column of type 3 keeps that as its value type while its array holds pictures.
        uint8_t element = type == 3 ? uint8_t(kPictureValue) : type;
        if (!values.empty()) {
            // BLOB elements are declared as a picture array and the array's type is changed right
            // after, before any element is stored. Type 11 is declared through the time array
            // constant; other types declare themselves.
            uint8_t declared = element == kBlobValue ? uint8_t(kPictureValue) : element == 11 ? uint8_t(kTimeArray) : element;
            DeclareArray(&column->array, declared, int32_t(values.size()), true, 0);
            if (element == kBlobValue) column->array.type = kBlobArray;
            ProcessRecord* process = CurrentProcessRecord();
            for (size_t i = 0; i < values.size(); ++i) {
                // The store takes its target from the process record, not from an argument.
                // Elements count from 1, so values[0] goes to element 1, and -1 stands for no
                // second index.
                process->elementIndex = int32_t(i + 1);
                process->secondElementIndex = -1;
                StoreCurrentArrayElement(&column->array, &values[i]);
                DisposeValue(&values[i]);
            }
        }
        // Walking the links rather than the columns lets an empty list and a filled one be
        // appended to in the same way.
        ExportColumn** at = &settings->exportColumns;
        while (*at) at = &(*at)->next;
        *at = column;
    });
    return column;
}

// A count of 5 with written 2 tells the handler to expect five records but writes only records 0
// and 1; a negative written means all of them. The handler is attached to the settings and
// outlives this call.
std::string ImportExportTest::Export(ImportExportSettings* settings, uint8_t format, int32_t count, int32_t written) {
    std::string bytes;
    Run([&] {
        ImportExportFormat* handler = NewFormatHandler(settings, format, 0);
        AttachFormatHandler(settings, handler);
        Handle h = 0;
        HandleStream stream(&h);
        stream.OpenForWriting();
        handler->outputStream = &stream;
        handler->recordCount = count;
        handler->blockStart = 0;
        handler->WriteHeader();
        for (int32_t i = 0; i < (written < 0 ? count : written); ++i) handler->WriteRecord(i);
        handler->WriteTrailer();
        stream.CloseAfterWriting(true);
        // The stream is a local, so the handler must not keep its address. The bytes are copied
        // out before the handle is disposed of.
        handler->outputStream = nullptr;
        bytes.assign(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)));
        TbxDisposeHandle(h);
    });
    return bytes;
}

// Both column and e count from 0. A missing column, or an element outside a text array, gives an
// empty string. Text arrays are read directly; other types go through the column's own text
// conversion.
std::string ImportExportTest::ImportedText(ImportExportSettings* settings, int column, int32_t e) {
    std::string text;
    Run([&] {
        ExportColumn* c = ColumnAt(settings->importColumns, column);
        if (!c) return;
        if (c->array.type == kTextArray) {
            if (e < 0 || e >= c->ArrayCount()) return;
            TypedValue element;
            GetArrayElement(&c->array, e + 1, -1, false, &element);
            Handle h;
            int16_t n;
            std::memcpy(&n, element.payload, 2);
            std::memcpy(&h, element.payload + 2, 4);
            // Reading the length as unsigned keeps texts above 32767 bytes whole: 40000 is stored
            // as -25536 and comes back as 40000.
            if (h) text.assign(reinterpret_cast<const char*>(TbxDeref(h)), size_t(uint16_t(n)));
            return;
        }
        uint8_t out[257];
        Handle h = 0;
        int32_t n = 0;
        c->ValueText(out, e, &h, &n, false, true);
        // The conversion answers either through the handle, with its length in n, or as a
        // length-prefixed text in out when the handle stays 0.
        text = h ? std::string(reinterpret_cast<const char*>(TbxDeref(h)), size_t(n)) : FromP(out);
    });
    return text;
}

// Columns get the variable names v1, v2 and so on, in list order.
void ImportExportTest::GiveImportColumnsSources(ImportExportSettings* settings) {
    Run([&] {
        int n = 0;
        for (ExportColumn* c = settings->importColumns; c; c = c->next) {
            ColumnSource source;
            std::string name = "v" + std::to_string(++n);
            source.Set(0, 0, P(name).data());
            c->SetSource(&source, false);
        }
    });
}

int32_t ImportExportTest::ReadAll(ImportExportSettings* settings, int32_t limit) {
    int32_t read = 0;
    Run([&] {
        ImportExportFormat* handler = settings->handler;
        handler->Rewind();
        for (int32_t i = 0; i < limit; ++i) {
            int32_t before = handler->currentRecord;
            int32_t result = handler->ReadRecord();
            // The count is taken before the result is checked, so a record that was read by the
            // same call that reports the end is still included. A call that does not advance
            // currentRecord leaves the count alone.
            if (handler->currentRecord > before) read = handler->currentRecord;
            if (result != 0) break;
        }
    });
    return read;
}

int ImportExportTest::CountColumns(ExportColumn* list) {
    int n = 0;
    for (; list; list = list->next) ++n;
    return n;
}

// n counts from 0, and a position past the end gives null.
ExportColumn* ImportExportTest::ColumnAt(ExportColumn* list, int n) {
    for (int i = 0; list && i < n; ++i) list = list->next;
    return list;
}
