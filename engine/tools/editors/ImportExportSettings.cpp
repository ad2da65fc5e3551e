// The settings of one import or export: defaults, the stored form of
// settings BLOBs and documents, and the column lists built from a table's
// fields or forms.
#include "engine/tools/editors/ImportExport.h"

#include "engine/services/TextTables.h"
#include "engine/db/NamedSets.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableTitles.h"
#include "engine/forms/model/FormLayouts.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/util/memory/PStrings.h"
#include "engine/util/resources/IndexedStrings.h"
#include "framework/foundation/FileStream.h"
#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/Stream.h"

#include <cstring>

namespace {

// The name of the set that keeps a table's selection around an
// all-records run.
const uint8_t kKeptSelectionSet[] = {3, 1, 2, 3};

// Written straight after the version so a reader can tell whether it has the byte order right: 1
// read in the wrong order comes out as 256.
constexpr int16_t kCheckWord = 1;

// Despite the name this filters exports too: BuildExportColumnsFromFields drops the fields it
// refuses, while FillImportSourcesFromFields leaves a gap for them. Type 2 passes, for example,
// and types 3, 7 and 10 do not.
bool IsImportableFieldType(uint8_t type) {
    return type <= 2 || (type >= 4 && type <= 6) || type == 8 || type == 9 || type == 11 || type == 24 ||
           type == 25 || type == 27 || type == 28;
}

// The text is a Pascal string, so its length byte must be valid on entry. With a length of 3 and n
// = 12 the digits go to bytes 4 and 5 and the length becomes 5. Digits past a length of 255 are
// dropped; the buffer's real size is not known here, so the caller must leave room for up to 11
// characters.
void AppendDecimal(uint8_t* text, int32_t n) {
    char digits[16];
    int k = std::snprintf(digits, sizeof digits, "%d", n);
    for (int i = 0; i < k && text[0] < 255; ++i) text[++text[0]] = uint8_t(digits[i]);
}

// True when the table's custom titles list no fields at all or list this one.
bool IsFieldListedByTitles(Handle definition, int16_t field) {
    Handle entry = FindCustomTitles(definition);
    if (!entry) return true;
    int16_t count = CustomFieldTitleCount(entry);
    // A negative count means there is no field list, so the field passes. A count of 0 runs the
    // loop no times and the answer is false.
    if (count < 0) return true;
    for (int16_t i = 0; i < count; ++i) {
        uint8_t title[256];
        int16_t listed = 0;
        CustomFieldTitleAt(entry, i, title, &listed);
        if (listed == field) return true;
    }
    return false;
}

} // namespace

// --- ColumnSource ---

void ColumnSource::Set(Handle definition, int16_t fieldNumber, const uint8_t* sourceName) {
    // A null name clears the old one, so a source used again for a field does not keep an earlier
    // variable's name.
    tableDefinition = definition;
    field = fieldNumber;
    if (sourceName) name.SetFromPascal(sourceName);
    else name.SetEmpty(false);
}

// A null pointer skips that part. The name buffer must hold 256 bytes, the length byte and up to
// 255 characters.
void ColumnSource::Get(Handle* definition, int16_t* fieldNumber, uint8_t* sourceName) {
    if (definition) *definition = tableDefinition;
    if (fieldNumber) *fieldNumber = field;
    if (sourceName) name.GetPascal(sourceName, 255, kMacKind);
}

// The caller owns the copy. The table definition's handle is shared, not duplicated, so both
// sources refer to the same definition.
ColumnSource* ColumnSource::Clone() {
    auto* copy = new ColumnSource;
    copy->tableDefinition = tableDefinition;
    copy->field = field;
    copy->name.CopyFrom(&name);
    return copy;
}

// Field numbers count from 1. Without a table, or with a number outside the table's fields, the
// answer is 0, which is also a value a real field type can be compared with; callers that need to
// tell the two apart must check the source themselves.
uint8_t ColumnSource::FieldType() {
    if (!tableDefinition || field <= 0 || field > FieldCountOf(tableDefinition)) return 0;
    return FieldDescriptorOf(tableDefinition, field)[kFieldType];
}

