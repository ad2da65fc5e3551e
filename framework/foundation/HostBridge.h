// The host bridge: the framework's one way to the engine.
//
// The framework never calls engine code. Every request for tables, fields,
// records, variables, methods, processes, windows, alerts, formulas and
// resources is one call of the engine callback entry with a selector and an
// EngineCallbackBlock (PluginInterface.h), the same entry plug-ins call. The
// HostBridge singleton wraps the requests as operations and converts between
// the engine's 260-byte value records and the framework's typed values.
//
// The calling convention: every selector goes out negated except 180, 184,
// 254, 410, 500-503, 524 and 525 (the engine takes the absolute value either
// way). Each request gets a zeroed block. A request fails when the engine
// leaves a non-zero result code; the operations then answer their empty
// result (0, -1 for a field type, null, an empty string, false). Without an
// engine callback every request answers as one without a handler (-1).
//
// A request may run engine code that switches language processes before it
// returns: callers hold no locked handle that another process could free.
//
// Texts travel as length-prefixed strings: names and messages in the
// Macintosh character set, paths in the ANSI set.
#pragma once

#include "framework/foundation/PluginInterface.h"
#include "framework/foundation/RootObject.h"

#include <cstdint>

class Collection;
class DataObject;
class EngineResourceFile;
class FieldReference;
class FieldStream;
class FolderSpec;
class MetafilePort;
class Picture;
class Pane;
class ResourceFile;
class ResourceMenu;
class RegionShape;
class StringObject;
class ToolboxResourceFile;
class Pane;
class PointShape;
class WindowView;
struct DateTriple;
struct GrafPort;

// The engine's region record: 176 bytes and a 16-bit value.
constexpr int32_t kRegionRecordSize = 178;

// The routine a language process made by NewProcess runs.
using FrameworkProcessRoutine = void (*)();

class HostBridge : public RootObject {
public:
    // Keeps the callback (in the foundation's globals), then reads the
    // application information.
    explicit HostBridge(EngineCallbackEntry callback);
    ~HostBridge() override;

    // --- The convention ---
    // Sends the selector (by its absolute value; the sign is applied here)
    // with the block; answers the block's result code.
    static int16_t Call(int16_t selector, EngineCallbackBlock* block);
    // Whether the selector goes out positive.
    static bool IsSentPositive(int16_t selector);
    // The engine's resource entry functions (null: none registered; the
    // served resource files then answer as when the engine reports an error).
    static void RegisterResourceEntries(const EngineResourceEntries* entries);
    static const EngineResourceEntries* GetResourceEntries();

