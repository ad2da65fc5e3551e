// The import and export runs: a document read record by record (or a block
// at a time through arrays) into new records of a table, possibly a table
// made for the data; a selection written record by record into a new
// document. The import and export commands run them without the editor.
#include "engine/tools/editors/ImportExport.h"

#include "engine/services/Progress.h"
#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/DataFile.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/FlushState.h"
#include "engine/db/NamedSets.h"
#include "engine/db/Records.h"
#include "engine/db/Saving.h"
#include "engine/db/SelectionArrays.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/StructureEditing.h"
#include "engine/db/TableContext.h"
#include "engine/db/WriteBack.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Variables.h"
#include "engine/core/WebRequestState.h"
#include "engine/lang/Commands.h"
#include "engine/tools/admin/Maintenance.h"
#include "engine/db/Users.h"
#include "engine/core/DebuggerState.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/services/text/TextHelpers.h"
#include "framework/foundation/FileStream.h"
#include "framework/foundation/FilesAndFolders.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

constexpr int16_t kImportProgressKind = 16;
constexpr int16_t kExportProgressKind = 17;
constexpr int16_t kNewFieldNameList = 79;
constexpr int16_t kNewFieldNameItem = 4;
constexpr int16_t kMaximumTables = 255;
const uint8_t kLockedSetName[] = "\x09LockedSet";
// The type of a document whose name is kept as given.
constexpr uint32_t kAnyDocumentType = 0x3F3F3F3F; // '????'

// The run's stop flags: the thermometer's stop button, and a block
// transfer that could not create or change records.
struct RunFlags {
    bool stopped = false;
    bool arraysStopped = false;
};
RunFlags gRun;

void ClearRunFlags() {
    gRun = RunFlags{};
    LastError = 0;
}

int32_t Magnitude(int32_t count) { return count < 0 ? -count : count; }

void AppendText(uint8_t* text, const uint8_t* more, int limit) {
    int n = more[0];
    if (text[0] + n > limit) n = limit - text[0];
    if (n <= 0) return;
    std::memcpy(text + 1 + text[0], more + 1, size_t(n));
    text[0] = uint8_t(text[0] + n);
}

// The field of the settings' table a column's source names (0 when the
// source is a variable or a field of another table).
int16_t OwnField(ImportExportSettings* settings, ExportColumn* column) {
    if (!column->source || !column->source->tableDefinition || column->source->field < 1) return 0;
    return column->source->tableDefinition == GetTableDefinition(settings->table) ? column->source->field : 0;
}

// --- Creating a table for an import ---

void PutWord(uint8_t* at, int16_t value) { std::memcpy(at, &value, 2); }