int16_t ColumnSource::FieldLength() {
    if (FieldType() != kFieldAlpha || !tableDefinition) return 0;
    // The descriptor is raw bytes, so the length is copied out instead of being read through a
    // pointer that might not be aligned.
    int16_t length;
    std::memcpy(&length, FieldDescriptorOf(tableDefinition, field) + kFieldCreationValue, 2);
    return length;
}

// The result is built in stages: the field's text, then the table title around it if qualified,
// then the length of an alpha field. A source without a table or field gives its plain name and
// ignores both options; a field number out of range gives an empty text. The buffer must hold 256
// bytes.
void ColumnSource::Title(uint8_t* out, bool qualified, bool withLength) {
    out[0] = 0;
    if (!tableDefinition || field == 0) {
        name.GetPascal(out, 255, kMacKind);
        return;
    }
    if (field < 0 || field > FieldCountOf(tableDefinition)) return;
    uint8_t fieldText[256];
    if (FindCustomTitles(tableDefinition) && IsFieldListedByTitles(tableDefinition, field))
        GetFieldTitle(tableDefinition, field, fieldText);
    else
        CopyPString(FieldDescriptorOf(tableDefinition, field) + kFieldName, fieldText, 32);
    if (qualified) {
        uint8_t tableTitle[256];
        GetTableTitle(tableDefinition, tableTitle);
        BuildPString(out, 256, {ShortString(104, 2), tableTitle, ShortString(104, 3), fieldText});
    } else {
        CopyPString(fieldText, out, 256);
    }
    if (withLength && FieldType() == kFieldAlpha) {
        uint8_t number[16] = {0};
        AppendDecimal(number, FieldLength());
        // The title built so far is both the first piece and the target, so BuildPString has to
        // accept a piece that lies in its own output buffer.
        BuildPString(out, 256, {out, ShortString(104, 7), number, ShortString(104, 8)});
    }
}

// --- ImportExportSettings ---

ImportExportSettings::ImportExportSettings(uint8_t onlyText) : textOnly(onlyText) {
    // The defaults come from the running process: its current table, or 0 when there is no
    // process. The suggested name for a new table ends in the next table number, so a structure
    // with 4 tables gets a name ending in 5.
    ProcessRecord* process = CurrentProcessRecord();
    table = process ? process->currentTable : 0;
    uint8_t prefix[256];
    GetIndexedString(prefix, 22, 15);
    AppendDecimal(prefix, GetTableCount() + 1);
    newTableName.SetFromPascal(prefix);
    ResetDelimiters();
}

ImportExportSettings::~ImportExportSettings() {
    // The columns were made with a pointer to the handler, so they are released before it. The
    // document and its stream are not closed here: ExportCommand and ImportCommand close them
    // before deleting the settings.
    ReleaseExportColumns();
    ReleaseImportColumns();
    delete handler;
    handler = nullptr;
}

// Entries are 4 bytes filled up with zeros and need no zero at the end: {13, 10, 0, 0} has length
// 2, and four nonzero bytes have length 4. A zero byte therefore cannot be part of a delimiter.
int32_t ImportExportSettings::EntryLength(const uint8_t* entry) {
    int32_t n = 0;
    while (n < 4 && entry[n]) ++n;
    return n;
}

void ImportExportSettings::ResetDelimiters() {
    // Tab and carriage return are the values used unless GetDelimiterSettings changes them.
    uint8_t field = 9, record = 13;
    GetDelimiterSettings(&field, &record);
    std::memset(fieldEnd, 0, 4);
    std::memset(recordEnd, 0, 4);
    std::memset(fileEnd, 0, 4);
    fieldEnd[0] = field;
    recordEnd[0] = record;
    // Only a plain carriage return is widened to the pair 13, 10; a different record end from the
    // delimiter settings stays a single byte.
    if (platform == 2 && record == 13) recordEnd[1] = 10;
    // Columns of fixed width need no separator, so the field end is emptied and EntryLength gives
    // 0 for it.
    if (format == kFixedWidthFormat) fieldEnd[0] = 0;
}

void ImportExportSettings::SetImportExportTable(int16_t newTable) {
    if (allRecords) {
        // The order matters: the old selection must go back while the table member still names the
        // old table, and before the one shared set is filled again for the new table.
        RestoreTableSelection();
        table = newTable;
        SaveTableSelection();
        SelectAllOfTable();
    } else {
        table = newTable;
    }
}

