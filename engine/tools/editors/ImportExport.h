// The import/export engine: the settings of one import or export, the column
// items that carry a block of values between fields (or variables) and the
// documents, and the format handler that reads or writes one document.
//
// ImportExportSettings owns everything: its two column lists, the format
// handler and, while a document is open, the document and its stream (the
// owner closes those before freeing the settings). A handler reads when it
// has an input stream and writes otherwise; the runs drive it through its
// virtual operations, record by record or a block at a time.
//
// Delimiters and pads are texts of up to three characters in 4-byte entries
// (an entry whose first byte is 0 is empty). Names and titles are in the
// Macintosh character set; the document name is UTF-16. Record counts below
// or at 0 are minus an estimate; -39 is the end of a document.
#pragma once

#include "engine/core/Values.h"
#include "framework/foundation/StringObject.h"
#include "platform/toolbox/MacTypes.h"

#include <cstdint>
#include <vector>

class DiskFile;
class FileStream;
class Stream;
class ImportExportFormat;
class ExportColumn;
struct TableContext;

enum : uint8_t {
    kDelimitedFormat = 0,
    kFixedWidthFormat = 1,
    kDifFormat = 2,
    kSylkFormat = 3,
    kDbfFormat = 4,
    kNativeFormat = 5,
};

constexpr int32_t kEndOfDocument = -39;
// The creator of every document the engine writes, and the document types.
constexpr uint32_t kDocumentCreator = 0x515A3036;  // 'QZ06'
constexpr uint32_t kTextDocumentType = 0x54455854; // 'TEXT'
constexpr uint32_t kCsvDocumentType = 0x51435356;  // 'QCSV'
constexpr uint32_t kPrnDocumentType = 0x5150524E;  // 'QPRN'
constexpr uint32_t kXmlDocumentType = 0x51584D4C;  // 'QXML'
constexpr uint32_t kDifDocumentType = 0x44494646;  // 'DIFF'
constexpr uint32_t kSylkDocumentType = 0x53594C4B; // 'SYLK'
constexpr uint32_t kDbfDocumentType = 0x44424646;  // 'DBFF'
constexpr uint32_t kBinaryDocumentType = 0x42494E41; // 'BINA'
constexpr uint32_t kNativeDocumentType = 0x515A4945; // 'QZIE'
// The version word the settings stream, the native header and the DIF and
// SYLK headers carry.
constexpr uint32_t kImportExportVersion = 0xF0010674u;

// What a column reads or writes: a field of a table, or a variable (no
// definition, field 0) named by the name.
class ColumnSource : public RootObject {
public:
    ColumnSource() = default;
    // A null name sets the empty name.
    void Set(Handle definition, int16_t field, const uint8_t* name);
    void Get(Handle* definition, int16_t* field, uint8_t* name);
    ColumnSource* Clone();
    // The field's type, 0 for a variable (or a field outside the table).
    uint8_t FieldType();
    // The text of the column in title lines and the editor: the variable's
    // name, or the field's custom title (else its name); qualified puts the
    // table's title in the field-reference separators in front, withLength
    // appends an alpha field's length.
    void Title(uint8_t* out, bool qualified, bool withLength);
    // The field's length for alpha fields (0 otherwise).
    int16_t FieldLength();

    Handle tableDefinition = 0;
    int16_t field = 0;
    MacString255 name;
};

// One import or export.
class ImportExportSettings : public RootObject {
public:
    explicit ImportExportSettings(uint8_t textOnly);
    ~ImportExportSettings() override;
    ImportExportSettings(const ImportExportSettings&) = delete;
    ImportExportSettings& operator=(const ImportExportSettings&) = delete;

