// The chunked form stream: one 'FORM' group of type 'LAYO' with a version,
// the name counters, the inherited drawing and font attributes, the form's
// properties, the pages and one chunk per object.
//
// Writing goes through the chunk writer, least significant byte first.
// Reading takes either order: the chunk reader swaps what ReadChunkShorts and
// ReadChunkLongs read, and bytes, patterns and texts are taken as they are.
// Each object body stops wherever its chunk ends, keeping defaults for the
// fields that are not there, so older and shorter chunks still read.
#include "engine/forms/model/ChunkedFormParts.h"
#include "engine/forms/model/EngineForms.h"

#include "engine/forms/model/FormLayouts.h"
#include "engine/core/Processes.h"
#include "engine/core/ProcessRecord.h"
#include "engine/util/Drawing.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/ExtendedReals.h"
#include "engine/util/resources/ChunkStreams.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/util/resources/ResourceNames.h"
#include "engine/lang/resources/ResourceTypeSwap.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

namespace {

constexpr FourCharCode kVers = MakeFourCharCode("Vers");
constexpr FourCharCode kNames = MakeFourCharCode("Nam#");
constexpr FourCharCode kDraw = MakeFourCharCode("DRAW");
constexpr FourCharCode kFontChunk = MakeFourCharCode("FONT");
constexpr FourCharCode kFlag = MakeFourCharCode("FLAG");
constexpr FourCharCode kPageCount = MakeFourCharCode("PAG#");
constexpr FourCharCode kPage = MakeFourCharCode("PAGE");
constexpr FourCharCode kFontNames = MakeFourCharCode("FON#");
constexpr FourCharCode kEntryChunk = MakeFourCharCode("SATT");
constexpr FourCharCode kDefaults = MakeFourCharCode("DfSt");
// Where the minimum's and the maximum's type bytes sit in an entry filter.
constexpr size_t kEntryBoundOffsets[] = {offsetof(EntryFilterRecord, minimumType),
                                         offsetof(EntryFilterRecord, maximumType)};
constexpr FourCharCode kMethodChunk = MakeFourCharCode("CCQZ");
// ReadFormGroup tests this before it raises s->depth, so a member group met while the depth is
// already 32 returns kChunkMalformed. It bounds the recursion that nested groups cause.
constexpr int kMaxObjectGroupDepth = 32;

// Opening a reader on the group and skipping from its position to its end consumes the contents
// unread. The reader is closed even when the skip fails, and the skip's status is what the caller
// gets.
int32_t PassOverGroup(ChunkReader* reader) {
    ChunkReader sub;
    int32_t status = OpenChunkReader(reader, &sub);
    if (status != 0) return status;
    status = SkipChunkBytes(&sub, sub.end - sub.position);
    CloseChunkReader(&sub);
    return status;
}

// Declared ahead because the tables below hold these walkers and the walkers pass the same tables
// on. A list inside a list is therefore walked with the handlers of the outer one.
int32_t WalkList(ChunkReader* reader);
int32_t WalkRecordList(ChunkReader* reader);
const ChunkHandlers kLayoutHandlers = {WalkList, PassOverGroup, ReadObjectGroupChunk, PassOverGroup};
// Differs from the table above in its walker and in the third entry, which sends groups to
// ReadLayoutChunk instead of ReadObjectGroupChunk.
const ChunkHandlers kRecordHandlers = {WalkRecordList, PassOverGroup, ReadLayoutChunk, PassOverGroup};
int32_t WalkList(ChunkReader* reader) {
    return WalkChunks(reader, &kLayoutHandlers);
}
int32_t WalkRecordList(ChunkReader* reader) {
    return WalkChunks(reader, &kRecordHandlers);
}

} // namespace

const ChunkHandlers* FormLayoutHandlers() {
    return &kLayoutHandlers;
}
const ChunkHandlers* FormRecordHandlers() {
    return &kRecordHandlers;
}

// --- Body reading ---

// --- Body writing ---

void BodyWriter::Bytes(const void* p, int32_t n) {
    // The first error sticks: once status is nonzero, later calls write nothing, so a caller can
    // write a whole body and test status once at the end. A length of zero or less writes nothing
    // and leaves status alone.
    if (status == 0 && n > 0) status = WriteChunkData(w, p, n);
}
void BodyWriter::Short(int16_t v) {
    Bytes(&v, 2);
}
void BodyWriter::Long(int32_t v) {
    Bytes(&v, 4);
}
// Writes a length byte and then the text, without padding. The length is capped at 31, so a 40
// character name goes out as the byte 31 and its first 31 characters, which fits the limit
// ReadName is given for these names.
void BodyWriter::Name(const uint8_t* p) {
    uint8_t n = std::min<uint8_t>(p[0], 31);
    Bytes(&n, 1);
    Bytes(p + 1, n);
}
int32_t WriteSimpleChunk(ChunkWriter* w, FourCharCode id, const void* data, int32_t n) {
    return WriteWholeChunk(w, id, n, data);
}