// Must run before SelectAllOfTable, which replaces the selection this keeps. The set has one fixed
// name, so it serves one table at a time.
void ImportExportSettings::SaveTableSelection() {
    if (table <= 0) return;
    TableContext* context = GetTableContext(table);
    CreateSetFromSelection(kKeptSelectionSet, table, context ? context->position : 0);
}

void ImportExportSettings::SelectAllOfTable() {
    if (table > 0) SelectAllRecords(table);
}

void ImportExportSettings::RestoreTableSelection() {
    // Without a kept set there is nothing to restore, so a call with no save before it leaves the
    // selection alone.
    if (!FindNamedSet(kKeptSelectionSet)) return;
    // UseNamedSet takes a pointer to the table number; passing a local keeps the settings' own
    // table from being changed through it.
    int16_t setTable = table;
    UseNamedSet(kKeptSelectionSet, &setTable);
    // Deleting the set makes a second call do nothing, instead of bringing an outdated selection
    // back.
    DeleteNamedSet(kKeptSelectionSet);
}

void ImportExportSettings::RefreshDocumentName() {
    // Emptied first, so settings without a document end up with no name, even if one had been read
    // from stored settings.
    documentName.SetEmpty(false);
    if (!document) return;
    char16_t name[1024];
    document->CopyNameWithExtensionUnicode(name, 1024);
    // The document name is the file's own name, without its folder.
    int32_t start = 0;
    // Each separator moves the start past itself, so the last one decides: for "a/b.txt" the start
    // is 2 and the name is "b.txt".
    for (int32_t i = 0; name[i]; ++i)
        if (name[i] == u'/' || name[i] == u'\\') start = i + 1;
    documentName.SetFromUnicodeText(name + start);
}

// The list owns the new column, and the pointer returned is only for further setup. With columns
// A, B, C and after = A the new one lands between A and B; a null after matches no column, so the
// walk stops at the last one and the column goes to the end.
ExportColumn* ImportExportSettings::AppendImportColumn(uint8_t type, const uint8_t* columnName, int16_t columnWidth,
                                                       ExportColumn* after) {
    auto* column = new ImportColumn(type, columnName, handler);
    column->width = columnWidth;
    if (!importColumns) {
        importColumns = column;
        return column;
    }
    // After the given item when it is in the list, else after the last.
    ExportColumn* at = importColumns;
    while (at != after && at->next) at = at->next;
    column->next = at->next;
    at->next = column;
    return column;
}

void ImportExportSettings::ReleaseImportColumns() {
    while (importColumns) {
        // The next pointer is read before the delete, since it lives in the column being freed.
        // The head moves along with it and is null when the loop ends.
        ExportColumn* next = importColumns->next;
        delete importColumns;
        importColumns = next;
    }
}

void ImportExportSettings::ReleaseExportColumns() {
    while (exportColumns) {
        ExportColumn* next = exportColumns->next;
        delete exportColumns;
        exportColumns = next;
    }
}

// Settings without a handler count as exporting, so CurrentColumns then gives the export list.
bool ImportExportSettings::HandlerReads() const { return handler && handler->Reads(); }

ExportColumn* ImportExportSettings::CurrentColumns() const {
    return HandlerReads() ? importColumns : exportColumns;
}

// Pairs columns and fields by position: column 1 gets field 1, column 2 gets field 2. Columns
// beyond the last field keep their sources, and fields beyond the last column are not used.
void ImportExportSettings::FillImportSourcesFromFields() {
    Handle definition = GetTableDefinition(table);
    if (!definition) return;
    int16_t count = FieldCountOf(definition);
    ExportColumn* column = importColumns;
    for (int16_t f = 1; f <= count && column; ++f, column = column->next) {
        uint8_t type = FieldDescriptorOf(definition, f)[kFieldType];
        if (IsImportableFieldType(type)) {
            ColumnSource source;
            source.Set(definition, f, nullptr);
            column->SetSource(&source, false);
        } else {
            // A field of an unsuitable type still uses up its column, so later columns stay in
            // step: if field 2 is refused, column 3 still gets field 3. ImportOneRecord stores
            // nothing for an empty source.
            ColumnSource empty;
            column->SetSource(&empty, false);
        }
    }
}