    void SetImportExportTable(int16_t newTable);
    void ResetDelimiters();
    void RefreshDocumentName();
    // A new import column linked after `after` (null, or an item not in the
    // list: at the end).
    ExportColumn* AppendImportColumn(uint8_t type, const uint8_t* name, int16_t width, ExportColumn* after);
    void ReleaseImportColumns();
    void ReleaseExportColumns();
    void FillImportSourcesFromFields();
    void BuildExportColumnsFromFields();
    // From the form of the number in the table's form list (0: the table's
    // current input or output form).
    void AssignImportSourcesFromForm(int16_t form = 0);
    void BuildExportColumnsFromForm(int16_t form = 0);
    // True when the table has no custom field titles or lists the field.
    static bool IsFieldListed(Handle definition, int16_t field);

    // The stored form (settings BLOBs and settings documents). WriteSettings
    // answers the stream's error.
    int32_t WriteSettings(Stream* stream);
    bool ReadSettings(Stream* stream);
    void ReadImportColumns(Stream* stream);
    // A settings document as the editors load it: the settings, then (for
    // an import, unless withColumns is clear) the column list after them. A
    // document whose settings are not whole is refused and leaves these
    // settings as they were.
    bool ReadSettingsDocument(Stream* stream, bool import, bool withColumns = true);

    void CloseImportDocument();
    void CloseExportDocument();

    // The list a run uses: the import list while the handler reads.
    ExportColumn* CurrentColumns() const;
    bool HandlerReads() const;
    // The three steps around an all-records run: keep the table's selection,
    // select every record, give the kept selection back.
    void SaveTableSelection();
    void SelectAllOfTable();
    void RestoreTableSelection();
    // A 4-byte entry's text length (up to its first zero byte, at most 4).
    static int32_t EntryLength(const uint8_t* entry);

    int16_t table = 0;
    uint8_t format = kDelimitedFormat;
    int16_t savedInputForm = 0;
    int16_t formNumber = 1;
    uint8_t delimiterDisplay = 2;
    uint8_t alphaPad[4] = {' ', 0, 0, 0};
    uint8_t numberPad[4] = {' ', 0, 0, 0};
    uint8_t datePad[4] = {' ', 0, 0, 0};
    uint8_t fieldEnd[4] = {};
    uint8_t recordEnd[4] = {};
    uint8_t fileEnd[4] = {};
    uint8_t reservedFlag1 = 0;
    uint8_t platform = 2; // 1 Macintosh, 2 Windows
    uint8_t conversion = 1;
    uint8_t useForm = 0;
    uint8_t reservedFlag2 = 0;
    uint8_t reservedFlag3 = 0;
    uint8_t allRecords = 0;
    uint8_t advanced = 1;
    uint8_t createTable = 0;
    uint8_t pendingColumns = 0;
    uint8_t titleLine = 0;
    uint8_t columnTitles = 0;
    uint8_t lineNumbers = 0;
    int32_t firstLine = 1;
    MacString255 titleText;
    uint8_t arrays = 0;
    int16_t importMode = 0;
    ExportColumn* importColumns = nullptr;
    ExportColumn* exportColumns = nullptr;
    MacString255 newTableName;
    UnicodeString255 documentName;
    DiskFile* document = nullptr;
    // The import document's open stream: a FileStream over the document
    // (any stream that reads it will do: the readers only read and seek).
    Stream* documentStream = nullptr;
    ImportExportFormat* handler = nullptr;
    uint8_t textOnly = 0;

    // The current column list in its stored form (the editors keep the
    // columns of field mode with it while a form gives them).
    void WriteColumnList(Stream* stream);

private:
    // Reads one stored column record into a new source (null when the
    // record names neither a field nor a variable).
    ColumnSource* ReadStoredSource(Stream* stream);
    struct StoredColumn;
    // Reads one stored column record; false when the stream failed in it.
    bool ReadStoredColumn(Stream* stream, StoredColumn* out);
    void BuildColumnsFromForm(bool forExport, int16_t chosen);
};

// --- Column items ---