// --- Attributes ---

namespace {

// The length counts passed to the readers are bytes. A 32 byte chunk holds 16 of pattern, 4 from
// penWidth on, 8 of full colours and 3 from fill on, with the last byte left unread. At other
// lengths two short colour codes stand in place of the colours, and ResolveColorCodes turns them
// into the same two fields. Fields a short chunk does not reach stay zero.
void ReadDrawChunk(ChunkReader* r, DrawAttributes* draw) {
    DrawAttributes d = {};
    int32_t length = r->length;
    ReadBytes(r, d.fillPattern, 16);
    ReadChunkShorts(r, &d.penWidth, 4);
    if (length == 32) {
        ReadChunkLongs(r, &d.foreColor, 8);
    } else {
        int16_t codes[2] = {};
        ReadChunkShorts(r, codes, 4);
        ResolveColorCodes(codes[0], codes[1], &d.foreColor, &d.backColor);
    }
    ReadBytes(r, &d.fill, 3);
    // Runs after both layouts have been read, so this one value is replaced whether the colour was
    // stored in full or came from a code.
    for (int32_t* c : {&d.foreColor, &d.backColor})
        if (uint32_t(*c) == 0xFFFF00FFu) *c = 0x00FFFFFF;
    d.reserved = 0;
    *draw = d;
}

void ReadFontChunk(ChunkReader* r, FontAttributes* font) {
    FontAttributes f = {0, 0, 0, 0, -1, 0};
    // Takes at most six shorts and drops an odd last byte. A 9 byte chunk gives n = 8, so four
    // values are read while the fifth keeps its preset -1 and the sixth its 0.
    int32_t n = std::min(r->length, 12) & ~1;
    int16_t values[6] = {0, 0, 0, 0, -1, 0};
    // The whole chunk, as written, is one read of a constant size.
    if (n == 12) ReadChunkShorts(r, values, 12);
    else ReadChunkShorts(r, values, n);
    std::memcpy(&f, values, 12);
    if (r->length <= 8) f.styleSheet = -1;
    *font = f;
}

// The properties; recordReader selects the record reader's short-chunk rule.
void ReadFlagChunk(ChunkReader* r, FormProperties* p, int16_t version, bool recordReader) {
    // Cleared before anything is read, because the early returns below would otherwise leave the
    // values of an earlier chunk in these fields.
    p->look = 0;
    p->inheritedTable = 0;
    p->inheritedName[0] = 0;
    ReadBytes(r, &p->keepEntryOrder, 1);
    if (ReadLong(r, &p->flags) != 0) return;
    // The version must be known by now, so 'Vers' has to come before 'FLAG' in the stream, as
    // WriteFormChunks puts it. Below version 2 just the bits in kDefaultFormFlags survive.
    if (version < 2) p->flags &= kDefaultFormFlags;
    if (BodyLeft(r) <= 0) {
        // The chunk ended after the flags, so six shorts from minWidth on are filled in with one
        // copy. The record reader puts -5 in the first, third, fifth and sixth, and both readers
        // keep 0x7FFF in the second and fourth.
        int16_t six[6] = {0, 0x7FFF, 0, 0x7FFF, 0, 0};
        if (recordReader) {
            six[0] = six[2] = six[4] = six[5] = -5;
        }
        std::memcpy(&p->minWidth, six, 12);
        p->sizing = p->fixedWidth = p->fixedHeight = 0;
        p->sizeObject[0] = p->name[0] = 0;
        return;
    }
    if (ReadChunkShorts(r, &p->minWidth, 12) != 0) return;
    if (ReadBytes(r, &p->sizing, 3) != 0) return;
    if (ReadName(r, p->sizeObject, 31) != 0) {
        if (recordReader) p->name[0] = 0;
        return;
    }
    if (ReadName(r, p->name, 31) != 0) return;
    // Stored as four bytes but kept as a short, so it is read into a local of the stored size
    // first. WriteFormChunks writes it back with Long.
    int32_t look = 0;
    if (ReadLong(r, &look) != 0) return;
    p->look = int16_t(look);
    if (ReadShort(r, &p->inheritedTable) != 0) return;
    ReadName(r, p->inheritedName, 29);
}

// An entry is a number, a counted name and a filler byte when those come to an odd length: a 4
// character name makes 3 + 4 = 7 bytes, so one more is read. An entry needs at least 3 bytes, the
// number and the length byte. A list cut short keeps the entries read so far and still returns 0;
// a missing count is what returns an error.
int32_t ReadFontNames(ChunkReader* r, std::vector<FontNameEntry>* table) {
    int16_t count = 0;
    int32_t status = ReadShort(r, &count);
    if (status != 0) return status;
    for (int16_t i = 0; i < count && BodyLeft(r) >= 3; ++i) {
        FontNameEntry e = {};
        if (ReadShort(r, &e.number) != 0 || ReadName(r, e.name, 31) != 0) break;
        uint8_t pad;
        if (((3 + e.name[0]) & 1) && BodyLeft(r) > 0) ReadBytes(r, &pad, 1);
        // The stream's number is put in first, then the lookup by name may replace it with this
        // system's number. Both stay in the entry so objects can be renumbered from one to the
        // other.
        e.local = e.number;
        TbxGetFNum(e.name, &e.local);
        table->push_back(e);
    }
    return 0;
}

void RenumberList(FormObject* first, const std::vector<FontNameEntry>& table) {
    for (FormObject* o = first; o; o = o->next) o->RenumberFont(table);
}

// The mirror of ReadFontNames. The filler byte after an entry of odd length must be written, since
// the reader skips one there; its value is read and ignored.
void WriteFontNames(BodyWriter& out, const std::vector<FontNameEntry>& table) {
    out.Short(int16_t(table.size()));
    for (const FontNameEntry& e : table) {
        out.Short(e.number);
        out.Bytes(e.name, 1 + e.name[0]);
        if ((3 + e.name[0]) & 1) out.Bytes("", 1);
    }
}

// Built in the storage when there is one, else allocated.
template <typename T> FormObject* Make(FormLayout* layout, void* storage) {
    // The storage is one block of fixed size reused for different types, so a type that outgrows
    // it has to fail here at compile time rather than overrun the block.
    static_assert(sizeof(T) <= kObjectStorageSize);
    if (storage) return ::new (storage) T(layout);
    return new T(layout);
}

// Returns null for an id that is no object, which ReadFormGroup takes as a chunk to pass over. A
// new object type needs its case here to be read at all.
FormObject* NewObjectForChunk(FourCharCode id, FormLayout* layout, void* storage) {
    switch (id) {
    case MakeFourCharCode("RECT"): return Make<RectFormObject>(layout, storage);
    case MakeFourCharCode("RRCT"): return Make<RoundRectFormObject>(layout, storage);
    case MakeFourCharCode("OVAL"): return Make<OvalFormObject>(layout, storage);
    case MakeFourCharCode("LINE"): return Make<LineFormObject>(layout, storage);
    case MakeFourCharCode("GRID"): return Make<GridFormObject>(layout, storage);
    case MakeFourCharCode("TEXT"): return Make<TextFormObject>(layout, storage);
    case MakeFourCharCode("GRPB"): return Make<GroupBoxFormObject>(layout, storage);
    case MakeFourCharCode("PICT"): return Make<PictureFormObject>(layout, storage);
    case MakeFourCharCode("SPIC"): return Make<StaticPictureFormObject>(layout, storage);
    case MakeFourCharCode("GRUP"): return Make<GroupFormObject>(layout, storage);
    case MakeFourCharCode("MULT"): return Make<MultiFormObject>(layout, storage);
    case MakeFourCharCode("VAR "): return Make<VariableFormObject>(layout, storage);
    case MakeFourCharCode("FILD"): return Make<FieldFormObject>(layout, storage);
    default: return nullptr;
    }
}

void DestroyList(FormObject* first) {
    while (first) {
        // The link is fetched before the delete, as it lies in the object being deleted. The
        // objects must come from new, which holds for these lists because storage is handed out in
        // record mode alone.
        FormObject* next = first->next;
        delete first;
        first = next;
    }
}

bool InEngineDialog() { return LoadingEngineForms(); }

// The object made for an object chunk: read, adjusted and put where the
// reader keeps it (the list being read, or a record chain).
int32_t ReadObjectChunk(FormChunkReaderState* s, ChunkReader* sub, FormObject* object) {
    // The parent is set before the body is read, so it is already in place when ReadChunk runs.
    object->group = s->parent;
    int32_t status = object->ReadChunk(s, sub);
    // kStopBody says the body ended before its last field, which is normal for a shorter chunk, so
    // the object is kept with its defaults.
    if (status == kStopBody) status = 0;
    if (status != 0) {
        DiscardObject(s, object);
        return status;
    }
    object->AdjustForVersion(s->version);
    // Tested before record mode, so an object of a dropped group reaches neither the list nor the
    // record chain. It was still read in full first.
    if (s->dropping) {
        DiscardObject(s, object);
        return 0;
    }
    if (s->recordMode) return AppendObjectRecord(s, object);
    if (s->last) {
        s->last->next = object;
        object->previous = s->last;
    } else {
        s->first = object;
    }
    s->last = object;
    if (object->name[0] == 0) object->GiveDefaultName();
    return 0;
}

} // namespace

