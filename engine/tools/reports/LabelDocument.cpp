// The label document: creation with its defaults, its chunk file in both
// byte orders, the undo copy, and the fixed records of older versions.
//
// Reading goes into a working copy of the document: the copy takes over
// only when the file was read (or ran out of chunks after some elements,
// which keeps them); a damaged file leaves the document as it was and
// nothing the read allocated behind.
#include "engine/tools/reports/LabelsInternal.h"

#include "engine/services/DocumentDialogs.h"
#include "engine/db/DataFile.h"
#include "engine/db/FileLocations.h"
#include "engine/core/Errors.h"
#include "engine/services/Printing.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/HandleLock.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/util/resources/ChunkStreams.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Printing.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

// Keeps the one current label document in gLabels and moves it between memory and a chunk stream,
// which may be a file, a handle or the undo copy. The writer sends one ETI4 group: Desc with
// version and count, Bloc with the layout, the print record, then for every element its data
// chunks followed by its Elem record. The reader depends on that order, because Desc sets up the
// element array and each Elem record collects the data chunks held since the one before. Elements
// are numbered from 1; slot 0 of the array is a template that stays out of the file. Blocks are
// relocatable handles, so pointers into them are fetched again after calls that may allocate.
LabelState gLabels;

namespace {

constexpr FourCharCode kEti4 = MakeFourCharCode("ETI4");
constexpr FourCharCode kDesc = MakeFourCharCode("Desc");
constexpr FourCharCode kBloc = MakeFourCharCode("Bloc");
constexpr FourCharCode kPrnt = MakeFourCharCode("PRNT");
constexpr FourCharCode kPict = MakeFourCharCode("PICT");
constexpr FourCharCode kFfts = MakeFourCharCode("FFTS");
constexpr FourCharCode kText = MakeFourCharCode("TEXT");
constexpr FourCharCode kElem = MakeFourCharCode("Elem");
// Seven rects (56), four bytes, sixteen words (32), three 42-byte strings (126), four longs (16)
// and a 256-byte string add up to 490. A changed field must change this sum and both codecs.
constexpr int32_t kBlocSize = 490;
// The 120 bytes more than kBlocSize are the print record that older versions keep inside the
// record at offset 218.
constexpr int32_t kOldBlocSize = 610;
// Rect 8, patterns 16, style 1, text length 2, two strings 84, twelve words 24, four longs 16: 151
// in all.
constexpr int32_t kElemSize = 151;
// Here the text sits in the record as a 256-byte string instead of a two-byte length, there are
// eleven words instead of twelve, and five table and field pairs take 20 bytes: 25 + 256 + 84 + 22
// + 20 + 16 = 423.
constexpr int32_t kVersion6ElemSize = 423;
constexpr int16_t kOldLabelDescription = 59;

// --- Field codecs: little-endian when written, either order when read ---

void PutShort(uint8_t* at, int16_t v) {
    // The low byte goes first whatever the host's order: 0x0102 is stored as 02 01.
    at[0] = uint8_t(v);
    at[1] = uint8_t(uint16_t(v) >> 8);
}
void PutLong(uint8_t* at, int32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(uint32_t(v) >> (8 * i));
}
// With swap set the high byte comes first: the bytes 01 02 give 0x0102, without it 0x0201.
int16_t GetShort(const uint8_t* at, bool swap) {
    return swap ? int16_t(at[0] << 8 | at[1]) : int16_t(at[1] << 8 | at[0]);
}
int32_t GetLong(const uint8_t* at, bool swap) {
    uint32_t v = 0;
    // The result is built from its low byte up, so a swapped field is read from at[3] down to
    // at[0].
    for (int i = 0; i < 4; ++i) v |= uint32_t(at[swap ? 3 - i : i]) << (8 * i);
    return int32_t(v);
}
void PutRect(uint8_t* at, const Rect& r) {
    PutShort(at, r.top);
    PutShort(at + 2, r.left);
    PutShort(at + 4, r.bottom);
    PutShort(at + 6, r.right);
}
Rect GetRect(const uint8_t* at, bool swap) {
    return Rect{GetShort(at, swap), GetShort(at + 2, swap), GetShort(at + 4, swap), GetShort(at + 6, swap)};
}
// A length-prefixed string in a field of size bytes: false when its length
// byte reaches past the field.
bool GetString(uint8_t* to, const uint8_t* at, int32_t size) {
    // A 42-byte field holds a length byte and at most 41 characters, so a length of 42 is refused
    // before anything is copied.
    if (at[0] > size - 1) return false;
    // Clearing first keeps remains of an earlier, longer string out of the tail.
    std::memset(to, 0, size_t(size));
    std::memcpy(to, at, size_t(at[0]) + 1);
    return true;
}
void PutString(uint8_t* at, const uint8_t* s, int32_t size) {
    // A string too long for its field is cut, not refused. Its length byte is cut with it, so
    // GetString accepts the result.
    const int n = std::min<int>(s[0], size - 1);
    at[0] = uint8_t(n);
    std::memcpy(at + 1, s + 1, size_t(n));
}

// The sixteen words from the tool to the form number, and the element's
// twelve from its font number to its field count, lie together.
static_assert(offsetof(LabelDocument, formNumber) - offsetof(LabelDocument, tool) == 30);
// Both codecs index these fields as an array of int16_t, so a field inserted between them or
// reordered would shift the file format.
static_assert(offsetof(LabelElement, fieldCount) - offsetof(LabelElement, fontNumber) == 22);
int16_t* LayoutWords(LabelDocument* d) { return &d->tool; }

void EncodeBloc(const LabelDocument& d, uint8_t* b) {
    // The bytes behind short strings are not written by PutString; clearing keeps stack contents
    // out of the file.
    std::memset(b, 0, kBlocSize);
    // This order is the file's order and must match the list in ReadBloc.
    const Rect* rects[7] = {&d.page2Preview, &d.page3Preview, &d.paper,    &d.page,
                            &d.marginFrame,  &d.labelFrame,   &d.editArea};
    for (int i = 0; i < 7; ++i) PutRect(b + 8 * i, *rects[i]);
    b[56] = d.sizeMode;
    b[57] = d.orientation;
    b[58] = d.fillOrder;
    b[59] = d.methodTiming;
    const int16_t* words = &d.tool;
    for (int i = 0; i < 16; ++i) PutShort(b + 60 + 2 * i, words[i]);
    PutString(b + 92, d.formName, 42);
    PutString(b + 134, d.reservedName, 42);
    PutString(b + 176, d.methodName, 42);
    for (int i = 0; i < 4; ++i) PutLong(b + 218 + 4 * i, d.values[i]);
    PutString(b + 234, d.documentName, 256);
}

// Only plain values are encoded. The picture, text and field list go out as chunks of their own,
// so the caller must first set textLength and fieldCount to what those chunks really hold.
void EncodeElem(const LabelElement& e, uint8_t* b) {
    std::memset(b, 0, kElemSize);
    PutRect(b, e.rect);
    std::memcpy(b + 8, e.framePattern, 8);
    std::memcpy(b + 16, e.fillPattern, 8);
    b[24] = e.style;
    PutShort(b + 25, e.textLength);
    PutString(b + 27, e.format, 42);
    PutString(b + 69, e.fontName, 42);
    const int16_t* words = &e.fontNumber;
    for (int i = 0; i < 12; ++i) PutShort(b + 111 + 2 * i, words[i]);
    for (int i = 0; i < 4; ++i) PutLong(b + 135 + 4 * i, e.values[i]);
}

// --- Document memory ---

void DisposeIfAny(Handle& h) {
    if (h) TbxDisposeHandle(h);
    h = 0;
}

// Frees what elements 1..count own.
void DisposeElementContents(Handle elements, int16_t count) {
    if (!elements) return;
    // The array's real size limits the walk as well, so a count larger than the array cannot lead
    // past its end.
    const int32_t room = TbxGetHandleSize(elements) / int32_t(sizeof(LabelElement));
    for (int16_t i = 1; i <= count && i < room; ++i) {
        LabelElement& e = TbxDerefAs<LabelElement>(elements)[i];
        DisposeIfAny(e.picture);
        DisposeIfAny(e.text);
        DisposeIfAny(e.fieldList);
    }
}

} // namespace

