// Form layouts: a stored form as a set of objects, for the tools that work on
// a form at rest (the import/export editor's columns, the label editor's
// form pictures, a layout's inherited background form, the import of forms
// from plug-ins).
//
// A `FormLayout` holds the form's properties and its pages; each page is a
// doubly linked list of `FormObject`s, one small class per kind of object.
// Page 0 is the background page whose objects lie under every page. The
// current page's list lives in the layout's own first/last fields; its entry
// in the page table is brought up to date when the page changes, when the
// form is written and by the list operations.
//
// Layouts are read from either stored format (`BuildFormObjects`), written in
// the chunked format (`WriteFormChunks`, `FormLayout::StoreForm`), turned into
// form object records (`ReadChunkedFormRecord`) and drawn into pictures
// (`FormLayout::MakePagePicture`).
//
// The chunked format is one chunk group 'FORM' of type 'LAYO' written least
// significant byte first through the engine's chunk streams, and read in
// either order. Objects hold handles and pointers only in memory; nothing
// with an address is ever written.
#pragma once

#include "engine/forms/model/Forms.h"
#include "framework/foundation/RootObject.h"
#include "platform/toolbox/MacTypes.h"

#include <cstdint>
#include <vector>

struct ChunkReader;
struct ChunkWriter;
struct LookMessage;
using LookProc = int32_t (*)(LookMessage* message);

// --- Records kept with a layout ---

// The drawing attributes the following shape objects inherit ('DRAW').
struct DrawAttributes {
    uint8_t fillPattern[8];
    uint8_t framePattern[8];
    int16_t penWidth;
    int16_t penHeight;
    int32_t foreColor; // 0x00RRGGBB
    int32_t backColor;
    uint8_t fill;
    uint8_t frame; // 0: no frame
    uint8_t pictureComment;
    uint8_t reserved;
};
static_assert(sizeof(DrawAttributes) == 32);

// The font attributes the following text and active objects inherit ('FONT').
struct FontAttributes {
    int16_t font;
    int16_t size;
    int16_t justification;
    int16_t style;
    int16_t styleSheet; // -1 none
    int16_t lineHeight; // of the style sheet on the writing machine
};
static_assert(sizeof(FontAttributes) == 12);

// The form's properties ('FLAG'), 120 bytes in memory.
struct FormProperties {
    int32_t flags;
    int16_t minWidth;
    int16_t maxWidth;
    int16_t minHeight;
    int16_t maxHeight;
    int16_t width;  // > 0 fixed, else a margin added to the objects' extent
    int16_t height; // the same rule
    uint8_t keepEntryOrder;
    uint8_t sizing;
    uint8_t fixedWidth;
    uint8_t fixedHeight;
    uint8_t sizeObject[32];
    uint8_t name[32];
    int32_t look; // 1 to 5, -1 the preference's look
    int16_t inheritedTable;
    uint8_t inheritedName[30];
};
static_assert(sizeof(FormProperties) == 120);
constexpr int32_t kDefaultFormFlags = int32_t(0xDEBD27FF);
void InitFormProperties(FormProperties* properties);

// The numbers of the default names, one counter per FormObjectType 0-20.
constexpr int kNameCounterCount = 21;
struct DefaultNameCounters {
    int32_t counters[kNameCounterCount];
};

// The chunk identifiers of the form stream, as 32-bit values.
constexpr FourCharCode kLayoutGroup = MakeFourCharCode("LAYO");
constexpr FourCharCode kObjectGroup = MakeFourCharCode("OBJG");
constexpr FourCharCode kObjectsGroup = MakeFourCharCode("OBJS");

class FormLayout;
class FormObject;
class GroupFormObject;

// A page table: the last page number n and, per page 0 to n, the first and
// the last object of its list. The handle layout is kept in memory only.
struct FormPage {
    FormObject* first;
    FormObject* last;
};
struct PageTable {
    int32_t lastPage;
    std::vector<FormPage> pages;
};
// Destroys every object of every page, then the table.
void FreePageTable(PageTable* table);