// Unlike the import side, refused fields leave no gap: if field 2 of three is refused, the columns
// are for fields 1 and 3. New columns are added behind existing ones, so a caller wanting a fresh
// list must release the old one first.
void ImportExportSettings::BuildExportColumnsFromFields() {
    Handle definition = GetTableDefinition(table);
    if (!definition) return;
    ExportColumn* last = exportColumns;
    while (last && last->next) last = last->next;
    int16_t count = FieldCountOf(definition);
    for (int16_t f = 1; f <= count; ++f) {
        uint8_t type = FieldDescriptorOf(definition, f)[kFieldType];
        if (!IsImportableFieldType(type)) continue;
        auto* source = new ColumnSource;
        source->Set(definition, f, nullptr);
        // The column takes over the source, which is why it is allocated here and not deleted.
        auto* column = new FieldColumn(source, handler);
        column->valueType = type;
        if (last) last->next = column;
        else exportColumns = column;
        last = column;
    }
}

// Adds the range check that IsFieldListedByTitles leaves to its callers.
bool ImportExportSettings::IsFieldListed(Handle definition, int16_t field) {
    if (!definition || field <= 0 || field > FieldCountOf(definition)) return false;
    return IsFieldListedByTitles(definition, field);
}

// A form of 0 stands for the table's current input form. The import columns must already exist,
// because this only hands them sources and creates none.
void ImportExportSettings::AssignImportSourcesFromForm(int16_t form) { BuildColumnsFromForm(false, form); }

// A form of 0 stands for the table's current output form.
void ImportExportSettings::BuildExportColumnsFromForm(int16_t form) { BuildColumnsFromForm(true, form); }

// Walks the form's objects in their list order, so that order, not the field numbers, decides
// which column gets what. An export appends a column for each field or accepted variable; an
// import gives the next existing column its source.
void ImportExportSettings::BuildColumnsFromForm(bool forExport, int16_t chosen) {
    TableContext* context = GetTableContext(table);
    Handle definition = GetTableDefinition(table);
    if (!context || !definition) return;
    int16_t form = chosen ? chosen : forExport ? context->outputFormNumber : context->inputFormNumber;
    // Leaving before useForm is set keeps the settings as they were when the table has no current
    // form.
    if (form == 0) return;
    // This also changes how the runs work: RunImportLoop switches the table's input form to this
    // one, and FetchExportRecord runs the form's object methods for the records it loads.
    useForm = 1;
    formNumber = form;
    FormLayout layout;
    FormReference reference = {FormListEntryId(TableFormList(definition), form), definition};
    layout.SetContext(definition);
    layout.SetFormReference(&reference);
    BuildFormObjects(&layout);
    ExportColumn* importColumn = importColumns;
    ExportColumn* last = exportColumns;
    while (last && last->next) last = last->next;
    for (FormElementLink link(layout.first, false, true); link.Current(); link.Next()) {
        FormObject* object = link.Current();
        if (!object->IsActive()) continue;
        auto* active = static_cast<ActiveFormObject*>(object);
        ColumnSource source;
        uint8_t type = 0;
        if (object->IsField()) {
            auto* fieldObject = static_cast<FieldFormObject*>(object);
            // A table number of 0 on the object means the form's own table.
            Handle fieldTable = fieldObject->tableNumber ? GetTableDefinition(fieldObject->tableNumber) : definition;
            source.Set(fieldTable, fieldObject->fieldNumber, nullptr);
            type = source.FieldType();
        } else if (object->IsVariable()) {
            auto* variable = static_cast<VariableFormObject*>(object);
            // Variables of active kind 0 serve both directions; kind 1 can be written out but is
            // not offered as a target for imported values.
            bool takes = variable->activeKind == 0 || (forExport && variable->activeKind == 1);
            if (!takes) continue;
            source.Set(0, 0, GetFormObjectLabel(variable));
            type = uint8_t(active->GetFieldType());
            if (type == 5) type = 0;
        } else {
            continue;
        }
        if (!forExport) {
            // The import stops when its columns run out: with 3 columns and 5 usable objects, the
            // last two objects are ignored.
            if (!importColumn) break;
            importColumn->SetSource(&source, false);
            importColumn = importColumn->next;
            continue;
        }
        ExportColumn* column;
        // The source is a local reused in form only, so the column gets a clone it can own.
        if (source.field) column = new FieldColumn(source.Clone(), handler);
        else column = new VariableColumn(source.Clone(), handler);
        column->valueType = type;
        // The display format is a Pascal string, so index 2 is its second character, taken as the
        // code for dates and times. A shorter string has no such character and gives 0. Other
        // types keep the whole text.
        if (type == kFieldDate || type == kFieldTime) column->dateFormat = active->displayFormat[0] >= 2 ? active->displayFormat[2] : 0;
        else column->displayFormat.SetFromPascal(active->displayFormat);
        if (last) last->next = column;
        else exportColumns = column;
        last = column;
    }
}