void DiscardObject(FormChunkReaderState* s, FormObject* object) {
    // An object built in the state's storage was not allocated by itself, so just its destructor
    // is run and the block stays for the next object. Deleting it would free memory that does not
    // belong to it.
    if (s->objectStorage && static_cast<void*>(object) == s->objectStorage) object->~FormObject();
    else delete object;
}

// The 'CCQZ' data of a chunk stored under a new id of the current resource
// file (converted from the other byte order when the stream is in it); the
// id, noted when the reader notes them, or 0 when it could not be stored.
int16_t StoreMethodChunk(FormChunkReaderState* s, ChunkReader* r) {
    if (r->length <= 0) return 0;
    Handle data = TbxNewHandle(r->length);
    if (!data) return 0;
    if (ReadBytes(r, TbxDeref(data), r->length) != 0) {
        TbxDisposeHandle(data);
        return 0;
    }
    // The conversion works in place and must come before AddResource, so that the resource holds
    // the converted bytes.
    if (s->swapped) SwapItemListResource(0, r->length, TbxDeref(data));
    int16_t id = UniqueResourceId(kMethodChunk);
    if (id != 0) AddResource(data, kMethodChunk, id);
    // After a successful AddResource the handle belongs to the resource file and must not be
    // disposed here. When no id was found or the add failed, it is still ours to free.
    if (id == 0 || ResourceManagerError() != noErr) {
        TbxDisposeHandle(data);
        return 0;
    }
    if (s->methodIds) s->methodIds->push_back(id);
    return id;
}