// What the chunk handlers share while one stream is read or written.
struct FontNameEntry {
    int16_t number;
    uint8_t name[32];
    int16_t local;
};
struct FormChunkReaderState {
    FormLayout* layout; // none for the record reader
    GroupFormObject* parent;
    FormObject* first;
    FormObject* last;
    FontAttributes font;
    DrawAttributes draw;
    int16_t version;
    PageTable* pages;
    int32_t pageIndex;
    FormProperties properties;
    int16_t propertiesExtra;
    Handle pendingEntryFilter;
    std::vector<int16_t>* methodIds; // filled when not null
    std::vector<FontNameEntry> fontNames; // when writing
    bool swapped;  // the stream is in the other byte order
    int depth;     // nesting of object groups
    bool afterGroup; // the chunk read last was a 'GRUP'
    int dropping;    // inside member groups whose objects are dropped
    // The record reader's form and chains.
    bool recordMode;
    Handle form;
    int32_t recordLastPage; // the form's last page, kept to place each record
    Handle recordFirst;
    Handle recordLast;
    Handle groupRecord;
    // Where the record reader builds each object (null: objects are
    // allocated).
    void* objectStorage;
};

// --- The class tree ---

// The base of the layout's classes: nothing beyond RootObject.
class FormElement : public RootObject {};

class FormObject : public FormElement {
public:
    explicit FormObject(FormLayout* owner);
    ~FormObject() override;

    virtual int16_t Kind() const = 0;
    // Takes the object from its block of the older stream: the bytes used, the
    // bytes needed when the block is shorter, or -1.
    virtual int32_t LoadFromBlock(const uint8_t* block, int32_t size) = 0;
    virtual int32_t ReadChunk(FormChunkReaderState* state, ChunkReader* reader) = 0;
    // The object's form object record; the handles the object owns (text,
    // entry attributes, default values) go to the record.
    virtual Handle MakeObjectRecord() = 0;
    virtual void GetFrameRect(Rect* out) const;
    virtual void AdjustForVersion(int16_t) {}
    virtual int32_t WriteChunk(FormChunkReaderState* state, ChunkWriter* writer) = 0;
    virtual uint8_t RecordType() const = 0;
    virtual bool IsGroup() const { return false; }
    virtual bool IsGrid() const { return false; }
    virtual bool IsActive() const { return false; }
    virtual bool IsField() const { return false; }
    virtual bool IsVariable() const { return false; }
    virtual bool IsSubform() const { return false; }
    virtual bool IsOtherKind() const { return false; }
    virtual void PrepareDrawing();
    virtual void Draw(int16_t dh, int16_t dv) = 0;
    virtual void GetLineMetrics(int16_t* lineHeight, int16_t* baseline) const;
    virtual void RenumberFont(const std::vector<FontNameEntry>&) {}
    virtual void SetColours(int32_t foreground, int32_t background);
    virtual bool GetFillPattern(uint8_t*, uint8_t*) const { return false; }
    virtual void SetFillPattern(const uint8_t*, uint8_t) {}
    virtual void SetFramePattern(const uint8_t*, uint8_t) {}
    virtual void SetPenSize(int16_t, int16_t) {}
    virtual void SetFitToLines(uint8_t) {}
    virtual void SetStyleBits(int16_t, int16_t) {}
    virtual void SetFont(int16_t) {}
    virtual void SetSize(int16_t) {}
    virtual void SetJustification(int16_t) {}
    virtual void SetStyleSheet(int16_t) {}
    virtual void Scale(int16_t percent, bool whole);

    void SetBorderStyle(int16_t value) { borderStyle = value; }
    void SetName(const uint8_t* pascalName);
    // Names the object by its type's default word and counter when unnamed.
    void GiveDefaultName();
    LookProc GetObjectLookProc() const;

    FormObject* next = nullptr;
    FormObject* previous = nullptr;
    GroupFormObject* group = nullptr;
    Rect bounds = {};
    int32_t foreColor = 0;
    int32_t backColor = 0x00FFFFFF;
    LookProc lookProc = nullptr;
    int16_t lookNumber = 0;
    int16_t borderStyle = 0;
    uint8_t mark = 0;
    uint8_t nameFlag = 0;
    uint8_t name[32] = {};
    FormLayout* layout;
};

class ShapeFormObject : public FormObject {
public:
    using FormObject::FormObject;
    int32_t LoadFromBlock(const uint8_t* block, int32_t size) override;
    int32_t ReadChunk(FormChunkReaderState* state, ChunkReader* reader) override;
    int32_t WriteChunk(FormChunkReaderState* state, ChunkWriter* writer) override;
    Handle MakeObjectRecord() override;
    void PrepareDrawing() override;
    bool GetFillPattern(uint8_t* pattern, uint8_t* flag) const override;
    void SetFillPattern(const uint8_t* pattern, uint8_t flag) override;
    void SetFramePattern(const uint8_t* pattern, uint8_t flag) override;
    void SetPenSize(int16_t h, int16_t v) override;
    void TakeDrawAttributes(const DrawAttributes& draw);
    void GetDrawAttributes(DrawAttributes* draw) const;
    virtual FourCharCode ChunkId() const = 0;