// --- The document's defaults ---

void InitTemplateElement(LabelElement* e) {
    *e = LabelElement{};
    // A rect of one by one, so that a new element is not empty.
    e->rect = Rect{0, 0, 1, 1};
    std::memset(e->framePattern, 0xFF, 8);
    std::memset(e->fillPattern, 0xFF, 8);
    // Name and number describe the same font and are set together; both are stored in the file.
    TbxGetFontName(1, e->fontName);
    e->fontNumber = 1;
    e->fontSize = 9;
    e->justification = 2;
    e->kind = kLabelText;
    for (int i = 0; i < 4; ++i) e->values[i] = i + 1;
}

// Margins are the distances from the paper's edges to the page inside it. Paper usually starts at
// negative coordinates: a paper top of -18 and a page top of 0 give a top margin of 18.
void ComputeLabelMargins(LabelDocument* d) {
    d->topMargin = int16_t(d->page.top - d->paper.top);
    d->bottomMargin = int16_t(d->paper.bottom - d->page.bottom);
    d->leftMargin = int16_t(d->page.left - d->paper.left);
    d->rightMargin = int16_t(d->paper.right - d->page.right);
}

// The document's print record takes the engine's settings (created when
// asked), with paper and page from it; false when the engine has none.
bool TakeEngineSettings(Handle document, bool create) {
    Handle global = GlobalPrintRecord();
    // A record smaller than a full print record is treated like none, since its settings are taken
    // over as a whole.
    if (!global || TbxGetHandleSize(global) < kPrintRecordBytes) return false;
    Handle record = TbxDerefAs<LabelDocument>(document)->printRecord;
    if (!record) {
        if (!create) return false;
        record = TbxNewHandle(kPrintRecordBytes);
        if (!record) return false;
        // The document is dereferenced again here, because allocating the record may have moved
        // it.
        TbxDerefAs<LabelDocument>(document)->printRecord = record;
    }
    // The settings must be in the record before paper and page are taken from it.
    CopyGlobalPrintSettings(record);
    LabelDocument* d = TbxDerefAs<LabelDocument>(document);
    d->paper = TbxPrintRecordPaper(record);
    d->page = TbxPrintRecordPage(record);
    return true;
}

Handle& CurrentLabelDocument() { return gLabels.document; }
Handle& LabelUndoSnapshot() { return gLabels.undoSnapshot; }
// The pointer holds only until something allocates or resizes memory; callers ask again after such
// calls.
LabelDocument* LabelDocumentPtr() {
    return gLabels.document ? TbxDerefAs<LabelDocument>(gLabels.document) : nullptr;
}
// Points at the template in slot 0, so element i is at index i. Null when there is no document or
// no array.
LabelElement* LabelElementsPtr() {
    LabelDocument* d = LabelDocumentPtr();
    return d && d->elements ? TbxDerefAs<LabelElement>(d->elements) : nullptr;
}

bool NewLabelDocument(bool createPrintRecord) {
    // The old document goes first, with all it owns; a failure after this point leaves no document
    // at all.
    if (gLabels.document) DisposeLabelDocument();
    Handle h = TbxNewHandleClear(int32_t(sizeof(LabelDocument)));
    if (!h) return false;
    LabelDocument* d = TbxDerefAs<LabelDocument>(h);
    d->previewScale = 1.0;
    d->editZoom = 1.0;
    d->tool = 1;
    d->labelWidth = 255;
    d->labelHeight = 113;
    d->firstLabel = 1;
    d->labelsDown = 7;
    d->labelsAcross = 2;
    d->labelsPerRecord = 1;
    d->formNumber = -1;
    for (int i = 0; i < 4; ++i) d->values[i] = i + 1;
    // The print manager is opened only when the job is free: a command that
    // holds it keeps it open.
    const bool openHere = PrintJobOwner == 0;
    if (openHere) OpenPrintManager();
    // The result is not needed: without engine settings paper and page stay zero from the cleared
    // block, and the margins come out as zero.
    TakeEngineSettings(h, createPrintRecord);
    if (openHere) ClosePrintManager();
    // Creating the print record may have moved the document, so the earlier pointer is not used
    // any more.
    d = TbxDerefAs<LabelDocument>(h);
    ComputeLabelMargins(d);
    // A new document has only the template, with an element count of 0. If this allocation fails
    // the document still exists with a null array, which is why LabelElementsPtr checks for it.
    Handle elements = TbxNewHandleClear(int32_t(sizeof(LabelElement)));
    if (elements) InitTemplateElement(TbxDerefAs<LabelElement>(elements));
    TbxDerefAs<LabelDocument>(h)->elements = elements;
    // The document becomes current only now, when it is filled in.
    gLabels.document = h;
    return true;
}