// --- The stored form ---

int32_t ImportExportSettings::WriteSettings(Stream* stream) {
    // The stored form has no tags: ReadSettings takes the same values in the same order and
    // widths, so a change to one needs the same change in the other.
    stream->WriteLong(int32_t(kImportExportVersion));
    stream->WriteShort(kCheckWord);
    int16_t dataOrder, hostOrder;
    stream->GetByteOrder(&dataOrder, &hostOrder);
    // A single byte reads the same in either byte order, so it can say how the values around it
    // were written.
    stream->WriteByte(dataOrder == kLsbFirst ? 2 : 1);
    stream->WriteShort(table);
    stream->WriteByte(format);
    stream->WriteShort(savedInputForm);
    stream->WriteShort(formNumber);
    stream->WriteByte(delimiterDisplay);
    // Each entry is stored at its full 4 bytes, zeros included, which keeps this block at 24 bytes
    // whatever the delimiters are.
    for (const uint8_t* entry : {alphaPad, numberPad, datePad, fieldEnd, recordEnd, fileEnd})
        stream->WriteBytes(entry, 4);
    for (uint8_t flag : {reservedFlag1, platform, conversion, useForm, reservedFlag2, reservedFlag3, allRecords,
                         advanced, createTable, titleLine, columnTitles, lineNumbers})
        stream->WriteByte(flag);
    stream->WriteLong(firstLine);
    titleText.WriteToStream(stream, 0);
    stream->WriteByte(arrays);
    stream->WriteShort(importMode);
    newTableName.WriteToStream(stream, 0);
    // Brings the stored name in line with the document now attached; with none attached, an empty
    // name is written.
    RefreshDocumentName();
    documentName.WriteToStream(stream, 0);
    // ReadSettings tests the table in the same way, so settings for table 0 end after the document
    // name, without even a column count.
    if (table != 0) WriteColumnList(stream);
    return stream->GetError();
}

void ImportExportSettings::WriteColumnList(Stream* stream) {
    ExportColumn* list = CurrentColumns();
    // The list has no end mark, so the count goes first and the reader depends on it.
    int16_t count = 0;
    for (ExportColumn* c = list; c; c = c->next) ++count;
    stream->WriteShort(count);
    bool importList = list == importColumns && list != nullptr;
    for (ExportColumn* c = list; c; c = c->next) {
        Handle definition = c->source ? c->source->tableDefinition : 0;
        if (definition) {
            stream->WriteShort(TableNumberOf(definition));
            stream->WriteShort(c->source->field);
        } else {
            // Field 0 tells ReadStoredSource that a name follows. A column without a source still
            // writes an empty name, or the reader would take the type byte for part of the name.
            stream->WriteShort(0);
            stream->WriteShort(0);
            MacString255 empty;
            if (c->source) c->source->name.WriteToStream(stream, 0);
            else empty.WriteToStream(stream, 0);
        }
        uint8_t type = c->valueType;
        int16_t columnWidth = c->width;
        // For an import column tied to a field, the field's own type and width are stored in place
        // of the column's. The column itself is not changed.
        if (importList && c->source && c->source->field > 0 && definition &&
            c->source->field <= FieldCountOf(definition)) {
            const uint8_t* descriptor = FieldDescriptorOf(definition, c->source->field);
            type = descriptor[kFieldType];
            std::memcpy(&columnWidth, descriptor + kFieldCreationValue, 2);
        }
        stream->WriteByte(type);
        stream->WriteShort(columnWidth);
        c->displayFormat.WriteToStream(stream, 0);
        stream->WriteShort(c->dateFormat);
    }
}