    uint8_t fillPattern[8] = {};
    uint8_t framePattern[8] = {};
    int16_t penWidth = 0;
    int16_t penHeight = 0;
    uint8_t fill = 0;
    uint8_t frame = 0;
    uint8_t pictureComment = 0;
};

class RectFormObject : public ShapeFormObject {
public:
    using ShapeFormObject::ShapeFormObject;
    int16_t Kind() const override { return 1; }
    uint8_t RecordType() const override { return kRectObjectType; }
    FourCharCode ChunkId() const override { return MakeFourCharCode("RECT"); }
    void Draw(int16_t dh, int16_t dv) override;
};
class RoundRectFormObject : public RectFormObject {
public:
    using RectFormObject::RectFormObject;
    int16_t Kind() const override { return 2; }
    uint8_t RecordType() const override { return kRoundRectObjectType; }
    FourCharCode ChunkId() const override { return MakeFourCharCode("RRCT"); }
    void Draw(int16_t dh, int16_t dv) override;
};
class OvalFormObject : public ShapeFormObject {
public:
    using ShapeFormObject::ShapeFormObject;
    int16_t Kind() const override { return 3; }
    uint8_t RecordType() const override { return kOvalObjectType; }
    FourCharCode ChunkId() const override { return MakeFourCharCode("OVAL"); }
    void Draw(int16_t dh, int16_t dv) override;
};
class LineFormObject : public ShapeFormObject {
public:
    using ShapeFormObject::ShapeFormObject;
    int16_t Kind() const override { return 4; }
    uint8_t RecordType() const override { return kLineObjectType; }
    FourCharCode ChunkId() const override { return MakeFourCharCode("LINE"); }
    void Draw(int16_t dh, int16_t dv) override;
};
class GridFormObject : public ShapeFormObject {
public:
    using ShapeFormObject::ShapeFormObject;
    int16_t Kind() const override { return 9; }
    uint8_t RecordType() const override { return kGridObjectType; }
    FourCharCode ChunkId() const override { return MakeFourCharCode("GRID"); }
    bool IsGrid() const override { return true; }
    int32_t LoadFromBlock(const uint8_t* block, int32_t size) override;
    int32_t ReadChunk(FormChunkReaderState* state, ChunkReader* reader) override;
    int32_t WriteChunk(FormChunkReaderState* state, ChunkWriter* writer) override;
    Handle MakeObjectRecord() override;
    void Draw(int16_t dh, int16_t dv) override;
    int16_t rows = 2;
    int16_t columns = 2;
};

class PictureFormObject : public FormObject {
public:
    using FormObject::FormObject;
    ~PictureFormObject() override;
    int16_t Kind() const override { return 5; }
    uint8_t RecordType() const override { return kPictureObjectType; }
    int32_t LoadFromBlock(const uint8_t* block, int32_t size) override;
    int32_t ReadChunk(FormChunkReaderState* state, ChunkReader* reader) override;
    int32_t WriteChunk(FormChunkReaderState* state, ChunkWriter* writer) override;
    Handle MakeObjectRecord() override;
    void Draw(int16_t dh, int16_t dv) override;
    bool GetFillPattern(uint8_t* pattern, uint8_t* flag) const override;
    void SetFillPattern(const uint8_t* pattern, uint8_t flag) override;
    void Scale(int16_t percent, bool whole) override;
    virtual void SetPicture(Handle h);
    virtual bool GetLibraryInfo(int16_t*, uint8_t*) const { return false; }
    virtual void LoadLibraryPicture() {}
    virtual void ReleaseLibraryPicture() {}
    int32_t ReadPictureFlags(ChunkReader* reader);

    Handle picture = 0;
    Handle secondHandle = 0;
    uint8_t transparent = 0;
    uint8_t displayMode = 0;
};