void DisposeLabelDocumentHandle(Handle document) {
    if (!document) return;
    LabelDocument* d = TbxDerefAs<LabelDocument>(document);
    // What the elements own must go before the array, which holds the only references to it.
    DisposeElementContents(d->elements, d->elementCount);
    if (d->elements) {
        // DisposeElementContents starts at element 1, so the template's own handles are freed
        // here.
        LabelElement& t = TbxDerefAs<LabelElement>(d->elements)[0];
        DisposeIfAny(t.picture);
        DisposeIfAny(t.text);
        DisposeIfAny(t.fieldList);
    }
    DisposeIfAny(d->elements);
    DisposeIfAny(d->printRecord);
    DisposeIfAny(d->loadedBytes);
    DisposeIfAny(d->formPicture);
    TbxDisposeHandle(document);
}

void DisposeLabelDocument() {
    DisposeLabelDocumentHandle(gLabels.document);
    gLabels.document = 0;
}
void DisposeLabelDocumentAtQuit() { DisposeLabelDocument(); }
// Another database's document is not this one's; it is freed rather than
// only forgotten.
void DropLabelDocument() {
    DisposeLabelDocument();
    if (gLabels.undoSnapshot) TbxDisposeHandle(gLabels.undoSnapshot);
    gLabels.undoSnapshot = 0;
}

void DisposeLabelElements() {
    LabelDocument* d = LabelDocumentPtr();
    if (!d) return;
    DisposeElementContents(d->elements, d->elementCount);
    d->elementCount = 0;
    // Shrinks the array to the template, which keeps its attributes for the elements to come.
    if (d->elements) TbxSetHandleSize(d->elements, int32_t(sizeof(LabelElement)));
}

// --- Writing ---

int32_t WriteLabelDocument(ChunkStream* stream) {
    LabelDocument* d = LabelDocumentPtr();
    if (!d) return kChunkMisuse;
    ChunkWriter top, form;
    if (OpenChunkWriter(stream, &top, kOpenChunkLength) != 0 ||
        BeginGroupChunk(&top, kChunkForm, kOpenChunkLength, kEti4, &form) != 0) {
        TbxSysBeep(5);
        return 0;
    }
    // The description comes first because the reader accepts no element before it knows the
    // version and count.
    uint8_t desc[4];
    PutShort(desc, kLabelDocumentVersion);
    PutShort(desc + 2, d->elementCount);
    int32_t status = WriteWholeChunk(&form, kDesc, 4, desc);
    if (status != 0) return status;
    uint8_t bloc[kBlocSize];
    EncodeBloc(*LabelDocumentPtr(), bloc);
    if ((status = WriteWholeChunk(&form, kBloc, kBlocSize, bloc)) != 0) return status;
    if (Handle record = LabelDocumentPtr()->printRecord) {
        // The writer gets a raw pointer into the block, so the block must stay in place during the
        // call.
        HandleLock lock(record);
        if ((status = WriteWholeChunk(&form, kPrnt, TbxGetHandleSize(record), TbxDeref(record))) != 0) return status;
    }
    const int16_t count = LabelDocumentPtr()->elementCount;
    // Starts at 1: the template is not stored, and ReadDesc carries the current one over instead.
    for (int16_t i = 1; i <= count; ++i) {
        // A copy of the element: the counts corrected below go into the file only, and the copy
        // stays valid if the array moves.
        LabelElement e = LabelElementsPtr()[i];
        if (e.kind == kLabelPicture && e.picture) {
            HandleLock lock(e.picture);
            if ((status = WriteWholeChunk(&form, kPict, TbxGetHandleSize(e.picture), TbxDeref(e.picture))) != 0)
                return status;
        }
        if (e.fieldList && e.fieldCount > 0) {
            // Each field takes four bytes, and only whole pairs that the block really holds are
            // written. A count of 3 with a 10-byte block gives min(12, 8) = 8 bytes, and the
            // stored count becomes 2.
            const int32_t n = std::min(int32_t(e.fieldCount) * 4, TbxGetHandleSize(e.fieldList) & ~3);
            std::vector<uint8_t> pairs(static_cast<size_t>(n));
            const uint8_t* from = reinterpret_cast<const uint8_t*>(TbxDeref(e.fieldList));
            // The pairs go through a buffer of their own, so the write does not depend on the
            // field list staying in place.
            for (int32_t k = 0; k < n; k += 2) PutShort(pairs.data() + k, int16_t(from[k] | from[k + 1] << 8));
            if ((status = WriteWholeChunk(&form, kFfts, n, pairs.data())) != 0) return status;
            e.fieldCount = int16_t(n / 4);
        }
        if (e.text && e.textLength > 0) {
            const int32_t n = std::min<int32_t>(e.textLength, TbxGetHandleSize(e.text));
            HandleLock lock(e.text);
            if ((status = WriteWholeChunk(&form, kText, n, TbxDeref(e.text))) != 0) return status;
            e.textLength = int16_t(n);
        } else {
            // Without a TEXT chunk the record must not announce any text.
            e.textLength = 0;
        }
        // The record follows its data chunks: the reader gives an element whatever it has held
        // when the Elem record arrives.
        uint8_t elem[kElemSize];
        EncodeElem(e, elem);
        if ((status = WriteWholeChunk(&form, kElem, kElemSize, elem)) != 0) return status;
    }
    if (EndGroupChunk(&form) != 0) TbxSysBeep(5);
    return 0;
}

// --- Reading ---