// One stored column record as read: its source (owned until taken) and the
// members it gives the column.
struct ImportExportSettings::StoredColumn {
    ColumnSource* source = nullptr;
    uint8_t type = 0;
    int16_t width = 0;
    MacString255 format;
    int16_t code = 0;
    // Frees the source unless a column has taken it; the taker must set the pointer to null, as
    // ReadSettings does.
    ~StoredColumn() { delete source; }
    void ApplyTo(ExportColumn* column) {
        column->valueType = type;
        column->width = width;
        column->displayFormat.CopyFrom(&format);
        column->dateFormat = code;
    }
};

// The error is checked once, after all parts have been read. On false the record may be half
// filled and must be dropped; its destructor frees the source.
bool ImportExportSettings::ReadStoredColumn(Stream* stream, StoredColumn* out) {
    out->source = ReadStoredSource(stream);
    out->type = stream->ReadByte();
    out->width = stream->ReadShort();
    out->format.ReadFromStream(stream, 0);
    out->code = stream->ReadShort();
    return stream->GetError() == 0;
}

// The caller owns the result. Table 0, field 0 and a name give a named source; table 3, field 2
// gives that field; table 0, field 2 gives null, and no name is read for it.
ColumnSource* ImportExportSettings::ReadStoredSource(Stream* stream) {
    int16_t tableNumber = stream->ReadShort();
    int16_t field = stream->ReadShort();
    auto* source = new ColumnSource;
    if (field == 0) {
        source->name.ReadFromStream(stream, 0);
    } else if (tableNumber != 0) {
        // A table number that names no table keeps its field with no
        // definition: a source that names nothing, which the runs skip.
        source->Set(GetTableDefinition(tableNumber), field, nullptr);
    }
    // A field number with table 0 is never written here; read it as a column
    // without a source.
    if (field != 0 && tableNumber == 0) {
        delete source;
        return nullptr;
    }
    return source;
}

bool ImportExportSettings::ReadSettings(Stream* stream) {
    if (!stream) return false;
    int32_t version = stream->ReadLong();
    int16_t check = stream->ReadShort();
    uint8_t marker = stream->ReadByte();
    (void)version;
    // The check word was read before the byte order was known, so it is swapped by hand, turning
    // 256 back into 1. The stream's order is changed here, before the first of the wider members
    // is read.
    if (marker == 1) {
        check = int16_t(__builtin_bswap16(uint16_t(check)));
        int16_t dataOrder, hostOrder;
        stream->GetByteOrder(&dataOrder, &hostOrder);
        stream->SetByteOrder(kMsbFirst, hostOrder);
    }
    // Tested before the check word, so a stream that ends too early fails without the alert, which
    // is kept for data that could be read but does not match.
    if (stream->GetError() != 0) return false;
    if (check != kCheckWord) {
        ShowImportExportAlert(14, 0);
        return false;
    }
    // Members are stored only when the stream still holds no error, so that
    // a stream that fails part way leaves the rest as it was.
    auto takeShort = [&](int16_t* out) { stream->ReadShortTo(out); };
    auto takeByte = [&](uint8_t* out) { stream->ReadByteTo(out); };
    takeShort(&table);
    takeByte(&format);
    takeShort(&savedInputForm);
    takeShort(&formNumber);
    takeByte(&delimiterDisplay);
    for (uint8_t* entry : {alphaPad, numberPad, datePad, fieldEnd, recordEnd, fileEnd}) {
        uint8_t bytes[4];
        int32_t n = 4;
        // An entry is replaced only when all 4 bytes arrived, so a delimiter is never half old and
        // half new.
        if (stream->GetError() == 0 && stream->ReadBytes(bytes, &n) == 0 && n == 4) std::memcpy(entry, bytes, 4);
    }
    for (uint8_t* flag : {&reservedFlag1, &platform, &conversion, &useForm, &reservedFlag2, &reservedFlag3,
                          &allRecords, &advanced, &createTable, &titleLine, &columnTitles, &lineNumbers})
        takeByte(flag);
    stream->ReadLongTo(&firstLine);
    if (stream->GetError() == 0) titleText.ReadFromStream(stream, 0);
    takeByte(&arrays);
    takeShort(&importMode);
    if (stream->GetError() == 0) newTableName.ReadFromStream(stream, 0);
    if (stream->GetError() == 0) documentName.ReadFromStream(stream, 0);
    // For an import the column list is left unread, with the stream standing at its count;
    // ReadImportColumns continues from there.
    if (stream->GetError() == 0 && table != 0 && !HandlerReads()) {
        ReleaseExportColumns();
        int16_t count = stream->ReadShort();
        ExportColumn* last = nullptr;
        for (int16_t i = 0; i < count && stream->GetError() == 0; ++i) {
            StoredColumn stored;
            if (!ReadStoredColumn(stream, &stored)) break;
            ColumnSource* source = stored.source;
            ExportColumn* column;
            // The source read decides the column's class: a field number gives a field column, a
            // bare name a variable column, and no source a plain column that only keeps its place.
            if (source && source->field != 0) column = new FieldColumn(source, handler);
            else if (source) column = new VariableColumn(source, handler);
            else column = new ExportColumn(stored.type, nullptr, handler);
            // The new column owns the source from here on; without this the destructor of the
            // stored record would free it a second time.
            stored.source = nullptr;
            stored.ApplyTo(column);
            if (last) last->next = column;
            else exportColumns = column;
            last = column;
        }
    }
    pendingColumns = 1;
    return stream->GetError() == 0;
}