class StaticPictureFormObject : public PictureFormObject {
public:
    using PictureFormObject::PictureFormObject;
    int16_t Kind() const override { return 6; }
    int32_t ReadChunk(FormChunkReaderState* state, ChunkReader* reader) override;
    int32_t WriteChunk(FormChunkReaderState* state, ChunkWriter* writer) override;
    Handle MakeObjectRecord() override;
    void Draw(int16_t dh, int16_t dv) override;
    void SetPicture(Handle) override {}
    bool GetLibraryInfo(int16_t* number, uint8_t* pictureName) const override;
    void LoadLibraryPicture() override;
    void ReleaseLibraryPicture() override;
    virtual void SetLibraryName(const uint8_t* pictureName);
    virtual void SetLibraryNumber(int16_t n) { libraryNumber = n; }

    uint8_t libraryName[32] = {};
    int16_t libraryNumber = 0;
    int16_t loadCount = 0;
};

class GroupFormObject : public FormObject {
public:
    using FormObject::FormObject;
    ~GroupFormObject() override;
    int16_t Kind() const override { return 10; }
    uint8_t RecordType() const override { return kGroupObjectType; }
    bool IsGroup() const override { return true; }
    int32_t LoadFromBlock(const uint8_t* block, int32_t size) override;
    int32_t ReadChunk(FormChunkReaderState* state, ChunkReader* reader) override;
    int32_t WriteChunk(FormChunkReaderState* state, ChunkWriter* writer) override;
    Handle MakeObjectRecord() override;
    void Draw(int16_t dh, int16_t dv) override;
    bool GetFillPattern(uint8_t* pattern, uint8_t* flag) const override;
    void SetFillPattern(const uint8_t* pattern, uint8_t flag) override;
    void SetFramePattern(const uint8_t* pattern, uint8_t flag) override;
    void SetPenSize(int16_t h, int16_t v) override;
    void SetStyleBits(int16_t set, int16_t mask) override;
    void SetFont(int16_t font) override;
    void SetSize(int16_t size) override;
    void SetJustification(int16_t value) override;
    void SetStyleSheet(int16_t number) override;
    void Scale(int16_t percent, bool whole) override;
    void RenumberFont(const std::vector<FontNameEntry>& table) override;
    // Takes a linked run of objects as the members.
    void SetMembers(FormObject* first);

    FormObject* firstMember = nullptr;
};

class TextFormObject : public FormObject {
public:
    explicit TextFormObject(FormLayout* owner) : FormObject(owner) {}
    ~TextFormObject() override;
    int16_t Kind() const override { return 7; }
    uint8_t RecordType() const override { return kTextObjectType; }
    int32_t LoadFromBlock(const uint8_t* block, int32_t size) override;
    int32_t ReadChunk(FormChunkReaderState* state, ChunkReader* reader) override;
    int32_t WriteChunk(FormChunkReaderState* state, ChunkWriter* writer) override;
    Handle MakeObjectRecord() override;
    void PrepareDrawing() override;
    void Draw(int16_t dh, int16_t dv) override;
    void GetLineMetrics(int16_t* lineHeight, int16_t* baseline) const override;
    void RenumberFont(const std::vector<FontNameEntry>& table) override;
    bool GetFillPattern(uint8_t* pattern, uint8_t* flag) const override;
    void SetFillPattern(const uint8_t* pattern, uint8_t flag) override;
    void SetStyleBits(int16_t set, int16_t mask) override;
    void SetFont(int16_t number) override;
    void SetSize(int16_t size) override;
    void SetJustification(int16_t value) override { justification = value; }
    void SetStyleSheet(int16_t number) override;
    void Scale(int16_t percent, bool whole) override;
    virtual void SetTextFromPString(const uint8_t* text);
    virtual void SetText(const void* bytes, int32_t length);
    void TakeFontAttributes(const FontAttributes& attributes);
    void GetFontAttributes(FontAttributes* attributes) const;

    uint8_t fillPattern[8] = {};
    int16_t font = 0;
    int16_t size = 0;
    int16_t justification = 0;
    int16_t style = 0;
    int16_t styleSheet = -1;
    int16_t lineHeight = 0;
    Handle text = 0;
    uint8_t opaque = 0;
};

class GroupBoxFormObject : public TextFormObject {
public:
    using TextFormObject::TextFormObject;
    int16_t Kind() const override { return 8; }
    uint8_t RecordType() const override { return kFramedTextObjectType; }
    Handle MakeObjectRecord() override;
    void Draw(int16_t dh, int16_t dv) override;
    void SetStyleSheet(int16_t number) override;
    void SetTextFromPString(const uint8_t* t) override;
    void SetText(const void* bytes, int32_t length) override;
    int16_t ownValue = 0;
};