namespace {

// The read in progress: the working copy and what it took over.
struct LabelReadState {
    // A flat copy, so its handles are still the current document's. They may be resized or freed
    // only after ownElements or ownPrintRecord has been set.
    LabelDocument doc;
    // The working copy made its own element array (the old one is freed
    // when the copy takes over), its own print record.
    bool ownElements = false;
    bool ownPrintRecord = false;
    // Set when validation had to alter a print record that was read; LoadLabelDocumentFromHandle
    // uses it to leave the engine's settings alone.
    bool printRecordChanged = false;
    int16_t version = 0;
    // The count from Desc. Reading ends when that many elements are stored.
    int16_t announced = 0;
    bool accepted = false;
    bool seenForm = false;
    // Data chunks waiting for the Elem record that follows them, each slot owning its handle.
    Handle held[3] = {0, 0, 0}; // picture, field list, text
};
// Gives the chunk handler its state, since a handler receives only the reader. Null outside a
// read.
LabelReadState* gRead = nullptr;

void FreeHeld(LabelReadState* s) {
    for (Handle& h : s->held) DisposeIfAny(h);
}

// The chunk's data (at most max bytes) into a new handle; 0 when it cannot
// be allocated or read.
Handle ReadChunkIntoHandle(ChunkReader* reader, int32_t* status) {
    *status = 0;
    // An empty chunk gives an empty handle, not 0. When the allocation fails, 0 is returned with a
    // status of 0, so the walk goes on without this chunk.
    Handle h = TbxNewHandle(reader->length);
    if (!h) return 0;
    if (reader->length > 0) {
        HandleLock lock(h);
        *status = ReadChunkData(reader, TbxDeref(h), reader->length);
    }
    // The lock ended with the block above, before the handle is freed. DisposeIfAny also clears h,
    // so the caller gets 0 along with the status.
    if (*status != 0) DisposeIfAny(h);
    return h;
}

// Makes the working copy's print record its own before it changes.
bool OwnPrintRecord(LabelReadState* s, int32_t size) {
    if (!s->ownPrintRecord) {
        // The new block is not filled from the old one; callers overwrite all of it. The record
        // replaced here still belongs to the current document and is left untouched.
        Handle copy = TbxNewHandle(size);
        if (!copy) return false;
        s->doc.printRecord = copy;
        s->ownPrintRecord = true;
    } else if (s->doc.printRecord) {
        // A second print record in the same file reuses the block the copy already owns.
        TbxSetHandleSize(s->doc.printRecord, size);
        if (TbxMemError() != noErr) return false;
    } else {
        s->doc.printRecord = TbxNewHandle(size);
        if (!s->doc.printRecord) return false;
    }
    return true;
}

void ValidateReadPrintRecord(LabelReadState* s) {
    // TbxPrValidate returns true when it had to adjust the record. The flag is only ever set here,
    // so a later valid record does not clear it.
    if (s->doc.printRecord && TbxPrValidate(s->doc.printRecord)) s->printRecordChanged = true;
}

int32_t ReadDesc(LabelReadState* s, ChunkReader* reader) {
    uint8_t b[4] = {};
    // A chunk shorter than four bytes leaves the missing fields at 0, and a version of 0 is
    // refused below.
    int32_t status = ReadChunkData(reader, b, std::min<int32_t>(4, reader->length));
    if (status != 0) return status;
    const bool swap = reader->swap != 0;
    const int16_t version = GetShort(b, swap), count = GetShort(b + 2, swap);
    // Any other version or count is not this engine's: the document stays.
    if ((version != 6 && version != 65 && version != 67) || count < 0 || count > kMostLabelElements) return 1;
    s->version = version;
    s->announced = count;
    s->accepted = true;
    // Asks for the template and all announced elements at once, so a shortage of memory ends the
    // read here. The block is then cut back to the template and grows by one with each Elem
    // record.
    Handle elements = TbxNewHandleClear(int32_t(sizeof(LabelElement)) * (count + 1));
    if (elements) {
        // Element 0, the template, keeps its attributes (not what it owns).
        LabelElement t{};
        if (s->doc.elements) t = TbxDerefAs<LabelElement>(s->doc.elements)[0];
        else InitTemplateElement(&t);
        // These handles still belong to the old array; sharing them would free them twice.
        t.picture = t.text = t.fieldList = 0;
        TbxDerefAs<LabelElement>(elements)[0] = t;
        TbxSetHandleSize(elements, int32_t(sizeof(LabelElement)));
    }
    // A repeated Desc starts over: the array made for the first one goes with its contents. An
    // array still shared with the current document is not touched.
    if (s->ownElements) {
        DisposeElementContents(s->doc.elements, s->doc.elementCount);
        DisposeIfAny(s->doc.elements);
    }
    s->doc.elements = elements;
    // The copied count described the old array; the new one has only its template.
    s->doc.elementCount = 0;
    s->ownElements = true;
    // 1 ends the walk on purpose, see ReadLabelDocumentChunks.
    return elements ? 0 : 1;
}

int32_t ReadBloc(LabelReadState* s, ChunkReader* reader) {
    const int32_t size = s->version < 67 ? kOldBlocSize : kBlocSize;
    // A longer chunk is accepted and its extra bytes are not looked at; a shorter one fails the
    // whole read.
    if (reader->length < size) return kChunkMalformed;
    uint8_t b[kOldBlocSize];
    int32_t status = ReadChunkData(reader, b, size);
    if (status != 0) return status;
    const bool swap = reader->swap != 0;
    LabelDocument& d = s->doc;
    Rect* rects[7] = {&d.page2Preview, &d.page3Preview, &d.paper, &d.page, &d.marginFrame, &d.labelFrame, &d.editArea};
    for (int i = 0; i < 7; ++i) *rects[i] = GetRect(b + 8 * i, swap);
    d.sizeMode = b[56];
    d.orientation = b[57];
    d.fillOrder = b[58];
    d.methodTiming = b[59];
    int16_t* words = LayoutWords(&d);
    for (int i = 0; i < 16; ++i) words[i] = GetShort(b + 60 + 2 * i, swap);
    // One bad length byte rejects the file. The fields already decoded do no harm, as they went
    // into the working copy.
    if (!GetString(d.formName, b + 92, 42) || !GetString(d.reservedName, b + 134, 42) ||
        !GetString(d.methodName, b + 176, 42))
        return kChunkMalformed;
    int32_t at = 218;
    // Older versions have the print record between the method name and the four values, so
    // everything after it lies kPrintRecordBytes further on.
    if (s->version < 67) {
        if (!OwnPrintRecord(s, kPrintRecordBytes)) return kChunkMalformed;
        std::memcpy(TbxDeref(d.printRecord), b + at, kPrintRecordBytes);
        ValidateReadPrintRecord(s);
        at += kPrintRecordBytes;
    }
    for (int i = 0; i < 4; ++i) d.values[i] = GetLong(b + at + 4 * i, swap);
    // Needs no check: a length byte is at most 255, which always fits a 256-byte field.
    GetString(d.documentName, b + at + 16, 256);
    // These rects belong to the editor's last session. They are decoded with the others but start
    // empty after a read, as do the zooms and drawing flags.
    d.page2Preview = d.page3Preview = d.editArea = Rect{};
    d.previewScale = d.editZoom = 1.0;
    d.editAreaActive = d.editAreaDrawn = d.previewDrawn = 0;
    // The form's picture is made again when the editor shows the form.
    d.formPicture = 0;
    d.tool = 1;
    d.dropTarget = -1;
    d.lastClicked = -1;
    // With no elements announced, no Elem record will come to end the walk, so it ends here.
    return d.elementCount == 0 && s->announced == 0 ? 1 : 0;
}

int32_t ReadPrnt(LabelReadState* s, ChunkReader* reader) {
    // Without memory for the record the file still loads; only its print settings are passed over.
    if (!OwnPrintRecord(s, reader->length)) return 0;
    if (reader->length > 0) {
        HandleLock lock(s->doc.printRecord);
        int32_t status = ReadChunkData(reader, TbxDeref(s->doc.printRecord), reader->length);
        if (status != 0) return status;
    }
    ValidateReadPrintRecord(s);
    return 0;
}

// Keeps the chunk until the next Elem record. The newest chunk of a kind replaces the one held
// before, and opposite byte order is put right for the fields known here; text is plain bytes and
// stays as it is.
void HoldChunk(LabelReadState* s, ChunkReader* reader, int which, int32_t* status) {
    Handle h = ReadChunkIntoHandle(reader, status);
    if (!h) return;
    DisposeIfAny(s->held[which]);
    s->held[which] = h;
    if (reader->swap && which == 0 && TbxGetHandleSize(h) >= 10) {
        // The picture's size and frame are 16-bit fields.
        uint8_t* p = reinterpret_cast<uint8_t*>(TbxDeref(h));
        for (int i = 0; i < 10; i += 2) std::swap(p[i], p[i + 1]);
    }
    if (reader->swap && which == 1) {
        uint8_t* p = reinterpret_cast<uint8_t*>(TbxDeref(h));
        // Field lists are 16-bit values throughout; an odd last byte is left alone.
        const int32_t n = TbxGetHandleSize(h) & ~1;
        for (int32_t i = 0; i < n; i += 2) std::swap(p[i], p[i + 1]);
    }
}

int32_t ReadElem(LabelReadState* s, ChunkReader* reader) {
    const bool v6 = s->version == 6;
    const int32_t size = v6 ? kVersion6ElemSize : kElemSize;
    if (reader->length < size) return kChunkMalformed;
    // Large enough for either record size, as version 6 has the longer one.
    uint8_t b[kVersion6ElemSize];
    int32_t status = ReadChunkData(reader, b, size);
    if (status != 0) return status;
    const bool swap = reader->swap != 0;
    LabelElement e{};
    e.rect = GetRect(b, swap);
    std::memcpy(e.framePattern, b + 8, 8);
    std::memcpy(e.fillPattern, b + 16, 8);
    e.style = b[24];
    int32_t at = 25;
    Handle v6Text = 0;
    Handle v6Fields = 0;
    if (v6) {
        // Version 6 text is a string with a length byte. The handle gets the characters only,
        // which is the form the TEXT chunk has later: a length byte of 5 makes a 5-byte handle and
        // a textLength of 5.
        if (b[at] > 0) {
            v6Text = TbxNewHandle(b[at]);
            if (v6Text) std::memcpy(TbxDeref(v6Text), b + at + 1, b[at]);
        }
        e.textLength = v6Text ? b[at] : 0;
        at += 256;
    } else {
        e.textLength = GetShort(b + at, swap);
        at += 2;
    }
    if (!GetString(e.format, b + at, 42) || !GetString(e.fontName, b + at + 42, 42)) {
        // This text is not in a held slot yet, so nobody else would free it. Chunks already held
        // are freed by ReadLabelDocument.
        DisposeIfAny(v6Text);
        return kChunkMalformed;
    }
    at += 84;
    int16_t* words = &e.fontNumber;
    // The twelfth word is fieldCount, which version 6 lacks; it is counted from the pairs below.
    const int wordCount = v6 ? 11 : 12;
    for (int i = 0; i < wordCount; ++i) words[i] = GetShort(b + at + 2 * i, swap);
    at += 2 * wordCount;
    if (v6) {
        int16_t pairs[10];
        int n = 0;
        // Slots with table 0 are empty and are closed up: tables 3, 0, 7, 0, 0 become two pairs,
        // for 3 and 7, and a field count of 2.
        for (int i = 0; i < 5; ++i) {
            const int16_t table = GetShort(b + at + 4 * i, swap), field = GetShort(b + at + 4 * i + 2, swap);
            if (table != 0) {
                pairs[2 * n] = table;
                pairs[2 * n + 1] = field;
                ++n;
            }
        }
        at += 20;
        e.fieldCount = int16_t(n);
        if (n > 0) {
            v6Fields = TbxNewHandle(4 * n);
            if (v6Fields) std::memcpy(TbxDeref(v6Fields), pairs, size_t(4 * n));
            else e.fieldCount = 0;
        }
        // Those versions placed the label 45 points further left.
        e.rect.left = int16_t(e.rect.left + 45);
        e.rect.right = int16_t(e.rect.right + 45);
    }
    for (int i = 0; i < 4; ++i) e.values[i] = GetLong(b + at + 4 * i, swap);
    if (v6) {
        // From here on both versions take the same path: the data from the record is held as if it
        // had come in chunks of its own.
        DisposeIfAny(s->held[2]);
        s->held[2] = v6Text;
        DisposeIfAny(s->held[1]);
        s->held[1] = v6Fields;
    }
    // The held chunks go to the element that takes them; the rest is freed.
    e.selected = e.placing = 0;
    // The element's handles are still 0, so a swap hands over the block and empties the slot, and
    // FreeHeld below cannot free what the element now owns.
    if (e.kind == kLabelPicture) std::swap(e.picture, s->held[0]);
    if (e.kind == kLabelFieldList) std::swap(e.fieldList, s->held[1]);
    // A field list element may have text besides its fields, so both kinds take the held text.
    if (e.kind == kLabelText || e.kind == kLabelFieldList) std::swap(e.text, s->held[2]);
    // Data that does not suit this element's kind must not reach the next element.
    FreeHeld(s);
    // Counts never reach past what their chunks hold.
    const int32_t textRoom = e.text ? TbxGetHandleSize(e.text) : 0;
    // A stored length of 40 with a 12-byte text becomes 12, a negative one 0.
    e.textLength = int16_t(std::clamp<int32_t>(e.textLength, 0, textRoom));
    const int32_t fieldRoom = e.fieldList ? TbxGetHandleSize(e.fieldList) / 4 : 0;
    e.fieldCount = int16_t(std::clamp<int32_t>(e.fieldCount, 0, fieldRoom));
    if (!s->doc.elements) {
        DisposeIfAny(e.picture);
        DisposeIfAny(e.text);
        DisposeIfAny(e.fieldList);
        return 0;
    }
    const int16_t n = int16_t(s->doc.elementCount + 1);
    // n elements and the template need n + 1 slots.
    TbxSetHandleSize(s->doc.elements, int32_t(sizeof(LabelElement)) * (n + 1));
    // The array could not grow, so this element is dropped with its data. The count stays as it
    // was, and the next record tries the same slot.
    if (TbxMemError() != noErr) {
        DisposeIfAny(e.picture);
        DisposeIfAny(e.text);
        DisposeIfAny(e.fieldList);
        return 0;
    }
    // From here the array owns the element's handles; the count is raised only once the slot is
    // filled.
    TbxDerefAs<LabelElement>(s->doc.elements)[n] = e;
    s->doc.elementCount = n;
    // 1 ends the walk with the last announced element, so later chunks are not read.
    return n >= s->announced ? 1 : 0;
}

int32_t ReadLabelDocumentChunks(ChunkReader* reader) {
    LabelReadState* s = gRead;
    // Only the file's own group is read; nested or foreign groups are passed.
    if (!s || reader->groupType != kEti4 || s->seenForm) return 0;
    s->seenForm = true;
    ChunkReader sub;
    int32_t status = OpenChunkReader(reader, &sub);
    while (status == 0) {
        const int32_t id = DispatchGroupChunk(&sub);
        // 0 means that the chunk was dealt with inside the dispatcher; a positive value is the
        // type of a chunk to be read here, a negative one an end or an error.
        if (id == 0) continue;
        if (id < 0) {
            status = id;
            break;
        }
        switch (FourCharCode(id)) {
        case kDesc: status = ReadDesc(s, &sub); break;
        case kBloc: status = ReadBloc(s, &sub); break;
        case kPrnt: status = ReadPrnt(s, &sub); break;
        case kPict: HoldChunk(s, &sub, 0, &status); break;
        case kFfts:
            // Version 6 keeps its fields inside the Elem record, so only later versions take them
            // from this chunk.
            if (s->version > 64) HoldChunk(s, &sub, 1, &status);
            break;
        case kText: HoldChunk(s, &sub, 2, &status); break;
        case kElem:
            // An Elem record without an accepted description has no array to go to.
            if (s->accepted) status = ReadElem(s, &sub);
            break;
        default: break;
        }
        // Without an accepted description nothing more is read.
        if (status == 0 && !s->accepted && FourCharCode(id) != kDesc) status = 1;
    }
    // Reached from every way out of the loop, errors included.
    CloseChunkReader(&sub);
    // 1: the walk ended on purpose (all elements read, or nothing to read).
    if (status == 1) return 0;
    // The end of the group is normal unless elements are missing. With 5 announced and 3 stored,
    // kChunkEnd tells ReadLabelDocument to keep the three and still report the shortfall.
    if (status == kChunkEnd) return s->accepted && s->doc.elementCount < s->announced ? kChunkEnd : 0;
    return status;
}

int32_t SkipPropChunk(ChunkReader*) {
    TbxSysBeep(5);
    return 0;
}
// Declared first because the handler table and this function refer to each other: nested lists are
// walked with the same handlers.
int32_t WalkListChunk(ChunkReader* reader);
const ChunkHandlers kLabelHandlers = {WalkListChunk, SkipPropChunk, ReadLabelDocumentChunks, IgnoreChunk};
int32_t WalkListChunk(ChunkReader* reader) { return WalkChunks(reader, &kLabelHandlers); }

} // namespace