// Lays the stored columns over the existing ones in order and appends the surplus: with 2 columns
// and 3 stored, two are overwritten and one is added. Existing columns beyond the stored count
// stay as they are.
void ImportExportSettings::ReadImportColumns(Stream* stream) {
    int16_t count = stream->ReadShort();
    ExportColumn* item = importColumns;
    ExportColumn* last = nullptr;
    for (ExportColumn* c = importColumns; c; c = c->next) last = c;
    for (int16_t i = 0; i < count && stream->GetError() == 0; ++i) {
        StoredColumn stored;
        if (!ReadStoredColumn(stream, &stored)) break;
        if (!item) {
            item = AppendImportColumn(0, nullptr, 0, last);
            // Moving the tail along lets the next surplus column go behind this one, which keeps
            // the stored order.
            last = item;
        }
        stored.ApplyTo(item);
        // The column must copy the source here, since the stored record still owns it and frees it
        // at the end of this pass. Without a stored source the column keeps the one it had.
        if (stored.source) item->SetSource(stored.source, false);
        item = item->next;
    }
}

void ImportExportSettings::CloseImportDocument() {
    // Acts only when both the stream and the document are present; both are null afterwards, so a
    // second call does nothing.
    if (!documentStream || !document) return;
    documentStream->Close();
    // The file's state is asked again because closing the stream comes first and may already have
    // closed it.
    if (document->GetState() >= kFileStateOpenForReading) document->Close(false);
    delete documentStream;
    delete document;
    documentStream = nullptr;
    document = nullptr;
    // The handler held the same stream, so its pointer is cleared to keep it from reading through
    // a deleted object.
    if (handler) handler->inputStream = nullptr;
}

// Deletes the document as well as closing it, so anything needed from it must be fetched first:
// RunExportLoop takes the full path before calling this.
void ImportExportSettings::CloseExportDocument() {
    if (!document) return;
    if (document->GetState() >= kFileStateOpenForReading) document->Close(false);
    delete document;
    document = nullptr;
}

bool ImportExportSettings::ReadSettingsDocument(Stream* stream, bool import, bool withColumns) {
    const int32_t start = stream->GetPosition();
    {
        // Tried on scratch settings first: reading stops part-way on a
        // damaged document.
        ImportExportSettings scratch(textOnly);
        // HandlerReads needs a handler to tell an import from an export, and the new scratch
        // settings have none.
        AttachBareHandler(&scratch);
        // An import's settings hold no export columns: the scratch reads
        // as the import does.
        if (import) scratch.handler->inputStream = stream;
        const bool whole = scratch.ReadSettings(stream);
        // The stream is only borrowed from the caller, so it is detached before the scratch
        // settings and their handler are destroyed.
        scratch.handler->inputStream = nullptr;
        if (!whole) return false;
    }
    // The trial used up the stream, so the real read starts again from the remembered position;
    // the stream must allow going back.
    stream->SetPosition(start);
    if (!ReadSettings(stream)) return false;
    if (import && withColumns) {
        // Released first so that the stored list replaces the present columns; otherwise
        // ReadImportColumns would write over them and keep any left at the end.
        ReleaseImportColumns();
        ReadImportColumns(stream);
    }
    return true;
}