class MultiFormObject : public FormObject {
public:
    using FormObject::FormObject;
    ~MultiFormObject() override;
    int16_t Kind() const override { return 11; }
    uint8_t RecordType() const override { return kSubformObjectType; }
    bool IsSubform() const override { return true; }
    int32_t LoadFromBlock(const uint8_t* block, int32_t size) override;
    int32_t ReadChunk(FormChunkReaderState* state, ChunkReader* reader) override;
    int32_t WriteChunk(FormChunkReaderState* state, ChunkWriter* writer) override;
    Handle MakeObjectRecord() override;
    void GetFrameRect(Rect* out) const override;
    void Draw(int16_t dh, int16_t dv) override;
    void SetFitToLines(uint8_t flag) override { fitToLines = flag; }
    // The table definition of the subform's table, 0 for none.
    Handle GetSubformTable() const;
    void FitToLines();

    Handle formHandle = 0;
    int16_t option = 0;
    int16_t tableReference = 0;
    uint8_t detailFormName[32] = {};
    uint8_t listFormName[32] = {};
    uint8_t fitToLines = 0;
};

// What an object's text is drawn with: FillTextStyle's block.
struct TextStyleBlock {
    Rect rect;
    int16_t justification;
    int16_t font;
    int16_t size;
    int16_t style;
    LookProc lookProc;
    uint8_t transparent;
    int32_t foreColor;
    int32_t backColor;
    uint8_t kind; // ActiveObjectKind
};

// The parameters a variable hands to the area routine that draws it, in the
// classic field order; addresses and ports are pointer-sized.
struct AreaParameterBlock {
    uint16_t marker;         // kAreaParameterMarker
    int16_t font;
    int16_t justification;
    uint8_t size;
    uint8_t style;
    int32_t foreColor;
    int32_t backColor;
    void* data;              // the list of default values, null when none
    int32_t dataSize;        // its size, 0 when none
    int16_t tableNumber;     // of the layout's table
    LookProc lookProc;
    uint8_t draggable;
    uint8_t droppable;
    int16_t lookNumber;
    GrafPtr windowPort;      // the layout's window, null for colour ports
    void* nativeWindow;      // that window's native window, likewise
    GrafPtr currentPort;
    void* deviceContext;     // the current port's
    uint8_t interprocess;
};
constexpr uint16_t kAreaParameterMarker = 1632;

class ActiveFormObject : public FormObject {
public:
    // The format is read up to its length only: the rest is not cleared, as
    // readers make thousands of these and the format is replaced anyway.
    explicit ActiveFormObject(FormLayout* owner) : FormObject(owner) { displayFormat[0] = 0; }
    ~ActiveFormObject() override;
    bool IsActive() const override { return true; }
    void GetFrameRect(Rect* out) const override;
    void PrepareDrawing() override;
    void GetLineMetrics(int16_t* lineHeight, int16_t* baseline) const override;
    void RenumberFont(const std::vector<FontNameEntry>& table) override;
    bool GetFillPattern(uint8_t* pattern, uint8_t* flag) const override;
    void SetFillPattern(const uint8_t* pattern, uint8_t flag) override;
    void SetStyleBits(int16_t set, int16_t mask) override;
    void SetFont(int16_t number) override;
    void SetSize(int16_t size) override;
    void SetJustification(int16_t value) override { justification = value; }
    void SetStyleSheet(int16_t number) override;
    void Scale(int16_t percent, bool whole) override;
    virtual int16_t GetFieldType() const = 0;
    virtual int16_t GetFormatCode() const = 0;
    virtual int16_t GetFormatCodeMinusEight() const = 0;
    virtual int16_t GetPlainFormatCode() const = 0;
    virtual bool GetFormatLabel(uint8_t* out) const = 0;
    virtual void SetEntryFilterLink(Handle value) = 0;
    void SetEntryFilter(Handle handle, bool variable);