int16_t ReadLabelDocument(ChunkStream* stream) {
    // The read needs a document to start from, since fields that the file does not set keep their
    // current values. -108 is the Toolbox's out-of-memory error.
    if (!gLabels.document && !NewLabelDocument(true)) return gUtil.LastToolboxError = -108;
    LabelReadState s;
    s.doc = *LabelDocumentPtr();
    // The previous state is put back afterwards, so a read started during another one does not
    // lose it.
    LabelReadState* saved = gRead;
    gRead = &s;
    int32_t status = ReadChunkFile(stream, &kLabelHandlers);
    gRead = saved;
    // Data chunks with no Elem record after them were taken by no element.
    FreeHeld(&s);
    if (status == -2) status = 0;
    if (status == 0 || status == kChunkEnd) {
        // The working copy takes over; what it replaced goes.
        LabelDocument* d = LabelDocumentPtr();
        // The old blocks must be freed before the assignment below, which overwrites the last
        // references to them.
        if (s.ownElements) {
            DisposeElementContents(d->elements, d->elementCount);
            DisposeIfAny(d->elements);
        }
        if (s.ownPrintRecord) DisposeIfAny(d->printRecord);
        // ReadBloc clears the picture in the copy. If no Bloc was read, both hold the same handle,
        // and it must live on.
        if (s.doc.formPicture != d->formPicture) DisposeIfAny(d->formPicture);
        *LabelDocumentPtr() = s.doc;
        gLabels.readPrintRecordChanged = s.printRecordChanged;
    } else {
        // Only blocks the copy made itself are freed; the others are still the current document's.
        if (s.ownElements) {
            DisposeElementContents(s.doc.elements, s.doc.elementCount);
            DisposeIfAny(s.doc.elements);
        }
        if (s.ownPrintRecord) DisposeIfAny(s.doc.printRecord);
        gLabels.readPrintRecordChanged = false;
    }
    // Callers expect 0 or a negative error, so a positive status becomes one.
    if (status > 0) status = kChunkMalformed;
    gUtil.LastToolboxError = int16_t(status);
    return int16_t(status);
}