// A variable's list of default values: "STR#", a count and the entries, put
// back in that order when a writer of the other order reversed them.
Handle ReadDefaultValuesChunk(ChunkReader* r) {
    // Six bytes are the least that hold the four byte tag and the two byte count.
    if (r->length < 6) return 0;
    Handle data = TbxNewHandle(r->length);
    if (!data) return 0;
    uint8_t* p = TbxDeref(data);
    if (ReadBytes(r, p, r->length) != 0) {
        TbxDisposeHandle(data);
        return 0;
    }
    // A reversed tag shows that the count was reversed as well, so count bytes 03 00 become 00 03.
    // The entries are not touched. The caller owns the handle returned.
    if (std::memcmp(p, "#RTS", 4) == 0) {
        std::memcpy(p, "STR#", 4);
        std::swap(p[4], p[5]);
    }
    return data;
}

bool InEngineDialogProcess() {
    return InEngineDialog();
}

void RenumberPages(FormChunkReaderState* s, const std::vector<FontNameEntry>& table) {
    if (!s->pages) return;
    // lastPage is an index and not a count, so the loop includes it: with lastPage 2 it covers
    // three pages.
    for (int32_t p = 0; p <= s->pages->lastPage; ++p) RenumberList(s->pages->pages[size_t(p)].first, table);
}