// Makes the table the import columns describe: a field per column with a
// source, named after the source (or the default name and its number), of
// the column's type and width. Only the design tools may, on a structure
// that is not compiled and has room for a table.
bool CreateImportTable(ImportExportSettings* settings) {
    if (!CanUseDesignTools() || gDatabase.hasCompiledCode || GetTableCount() + 1 >= kMaximumTables) {
        ShowImportExportAlert(16, 0);
        return false;
    }
    int16_t fields = 0;
    for (ExportColumn* c = settings->importColumns; c; c = c->next)
        if (c->source) ++fields;
    Handle definition = TbxNewHandleClear(kFieldDescriptorOffset + kFieldDescriptorSize * fields);
    if (!definition) return false;
    PutWord(TbxDeref(definition) + kDefinitionFieldCount, fields);
    int16_t f = 0;
    for (ExportColumn* c = settings->importColumns; c; c = c->next) {
        if (!c->source) continue;
        ++f;
        uint8_t* d = FieldDescriptorOf(definition, f);
        uint8_t name[256];
        c->source->name.GetPascal(name, 255, kMacKind);
        if (name[0] == 0) {
            uint8_t number[32];
            GetIndexedString(name, kNewFieldNameList, kNewFieldNameItem);
            LongToPString(f, number);
            AppendText(name, number, 31);
        }
        if (name[0] > 31) name[0] = 31;
        std::memcpy(d + kFieldName, name, size_t(name[0]) + 1);
        PutWord(d + kFieldType, c->valueType);
        PutWord(d + kFieldCreationValue, c->width ? c->width : 80);
        uint16_t flags;
        std::memcpy(&flags, d + kFieldFlags, 2);
        flags = uint16_t(0xC60 | (flags & 8));
        std::memcpy(d + kFieldFlags, &flags, 2);
        PutWord(d + kFieldIndexNumber, -1);
        PutWord(d + kFieldIndexNumber + 2, -1);
        PutWord(d + 60, 0x4000);
        for (int offset : {38, 40, 42, 50, 62, 64}) PutWord(d + offset, 0);
    }
    ComputeRecordLayout(definition);
    OSErr err = InstallTableDefinition(definition);
    TbxDisposeHandle(definition);
    if (err != noErr && GetTableDefinition(GetTableCount()) == 0) {
        ShowImportExportAlert(16, err);
        return false;
    }
    int16_t table = GetTableCount();
    // The name: the settings' new table name without trailing spaces.
    uint8_t name[256];
    settings->newTableName.GetPascal(name, 255, kMacKind);
    while (name[0] && name[name[0]] == ' ') --name[0];
    if (name[0] > 31) name[0] = 31;
    if (name[0] && gStructure.tableNames &&
        TbxGetHandleSize(gStructure.tableNames) >= kTableNameSlotSize * table) {
        uint8_t* slot = TbxDeref(gStructure.tableNames) + kTableNameSlotSize * (table - 1);
        std::memset(slot, 0, kTableNameSlotSize);
        std::memcpy(slot, name, size_t(name[0]) + 1);
        MarkResourceChanged(gStructure.tableNames);
        UpdateResourceFile(StructureResourceRef);
    }
    IncrementStructureCounter();
    FlushAllVolumes();
    Handle created = GetTableDefinition(table);
    settings->table = table;
    f = 0;
    for (ExportColumn* c = settings->importColumns; c; c = c->next) {
        if (!c->source) continue;
        ++f;
        uint8_t name[256];
        c->source->name.GetPascal(name, 255, kMacKind);
        c->source->Set(created, f, name);
    }
    return true;
}

// --- Import steps ---

} // namespace

void SaveImportedRecord(ImportExportFormat* handler) {
    ImportExportSettings* settings = handler->settings;
    int16_t table = settings->table;
    LastError = 0;
    SaveNewRecord(table, settings->useForm);
    TableContext* context = GetTableContext(table);
    if (context && context->recordNumber >= 0 && LastError == 0) {
        int32_t count = context->count;
        ResizeSelection(table, count + 1);
        SetSelectedRecordNumber(count, table, GetTableContext(table)->recordNumber);
    }
    if (gFlush.flushing) {
        // The flush process writes the cache: this process waits for it.
        DelayProcess(GetCurrentProcessNumber(), 1);
        YieldProcess();
        handler->waitedForFlush = 1;
    } else if (handler->waitedForFlush) {
        handler->waitedForFlush = 0;
        int32_t freed = 0;
        ReleaseTableAddressPages(table, &freed, 0x7FFFFFFF);
    }
}

void ImportOneRecord(ImportExportFormat* handler, int32_t index) {
    ImportExportSettings* settings = handler->settings;
    int16_t table = settings->table;
    LoadCurrentRecord(-3, table, 0, 0);
    TableContext* context = GetTableContext(table);
    if (!context || !context->loaded) return;
    int32_t e = index - handler->BlockBase();
    for (ExportColumn* c = settings->importColumns; c; c = c->next) {
        if (!c->source) continue;
        if (c->source->field != 0 || c->source->tableDefinition)
            c->AssignElementToField(c->source->tableDefinition, GetTableContext(table)->recordBuffer, c->source->field, e);
        else if (c->source->name.GetLength())
            c->StoreElementInVariable(e);
    }
    SaveImportedRecord(handler);
}

void ImportBlockByArrays(ImportExportFormat* handler) {
    ImportExportSettings* settings = handler->settings;
    FieldArrayList list;
    SetFieldArrayListTable(&list, settings->table);
    for (ExportColumn* c = settings->importColumns; c; c = c->next) {
        int16_t field = OwnField(settings, c);
        // Prepare uses arrays only when every column has a field of the
        // table; anything else leaves this block to the record path.
        if (!field || FieldDescriptorOf(c->source->tableDefinition, field)[kFieldType] == kFieldSubtableType) return;
        if (!IsArrayValueType(c->array.type)) return;
        AddFieldArrayPair(&list, &c->array, c->source->tableDefinition, field);
    }
    LastError = 0;
    ArraysToSelection(&list, 1, 1);
    // The transfer may have replaced the arrays: the columns keep them.
    int32_t i = 0;
    for (ExportColumn* c = settings->importColumns; c; c = c->next, ++i) {
        TypedValue array;
        if (GetFieldArrayListArrayRef(&list, i, &array)) c->array = array;
    }
    if (LastError != 0) gRun.arraysStopped = true;
}