// Returns the number of bytes in the handle on success, -1 on failure, or
// kLabelLoadPrintRecordChanged when the print record needed adjusting.
int32_t LoadLabelDocumentFromHandle(Handle h) {
    if (!h) return -1;
    const int32_t size = TbxGetHandleSize(h);
    int16_t status;
    {
        // The memory stream reads through a raw pointer, so the handle stays locked until the
        // stream is closed.
        HandleLock lock(h);
        ChunkStream* stream = OpenMemoryStream(TbxDeref(h), size);
        if (!stream) return -1;
        status = ReadLabelDocument(stream);
        CloseStream(stream);
    }
    if (LabelDocument* d = LabelDocumentPtr(); d && d->elements)
        TbxDerefAs<LabelElement>(d->elements)[0].kind = -9999;
    if (status < 0) return -1;
    Handle record = LabelDocumentPtr()->printRecord;
    if (!record) return size;
    // Validation may alter a record, so it runs on a duplicate: TbxHandToHand replaces the handle
    // in copy with that of a new block. The document's own record stays as it was read.
    Handle copy = record;
    if (TbxHandToHand(&copy) != noErr) return size;
    const bool changed = gLabels.readPrintRecordChanged || TbxPrValidate(copy);
    TbxDisposeHandle(copy);
    if (changed) return kLabelLoadPrintRecordChanged;
    // The engine takes the document's settings only when they were valid unchanged.
    SetGlobalPrintSettings(LabelDocumentPtr()->printRecord);
    return size;
}