    // Entry attributes.
    bool GetDefaultValue(uint8_t* out) const;
    void SetDefaultValue(const uint8_t* text);
    bool GetMinimumText(uint8_t* out) const;
    bool GetMaximumText(uint8_t* out) const;
    void SetMinimum(const uint8_t* text);
    void SetMaximum(const uint8_t* text);
    bool GetEntryFilterText(uint8_t* out) const;
    void SetEntryFilterText(const uint8_t* text);
    int16_t GetFirstList() const;
    void SetFirstList(int16_t id);
    int16_t GetSecondList() const;
    int16_t GetThirdList() const;
    bool GetFirstListName(uint8_t* out) const;
    bool GetSecondListName(uint8_t* out) const;
    bool GetThirdListName(uint8_t* out) const;
    void SetSecondList(int16_t id);
    void SetThirdList(int16_t id);
    bool IsEnterable() const;
    void SetEnterable(bool flag);
    void GetDisplayFormat(uint8_t* out) const;
    int16_t CountFormatItems() const;
    void GetFormatItem(int16_t n, uint8_t* out) const;
    int32_t GetFormatItemNumber(int16_t n) const;
    void SetHelpTip(int16_t number);
    void GetLabelText(uint8_t* buffer) const;
    void FillTextStyle(TextStyleBlock* block, const Rect* rect) const;
    void TakeFontAttributes(const FontAttributes& attributes, const DrawAttributes& draw);
    void GetFontAttributes(FontAttributes* attributes) const;
    // The common part of both active chunks.
    int32_t ReadActiveHead(FormChunkReaderState* state, ChunkReader* reader);
    int32_t WriteActiveHead(ChunkWriter* writer) const;
    int32_t WriteCompanions(FormChunkReaderState* state, ChunkWriter* writer) const;

    int16_t font = 0;
    int16_t style = 0;
    int16_t size = 0;
    int16_t justification = 0;
    int16_t styleSheet = -1;
    int16_t lineHeight = 0;
    uint8_t optionA = 0;
    uint8_t focusFrame = 1;
    uint8_t focusFlag2 = 1;
    uint8_t draggable = 0;
    uint8_t droppable = 0;
    uint8_t scrollBar = 0;
    uint8_t entry = 1;
    int16_t methodNumber = 0;
    int16_t wordC = 0;
    int16_t helpTip = 0;
    int16_t helpTipList = 0;
    int16_t helpTipIndex = 0;
    Handle entryFilter = 0;
    int32_t eventMask = 0;
    uint8_t displayFormat[256];
    // Carried by both subclasses.
    int32_t optionLong = 0;
    uint8_t transparent = 0;
    uint8_t eventDefault = 0;
};


class VariableFormObject : public ActiveFormObject {
public:
    explicit VariableFormObject(FormLayout* owner);
    ~VariableFormObject() override;
    int16_t Kind() const override;
    uint8_t RecordType() const override { return kActiveObjectType; }
    bool IsVariable() const override { return true; }
    int32_t LoadFromBlock(const uint8_t* block, int32_t size) override;
    int32_t ReadChunk(FormChunkReaderState* state, ChunkReader* reader) override;
    int32_t WriteChunk(FormChunkReaderState* state, ChunkWriter* writer) override;
    Handle MakeObjectRecord() override;
    void AdjustForVersion(int16_t version) override;
    void Draw(int16_t, int16_t) override {}
    int16_t GetFieldType() const override { return 5; }
    int16_t GetFormatCode() const override;
    int16_t GetFormatCodeMinusEight() const override;
    int16_t GetPlainFormatCode() const override;
    bool GetFormatLabel(uint8_t* out) const override;
    void SetEntryFilterLink(Handle value) override { SetEntryFilter(value, true); }
    void SetVariableName(const uint8_t* text);
    void NormalizeSubKind();
    void FillAreaParameters(AreaParameterBlock* block) const;

    uint8_t variableName[32] = {};
    int32_t activeKind = 0;
    int32_t subKind = 0;
    uint8_t option2 = 0;
    uint8_t option3 = 0;
    uint8_t option4 = 0;
    int16_t option5 = 0;
    uint8_t interprocess = 0;
    Handle defaultValues = 0;
    uint8_t option6 = 0;
};