    // --- Application information and services ---
    void RefreshApplicationInfo();
    bool IsCompiledApplication() const { return compiled_ != 0; }
    bool UsesProgramFolder() const { return programFolder_ != 0; }
    int32_t GetEngineVersion() const { return engineVersion_; }
    StringObject* GetStructureName() const { return structureName_; }
    StringObject* GetDataName() const { return dataName_; }
    ToolboxResourceFile* GetAppResourceFile() const { return appResourceFile_; }
    EngineResourceFile* GetServedResourceFile() const { return servedResourceFile_; }
    // The open form dialogs (filled by the form dialogs themselves).
    Collection* GetFormDialogs() const { return formDialogs_; }
    // The engine's own resource file, kept while open; null when none.
    ToolboxResourceFile* OpenEngineResourceFile();
    void CloseEngineResourceFile();
    void GetModulePath(StringObject* path);
    void GetStructureFolderPath(StringObject* path);
    void GetAppDataFolderPath(StringObject* path);
    // The program's folder or the structure's, with its trailing separator.
    void GetApplicationFolder(StringObject* path);
    // Whether the path holds a separator ("\" or "/") that is not the
    // second byte of a two-byte character.
    static bool HasFolderSeparator(StringObject* path);
    // A new FolderSpec of the engine's current folder; null on failure.
    FolderSpec* GetPathFolder();
    void ShowAlert(StringObject* text);
    bool AskConfirmation(StringObject* text);
    void ShowAlertFromResource(ResourceFile* file, int16_t id, int16_t index);
    bool AskConfirmationFromResource(ResourceFile* file, int16_t id, int16_t index);
    int32_t GetCurrentLookIndex();
    // 1 when no user is set.
    int16_t GetCurrentUser();
    // A new string of capacity 255.
    StringObject* GetCurrentUserName();
    void* GetAppInstance();
    static char16_t GetWildcardCharacter() { return 64; }
    // -1, 0 or 1; a text holding the wildcard is the pattern.
    int32_t CompareTexts(const uint8_t* text1, int32_t length1, const uint8_t* text2,
                         int32_t length2);
    // New metafile handles of an engine picture; null when not converted.
    void* GetPictureAsEnhMetafile(Handle picture);
    void* GetPictureAsMetafile(Handle picture);
    // A PICT handle of the picture grown by 6 zero bytes (the engine's
    // picture layout); null when none could be made.
    Handle MakeEnginePicture(DataObject* picture, bool flag);
    // Runs the engine's formula editor on the text; answers its result.
    int32_t EditFormula(StringObject* text, int16_t table, Handle* tokens = nullptr);
    void OpenUrl(StringObject* text);
    int32_t EditPicture(Handle picture, int32_t value, StringObject* name);
    // True when the object editor ended accepted.
    bool RunObjectEditor(FieldReference* reference);

    // --- Pictures and formulas for form dialogs (framework views) ---
    // A new PICT handle of the picture (6 bytes of room after a PICT's data
    // when room is set) and its data size; 0 when none can be made.
    Handle CopyPictureAsPict(Picture* picture, int32_t* size, bool room);
    // Closes the port's metafile and records it as a PICT; 0 without one.
    Handle MetafileToPict(MetafilePort* port);
    // The formula's value as a new framework value; null on an engine error.
    DataObject* EvaluateFormula(StringObject* formula);

    // --- Database ---
    int16_t CountTables(bool alternate);
    int16_t CountFields(int16_t table, bool alternate);
    void GetTableName(StringObject* name, int16_t table, bool alternate);
    void GetFieldName(StringObject* name, int16_t table, int16_t field, bool alternate);
    int16_t GetFieldType(int16_t table, int16_t field, bool alternate);
    int32_t GetFieldAttribute(int16_t table, int16_t field, bool alternate);
    void GetFieldReferenceName(StringObject* name, int16_t table, int16_t field, bool alternate);
    void GetFieldChoiceList(int16_t table, int16_t field, int16_t* first, int16_t* second,
                            int32_t* third, bool alternate);
    // Answers the engine's result code.
    int16_t ParseFieldName(StringObject* text, int16_t* table, int16_t* field, bool alternate);
    void ChooseField(int32_t x, int32_t y, int16_t* table, int16_t* field, bool alternate);
    // A menu of the owner view titled with the title: one item a table,
    // named as the table, opening a submenu of its fields (FieldMenuItem,
    // value (table << 16) | field). A field whose type plus 1 is the code
    // of a character of the excluded types is left out, and a table left
    // with no field gets no item. Null when no table qualifies; the caller
    // owns the menu.
    ResourceMenu* BuildFieldMenu(Pane* ownerView, StringObject* title, StringObject* excludedTypes, bool alternate);
    int16_t TableCommand1(int16_t table);
    int16_t TableCommand2(int16_t table);
    int16_t NextRecord(int16_t table);
    int16_t PreviousRecord(int16_t table);
    // position is 1-based; answers the result code (4002 outside the selection).
    int16_t GoToSelectedRecord(int16_t table, int32_t position, uint8_t load, uint8_t loadFlag);
    int32_t CountSelectedRecords(int16_t table);
    int16_t LoadCurrentRecord1(int16_t table);
    int16_t LoadCurrentRecord2(int16_t table);
    // 1-based; 0 when the request fails.
    int32_t GetSelectedRecordPosition(int16_t table);
    int16_t OrderBy(int16_t table);
    int16_t Query(int16_t table);
    int16_t SelectRelatedRecords(int16_t table, int16_t field);
    uint8_t SelectRelatedRecordsAlongPath(int16_t table, int16_t field);
    int16_t CopyNamedSelection(int16_t table, StringObject* name);
    int16_t CutNamedSelection(int16_t table, StringObject* name);
    int16_t UseNamedSelection(StringObject* name);
    int16_t ClearNamedSelection(StringObject* name);
    int16_t Request344(int16_t a, int16_t b, void* address, bool alternate);
    int16_t Request345(int32_t a, int16_t* first, int16_t* second, void** address, bool alternate);
    bool GetFieldData(FieldStream* stream, int16_t table, int16_t field, bool alternate);
    bool SetFieldData(FieldStream* stream);
    bool StoreFieldValue(DataObject* value, int16_t table, int16_t field, bool alternate);
    DataObject* CreateValueForField(int16_t table, int16_t field, bool alternate);
    bool MapTableField(int16_t* table, int16_t* field);
    bool MapTableNumber(int16_t* table, int16_t* field);
    bool MapTableToAlternate(int16_t* table);
    bool MapTableToReal(int16_t* table);