int32_t SaveLabelDocumentToHandle(Handle* h) {
    // An existing handle is emptied and used again, so the caller's handle stays the same across
    // saves.
    if (*h) TbxSetHandleSize(*h, 0);
    else *h = TbxNewHandle(0);
    // Stays in place when there is no handle, no document or no stream, so each of these is
    // reported as a failure.
    int32_t status = -108;
    if (*h && gLabels.document) {
        if (ChunkStream* stream = OpenHandleStream(*h, 0)) {
            status = WriteLabelDocument(stream);
            CloseStream(stream);
        }
        if (LabelElement* e = LabelElementsPtr()) e[0].kind = -9999;
    }
    gUtil.LastToolboxError = int16_t(status);
    return status;
}

void TakeLabelUndoSnapshot() {
    // A copy cut short by a failed write would undo into a document that
    // lost its last elements: no copy is kept then, and undo does nothing.
    if (SaveLabelDocumentToHandle(&gLabels.undoSnapshot) != 0 && gLabels.undoSnapshot) {
        TbxDisposeHandle(gLabels.undoSnapshot);
        gLabels.undoSnapshot = 0;
    }
}

void SwapLabelUndoSnapshot(Handle* snapshot) {
    if (!snapshot || !*snapshot || !gLabels.document) return;
    Handle now = 0;
    // The present state is saved before the snapshot is read over it. It then becomes the new
    // snapshot, so a second call brings back what the first one undid.
    SaveLabelDocumentToHandle(&now);
    {
        HandleLock lock(*snapshot);
        if (ChunkStream* stream = OpenMemoryStream(TbxDeref(*snapshot), TbxGetHandleSize(*snapshot))) {
            ReadLabelDocument(stream);
            CloseStream(stream);
        }
    }
    if (LabelElement* e = LabelElementsPtr()) e[0].kind = -9999;
    // Freed only after the block above has closed the stream and released the lock.
    TbxDisposeHandle(*snapshot);
    *snapshot = now;
    LabelDocument* d = LabelDocumentPtr();
    LabelElement* e = LabelElementsPtr();
    // Elements just read are already deselected; this also covers those that stayed in place
    // because the read failed.
    for (int16_t i = 1; e && i <= d->elementCount; ++i) e[i].selected = 0;
}

// --- Files ---

void SaveLabelDocumentAs() {
    if (!gLabels.document) return;
    uint8_t name[256];
    // The dialog gets a copy, since a pointer into the document could go stale while it is open.
    std::memcpy(name, LabelDocumentPtr()->documentName, 256);
    DocumentReply reply{};
    static const uint8_t kNoPrompt[1] = {0};
    SaveDocumentDialog(name, kNoPrompt, 1, kLabelDocumentType, 0, &reply, 0);
    if (!reply.good) return;
    OSErr error = TbxFSpCreate(&reply.location, EngineCreatorCode, kLabelDocumentType, 0);
    // An existing file is deleted and created anew, so nothing of a longer old file is left behind
    // the new data.
    if (error == dupFNErr) {
        TbxFSpDelete(&reply.location);
        error = TbxFSpCreate(&reply.location, EngineCreatorCode, kLabelDocumentType, 0);
    }
    int16_t ref = 0;
    if (error == noErr) error = TbxFSpOpenDF(&reply.location, fsRdWrPerm, &ref);
    if (error == noErr) {
        int32_t status = kChunkStreamError;
        if (ChunkStream* stream = OpenFileStream(ref)) {
            status = WriteLabelDocument(stream);
            const OSErr closed = CloseStream(stream);
            // An error on closing counts too, as data may reach the disk only then; an earlier
            // write error takes precedence.
            if (status == 0) status = closed;
        } else {
            // No stream took over the open file, so it is closed here.
            TbxFSClose(ref);
        }
        TbxFlushVol(nullptr, reply.location.vRefNum);
        error = OSErr(status);
    }
    if (error != noErr) {
        ShowErrorText(72, error);
        return;
    }
    // The document takes the new name only after a successful save. Length byte and characters are
    // copied together.
    std::memcpy(LabelDocumentPtr()->documentName, reply.location.name, size_t(reply.location.name[0]) + 1);
}

bool ReadOldLabelRecord(const uint8_t* bytes, int32_t size, OldLabelRecord* old) {
    // Old records have no type mark; the exact size is what identifies them.
    if (size != kOldLabelRecordShort && size != kOldLabelRecordLong) return false;
    // A short record fills only the front of the structure; the rest must be zero, not left over.
    std::memset(old, 0, sizeof *old);
    std::memcpy(old, bytes, size_t(size));
    int32_t walked = 0;
    // Must come before any field is compared, since the counts are only meaningful in the host's
    // byte order.
    SwapStructureFromFile(kOldLabelDescription, old, 0, &walked, int32_t(sizeof *old));
    // The short record ends before these fields, so they get defaults.
    if (size == kOldLabelRecordShort) {
        old->fontNumber = 1;
        old->fontSize = 9;
        old->style = 0;
        old->labelsPerRecord = 1;
    }
    // The conversion divides by the counts: a record without them is not a
    // label record.
    if (old->labelsDown < 1 || old->labelsDown > kMostLabelsAcrossOrDown || old->labelsAcross < 1 ||
        old->labelsAcross > kMostLabelsAcrossOrDown)
        return false;
    // The conversion uses the count to index the record's lines, so it is kept within 0 to 20.
    old->lineCount = std::clamp<int16_t>(old->lineCount, 0, 20);
    if (old->labelsPerRecord < 1) old->labelsPerRecord = 1;
    return true;
}