// The base of every column item (export columns, and import columns derived
// from it). The value array holds the current block's values (element e + 1
// for block element e); type 5 until the first value is stored.
class ExportColumn : public RootObject {
public:
    ExportColumn(uint8_t type, const uint8_t* name, ImportExportFormat* handler);
    ~ExportColumn() override;
    ExportColumn(const ExportColumn&) = delete;
    ExportColumn& operator=(const ExportColumn&) = delete;

    virtual int16_t DefaultWidth();
    virtual void SetSource(ColumnSource* newSource, bool reset);
    virtual void MarkEmpty() {}
    // The value of block element e as text (at most 255 characters, zero
    // byte after them in out[1 + out[0]]); a text without asAlpha comes out
    // as its handle (the column's) and length instead.
    virtual void ValueText(uint8_t* out, int32_t e, Handle* handle, int32_t* length, bool asAlpha,
                           bool withPictures);
    virtual void PaddedValueText(uint8_t* out, int32_t e, Handle* handle, int32_t* length);
    virtual bool IsTrueText(const uint8_t* text);
    virtual void StoreText(const uint8_t*, int32_t, bool) {}
    virtual void StoreValue(const TypedValue*, int32_t) {}
    virtual void Capture(TableContext*, int32_t) {}
    virtual void StoreLongText(Handle, int32_t, int32_t, bool) {}

    void Title(uint8_t* out, bool qualified, bool withLength);
    void GetSource(Handle* definition, int16_t* field, uint8_t* sourceName);
    void SetArrayCount(int32_t count);
    bool AcceptsFieldType(uint8_t type) const;
    int16_t DecimalPlaces();
    // The array becomes a deep copy of the value (none: released).
    void SetArrayFromValue(const TypedValue* value);
    // A deep copy of block element e (type 5 outside the array); the caller
    // disposes it.
    void ElementAsValue(int32_t e, TypedValue* out);
    void PreviewValueText(uint8_t* out, int32_t e, bool plain);
    void EmptyArray();
    // EmptyArray, keeping the blocks of the text elements for the values of
    // the next block an import loads (so that a block of texts does not
    // allocate a block for each value again).
    void RecycleArray();
    // Import: element e into field f of the record buffer, converted by
    // the field's type; into the variable the source names.
    void AssignElementToField(Handle definition, Handle buffer, int16_t f, int32_t e);
    void StoreElementInVariable(int32_t e);
    // The number of values the array holds (0 without one).
    int32_t ArrayCount() const;

    ImportExportFormat* handler;
    ColumnSource* source = nullptr;
    uint8_t valueType;
    ExportColumn* next = nullptr;
    int16_t width = 0;
    MacString255 displayFormat;
    MacString255 name;
    int16_t dateFormat = 0;
    TypedValue array;

protected:
    // Makes the value array for the element type when it is none.
    bool EnsureArray(uint8_t elementType);
    // An empty text element of the array at slot takes a kept block, when
    // there is one, for the text about to be stored there.
    void LendSpareText(uint8_t* slot);

    std::vector<Handle> spareTexts_;
};

class ExportFieldColumn : public ExportColumn {
public:
    ExportFieldColumn(ColumnSource* ownedSource, ImportExportFormat* handler);
};

// An export column bound to a field: captures the field of the table's
// current record.
class FieldColumn : public ExportFieldColumn {
public:
    using ExportFieldColumn::ExportFieldColumn;
    void Capture(TableContext* state, int32_t e) override;
};

// An export column bound to a variable or an array.
class VariableColumn : public ExportFieldColumn {
public:
    using ExportFieldColumn::ExportFieldColumn;
    void Capture(TableContext* state, int32_t e) override;
};

class ImportColumn : public ExportColumn {
public:
    using ExportColumn::ExportColumn;
    void SetSource(ColumnSource* newSource, bool reset) override;
    void MarkEmpty() override;
    void StoreText(const uint8_t* text, int32_t e, bool raw) override;
    void StoreValue(const TypedValue* value, int32_t e) override;
    void StoreLongText(Handle text, int32_t length, int32_t e, bool raw) override;
};

// --- Format handlers ---