    // --- Processes, events and windows ---
    int32_t GetCurrentProcess();
    int16_t DelayProcess(int32_t ticks, int32_t process);
    int16_t PauseProcess(int32_t process);
    int16_t ResumeProcess(int32_t process);
    int16_t BringProcessToFront(int32_t process);
    int16_t YieldTime(int32_t count);
    int32_t NewProcess(FrameworkProcessRoutine routine, StringObject* name, int32_t stackSize,
                       bool local);
    void EndCurrentProcess();
    bool AcquirePrinter(bool wait, bool* isCurrent);
    void ReleasePrinter();
    int32_t GetProcessLink();
    int32_t GetStackSpace(int32_t a);
    int16_t Request523();
    int32_t Request426();
    void PatchEventTraps();
    void UnpatchEventTraps();
    void InstallToolboxPatch();
    void RemoveToolboxPatch();
    // The tip of a screen rectangle (top, left, bottom, right), at a screen
    // point when one is given.
    void ShowToolTip(StringObject* text, const int16_t screenRect[4], const int32_t* point);
    // The pane form: the pane's screen rectangle, and the point (pane
    // coordinates) moved onto the screen when one is given.
    void ShowToolTip(StringObject* text, Pane* pane, const PointShape* point);
    // Answers the scope code of a local name (not sent), else the request's result.
    int32_t SendVariableName(StringObject* name, int32_t kind);
    void SetEditMenuState(int32_t flags, StringObject* first, StringObject* second);
    void SetEventMethod(void* method);
    void SetEventCallbackData(void* data);
    void* GetEventCallbackData();
    void MakeDropTarget(Handle description, int32_t key);
    Handle GetDropEntries(int32_t key);
    // The engine's region record for a rectangle (top, left, bottom, right),
    // sent as its four sides, the value as the area's data: its 176 bytes
    // and the 16-bit value after them are copied into record; false when
    // none came back. The bounds are not sent (the engine has no use for
    // them).
    bool ConvertRegionA(const int16_t rect[4], int32_t value, int32_t bounds1, int32_t bounds2,
                        uint8_t record[kRegionRecordSize]);
    // The same for a region shape: its region is detached (the shape keeps a
    // new empty one), handed over as "HRGN" at 272 for the engine to copy,
    // and deleted after the call.
    bool ConvertRegionB(RegionShape* region, int32_t value, int32_t bounds1, int32_t bounds2,
                        uint8_t record[kRegionRecordSize]);
    bool Request100(StringObject* name, int32_t data);
    bool Request101(StringObject* name, int32_t data);
    bool Request127(StringObject* name, int32_t data);
    // The window operations take the window view and hand the engine its
    // toolbox window; a null view stands for no window.
    void SetWindowOwnerProcess(WindowView* view, int32_t process);
    int32_t GetWindowProcess(WindowView* view);
    int32_t GetFrontWindowProcess(bool processWindowsOnly);
    void SetNextWindowKind(int16_t kind);
    void SetWindowActivatable(WindowView* view, bool flag);
    void ActivateProcessWindow(WindowView* view);
    uint8_t GetWindowFlag1(WindowView* view);
    uint8_t GetWindowFlag2(WindowView* view);