// The loop both readers share over the chunks of one group.
int32_t ReadFormGroup(ChunkReader* reader, bool recordReader) {
    // The handler signature carries no state, so the state comes from this global, which must be
    // set before a walk starts. Without it the group counts as malformed.
    FormChunkReaderState* s = gLayouts.reading;
    if (!s) return kChunkMalformed;
    FourCharCode type = reader->groupType;
    bool top = reader->parent == nullptr;
    // Taken from the outermost group alone; nested groups go by the same flag.
    if (top) s->swapped = reader->swap != 0;
    bool objectGroup = type == kObjectGroup;
    if (!objectGroup && type != kLayoutGroup && (recordReader || type != kObjectsGroup))
        return top ? kNotChunkFile : kChunkMalformed;
    // A member group builds its own list, so the outer list, parent and record are put aside here
    // and put back at the end. The depth check below can return early because nothing has been
    // changed before it.
    GroupFormObject* savedParent = s->parent;
    FormObject* savedFirst = s->first;
    FormObject* savedLast = s->last;
    Handle savedGroupRecord = s->groupRecord;
    GroupFormObject* group = nullptr;
    // A member group that does not follow its group's chunk has nowhere to go:
    // its objects are read and dropped.
    bool orphan = false;
    if (objectGroup) {
        if (s->depth >= kMaxObjectGroupDepth) return kChunkMalformed;
        ++s->depth;
        orphan = !s->afterGroup;
        if (orphan) ++s->dropping;
        // The members belong to the object read last, which is the group whose chunk came just
        // before. It becomes the parent of the objects read in this call.
        if (!orphan && !recordReader && savedLast && savedLast->IsGroup())
            group = static_cast<GroupFormObject*>(savedLast);
        s->parent = group;
        s->first = s->last = nullptr;
        if (recordReader) s->groupRecord = s->recordLast;
    }
    // Cleared on entry and again for each chunk handled below, so a member group is accepted only
    // directly after its group's chunk.
    s->afterGroup = false;
    ChunkReader sub;
    int32_t status = OpenChunkReader(reader, &sub);
    while (status == 0) {
        int32_t id = DispatchGroupChunk(&sub);
        // Zero means the dispatch left nothing to do here, as with a nested group given to its
        // handler. Negative values end the loop, and among them kChunkEnd is the normal end, not
        // an error.
        if (id == 0) continue;
        if (id < 0) {
            status = id == kChunkEnd ? 0 : id;
            break;
        }
        s->afterGroup = false;
        FourCharCode chunk = FourCharCode(id);
        switch (chunk) {
        case kVers: ReadShort(&sub, &s->version); break;
        case kNames: {
            // Limits the read to the counter array and to whole longs: a 10 byte chunk gives 8, so
            // two counters are replaced and the others keep their values.
            int32_t n = std::min<int32_t>(sub.length, 4 * kNameCounterCount) & ~3;
            ReadChunkLongs(&sub, gLayouts.counters.counters, n);
            break;
        }
        case kDraw: ReadDrawChunk(&sub, &s->draw); break;
        case kFontChunk: ReadFontChunk(&sub, &s->font); break;
        case kFlag:
            ReadFlagChunk(&sub, &s->properties, s->version, recordReader);
            if (recordReader && InEngineDialog()) s->properties.look = 3;
            break;
        // Pages belong to the form itself: inside a group's members they are
        // passed over.
        case kPageCount:
            if (s->depth == 0) status = StartPages(s, &sub);
            break;
        case kPage:
            if (s->depth == 0) EndPage(s);
            break;
        // This chunk must come after the pages, because renumbering goes through objects already
        // placed in them. Before a page table exists it has no effect.
        case kFontNames: {
            std::vector<FontNameEntry> table;
            ReadFontNames(&sub, &table);
            if (s->pages && !table.empty()) {
                if (recordReader) RenumberRecordFonts(s, table);
                else RenumberPages(s, table);
            }
            break;
        }
        case kEntryChunk: {
            Handle filter = 0;
            status = ReadEntryFilterChunk(s, &sub, &filter);
            if (status == 0) {
                // The state owns the filter waiting in it, so a second one frees the first.
                // FreeUnplacedObjects frees one that is still waiting at the end.
                if (s->pendingEntryFilter) TbxDisposeHandle(s->pendingEntryFilter);
                s->pendingEntryFilter = filter;
            }
            break;
        }
        case kDefaults:
            if (recordReader) {
                TakeRecordDefaults(s, &sub);
            } else if (s->last && s->last->IsVariable()) {
                if (Handle values = ReadDefaultValuesChunk(&sub)) {
                    Handle& kept = static_cast<VariableFormObject*>(s->last)->defaultValues;
                    if (kept) TbxDisposeHandle(kept);
                    kept = values;
                }
            }
            break;
        case kMethodChunk:
            if (recordReader) TakeRecordMethod(s, &sub);
            else if (s->last && s->last->IsActive()) {
                // An id of 0 means the data was not stored, and the object then keeps the method
                // number it has.
                if (int16_t id = StoreMethodChunk(s, &sub)) static_cast<ActiveFormObject*>(s->last)->methodNumber = id;
            }
            break;
        default:
            // Any other chunk that is no object is passed over.
            if (FormObject* object = NewObjectForChunk(chunk, s->layout, s->recordMode ? s->objectStorage : nullptr)) {
                status = ReadObjectChunk(s, &sub, object);
                // A group that is itself being dropped does not set this, so its member group
                // counts as an orphan too and the whole subtree is dropped.
                s->afterGroup = status == 0 && chunk == MakeFourCharCode("GRUP") && s->dropping == 0;
            }
            break;
        }
    }
    CloseChunkReader(&sub);
    // Reached after errors as well as after a normal end, so depth, dropping and the saved fields
    // are always undone together. The members read so far pass to the group, or are destroyed when
    // there is none. Restoring s->last makes the group the tail again, so the next sibling is
    // linked after it.
    if (objectGroup) {
        --s->depth;
        if (orphan) --s->dropping;
        if (recordReader) {
            FinishRecordGroup(s, savedGroupRecord);
        } else if (group) {
            group->SetMembers(s->first);
        } else {
            DestroyList(s->first);
        }
        s->groupRecord = savedGroupRecord;
        s->parent = savedParent;
        s->first = savedFirst;
        s->last = savedLast;
        s->afterGroup = false;
    }
    return status;
}