// The base handler (a bare handler before a format is chosen) and the
// character-level readers and writers the line formats share.
class ImportExportFormat : public RootObject {
public:
    ImportExportFormat(ImportExportSettings* settings, int32_t documentSize);
    ~ImportExportFormat() override = default;

    virtual int32_t FetchRecord();
    virtual int32_t NextRecord();
    virtual int32_t Probe();
    virtual int32_t SkipRecord() { return 0; }
    virtual int32_t ReadRecord() { return 0; }
    virtual int32_t ReadNext() { return NextRecord(); }
    virtual int32_t ReadHeader();
    virtual int32_t GuessColumnTypes() { return 0; }
    virtual void Prepare();
    virtual void Rewind();
    virtual int32_t StepBack();
    virtual int32_t SeekRecord(int32_t n);
    virtual bool WriteHeader() { return false; }
    virtual bool WriteRecord(int32_t) { return false; }
    virtual bool WriteTrailer() { return false; }

    bool Reads() const { return inputStream != nullptr; }
    // The index of the block's first record (0 when no block is held).
    int32_t BlockBase() const { return blockStart == 0x7FFFFFFF ? 0 : blockStart; }
    int32_t BlockSize() const;
    int32_t LoadBlock(int32_t first, int32_t count);
    void CountRecord(bool atEnd);
    // Positions the input (or, without one, the output) and answers the
    // position (0 without a stream).
    void SeekInput(int32_t position);
    int32_t InputPosition();
    int32_t TextProbe();

    // --- Characters (text, DIF and SYLK) ---
    // outcome: 0 the field end ended the value, 1 the record end, 2 the
    // maximum was reached. False when the input ended or failed first.
    bool ReadDelimitedValue(uint8_t* buffer, int32_t* length, int32_t* outcome, int32_t maximum,
                            const uint8_t* fieldEndText, const uint8_t* recordEndText);
    bool ReadPaddedValue(uint8_t* buffer, int32_t* length, int32_t* outcome, int32_t maximum,
                         const uint8_t* fieldEndText, const uint8_t* recordEndText);
    bool ScanToDelimiter(int32_t* start, int32_t* length, int32_t* outcome, int32_t maximum,
                         const uint8_t* fieldEndText, const uint8_t* recordEndText);
    bool ReadTextLine(uint8_t* buffer, int32_t* length, int32_t maximum);
    bool SkipTextLine(int32_t* start, int32_t* length, int32_t maximum);
    void WriteMappedBytes(const uint8_t* bytes, int32_t count);
    void WriteRawBytes(const void* bytes, int32_t count);
    void WriteRawText(const char* text);
    uint8_t GuessValueType(const uint8_t* value);
    // One byte from the input through the import map; false at the end.
    bool ReadMappedByte(uint8_t* byte);
    bool ReadRawByte(uint8_t* byte);
    int32_t ReadRawBytes(void* out, int32_t n);
    // Characters read from a document with platform 2 become Macintosh
    // characters; written ones become Windows characters.
    void ConvertReadCharacters(uint8_t* chars, int32_t n);

    ImportExportSettings* settings;
    TableContext* recordState = nullptr;
    Stream* inputStream = nullptr;
    Stream* outputStream = nullptr;
    int32_t dataStart = 0;
    int32_t currentRecord = 0;
    int32_t blockStart = 0x7FFFFFFF;
    int32_t recordCount = 0;
    int32_t totalRecords = 0;
    int32_t documentSize = 0;
    Handle tableDefinition = 0;
    uint8_t fieldEndLength = 0;
    uint8_t recordEndLength = 0;
    uint8_t fileEndLength = 0;
    uint8_t valueByteOrder = 0;
    uint8_t idle = 1;
    uint8_t hasPictures = 0;
    uint8_t hasTexts = 0;
    uint8_t waitedForFlush = 0;

protected:
    bool MatchValue(uint8_t* buffer, int32_t* length, int32_t* outcome, int32_t maximum,
                    const uint8_t* fieldEndText, const uint8_t* recordEndText);
    // A read-ahead window over the input stream, so that single bytes and
    // steps back by one cost no stream call.
    bool FillWindow(int32_t position);
    uint8_t window_[4096];
    int32_t windowStart_ = 0;
    int32_t windowFill_ = 0;
    int32_t readPosition_ = 0;
    bool windowValid_ = false;
};