    // --- Values and variables ---
    bool ReadVariable(EngineValueRecord* record, StringObject* name, int32_t kind);
    DataObject* CreateValueForVariable(StringObject* name, int32_t kind);
    bool StoreVariable(DataObject* value, StringObject* name, int32_t kind, uint8_t flag);
    bool SetVariableByName(int16_t index, DataObject* value);
    bool SetVariableFromStrings4(DataObject* value);
    bool SetBooleanVariable1(bool flag);
    void ValueToDescriptor(DataObject* value, EngineValueRecord* record);
    DataObject* CreateValueForDescriptor(EngineValueRecord* record);
    void FillValueRecord(DataObject* value, EngineValueRecord* record);
    static int32_t ToEngineType(int32_t code);
    static int32_t ToValueTypeCode(int32_t type);
    static bool IsNumericArrayType(const EngineValueRecord* record);
    static bool IsArrayType(const EngineValueRecord* record);
    static bool IsTextArrayType(const EngineValueRecord* record);
    // A text record is a 16-bit length followed by a 4-byte handle.
    static void StoreText(StringObject* string, void* textRecord);
    static void ClearTextRecord(void* textRecord);

    // --- Engine arrays held in value records (element numbers 0..count) ---
    static int32_t GetArrayCount(const EngineValueRecord* record);
    static int16_t GetArrayCurrent(const EngineValueRecord* record);
    static void SetArrayCurrent(EngineValueRecord* record, int16_t current);
    // 0 done, the memory error when the handle cannot be sized, and for a
    // type without elements the type minus 14 (nothing done).
    static int32_t ResizeArray(EngineValueRecord* record, int32_t n);
    static void SetArrayShort(EngineValueRecord* record, int32_t i, int16_t value);
    static void SetArrayLong(EngineValueRecord* record, int32_t i, int32_t value);
    static void SetArrayReal(EngineValueRecord* record, int32_t i, double value);
    static int16_t GetArrayShort(const EngineValueRecord* record, int32_t i);
    static int32_t GetArrayLong(const EngineValueRecord* record, int32_t i);
    static double GetArrayReal(const EngineValueRecord* record, int32_t i);
    static void SetArrayElement(EngineValueRecord* record, int32_t i, StringObject* string);
    static void GetArrayElement(const EngineValueRecord* record, int32_t i, StringObject* string);
    static void SetArrayDate(EngineValueRecord* record, int32_t i, const DateTriple& date);
    static void GetArrayDate(const EngineValueRecord* record, int32_t i, DateTriple* date);
    static void SetArrayBit(EngineValueRecord* record, int32_t i, bool value);
    static bool GetArrayBit(const EngineValueRecord* record, int32_t i);
    static void AppendArrayShort(EngineValueRecord* record, int16_t value);
    static void AppendArrayLong(EngineValueRecord* record, int32_t value);
    static void AppendArrayReal(EngineValueRecord* record, double value);
    static void AppendArrayText(EngineValueRecord* record, StringObject* string);
    static void DeleteArrayElements(EngineValueRecord* record, int32_t start, int32_t n);
    static int32_t Get2DCount(const EngineValueRecord* record, int32_t row);
    static int32_t Get2DRowType(const EngineValueRecord* record);
    static void Set2DShort(EngineValueRecord* record, int32_t row, int32_t column, int16_t value);
    static void Set2DLong(EngineValueRecord* record, int32_t row, int32_t column, int32_t value);
    static void Set2DReal(EngineValueRecord* record, int32_t row, int32_t column, double value);
    static void Set2DDate(EngineValueRecord* record, int32_t row, int32_t column,
                          const DateTriple& date);
    static void Set2DBit(EngineValueRecord* record, int32_t row, int32_t column, bool value);
    static void Set2DText(EngineValueRecord* record, int32_t row, int32_t column,
                          StringObject* string);
    static int16_t Get2DShort(const EngineValueRecord* record, int32_t row, int32_t column);
    static int32_t Get2DLong(const EngineValueRecord* record, int32_t row, int32_t column);
    static double Get2DReal(const EngineValueRecord* record, int32_t row, int32_t column);
    static void Get2DDate(const EngineValueRecord* record, int32_t row, int32_t column,
                          DateTriple* date);
    static void Get2DText(const EngineValueRecord* record, int32_t row, int32_t column,
                          StringObject* string);
    static int32_t Resize2DRow(EngineValueRecord* record, int32_t row, int32_t n);

private:
    void ReplaceApplicationFiles(int16_t resourceFile);
    void ReleaseLanguageNames();
    void ReadPath(int16_t selector, StringObject* path);
    bool AskWithText(int16_t selector, StringObject* text);
    int16_t TableRequest(int16_t selector, int16_t table);
    int16_t StructureRequest(int16_t selector, int16_t table, int16_t field, bool alternate,
                             EngineCallbackBlock* block);
    int16_t NamedSelectionRequest(int16_t selector, int16_t table, StringObject* name,
                                  uint8_t flag);
    bool HasAlternateNumbering();
    int16_t ProcessRequest(int16_t selector, int32_t process);
    int16_t WindowRequest(int16_t selector, WindowView* view, EngineCallbackBlock* block);
    bool UnsupportedRequest(int16_t selector, StringObject* name, int32_t data);
    bool VariableRequest(int16_t processSelector, int16_t interprocessSelector,
                         EngineValueRecord* record, StringObject* name, int32_t kind, uint8_t flag);