// Returns 0 with the file's bytes in *loaded and their number in *length, -1 with an old record in
// *old, -100 after an error already shown or signalled, and -101 when the user cancelled.
int32_t OpenLabelDocumentFile(Handle* loaded, int32_t* length, OldLabelRecord* old) {
    uint8_t name[256] = {0};
    DocumentReply reply{};
    static const uint8_t kNoPrompt[1] = {0};
    OpenDocumentDialog(name, kLabelDocumentType, 0, &reply, kNoPrompt);
    if (!reply.good) return -101;
    int16_t ref = 0;
    OSErr error = TbxFSpOpenDF(&reply.location, fsRdPerm, &ref);
    if (error != noErr) {
        ShowErrorText(71, error);
        return -100;
    }
    int32_t size = 0;
    error = GetFileLength(ref, &size);
    int32_t result = 0;
    // The size alone decides: one of the two old record sizes is taken as an old record, any other
    // non-empty file is loaded whole for the chunk reader.
    if (error == noErr && (size == kOldLabelRecordShort || size == kOldLabelRecordLong)) {
        uint8_t bytes[kOldLabelRecordLong];
        TbxSetFPos(ref, fsFromStart, 0);
        error = ReadFileAt(bytes, size, ref);
        // A record that fails the checks is reported like a read error, and -100 is returned
        // instead of -1.
        if (error == noErr && !ReadOldLabelRecord(bytes, size, old)) error = -1;
        result = -1;
    } else if (error == noErr && size > 0) {
        if (*loaded) TbxSetHandleSize(*loaded, size);
        else *loaded = TbxNewHandle(size);
        if (!*loaded || TbxMemError() != noErr) {
            TbxSysBeep(5);
            // This way out skips the common close below, so it closes the file itself.
            TbxFSClose(ref);
            return -100;
        }
        TbxSetFPos(ref, fsFromStart, 0);
        HandleLock lock(*loaded);
        error = ReadFileAt(TbxDeref(*loaded), size, ref);
        *length = size;
    } else if (error == noErr) {
        // An empty file is no label document of any version.
        error = -1;
    }
    TbxFSClose(ref);
    if (error != noErr) {
        ShowErrorText(71, error);
        return -100;
    }
    return result;
}

// --- Old records ---

int16_t ConvertOldLabelDocument(const OldLabelRecord* old) {
    if (!gLabels.document) NewLabelDocument(true);
    if (!gLabels.document) return 0;
    // Only the elements go; the document, its template and its print record are used again.
    DisposeLabelElements();
    LabelDocument* d = LabelDocumentPtr();
    // The old record has no gaps, so the label size computed below divides the whole page.
    d->horizontalGap = d->verticalGap = 0;
    d->firstLabel = 1;
    d->reservedName[0] = d->methodName[0] = d->formName[0] = 0;
    d->orientation = d->fillOrder = d->methodTiming = 0;
    d->editAreaActive = d->editAreaDrawn = d->previewDrawn = d->layoutChanged = 0;
    d->dropTarget = d->lastClicked = 0;
    d->formNumber = -1;
    d->tool = 1;
    DisposeIfAny(d->loadedBytes);
    DisposeIfAny(d->formPicture);
    d->labelsDown = std::clamp<int16_t>(old->labelsDown, 1, kMostLabelsAcrossOrDown);
    d->labelsAcross = std::clamp<int16_t>(old->labelsAcross, 1, kMostLabelsAcrossOrDown);
    d->labelsPerRecord = std::max<int16_t>(old->labelsPerRecord, 1);
    d->values[0] = old->ownPrintRecord;
    d->values[1] = old->header;
    // May create the print record and so move the document, hence the new pointer after it.
    TakeEngineSettings(gLabels.document, true);
    d = LabelDocumentPtr();
    ComputeLabelMargins(d);
    const int16_t pageHeight = int16_t(d->page.bottom - d->page.top);
    const int16_t pageWidth = int16_t(d->page.right - d->page.left);
    // The gaps between labels are taken off before dividing, and the rest of the division is
    // dropped: a page height of 792 with 7 labels down gives 113.
    d->labelHeight = int16_t((pageHeight - d->verticalGap * (d->labelsDown - 1)) / d->labelsDown);
    d->labelWidth = int16_t((pageWidth - d->horizontalGap * (d->labelsAcross - 1)) / d->labelsAcross);
    d->editArea = Rect{};
    FitLabelIntoEditArea(Rect{});
    const int16_t lineHeight = LabelLineHeight(old->fontNumber, old->fontSize, old->style);
    const int16_t lines = std::clamp<int16_t>(old->lineCount, 0, 20);
    d = LabelDocumentPtr();
    // Spreads the free height over the spaces above, between and below the lines. A label of 113
    // with five 12-point-high lines leaves 53, shared by 6 spaces: 5300 / 6 / 100 = 8. The step is
    // then (12 + 8) / 2 = 10. With no lines the divisor is still 1.
    const int32_t gap = (d->labelHeight - lineHeight * lines) * 100 / (lines + 1) / 100;
    const int32_t step = (lineHeight + gap) / 2;
    const Rect frame = d->labelFrame;
    uint8_t fontName[256];
    TbxGetFontName(old->fontNumber, fontName);
    for (int16_t i = 1; i <= lines; ++i) {
        const OldLabelLine& line = old->lines[i - 1];
        const Point at{int16_t(frame.top + i * step), int16_t(frame.left + 10)};
        int16_t element = 0;
        const int16_t fields = std::clamp<int16_t>(line.fieldCount, 0, 10);
        for (int16_t f = 0; f < fields; ++f) {
            // The first field of a line creates the element at the line's position; the later ones
            // are added to it, so each old line becomes one element. If it cannot be created, the
            // line is left out.
            if (element == 0) {
                element = AddFieldToElement(0, &at, line.tables[f], line.fields[f], 0, true);
                if (element == 0) break;
                // Fetched after the call, because adding an element may move the array.
                LabelElement& e = LabelElementsPtr()[element];
                e.fontNumber = old->fontNumber;
                // Copies the length byte and at most 41 characters into the 42-byte field. For a
                // 50-character name the copied length byte would still say 50, so the next line
                // sets it to 41.
                std::memcpy(e.fontName, fontName, std::min<size_t>(fontName[0], 41) + 1);
                e.fontName[0] = uint8_t(std::min<int>(fontName[0], 41));
                e.fontSize = old->fontSize;
                e.style = old->style;
            } else {
                AddFieldToElement(element, nullptr, line.tables[f], line.fields[f], 0, true);
            }
        }
    }
    return 0;
}

void ResetLabelsForTests() {
    DisposeLabelDocument();
    if (gLabels.undoSnapshot) TbxDisposeHandle(gLabels.undoSnapshot);
    // Resets the remaining state as well. The handles must be freed first, since this clears the
    // only references to them.
    gLabels = LabelState{};
}