// Attaches a handler for the document type (probing the content when the
// type says nothing) to the settings and sets their format; false, with no
// handler attached, when none accepts the document.
bool CreateFormatHandler(ImportExportSettings* settings, int32_t documentSize, uint32_t fileType);
// A new handler of a format code (0 to 5) for the settings, not attached;
// null for any other code. The export command makes one per run.
ImportExportFormat* NewFormatHandler(ImportExportSettings* settings, uint8_t format, int32_t documentSize);
// Replaces the settings' handler (the old one is freed).
void AttachFormatHandler(ImportExportSettings* settings, ImportExportFormat* handler);
// Opens the document (taking it) and attaches the handler its type asks for,
// or readAs when not 0.
bool OpenImportDocument(ImportExportSettings* settings, DiskFile* document, uint32_t readAs = 0);
bool ImportDataFromFile(ImportExportSettings* settings);
bool ChooseExportFile(ImportExportSettings* settings);
bool AttachExportDocument(ImportExportSettings* settings, StringObject* path);
bool AttachBareHandler(ImportExportSettings* settings);
int32_t ReprobeTextFormat(ImportExportSettings* settings, uint8_t format);
// The type a document is read as: its own type, or (an open type) the one
// its stored information or extension gives.
uint32_t ImportDocumentType(DiskFile* document);
void ShowImportExportAlert(int16_t code, int32_t error);
void ShowNoRecordsAlert(int16_t kind);
// The file type the engine writes a format's documents with.
uint32_t DocumentTypeOfFormat(uint8_t format);

// --- The runs ---
// Imports the open document (its header read, the import columns made)
// into new records of the settings' table, or a table made for it; the
// records made become the table's selection. Answers false.
bool RunImportLoop(ImportExportFormat* handler);
// Writes the table's selection (or every record) into a new document of
// the settings' document name; false when the document could not be made.
bool RunExportLoop(ImportExportFormat* handler);
// One document record (index from the start) into a new record.
void ImportOneRecord(ImportExportFormat* handler, int32_t index);
// The block's records made from the import columns' arrays at once.
void ImportBlockByArrays(ImportExportFormat* handler);
// Saves the new current record, appends it to the selection and waits for
// the cache flush when one runs.
void SaveImportedRecord(ImportExportFormat* handler);
// Loads the next record of the export's selection and lets every export
// column capture its value; -39 past the last record.
int32_t FetchExportRecord(ImportExportFormat* handler);
// Reads records first to first + count - 1 of the selection into the
// export columns' arrays in one step; -39 when first is past the records.
int32_t ExportBlockByArrays(ImportExportFormat* handler, int32_t first, int32_t count);

// --- The commands ---
// Import (text, DIF or SYLK) and export without the editor: the columns
// come from the table's current input (output) form, a document name
// without a folder lies in the structure's folder, no name asks for one.
// OK 1 when the run ran, and then "DOCUMENT" holds the document's name.
void ImportCommand(const uint8_t* documentName, int16_t table, uint8_t format);
void ExportCommand(const uint8_t* documentName, int16_t table, uint8_t format);

// The OK flag of the running process.
void SetImportExportOk(int16_t ok);
// The end of a run: "DOCUMENT" takes the document's name when OK is 1;
// "OK" takes the flag.
void StoreCommandResults(ImportExportSettings* settings);

// String lists of the import/export engine.
constexpr int16_t kFormatNameList = 431;
constexpr int16_t kRunTextList = 440;
constexpr int16_t kImportExportAlertList = 441;