// Gives ReadFormGroup the signature of a chunk handler. It is the entry in kLayoutHandlers through
// which nested member groups come back into the same loop.
int32_t ReadObjectGroupChunk(ChunkReader* reader) {
    return ReadFormGroup(reader, false);
}

int32_t StartPages(FormChunkReaderState* s, ChunkReader* r) {
    int16_t n = 0;
    int32_t status = ReadShort(r, &n);
    if (status != 0) return status;
    // The number is the index of the last page, so 0 declares one page and 2 declares three. A
    // negative one must be refused before it is turned into the table's size.
    if (n < 0) return kChunkMalformed;
    if (s->recordMode) return StartRecordPages(s, n);
    // One page table per form: a later count is passed over. Objects read
    // before it have no page.
    if (s->pages) return 0;
    DestroyList(s->first);
    s->first = s->last = nullptr;
    s->pages = new PageTable;
    s->pages->lastPage = n;
    s->pages->pages.assign(size_t(n) + 1, FormPage{nullptr, nullptr});
    s->pageIndex = 0;
    return 0;
}

void EndPage(FormChunkReaderState* s) {
    if (s->recordMode) {
        EndRecordPage(s);
        return;
    }
    // A 'PAGE' chunk closes a page: the objects read since the previous one become its list. Pages
    // are placed in order of arrival, and the number in the chunk is not consulted. With lastPage
    // 0 the first chunk fills entry 0 and a second has its objects destroyed.
    if (s->pages && s->pageIndex <= s->pages->lastPage) {
        s->pages->pages[size_t(s->pageIndex)] = FormPage{s->first, s->last};
        ++s->pageIndex;
    } else {
        // Pages the stream never declared: their objects have no place.
        DestroyList(s->first);
    }
    s->first = s->last = nullptr;
}

// Frees what no page or object has taken over, such as objects after the last 'PAGE' chunk. The
// fields are cleared, so a second call finds nothing to free.
void FreeUnplacedObjects(FormChunkReaderState* s) {
    DestroyList(s->first);
    s->first = s->last = nullptr;
    if (s->pendingEntryFilter) TbxDisposeHandle(s->pendingEntryFilter);
    s->pendingEntryFilter = 0;
}

// --- 'SATT' ---

int32_t ReadEntryFilterChunk(FormChunkReaderState* s, ChunkReader* r, Handle* out) {
    Handle h = TbxNewHandleClear(int32_t(sizeof(EntryFilterRecord)));
    if (!h) return -36;
    EntryFilterRecord e = {};
    e.list1 = e.list2 = e.list3 = -1;
    e.minimumType = e.maximumType = 5;
    e.enterable = 1;
    uint8_t head[10] = {};
    int32_t status = ReadBytes(r, head, std::min<int32_t>(10, BodyLeft(r)));
    // ReadBytes does not swap, so the three shorts at offsets 0, 4 and 8 are turned here by hand
    // before they are copied into the record.
    if (s->swapped)
        for (int at : {0, 4, 8}) std::swap(head[at], head[at + 1]);
    std::memcpy(&e, head, 10);
    // Each bound is 12 bytes from its type byte; the pointer is taken from
    // the whole record so the 12 bytes lie within what it points into.
    for (size_t at : kEntryBoundOffsets) {
        uint8_t* range = reinterpret_cast<uint8_t*>(&e) + at;
        // A bound is read only when all 12 of its bytes are left, so a shorter chunk leaves it as
        // it was set up above.
        if (status != 0 || BodyLeft(r) < 12) break;
        status = ReadBytes(r, range, 12);
        uint8_t* value = range + 2;
        // These two types hold a 10 byte extended real, which is kept in the record as an 8 byte
        // double in the same place. The conversion goes through a local because source and target
        // overlap, and the two bytes left over are cleared.
        if (range[0] == 1 || range[0] == 11) {
            double d;
            MacExtendedToDouble(value, &d);
            std::memset(value, 0, 10);
            std::memcpy(value, &d, 8);
        } else if (range[0] == 4 && s->swapped) {
            for (int at : {0, 2, 4}) std::swap(value[at], value[at + 1]);
        }
    }
    if (status == 0 && BodyLeft(r) >= 2) status = ReadBytes(r, &e.enterable, 2);
    if (status == 0 && BodyLeft(r) > 0) {
        if (ReadName(r, e.defaultValue, 31) == 0 && BodyLeft(r) > 0) ReadName(r, e.filter, 255);
    }
    std::memcpy(TbxDeref(h), &e, sizeof e);
    // The handle was allocated for the longest filter, so the whole record fits in the copy above;
    // it is cut to the length in use only afterwards.
    TbxSetHandleSize(h, EntryFilterSize(e.filter[0]));
    *out = h;
    return 0;
}