bool RunImportLoop(ImportExportFormat* handler) {
    ImportExportSettings* settings = handler->settings;
    if (!settings->createTable && settings->importMode == 1 && settings->table > 0) {
        // Replace: the selection's records are locked (those another process
        // holds go to "LockedSet"), and the selection is emptied.
        int16_t table = settings->table;
        std::vector<int32_t> held;
        TableContext* context = GetTableContext(table);
        int32_t count = context ? context->count : 0;
        for (int32_t p = 0; p < count; ++p) {
            int32_t record = GetSelectedRecordNumber(p, table);
            LoadCurrentRecord(record, table, 0, 0);
            context = GetTableContext(table);
            if (context->loaded && context->readOnly) held.push_back(record);
            if (context->loaded) UnloadCurrentRecord(int16_t(-table));
        }
        StoreRecordList(table, kLockedSetName, 2, int32_t(held.size()), held.data());
        ResizeSelection(table, 0);
    }
    handler->Rewind();
    for (ExportColumn* c = settings->importColumns; c; c = c->next) c->EmptyArray();
    if (settings->createTable && !CreateImportTable(settings)) return false;
    if (settings->table <= 0) return false;
    int16_t table = settings->table;

    uint8_t title[256] = {0}, part[256];
    GetIndexedString(part, kRunTextList, 7);
    AppendText(title, part, 255);
    GetIndexedString(part, kFormatNameList, int16_t(settings->format + 1));
    AppendText(title, part, 255);
    GetIndexedString(part, kRunTextList, 8);
    AppendText(title, part, 255);
    GetTableName(table, part);
    AppendText(title, part, 255);
    OpenProgressStandard(title, kImportProgressKind);
    handler->idle = 0;
    handler->Prepare();
    ClearRunFlags();
    handler->LoadBlock(0, handler->BlockSize());

    handler->waitedForFlush = gFlush.flushing;
    ResizeSelection(table, 0);
    if (ProcessRecord* process = CurrentProcessRecord()) process->ok = 1;
    TableContext* context = GetTableContext(table);
    if (settings->useForm && context) {
        settings->savedInputForm = context->inputFormNumber;
        context->inputFormNumber = settings->formNumber;
    }
    if (handler->blockStart == 0x7FFFFFFF || handler->BlockBase() + handler->BlockSize() <= 0)
        handler->LoadBlock(0, handler->BlockSize());

    int32_t count = 0;
    while (count < Magnitude(handler->recordCount) && !gRun.stopped && !gRun.arraysStopped) {
        if (settings->arrays) {
            ImportBlockByArrays(handler);
            count += handler->BlockSize();
        } else {
            if (settings->importMode != 2) ImportOneRecord(handler, count);
            ++count;
        }
        if (UpdateProgress(count, Magnitude(handler->recordCount))) gRun.stopped = true;
        if (count >= handler->BlockBase() + handler->BlockSize()) handler->LoadBlock(count, handler->BlockSize());
    }
    ClearRunFlags();
    UnloadCurrentRecord(table);
    if (settings->useForm && (context = GetTableContext(table))) context->inputFormNumber = settings->savedInputForm;
    CloseProgress();
    handler->idle = 1;
    if (settings->allRecords) settings->RestoreTableSelection();
    FlushAllVolumes();
    return false;
}

// --- Export steps ---

namespace {

// A document of the path for the type: a name given with an extension is
// kept as it is (of an open type); one without takes the type's extension.
DiskFile* NewTypedDocument(StringObject* path, uint32_t type) {
    bool extension = false;
    for (int32_t i = path->GetLength(); i >= 1; --i) {
        char16_t c = path->GetCharAt(i);
        if (c == u'/' || c == u'\\') break;
        if (c == u'.') {
            extension = true;
            break;
        }
    }
    return new DiskFile(path, extension ? kAnyDocumentType : type, kDocumentCreator);
}

} // namespace