class FieldFormObject : public ActiveFormObject {
public:
    explicit FieldFormObject(FormLayout* owner) : ActiveFormObject(owner) {}
    int16_t Kind() const override { return 12; }
    uint8_t RecordType() const override { return kFieldObjectType; }
    bool IsField() const override { return true; }
    int32_t LoadFromBlock(const uint8_t* block, int32_t size) override;
    int32_t ReadChunk(FormChunkReaderState* state, ChunkReader* reader) override;
    int32_t WriteChunk(FormChunkReaderState* state, ChunkWriter* writer) override;
    Handle MakeObjectRecord() override;
    void AdjustForVersion(int16_t version) override;
    void PrepareDrawing() override;
    void Draw(int16_t dh, int16_t dv) override;
    int16_t GetFieldType() const override;
    int16_t GetFormatCode() const override;
    int16_t GetFormatCodeMinusEight() const override;
    int16_t GetPlainFormatCode() const override;
    bool GetFormatLabel(uint8_t* out) const override;
    void SetEntryFilterLink(Handle value) override { SetEntryFilter(value, false); }
    // The table definition of the field's table (0 = the layout's).
    Handle FieldTable() const;
    // The field's name in its table, in one engine-wide buffer.
    const uint8_t* GetTableFieldName() const;
    // The mark of a field with an object method, on the field's bounds.
    void DrawMethodMark(const Rect& bounds) const;

    int16_t fieldNumber = 0;
    int16_t tableNumber = 0;
    uint8_t fieldOption = 0;
};

// --- The layout ---

// Names the form being built: its 'FOQZ' id.
struct FormReference {
    int16_t formId;
    Handle table; // the TableDefinition, recorded by SetContext
};

class FormLayout : public FormElement {
public:
    FormLayout();
    ~FormLayout() override;

    void SetContext(Handle tableDefinition);
    void SetFormReference(FormReference* reference);
    FormObject* GetFormPage(int16_t page) const;
    void StoreCurrentPage();
    void ClearPages();
    // Makes a page current (its list becomes the layout's own).
    void SetCurrentPage(int16_t page);
    void InsertObject(FormObject* object, FormObject* after);
    void InsertObjects(FormObject* first, FormObject* last, FormObject* after);
    void RemoveObject(FormObject* object);
    FormObject* FindObject(const uint8_t* name) const;
    int32_t CountObjects(int16_t page) const;
    int32_t CountAllObjects() const;
    int32_t CountMarkedObjects() const;
    void MakeUniqueName(const uint8_t* proposed, FormObject* object, FormObject* otherList);
    void ComputeSize();
    void GetPageExtent(int16_t page, int16_t* right, int16_t* bottom);
    Handle GetInheritedFormPicture(std::vector<int16_t>* visited);
    bool GetInheritedFormFrame(Rect* out);
    void SortEntryOrder(bool markedOnly);
    void SetLook(int16_t look);
    bool StoreForm(Handle handle);
    bool TakeFormName(uint8_t* out);
    Handle MakePagePicture(bool markedOnly, int16_t page, bool withBackground, bool withLook,
                           std::vector<int16_t>* visited);
    // Gives the layout pages 0 to lastPage (empty lists), destroying any.
    void MakePages(int32_t lastPage);

    FormReference* reference = nullptr;
    Handle table = 0;
    FormObject* first = nullptr;
    FormObject* last = nullptr;
    GrafPtr port = nullptr;
    int16_t originH = 20;
    int16_t originV = 20;
    int16_t width = 0;
    int16_t height = 0;
    int16_t currentPage = 0;
    PageTable* pages = nullptr;
    LookProc lookProc = nullptr;
    int16_t lookNumber = 0;
    DefaultNameCounters counters = {};
    FormProperties properties;
    int16_t propertiesExtra = 0;
    Handle inheritedPicture = 0;
};

bool IsEntryObject(const FormObject* object);
FormObject* NextEntryObject(FormObject* object, bool includeIt, bool markedOnly);

// An iterator over an object list that holds the following object in
// advance, so the current one may be unlinked while iterating.
class FormElementLink : public FormElement {
public:
    FormElementLink(FormObject* start, bool markedOnly, bool enterGroups);
    FormElementLink(const FormElementLink& other) = default;
    FormObject* Current() const { return current_; }
    FormObject* Next();
    void Restart();
    virtual FormObject* Step(FormObject* from) const;

protected:
    FormObject* start_;
    FormObject* current_;
    FormObject* following_;
    bool markedOnly_;
    bool enterGroups_;
};
// The members of one group: stops at the group's next object.
class GroupMemberLink : public FormElementLink {
public:
    explicit GroupMemberLink(GroupFormObject* group);
    FormObject* Step(FormObject* from) const override;

private:
    GroupFormObject* group_;
};
FormObject* FirstFlaggedFormElement(FormObject* object);