void WriteEntryFilterChunk(BodyWriter& out, Handle filter) {
    EntryFilterRecord e = {};
    int32_t size = std::min<int32_t>(TbxGetHandleSize(filter), int32_t(sizeof e));
    // The handle may have been cut to its filter text, so it is copied into a cleared record of
    // full size. The fixed offsets below can then be read whatever its length.
    std::memcpy(&e, TbxDeref(filter), size_t(size));
    if (size < int32_t(offsetof(EntryFilterRecord, filter)) + 1) e.filter[0] = 0;
    out.Bytes(&e, 10);
    for (size_t at : kEntryBoundOffsets) {
        const uint8_t* range = reinterpret_cast<const uint8_t*>(&e) + at;
        uint8_t bytes[12];
        std::memcpy(bytes, range, 12);
        if (range[0] == 1 || range[0] == 11) {
            double d;
            std::memcpy(&d, range + 2, 8);
            // Turns the 8 byte double back into the 10 byte extended, which fills bytes 2 to 11 of
            // the 12. The work is done on a copy, so the record keeps its double.
            DoubleToMacExtended(d, bytes + 2);
        }
        out.Bytes(bytes, 12);
    }
    out.Bytes(&e.enterable, 2);
    out.Bytes(e.defaultValue, 1 + std::min<uint8_t>(e.defaultValue[0], 31));
    out.Bytes(e.filter, 1 + e.filter[0]);
}

// --- Writing ---

namespace {

int32_t WriteObjectList(FormChunkReaderState* s, ChunkWriter* w, FormObject* first) {
    for (FormObject* o = first; o; o = o->next) {
        int32_t status = o->WriteChunk(s, w);
        if (status != 0) return status;
    }
    return 0;
}

} // namespace

// The reader takes members only straight after their group's own chunk, so this must be called
// right after that chunk is written. The group is ended even when a member failed, and the
// member's error is the one returned.
int32_t WriteGroupMembers(FormChunkReaderState* s, ChunkWriter* w, FormObject* first) {
    ChunkWriter sub;
    int32_t status = BeginGroupChunk(w, kChunkForm, kOpenChunkLength, kObjectGroup, &sub);
    if (status != 0) return status;
    status = WriteObjectList(s, &sub, first);
    int32_t end = EndGroupChunk(&sub);
    return status != 0 ? status : end;
}

int32_t WriteDrawIfChanged(FormChunkReaderState* s, ChunkWriter* w, const DrawAttributes& draw) {
    // s->draw follows what a reader holds at this point of the stream, so equal attributes need no
    // new chunk. Only 31 of the 32 bytes are compared, which leaves out the reserved one.
    if (std::memcmp(&draw, &s->draw, 31) == 0) return 0;
    s->draw = draw;
    s->draw.reserved = 0;
    return WriteWholeChunk(w, kDraw, 32, &s->draw);
}

int32_t WriteFontIfChanged(FormChunkReaderState* s, ChunkWriter* w, FontAttributes font) {
    const FontAttributes& c = s->font;
    // With a style sheet, the font and size are not compared: going from size 9 to 12 under the
    // same sheet writes nothing. Line height is never compared, since it is worked out below from
    // the sheet.
    bool differs = font.styleSheet != -1
                       ? (font.styleSheet != c.styleSheet || font.style != c.style ||
                          font.justification != c.justification)
                       : (font.font != c.font || font.size != c.size || font.style != c.style ||
                          font.justification != c.justification || font.styleSheet != c.styleSheet);
    if (!differs) return 0;
    font.lineHeight = font.styleSheet != -1 ? StyleSheetLineHeight(font.styleSheet) : 0;
    s->font = font;
    return WriteWholeChunk(w, kFontChunk, 12, &font);
}