int32_t FetchExportRecord(ImportExportFormat* handler) {
    ImportExportSettings* settings = handler->settings;
    int16_t table = settings->table;
    Handle definition = GetTableDefinition(table);
    TableContext* context = GetTableContext(table);
    handler->recordState = context;
    if (!context || handler->currentRecord >= Magnitude(handler->recordCount)) return kEndOfDocument;
    int32_t record = GetSelectedRecordNumber(handler->currentRecord, table);
    int32_t length = 0;
    bool exists = record >= kFirstTransactionRecord || (record >= 0 && GetRecordAddress(record, table, &length) > 0);
    bool loaded = false;
    if (exists) {
        LoadCurrentRecord(record, table, 1, 0);
        context = GetTableContext(table);
        loaded = context->loaded && context->recordNumber == record;
        if (loaded) {
            context->position = handler->currentRecord;
            if (settings->useForm && !handler->idle) {
                ProcessRecord* process = CurrentProcessRecord();
                // The form's methods run as in an ordinary process.
                uint8_t web = process ? process->webRequest.IsWebProcess : 0;
                if (process) process->webRequest.IsWebProcess = 0;
                RunFormObjectMethodsForEvent1(definition, context->recordBuffer, settings->formNumber, 0, table, nullptr);
                if ((process = CurrentProcessRecord())) process->webRequest.IsWebProcess = web;
                ShowPendingDebugWindow(process ? process->currentLanguageWindow : nullptr);
            }
        }
    }
    // A record that no longer exists is neither written nor counted.
    if (loaded) {
        int32_t e = handler->currentRecord - handler->BlockBase();
        for (ExportColumn* c = settings->exportColumns; c; c = c->next) c->Capture(GetTableContext(table), e);
    }
    UnloadCurrentRecord(table);
    ++handler->currentRecord;
    return 0;
}

int32_t ExportBlockByArrays(ImportExportFormat* handler, int32_t first, int32_t count) {
    ImportExportSettings* settings = handler->settings;
    if (first >= Magnitude(handler->recordCount)) return kEndOfDocument;
    FieldArrayList list;
    SetFieldArrayListTable(&list, settings->table);
    bool all = true;
    for (ExportColumn* c = settings->exportColumns; c; c = c->next) {
        int16_t field = OwnField(settings, c);
        if (!field || FieldDescriptorOf(c->source->tableDefinition, field)[kFieldType] == kFieldSubtableType) {
            all = false;
            break;
        }
        c->EmptyArray();
        AddFieldArrayPair(&list, &c->array, c->source->tableDefinition, field);
    }
    if (all) SelectionToArrays(&list, first, first + count - 1, 1);
    int32_t i = 0;
    for (ExportColumn* c = settings->exportColumns; c; c = c->next, ++i) {
        TypedValue array;
        if (GetFieldArrayListArrayRef(&list, i, &array)) c->array = array;
    }
    handler->currentRecord += count;
    return 0;
}

bool RunExportLoop(ImportExportFormat* handler) {
    ImportExportSettings* settings = handler->settings;
    gRun.stopped = false;
    if (!settings->document) return false;
    // A new document of the same name, of the format's type.
    settings->RefreshDocumentName();
    UnicodeHandleString path;
    settings->document->GetFullPath(&path);
    settings->CloseExportDocument();
    settings->document = NewTypedDocument(&path, DocumentTypeOfFormat(settings->format));
    int32_t err = settings->document->Create(true);
    if (err != 0) {
        ShowImportExportAlert(2, err);
        return false;
    }
    auto* stream = new FileStream(settings->document);
    if (stream->OpenForWriting() != 0) {
        // Nothing can be written: a failure, not a document.
        delete stream;
        ShowImportExportAlert(2, err);
        return false;
    }
    handler->outputStream = stream;
    uint8_t title[256] = {0}, part[256];
    GetIndexedString(part, kRunTextList, 5);
    AppendText(title, part, 80);
    GetIndexedString(part, kFormatNameList, int16_t(settings->format + 1));
    AppendText(title, part, 80);
    OpenProgressStandard(title, kExportProgressKind);
    handler->fieldEndLength = uint8_t(ImportExportSettings::EntryLength(settings->fieldEnd));
    handler->recordEndLength = uint8_t(ImportExportSettings::EntryLength(settings->recordEnd));
    handler->fileEndLength = uint8_t(ImportExportSettings::EntryLength(settings->fileEnd));
    if (settings->allRecords) {
        settings->SaveTableSelection();
        settings->SelectAllOfTable();
    }
    handler->Rewind();
    handler->LoadBlock(0, 1);
    handler->idle = 0;
    handler->Rewind();
    handler->Prepare();
    handler->LoadBlock(0, handler->BlockSize());
    handler->WriteHeader();
    for (int32_t i = 0; i < Magnitude(handler->recordCount) && !gRun.stopped; ++i) {
        if (i >= handler->BlockBase() + handler->BlockSize()) handler->LoadBlock(i, handler->BlockSize());
        handler->WriteRecord(i - handler->BlockBase());
        if (UpdateProgress(i + 1, Magnitude(handler->recordCount))) gRun.stopped = true;
    }
    handler->WriteTrailer();
    CloseProgress();
    stream->CloseAfterWriting(true);
    handler->idle = 1;
    handler->outputStream = nullptr;
    delete stream;
    if (settings->allRecords) settings->RestoreTableSelection();
    gRun.stopped = false;
    return true;
}