// The variable's name with the interprocess prefix when it has one, in one
// engine-wide buffer that the next call overwrites.
const uint8_t* GetFormObjectLabel(const VariableFormObject* variable);
// The id of the first choice list of that name, 0 when none.
int16_t FindChoiceListId(const uint8_t* name);
// A range value from a text: type 5 none, 11 a time, 4 a date, 1 a real.
struct RangeValue {
    uint8_t type;
    uint8_t value[10];
};
void ParseTypedValue(const uint8_t* text, RangeValue* out);

// --- Drawing helpers ---
// The rectangle to redraw after objects changed, in a window: made orderly,
// moved by the origin and grown by 5 on every side, joined to the area.
struct UpdateArea {
    uint8_t holds;
    Rect rect;
    void* window;
    int16_t originH;
    int16_t originV;
};
void AddRectToUpdateArea(UpdateArea* area, const Rect* rect);
void AddObjectToUpdateArea(UpdateArea* area, const FormObject* object);
// Grows the area by 16 and invalidates it in the window.
void InvalidateUpdateArea(UpdateArea* area);
// The position (from 1) of a pattern in the engine's pattern list ('PAT#'
// 9000), 0 when absent; the pattern at a position.
int16_t FindListPattern(const uint8_t* pattern);
void GetListPattern(uint8_t* pattern, int16_t position);

// A rectangle framed in a pattern that moves along a 'PAT#' list: Draw frames
// it in the current pattern, Step (every 16 ticks at most, while running)
// takes the next pattern by framing in the XOR of the old and the new one.
class MovingPatternFrame {
public:
    // `list` is both the 'PAT#' id and the first position; at most `limit`
    // of its patterns are used.
    MovingPatternFrame(int16_t list, int16_t limit);
    ~MovingPatternFrame();
    MovingPatternFrame(const MovingPatternFrame&) = delete;
    MovingPatternFrame& operator=(const MovingPatternFrame&) = delete;
    void TakePosition(int16_t position);
    void Draw() const;
    void Step();

    Handle patterns = 0;
    int16_t used = 0;
    int16_t position = 0;
    uint8_t current[8] = {};
    uint8_t difference[8] = {};
    Rect rect = {};
    bool running = false;
    uint32_t lastStep = 0;

private:
    void FrameIn(const uint8_t* pattern, int16_t mode) const;
};

// --- Stored forms ---
// Writes the pages as a chunked form into the handle (its contents
// replaced); counters null: the engine's global counters. False when any
// chunk failed (the handle then holds no form).
bool WriteFormChunks(Handle handle, PageTable* pages, const FormProperties* properties,
                     const DefaultNameCounters* counters);
int32_t ReadObjectGroupChunk(ChunkReader* reader);
// Reads the form named by the layout's reference into its pages; the
// outcome in LastToolboxError.
bool BuildFormObjects(FormLayout* layout);
FormObject* BuildFormObjectsFromRecords(const uint8_t** cursor, int32_t* bytesLeft, FormLayout* layout,
                                        FormObject** lastObject, int depth = 0);
Handle LoadFormLayout(Handle tableDefinition, int16_t formIndex, bool withLook, std::vector<int16_t>* visited);
void ReadPluginForm(int16_t formId, int16_t sourceFile, int16_t structureFile);
bool RejectPluginFormCall(int16_t formNumber, bool flag);
bool RejectPluginFormCall3(Handle methodList, int16_t methodNumber, bool flag);
// The record reader: the FormRecord of a chunked stream, or 0.
Handle ReadChunkedFormRecord(Handle resource, uint8_t* sizeObjectName);
int32_t ReadLayoutChunk(ChunkReader* reader);

// --- Engine-wide state of the layouts ---
struct FormLayoutState {
    DefaultNameCounters counters = {};
    // The alerts of the block reader are shown (off while making pictures).
    bool reportErrors = true;
    // The engine's option byte for forms (bits 0x1800 of new forms' flags).
    uint8_t formOption = 1;
    int32_t variableCounter = 0;
    uint8_t newVariableWord[256] = {};
    bool newVariableWordRead = false;
    uint8_t labelBuffer[256] = {};
    uint8_t fieldNameBuffer[256] = {};
    FormChunkReaderState* reading = nullptr;
    bool warnedField = false;
    // What GetLabelText shows: 1 the resolved display format (the engine's
    // mode), 2 the variable's name, any other the display format as stored.
    int16_t labelMode = 1;
};
extern FormLayoutState gLayouts;
void ResetFormLayoutState();