void AddFontName(FormChunkReaderState* s, int16_t number) {
    // One entry per font number, however many objects use it. The list grows while objects are
    // written, which is why its chunk comes after the pages.
    for (const FontNameEntry& e : s->fontNames)
        if (e.number == number) return;
    FontNameEntry e = {};
    e.number = number;
    uint8_t name[256] = {};
    TbxGetFontName(number, name);
    e.name[0] = std::min<uint8_t>(name[0], 31);
    std::memcpy(e.name + 1, name + 1, e.name[0]);
    s->fontNames.push_back(e);
}

bool WriteFormChunks(Handle handle, PageTable* pages, const FormProperties* properties,
                     const DefaultNameCounters* counters) {
    if (!handle) return false;
    // The handle is emptied first, so after a failure further on its former contents are gone.
    TbxSetHandleSize(handle, 0);
    if (TbxMemError() != noErr) return false;
    ChunkStream* stream = OpenHandleStream(handle, 0);
    if (!stream) return false;
    FormChunkReaderState s = {};
    ChunkWriter top, form;
    int32_t status = OpenChunkWriter(stream, &top, kOpenChunkLength);
    if (status == 0) status = BeginGroupChunk(&top, kChunkForm, kOpenChunkLength, kLayoutGroup, &form);
    if (status == 0) {
        int16_t version = 3;
        status = WriteWholeChunk(&form, kVers, 2, &version);
        const DefaultNameCounters* names = counters ? counters : &gLayouts.counters;
        if (status == 0) status = WriteWholeChunk(&form, kNames, 4 * kNameCounterCount, names->counters);
        // The starting attributes are set in the state and written to the stream, so writer and
        // reader begin from the same values. The later comparisons in WriteDrawIfChanged and
        // WriteFontIfChanged depend on this.
        s.draw = DrawAttributes{};
        s.font = FontAttributes{0, 0, 0, 0, -1, 0};
        if (status == 0) status = WriteWholeChunk(&form, kDraw, 32, &s.draw);
        if (status == 0) status = WriteWholeChunk(&form, kFontChunk, 12, &s.font);
        if (status == 0) {
            const FormProperties& p = *properties;
            // The length is left open because the names vary, and EndChunk closes the chunk. The
            // fields must keep the order in which ReadFlagChunk reads them.
            status = BeginChunk(&form, kFlag, kOpenChunkLength);
            BodyWriter out{&form};
            out.Bytes(&p.keepEntryOrder, 1);
            out.Long(p.flags);
            out.Bytes(&p.minWidth, 12);
            out.Bytes(&p.sizing, 3);
            out.Name(p.sizeObject);
            out.Name(p.name);
            out.Long(p.look);
            out.Short(p.inheritedTable);
            out.Bytes(p.inheritedName, 1 + std::min<uint8_t>(p.inheritedName[0], 29));
            if (status == 0) status = out.status;
            if (status == 0) status = EndChunk(&form);
        }
        int16_t last = pages ? int16_t(pages->lastPage) : -1;
        if (status == 0 && pages) status = WriteWholeChunk(&form, kPageCount, 2, &last);
        // The objects go before the 'PAGE' chunk that closes their page. With lastPage 1 the order
        // is page 0's objects, 'PAGE' 0, page 1's objects, 'PAGE' 1.
        for (int16_t p = 0; status == 0 && pages && p <= last; ++p) {
            status = WriteObjectList(&s, &form, pages->pages[size_t(p)].first);
            if (status == 0) status = WriteWholeChunk(&form, kPage, 2, &p);
        }
        if (status == 0 && !s.fontNames.empty()) {
            status = BeginChunk(&form, kFontNames, kOpenChunkLength);
            BodyWriter out{&form};
            WriteFontNames(out, s.fontNames);
            if (status == 0) status = out.status;
            if (status == 0) status = EndChunk(&form);
        }
        // The group is ended even after an error, but its own status counts only when nothing
        // failed before.
        int32_t end = EndGroupChunk(&form);
        if (status == 0) status = end;
    }
    // The stream is closed on every path from here, and a failure in closing makes the result
    // false even when all chunks were written.
    OSErr closed = CloseStream(stream);
    return status == 0 && closed == noErr;
}