    uint8_t compiled_ = 0;
    uint8_t programFolder_ = 0;
    uint8_t unusedFlag1_ = 0;
    uint8_t unusedFlag2_ = 0;
    int32_t engineVersion_ = 0;
    StringObject* structureName_ = nullptr;
    StringObject* dataName_ = nullptr;
    ToolboxResourceFile* appResourceFile_ = nullptr;
    ToolboxResourceFile* engineResourceFile_ = nullptr;
    EngineResourceFile* servedResourceFile_ = nullptr;
    Collection* formDialogs_ = nullptr;
};

// The framework's host bridge (null before start-up).
HostBridge* GetHostBridge();
// Makes the bridge with the callback and publishes it; ends the previous one.
HostBridge* InitHostBridge(EngineCallbackEntry callback);
void DisposeHostBridge();

// The framework's application resource file, published by the bridge (null
// before the bridge read the application information).
ToolboxResourceFile* GetAppResourceFile();

// The picture classes' side of the engine's pictures (framework graphics):
// an owning enhanced-metafile picture over a metafile; null when none can be
// made.
DataObject* NewEnhMetafilePicture(void* metafile);

// Splits a variable name into its scope and bare name (length-prefixed,
// Macintosh set, up to 31 characters, bareName holds 32 bytes). For kind 10
// (a variable) answers 2 interprocess (lozenge or "<>" prefix), 0 local ("$"
// prefix) or 1 process (the name unchanged); for any other kind the name is
// copied unchanged and the kind answered.
int32_t SplitVariableName(uint8_t* bareName, StringObject* name, int32_t kind);