// --- The commands ---

namespace {

// A name without a folder is taken in the structure's folder.
void ResolveDocumentName(const uint8_t* name, StringObject* path) {
    uint8_t full[512];
    int n = 0;
    bool bare = name[0] > 0;
    for (int i = 1; i <= name[0]; ++i)
        if (name[i] == '\\' || name[i] == '/') bare = false;
    if (bare && StructureFileLocation) {
        uint8_t structure[256] = {0};
        GetFileSpecPath(structure, StructureFileLocation);
        int cut = 0;
        for (int i = 1; i <= structure[0]; ++i)
            if (structure[i] == '/' || structure[i] == '\\') cut = i;
        std::memcpy(full, structure + 1, size_t(cut));
        n = cut;
    }
    std::memcpy(full + n, name + 1, name[0]);
    n += name[0];
    full[n] = 0;
    path->SetFromText(reinterpret_cast<const char*>(full), kMacKind);
}

int16_t ProcessOk() {
    ProcessRecord* process = CurrentProcessRecord();
    return process ? process->ok : 0;
}

void SetProcessOk(int16_t ok) {
    if (ProcessRecord* process = CurrentProcessRecord()) process->ok = ok;
}

} // namespace

void SetImportExportOk(int16_t ok) { SetProcessOk(ok); }

void StoreCommandResults(ImportExportSettings* settings) {
    if (ProcessOk() == 1) {
        settings->RefreshDocumentName();
        uint8_t name[256];
        settings->documentName.GetPascal(name, 255, kMacKind);
        SetDocumentVariable(name);
    }
    SetOKVariable();
}

void ExportCommand(const uint8_t* documentName, int16_t table, uint8_t format) {
    auto* settings = new ImportExportSettings(1);
    SetProcessOk(0);
    AttachBareHandler(settings);
    if (documentName && documentName[0]) {
        UnicodeHandleString path;
        ResolveDocumentName(documentName, &path);
        AttachExportDocument(settings, &path);
    }
    if (settings->handler) {
        settings->SetImportExportTable(table);
        settings->BuildExportColumnsFromForm();
        settings->format = format;
        settings->allRecords = 0;
        if (!settings->document) ChooseExportFile(settings);
    }
    if (settings->document) {
        ImportExportFormat* handler = NewFormatHandler(settings, format, 0);
        if (handler) {
            AttachFormatHandler(settings, handler);
            handler->Rewind();
            if (handler->recordCount != 0) SetProcessOk(RunExportLoop(handler) ? 1 : 0);
            else ShowNoRecordsAlert(1);
        }
    }
    StoreCommandResults(settings);
    settings->CloseExportDocument();
    delete settings;
}

void ImportCommand(const uint8_t* documentName, int16_t table, uint8_t format) {
    auto* settings = new ImportExportSettings(1);
    SetProcessOk(0);
    bool opened = false;
    if (documentName && documentName[0]) {
        UnicodeHandleString path;
        ResolveDocumentName(documentName, &path);
        uint32_t type = format == kDifFormat    ? kDifDocumentType
                        : format == kSylkFormat ? kSylkDocumentType
                        : format == kDbfFormat  ? kDbfDocumentType
                        : format == kNativeFormat ? kNativeDocumentType
                                                  : kTextDocumentType;
        opened = OpenImportDocument(settings, NewTypedDocument(&path, type), type);
    } else {
        opened = ImportDataFromFile(settings);
    }
    if (opened && settings->handler) {
        settings->SetImportExportTable(table);
        settings->AssignImportSourcesFromForm();
        settings->format = format;
        RunImportLoop(settings->handler);
        SetProcessOk(1);
    }
    StoreCommandResults(settings);
    settings->CloseImportDocument();
    delete settings;
}
