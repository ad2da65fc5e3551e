// The form object classes of a layout: their fields, their chunk bodies
// (read and written) and their setters.
#include "engine/forms/model/ChunkedFormParts.h"
#include "engine/services/Help.h"
#include "engine/forms/looks/Looks.h"
#include "engine/forms/model/FormLayouts.h"

#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/db/Structure.h"
#include "engine/util/Drawing.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/ExtendedReals.h"
#include "engine/util/memory/PStrings.h"
#include "engine/services/PictureCaches.h"
#include "engine/tools/reports/ReportTools.h"
#include "engine/services/text/DateTimeText.h"
#include "engine/lang/text/NumberFormats.h"
#include "engine/util/resources/ChunkStreams.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/PlaceholderOperations.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Opens a chunk, lets fill write the body and closes it. Because fill returns nothing, a failed
// write is found in out.status afterwards, and then EndChunk is not reached. The caller must stop
// on a nonzero result, as the chunk is still open at that point.
template <typename F> int32_t WriteBody(ChunkWriter* w, FourCharCode id, F fill) {
    int32_t status = BeginChunk(w, id, kOpenChunkLength);
    if (status != 0) return status;
    BodyWriter out{w};
    fill(out);
    if (out.status != 0) return out.status;
    return EndChunk(w);
}

// Running out of body counts as success: the enclosing function returns 0 and the fields not
// reached keep the values they had. That is how shorter chunks load, so those fields need sensible
// values before reading starts.
#define STOP_AT_END(r)                                                                                       \
    if (BodyLeft(r) <= 0) return 0
// Evaluates the expression once and leaves the enclosing function with the first nonzero status.
// The do-while makes it a single statement, so it can stand under an if without braces. Anything
// opened or allocated earlier in that function is not undone here.
#define TRY(expression)                                                                                      \
    do {                                                                                                     \
        int32_t status_ = (expression);                                                                      \
        if (status_ != 0) return status_;                                                                    \
    } while (0)

// The look number takes a long in the stream but 16 bits in the object. Zero means the object has
// no look of its own, so lookProc becomes null and GetObjectLookProc falls back to the layout. The
// border style follows with no stop between the two.
int32_t ReadLook(ChunkReader* r, FormObject* o) {
    int32_t look = 0;
    TRY(ReadLong(r, &look));
    o->lookNumber = int16_t(look);
    o->lookProc = look ? GetLookProc(int16_t(look)) : nullptr;
    return ReadShort(r, &o->borderStyle);
}

// The object tail: name, look number, border style, name flag.
int32_t ReadTail(ChunkReader* r, FormObject* o) {
    // With a stop before each part, a chunk that ends after the name still loads, and the look,
    // border style and name flag stay as they were.
    STOP_AT_END(r);
    TRY(ReadName(r, o->name, 31));
    STOP_AT_END(r);
    TRY(ReadLook(r, o));
    STOP_AT_END(r);
    return ReadBytes(r, &o->nameFlag, 1);
}
// The order and widths have to match ReadTail, so the 16-bit look number goes out as a long. The
// look procedure itself is not stored; ReadLook finds it again from the number.
void WriteTail(BodyWriter& out, const FormObject* o) {
    out.Name(o->name);
    out.Long(o->lookNumber);
    out.Short(o->borderStyle);
    out.Bytes(&o->nameFlag, 1);
}

// Copies two bytes in the machine's own order, with no swapping. Going through memcpy lets the
// block pointer have any alignment. The callers check the block's size before they use it.
int16_t Word(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void BlockRect(const uint8_t* p, Rect* r) {
    std::memcpy(r, p, 8);
}

// Copies a Pascal string, cutting it to limit characters; the destination needs limit + 1 bytes. A
// source of length 40 with limit 31 gives length byte 31 and the first 31 characters. Bytes after
// the copied text are left alone, so no terminator is added.
void CopyName(uint8_t* destination, const uint8_t* source, int limit) {
    destination[0] = uint8_t(std::min<int>(source[0], limit));
    std::memcpy(destination + 1, source + 1, destination[0]);
}

} // namespace

// --- FormObject ---

FormObject::FormObject(FormLayout* owner) : layout(owner) {}
FormObject::~FormObject() = default;

void FormObject::GetFrameRect(Rect* out) const {
    *out = bounds;
    // Insetting by a negative amount enlarges the rectangle on all four sides. Styles 1 and 2 add
    // one, 3 to 5 add two and other values nothing: bounds of 10, 10, 50, 50 with style 3 give 8,
    // 8, 52, 52.
    int16_t grow = borderStyle == 1 || borderStyle == 2 ? 1 : borderStyle >= 3 && borderStyle <= 5 ? 2 : 0;
    TbxInsetRect(out, int16_t(-grow), int16_t(-grow));
}

// The answer for objects without text. The text and active classes override it with MetricsOf,
// which gives the same -1 pair when there is no current port, so callers must be ready for
// negative metrics.
void FormObject::GetLineMetrics(int16_t* lineHeight, int16_t* baseline) const {
    *lineHeight = -1;
    *baseline = -1;
}

void FormObject::SetColours(int32_t foreground, int32_t background) {
    foreColor = foreground;
    backColor = background;
}

// Scales the four edges from the origin, which moves the object as well as resizing it. The
// product is formed in 32 bits, and the division drops the fraction, so steps do not undo each
// other: 33 at 50 percent is 16, and 200 percent then gives 32. The bool matters only to
// overrides.
void FormObject::Scale(int16_t percent, bool) {
    auto scale = [percent](int16_t& v) { v = int16_t(int32_t(v) * percent / 100); };
    scale(bounds.top);
    scale(bounds.left);
    scale(bounds.bottom);
    scale(bounds.right);
}

void FormObject::SetName(const uint8_t* pascalName) {
    CopyName(name, pascalName, 31);
}

// The object's own look wins over the layout's. The result is null when neither has one, or when
// the object has no own look and no layout.
LookProc FormObject::GetObjectLookProc() const {
    if (lookProc) return lookProc;
    return layout ? layout->lookProc : nullptr;
}

// Makes a name from a word of string list 803 and a running number kept per record type. A type
// missing from the table returns early, which leaves both its name and its counter unchanged.
void FormObject::GiveDefaultName() {
    static const struct {
        uint8_t type;
        int16_t entry;
    } kWords[] = {{1, 33}, {2, 34}, {3, 42}, {4, 41}, {5, 35}, {6, 36}, {9, 37},
                  {10, 38}, {11, 39}, {18, 43}, {19, 40}, {20, 44}};
    uint8_t type = RecordType();
    int16_t entry = 0;
    for (const auto& w : kWords)
        if (w.type == type) entry = w.entry;
    if (entry == 0) return;
    // The reference reaches the shared counter, so the raised value stays for the next object of
    // this type. The counter holds the last number given out.
    int32_t& counter = gLayouts.counters.counters[type];
    ++counter;
    uint8_t word[256] = {};
    GetIndexedString(word, 803, entry);
    char digits[16];
    int n = std::snprintf(digits, sizeof digits, "%d", counter);
    uint8_t result[256] = {};
    result[0] = word[0];
    std::memcpy(result + 1, word + 1, word[0]);
    std::memcpy(result + 1 + result[0], digits, size_t(n));
    // The digits stand at the end, so they are what the cut to 31 removes first. A five-letter
    // word with counter 12 gives length 7; a word of 31 letters leaves no room for its number.
    result[0] = uint8_t(std::min(31, result[0] + n));
    CopyName(name, result, 31);
}

// --- Shapes ---

void ShapeFormObject::TakeDrawAttributes(const DrawAttributes& d) {
    std::memcpy(fillPattern, d.fillPattern, 8);
    std::memcpy(framePattern, d.framePattern, 8);
    penWidth = d.penWidth;
    penHeight = d.penHeight;
    foreColor = d.foreColor;
    backColor = d.backColor;
    fill = d.fill;
    frame = d.frame;
    pictureComment = d.pictureComment;
}

void ShapeFormObject::GetDrawAttributes(DrawAttributes* d) const {
    *d = DrawAttributes{};
    // The structure was reset just above, so members that a shape does not keep hold their
    // defaults rather than whatever the caller had in them.
    std::memcpy(d->fillPattern, fillPattern, 8);
    std::memcpy(d->framePattern, framePattern, 8);
    d->penWidth = penWidth;
    d->penHeight = penHeight;
    d->foreColor = foreColor;
    d->backColor = backColor;
    d->fill = fill;
    d->frame = frame;
    d->pictureComment = pictureComment;
}

// A shape's chunk holds no pen, pattern or colour. They are copied from the reader's running draw
// state, so attribute chunks that apply to the shape must have been read before it.
int32_t ShapeFormObject::ReadChunk(FormChunkReaderState* s, ChunkReader* r) {
    TakeDrawAttributes(s->draw);
    TRY(ReadRect(r, &bounds));
    return ReadTail(r, this);
}

int32_t ShapeFormObject::WriteChunk(FormChunkReaderState* s, ChunkWriter* w) {
    DrawAttributes d;
    GetDrawAttributes(&d);
    // The draw attributes have to be dealt with before the shape's chunk opens, because ReadChunk
    // takes them from the state built up by what came earlier in the stream.
    TRY(WriteDrawIfChanged(s, w, d));
    return WriteBody(w, ChunkId(), [&](BodyWriter& out) {
        out.Bytes(&bounds, 8);
        WriteTail(out, this);
    });
}

// Reads the fixed 34-byte form of a shape. The result is the number of bytes needed, also when the
// block is too short: a size of 20 returns 34 with no field changed, so the caller has to compare
// the result with the size it passed.
int32_t ShapeFormObject::LoadFromBlock(const uint8_t* b, int32_t size) {
    if (size < 34) return 34;
    BlockRect(b, &bounds);
    penWidth = Word(b + 8);
    penHeight = Word(b + 10);
    fill = b[12];
    pictureComment = b[13];
    std::memcpy(fillPattern, b + 14, 8);
    std::memcpy(framePattern, b + 22, 8);
    ResolveColorCodes(Word(b + 30), Word(b + 32), &foreColor, &backColor);
    // The block has no frame flag, so loaded shapes are given a frame.
    frame = 1;
    return 34;
}

bool ShapeFormObject::GetFillPattern(uint8_t* pattern, uint8_t* flag) const {
    std::memcpy(pattern, fillPattern, 8);
    *flag = fill;
    return true;
}
void ShapeFormObject::SetFillPattern(const uint8_t* pattern, uint8_t flag) {
    std::memcpy(fillPattern, pattern, 8);
    fill = flag;
}
void ShapeFormObject::SetFramePattern(const uint8_t* pattern, uint8_t flag) {
    std::memcpy(framePattern, pattern, 8);
    frame = flag;
}
// A zero in either direction is not kept as a size. The pen becomes 1 by 1 and pictureComment
// records the case, so (0, 3) ends as 1, 1 with pictureComment 1. A later pair such as (2, 3) is
// stored as given and clears pictureComment.
void ShapeFormObject::SetPenSize(int16_t h, int16_t v) {
    if (h != 0 && v != 0) {
        penWidth = h;
        penHeight = v;
        pictureComment = 0;
    } else {
        penWidth = penHeight = 1;
        pictureComment = 1;
    }
}

// The tail fields are read one by one because ReadTail returns 0 both when it is complete and when
// the body runs out. Rows and columns still follow here, so these fields are required rather than
// optional.
int32_t GridFormObject::ReadChunk(FormChunkReaderState* s, ChunkReader* r) {
    TakeDrawAttributes(s->draw);
    TRY(ReadRect(r, &bounds));
    TRY(ReadName(r, name, 31));
    TRY(ReadLook(r, this));
    TRY(ReadBytes(r, &nameFlag, 1));
    TRY(ReadShort(r, &rows));
    return ReadShort(r, &columns);
}

int32_t GridFormObject::WriteChunk(FormChunkReaderState* s, ChunkWriter* w) {
    DrawAttributes d;
    GetDrawAttributes(&d);
    TRY(WriteDrawIfChanged(s, w, d));
    return WriteBody(w, ChunkId(), [&](BodyWriter& out) {
        out.Bytes(&bounds, 8);
        WriteTail(out, this);
        out.Short(rows);
        out.Short(columns);
    });
}

int32_t GridFormObject::LoadFromBlock(const uint8_t* b, int32_t size) {
    if (size < 38) return 38;
    // The first 34 bytes are laid out as in the other shapes. The size was checked against 38
    // above, so the base cannot take its short-block exit and its result can be dropped.
    ShapeFormObject::LoadFromBlock(b, size);
    rows = Word(b + 34);
    columns = Word(b + 36);
    return 38;
}

// --- Pictures ---

PictureFormObject::~PictureFormObject() {
    if (picture) TbxDisposeHandle(picture);
    if (secondHandle) TbxDisposeHandle(secondHandle);
}

// The object takes over the handle without copying it and frees the one it had. Setting the same
// handle again must not free it, hence the comparison. Passing zero clears the picture.
void PictureFormObject::SetPicture(Handle h) {
    if (picture && picture != h) TbxDisposeHandle(picture);
    picture = h;
}

int32_t PictureFormObject::ReadChunk(FormChunkReaderState* s, ChunkReader* r) {
    TRY(ReadRect(r, &bounds));
    int32_t n = 0;
    TRY(ReadLong(r, &n));
    if (n == 0) return 0;
    // The stored length is checked against what is left of the body before memory is asked for, so
    // a damaged length can neither cause a huge allocation nor read into the next chunk.
    if (n < 0 || n > BodyLeft(r)) return kChunkShort;
    Handle h = TbxNewHandle(n);
    if (!h) return -36;
    int32_t status = ReadBytes(r, TbxDeref(h), n);
    if (status != 0) {
        // The object does not own the new handle until SetPicture, so a failed read has to free it
        // here. The picture the object already had stays in place.
        TbxDisposeHandle(h);
        return status;
    }
    // The picture bytes were read raw, so on a swapped stream the five 16-bit words at its start,
    // the size and the four frame edges, are turned here: bytes 12 34 become 34 12. The rest of
    // the picture stays as read.
    if (s->swapped && n > 10) {
        uint8_t* p = TbxDeref(h);
        for (int at = 0; at < 10; at += 2) std::swap(p[at], p[at + 1]);
    }
    SetPicture(h);
    STOP_AT_END(r);
    TRY(ReadName(r, name, 31));
    return ReadPictureFlags(r);
}

// Transparent flag, name flag, display mode, look: each while the chunk lasts.
int32_t PictureFormObject::ReadPictureFlags(ChunkReader* r) {
    STOP_AT_END(r);
    TRY(ReadBytes(r, &transparent, 1));
    STOP_AT_END(r);
    TRY(ReadBytes(r, &nameFlag, 1));
    STOP_AT_END(r);
    TRY(ReadBytes(r, &displayMode, 1));
    STOP_AT_END(r);
    return ReadLook(r, this);
}

int32_t PictureFormObject::WriteChunk(FormChunkReaderState*, ChunkWriter* w) {
    return WriteBody(w, MakeFourCharCode("PICT"), [&](BodyWriter& out) {
        out.Bytes(&bounds, 8);
        int32_t n = picture ? TbxGetHandleSize(picture) : 0;
        out.Long(n);
        if (n > 0) out.Bytes(TbxDeref(picture), n);
        out.Name(name);
        out.Bytes(&transparent, 1);
        out.Bytes(&nameFlag, 1);
        out.Bytes(&displayMode, 1);
        out.Long(lookNumber);
        out.Short(borderStyle);
    });
}

int32_t PictureFormObject::LoadFromBlock(const uint8_t* b, int32_t size) {
    if (size < 12) return 12;
    BlockRect(b, &bounds);
    int32_t n;
    std::memcpy(&n, b + 8, 4);
    // Picture data is padded to an even length, and the pad byte is kept in the handle. A length
    // of 7 becomes 8 and the method returns 20. Rounding comes before the size check so that the
    // pad byte is checked too. A result of -1 means a bad length or no memory.
    n = (n + 1) & ~1;
    if (n < 0 || n > size - 12) return -1;
    if (n > 0) {
        Handle h = TbxNewHandle(n);
        if (!h) return -1;
        std::memcpy(TbxDeref(h), b + 12, size_t(n));
        SetPicture(h);
    }
    return 12 + n;
}

bool PictureFormObject::GetFillPattern(uint8_t* pattern, uint8_t* flag) const {
    // A picture has no pattern of its own, so it reports a blank one, and the flag is the inverse
    // of transparent. SetFillPattern mirrors this by ignoring the pattern and keeping only the
    // flag.
    std::memset(pattern, 0, 8);
    *flag = !transparent;
    return true;
}
void PictureFormObject::SetFillPattern(const uint8_t*, uint8_t flag) {
    transparent = !flag;
}
// With whole set the edges scale like any other object's; otherwise only the position scales and
// the size is kept. At 50 percent, left 100 and right 160 become 50 and 80 with whole, but 50 and
// 110 without.
void PictureFormObject::Scale(int16_t percent, bool whole) {
    if (whole) {
        FormObject::Scale(percent, whole);
        return;
    }
    // Width and height must be taken before top and left are overwritten, since the other two
    // edges are rebuilt from them.
    int16_t w = int16_t(bounds.right - bounds.left), h = int16_t(bounds.bottom - bounds.top);
    bounds.top = int16_t(int32_t(bounds.top) * percent / 100);
    bounds.left = int16_t(int32_t(bounds.left) * percent / 100);
    bounds.bottom = int16_t(bounds.top + h);
    bounds.right = int16_t(bounds.left + w);
}

// The chunk names a library picture by number and name and carries no picture data. The picture
// itself is fetched later by LoadLibraryPicture.
int32_t StaticPictureFormObject::ReadChunk(FormChunkReaderState*, ChunkReader* r) {
    TRY(ReadRect(r, &bounds));
    TRY(ReadShort(r, &libraryNumber));
    TRY(ReadName(r, libraryName, 31));
    TRY(ReadName(r, name, 31));
    return ReadPictureFlags(r);
}

int32_t StaticPictureFormObject::WriteChunk(FormChunkReaderState*, ChunkWriter* w) {
    return WriteBody(w, MakeFourCharCode("SPIC"), [&](BodyWriter& out) {
        out.Bytes(&bounds, 8);
        out.Short(libraryNumber);
        out.Name(libraryName);
        out.Name(name);
        out.Bytes(&transparent, 1);
        out.Bytes(&nameFlag, 1);
        out.Bytes(&displayMode, 1);
    });
}

bool StaticPictureFormObject::GetLibraryInfo(int16_t* number, uint8_t* pictureName) const {
    *number = libraryNumber;
    std::memcpy(pictureName, libraryName, size_t(libraryName[0]) + 1);
    return true;
}
void StaticPictureFormObject::SetLibraryName(const uint8_t* pictureName) {
    CopyName(libraryName, pictureName, 31);
}
// Calls are counted, and each needs its own ReleaseLibraryPicture. The library is asked only while
// no handle is held, so after a fetch that gave nothing the next call tries again, although both
// calls count.
void StaticPictureFormObject::LoadLibraryPicture() {
    if (!picture) picture = GetLibraryPictureHandle(libraryNumber, libraryName);
    ++loadCount;
}
void StaticPictureFormObject::ReleaseLibraryPicture() {
    if (loadCount <= 0) return;
    // Only the release that brings the count to zero gives the handle back: after two loads the
    // first release keeps the picture and the second returns it. It goes back through the
    // library's own call rather than being disposed of. Releases beyond the loads are ignored
    // above.
    if (--loadCount == 0 && picture) {
        ReleaseLibraryPictureHandle(libraryNumber, picture);
        picture = 0;
    }
}

// --- Groups ---

GroupFormObject::~GroupFormObject() {
    FormObject* o = firstMember;
    while (o) {
        // The group owns its members. The link is read before the delete because it lives inside
        // the member being destroyed.
        FormObject* next = o->next;
        delete o;
        o = next;
    }
}

// Takes over a list already chained through next and points its members back at this group. An
// earlier list is neither freed nor unlinked here, so the caller must have dealt with it first.
void GroupFormObject::SetMembers(FormObject* first) {
    firstMember = first;
    for (FormObject* o = first; o; o = o->next) o->group = this;
}

int32_t GroupFormObject::ReadChunk(FormChunkReaderState*, ChunkReader* r) {
    TRY(ReadRect(r, &bounds));
    return ReadTail(r, this);
}

int32_t GroupFormObject::WriteChunk(FormChunkReaderState* s, ChunkWriter* w) {
    TRY(WriteBody(w, MakeFourCharCode("GRUP"), [&](BodyWriter& out) {
        out.Bytes(&bounds, 8);
        WriteTail(out, this);
    }));
    // The members are not nested in the group's chunk; they are written after it has been closed.
    // ReadChunk accordingly reads just the group's own fields, and members are attached separately
    // through SetMembers.
    return WriteGroupMembers(s, w, firstMember);
}

int32_t GroupFormObject::LoadFromBlock(const uint8_t* b, int32_t size) {
    if (size < 8) return 8;
    if (size > 8) BlockRect(b, &bounds);
    return 8;
}

// Runs one call on the direct members. A member that is itself a group passes the call on to its
// own, so nested groups are covered. The text ends without a semicolon, which the place of use
// supplies.
#define EACH_MEMBER(call)                                                                                    \
    for (FormObject* o = firstMember; o; o = o->next) o->call

// Merges the members' answers. The first one that has a fill sets the pattern and flag, and a
// later one that differs turns the flag to 255, meaning mixed: flags 1, 1, 0 give 255 with the
// first pattern. If no member answers, the result is false and both outputs are untouched.
bool GroupFormObject::GetFillPattern(uint8_t* pattern, uint8_t* flag) const {
    bool any = false;
    for (FormObject* o = firstMember; o; o = o->next) {
        uint8_t p[8], f;
        if (!o->GetFillPattern(p, &f)) continue;
        if (!any) {
            std::memcpy(pattern, p, 8);
            *flag = f;
            any = true;
        } else if (std::memcmp(pattern, p, 8) != 0 || *flag != f) {
            *flag = 255;
        }
    }
    return any;
}
void GroupFormObject::SetFillPattern(const uint8_t* pattern, uint8_t flag) {
    EACH_MEMBER(SetFillPattern(pattern, flag));
}
void GroupFormObject::SetFramePattern(const uint8_t* pattern, uint8_t flag) {
    EACH_MEMBER(SetFramePattern(pattern, flag));
}
void GroupFormObject::SetPenSize(int16_t h, int16_t v) {
    EACH_MEMBER(SetPenSize(h, v));
}
void GroupFormObject::SetStyleBits(int16_t set, int16_t mask) {
    EACH_MEMBER(SetStyleBits(set, mask));
}
void GroupFormObject::SetFont(int16_t font) {
    EACH_MEMBER(SetFont(font));
}
void GroupFormObject::SetSize(int16_t size) {
    EACH_MEMBER(SetSize(size));
}
void GroupFormObject::SetJustification(int16_t value) {
    EACH_MEMBER(SetJustification(value));
}
void GroupFormObject::SetStyleSheet(int16_t number) {
    EACH_MEMBER(SetStyleSheet(number));
}
// The group's own rectangle is scaled first, then the members by their own rules. Without whole, a
// picture member keeps its size while the group's rectangle still shrinks or grows.
void GroupFormObject::Scale(int16_t percent, bool whole) {
    FormObject::Scale(percent, whole);
    EACH_MEMBER(Scale(percent, whole));
}
void GroupFormObject::RenumberFont(const std::vector<FontNameEntry>& table) {
    EACH_MEMBER(RenumberFont(table));
}

// --- Texts ---

namespace {

// Maps a font number from the table's numbering to the local one. The first matching entry wins,
// and a number that is not in the table is returned unchanged.
int16_t LocalFont(int16_t font, const std::vector<FontNameEntry>& table) {
    for (const FontNameEntry& e : table)
        if (e.number == font) return e.local;
    return font;
}

// Measures by setting the font on the current port and asking for its metrics, so the port's text
// settings are changed on return. With a style sheet the font, size and style arguments are not
// used. Without a port both results are -1.
void MetricsOf(int16_t font, int16_t size, int16_t style, int16_t styleSheet, int16_t* lineHeight,
               int16_t* baseline) {
    GrafPtr port;
    TbxGetPort(&port);
    if (!port) {
        *lineHeight = *baseline = -1;
        return;
    }
    if (styleSheet != -1) {
        ApplyStyleSheet(styleSheet, 0);
    } else {
        TbxTextFont(font);
        TbxTextSize(size);
        TbxTextFace(uint8_t(style));
    }
    // The baseline is ascent plus leading, and the line height adds the descent and one more.
    // Ascent 12, leading 2 and descent 3 give baseline 14 and line height 18.
    FontInfo info = {};
    TbxGetFontInfo(&info);
    *baseline = int16_t(info.ascent + info.leading);
    *lineHeight = int16_t(*baseline + info.descent + 1);
}

// Bits set and cleared in a style; a style sheet's own style is merged in
// first and the sheet dropped.
void ApplyStyleBits(int16_t* style, int16_t* styleSheet, int16_t set, int16_t mask) {
    // The sheet's style has to be merged before the mask is applied, or bits that came from the
    // sheet could not be cleared. With style 0, a sheet style of 1, set 2 and mask 1, the style
    // becomes 1, then 0, then 2. A bit in both set and mask ends up set.
    if (*styleSheet != -1) {
        int16_t sheetStyle = 0;
        GetStyleSheetFont(*styleSheet, nullptr, nullptr, &sheetStyle);
        *style = int16_t(*style | sheetStyle);
        *styleSheet = -1;
    }
    *style = int16_t(set | (*style & ~mask));
}

// bottom = top + h / e x L, in floating point, truncated.
void Refit(Rect* r, int16_t e, int16_t local) {
    // Equal line heights leave the rectangle exactly as it is. The callers make sure e is
    // positive, as it is the divisor. A height of 40 with e 15 and local 17 comes to 45.33 and is
    // stored as 45.
    if (e == local) return;
    int32_t h = r->bottom - r->top;
    r->bottom = int16_t(r->top + int32_t(double(h) / e * local));
}

} // namespace

TextFormObject::~TextFormObject() {
    if (text) TbxDisposeHandle(text);
}

void TextFormObject::TakeFontAttributes(const FontAttributes& f) {
    font = f.font;
    size = f.size;
    justification = f.justification;
    style = f.style;
    styleSheet = f.styleSheet;
}
void TextFormObject::GetFontAttributes(FontAttributes* f) const {
    *f = FontAttributes{font, size, justification, style, styleSheet, 0};
}

int32_t TextFormObject::ReadChunk(FormChunkReaderState* s, ChunkReader* r) {
    // Font, size, style and style sheet are not part of the text chunk; they come from the
    // reader's running font state, so they must be current before this chunk is read. The style
    // sheet test further down relies on them.
    TakeFontAttributes(s->font);
    TRY(ReadRect(r, &bounds));
    TRY(ReadBytes(r, fillPattern, 8));
    TRY(ReadBytes(r, &opaque, 1));
    int32_t n = 0;
    TRY(ReadLong(r, &n));
    if (n < 0 || n > BodyLeft(r)) return kChunkShort;
    Handle h = TbxNewHandle(n);
    if (!h) return -36;
    int32_t status = ReadBytes(r, TbxDeref(h), n);
    // The new handle replaces the old text before the read status is looked at. On a failed read
    // the object therefore already owns the handle, and its destructor will free it.
    if (text) TbxDisposeHandle(text);
    text = h;
    if (status != 0) return status;
    // Only a text object with a style sheet is refitted, not a group box that shares this reader.
    // The stream's line height is compared with the local one, and the height changes in
    // proportion. A stream height of zero or less would make no usable divisor, so the rectangle
    // then stays.
    if (styleSheet != -1 && RecordType() == kTextObjectType) {
        int16_t local = StyleSheetLineHeight(styleSheet);
        int16_t e = s->font.lineHeight;
        lineHeight = local;
        if (e > 0 && local >= 0) Refit(&bounds, e, local);
    }
    STOP_AT_END(r);
    TRY(ReadName(r, name, 31));
    STOP_AT_END(r);
    TRY(ReadBytes(r, &nameFlag, 1));
    STOP_AT_END(r);
    // The two colours share one stop because they come as a pair. A chunk that ends before them
    // leaves the object's present colours, which the font attributes do not touch.
    TRY(ReadLong(r, &foreColor));
    TRY(ReadLong(r, &backColor));
    STOP_AT_END(r);
    return ReadLook(r, this);
}

int32_t TextFormObject::WriteChunk(FormChunkReaderState* s, ChunkWriter* w) {
    FontAttributes f;
    GetFontAttributes(&f);
    TRY(WriteFontIfChanged(s, w, f));
    // Texts and group boxes share one body layout and differ only in the chunk's code, so a change
    // to the body affects both, as well as ReadChunk.
    TRY(WriteBody(w, RecordType() == kTextObjectType ? MakeFourCharCode("TEXT") : MakeFourCharCode("GRPB"),
                  [&](BodyWriter& out) {
                      out.Bytes(&bounds, 8);
                      out.Bytes(fillPattern, 8);
                      out.Bytes(&opaque, 1);
                      int32_t n = text ? TbxGetHandleSize(text) : 0;
                      out.Long(n);
                      if (n > 0) out.Bytes(TbxDeref(text), n);
                      out.Name(name);
                      out.Bytes(&nameFlag, 1);
                      out.Long(foreColor);
                      out.Long(backColor);
                      out.Long(lookNumber);
                      out.Short(borderStyle);
                  }));
    AddFontName(s, font);
    return 0;
}

int32_t TextFormObject::LoadFromBlock(const uint8_t* b, int32_t size) {
    if (size < 30) return 30;
    BlockRect(b, &bounds);
    std::memcpy(fillPattern, b + 8, 8);
    style = b[16];
    font = Word(b + 18);
    // The parameter size hides the field of the same name, so the field needs this-> here.
    this->size = Word(b + 20);
    justification = Word(b + 22);
    ResolveColorCodes(Word(b + 24), Word(b + 26), &foreColor, &backColor);
    int16_t n = Word(b + 28);
    if (n < 0 || n > size - 30) return -1;
    SetText(b + 30, n);
    // SetText reports nothing, so after a nonempty text a missing handle is taken as the sign that
    // no memory was available.
    if (n > 0 && !text) return -1;
    opaque = 1;
    // The text is padded to an even length: 5 characters use 6 bytes, and the method returns 36.
    return 30 + ((n + 1) & ~1);
}

// Copies the bytes, so the caller keeps its buffer. The old text is freed only after the copy is
// complete; if no memory can be had, it simply stays.
void TextFormObject::SetText(const void* bytes, int32_t length) {
    Handle h = TbxNewHandle(length);
    if (!h) return;
    if (length > 0) std::memcpy(TbxDeref(h), bytes, size_t(length));
    if (text) TbxDisposeHandle(text);
    text = h;
}
void TextFormObject::SetTextFromPString(const uint8_t* t) {
    SetText(t + 1, t[0]);
}
void GroupBoxFormObject::SetText(const void* bytes, int32_t length) {
    TextFormObject::SetText(bytes, length);
    // Text set through either of the group box setters clears ownValue, after the base class has
    // stored it.
    ownValue = 0;
}
void GroupBoxFormObject::SetTextFromPString(const uint8_t* t) {
    TextFormObject::SetTextFromPString(t);
    ownValue = 0;
}

void TextFormObject::GetLineMetrics(int16_t* h, int16_t* baseline) const {
    MetricsOf(font, size, style, styleSheet, h, baseline);
}
void TextFormObject::RenumberFont(const std::vector<FontNameEntry>& table) {
    // With a style sheet the font is taken from the sheet, so the stored number is left alone and
    // only a plain object's font is mapped.
    if (styleSheet == -1) font = LocalFont(font, table);
}
bool TextFormObject::GetFillPattern(uint8_t* pattern, uint8_t* flag) const {
    std::memcpy(pattern, fillPattern, 8);
    *flag = opaque;
    return true;
}
void TextFormObject::SetFillPattern(const uint8_t* pattern, uint8_t flag) {
    std::memcpy(fillPattern, pattern, 8);
    opaque = flag;
}
void TextFormObject::SetStyleBits(int16_t set, int16_t mask) {
    ApplyStyleBits(&style, &styleSheet, set, mask);
}
void TextFormObject::SetFont(int16_t number) {
    // A sheet would override the new font when the object is measured, so it has to be dropped.
    // The size and style fields stay as they are.
    styleSheet = -1;
    font = number;
}
void TextFormObject::SetSize(int16_t value) {
    // Before the sheet goes, a text object copies the sheet's font, size and style into its own
    // fields, so that only the size changes in effect. The new size is stored last for the same
    // reason. Group boxes drop the sheet without this copy.
    if (styleSheet != -1 && RecordType() == kTextObjectType)
        GetStyleSheetFont(styleSheet, &font, &this->size, &style);
    styleSheet = -1;
    size = value;
}
void TextFormObject::SetStyleSheet(int16_t number) {
    // The line height of a plain object has to be measured before the sheet is set, since the
    // measuring would otherwise use the sheet. An object that already had a sheet goes on from its
    // stored lineHeight.
    if (styleSheet == -1) {
        int16_t baseline;
        GetLineMetrics(&lineHeight, &baseline);
    }
    int16_t old = lineHeight;
    styleSheet = number;
    GetStyleSheetFont(number, &font, &size, &style);
    int16_t local = StyleSheetLineHeight(number);
    lineHeight = local;
    if (old > 0 && local != old) {
        int32_t h = bounds.bottom - bounds.top;
        bounds.bottom = int16_t(bounds.top + h / old * local + h % old);
    }
}
// Follows the text version in taking over the sheet's font, size, style and line height, but
// leaves the rectangle alone: a group box keeps its size when the sheet changes.
void GroupBoxFormObject::SetStyleSheet(int16_t number) {
    if (styleSheet == -1) {
        int16_t baseline;
        GetLineMetrics(&lineHeight, &baseline);
    }
    styleSheet = number;
    GetStyleSheetFont(number, &font, &size, &style);
    lineHeight = StyleSheetLineHeight(number);
}
void TextFormObject::Scale(int16_t percent, bool whole) {
    FormObject::Scale(percent, whole);
    // The rectangle scales in either case, but the text size only when no sheet sets it. Size 12
    // at 150 percent becomes 18.
    if (styleSheet == -1) size = int16_t(int32_t(size) * percent / 100);
}

// --- Subform areas ---

MultiFormObject::~MultiFormObject() {
    if (formHandle) TbxDisposeHandle(formHandle);
}

void MultiFormObject::GetFrameRect(Rect* out) const {
    FormObject::GetFrameRect(out);
    // A subform area takes 16 more on the right in addition to its border. Active objects add the
    // same amount only when scrollBar is set.
    out->right = int16_t(out->right + 16);
}

int32_t MultiFormObject::ReadChunk(FormChunkReaderState*, ChunkReader* r) {
    TRY(ReadRect(r, &bounds));
    TRY(ReadName(r, name, 31));
    TRY(ReadLook(r, this));
    TRY(ReadShort(r, &option));
    TRY(ReadShort(r, &tableReference));
    // A negative reference is checked by its magnitude and falls back to 1 when there are not that
    // many tables. With five tables, -7 becomes 1 and -3 is kept. Zero and positive values pass
    // through unchecked.
    if (tableReference < 0 && -tableReference > GetTableCount()) tableReference = 1;
    uint8_t names[64];
    TRY(ReadBytes(r, names, 64));
    // The 64 bytes are two fixed slots of 32, the detail name first and the list name second, each
    // a length byte and up to 31 characters. CopyName limits the length, so a bad length byte
    // cannot reach beyond its slot.
    CopyName(detailFormName, names, 31);
    CopyName(listFormName, names + 32, 31);
    STOP_AT_END(r);
    TRY(ReadBytes(r, &nameFlag, 1));
    STOP_AT_END(r);
    return ReadBytes(r, &fitToLines, 1);
}

int32_t MultiFormObject::WriteChunk(FormChunkReaderState*, ChunkWriter* w) {
    return WriteBody(w, MakeFourCharCode("MULT"), [&](BodyWriter& out) {
        out.Bytes(&bounds, 8);
        out.Name(name);
        out.Long(lookNumber);
        out.Short(borderStyle);
        out.Short(option);
        out.Short(tableReference);
        out.Bytes(detailFormName, 32);
        out.Bytes(listFormName, 32);
        out.Bytes(&nameFlag, 1);
        out.Bytes(&fitToLines, 1);
    });
}

int32_t MultiFormObject::LoadFromBlock(const uint8_t* b, int32_t size) {
    if (size < 48) return 48;
    BlockRect(b, &bounds);
    option = Word(b + 8);
    tableReference = Word(b + 12);
    // The block has the names in the opposite order to the chunk: the list name fills a 16-byte
    // slot at 14 and the detail name an 18-byte slot at 30, which ends at 48. The limits are one
    // less than the slots because of the length byte.
    CopyName(listFormName, b + 14, 15);
    CopyName(detailFormName, b + 30, 17);
    return 48;
}

// --- Active objects ---

ActiveFormObject::~ActiveFormObject() {
    if (entryFilter) TbxDisposeHandle(entryFilter);
}

void ActiveFormObject::GetFrameRect(Rect* out) const {
    FormObject::GetFrameRect(out);
    if (scrollBar) out->right = int16_t(out->right + 16);
}

void ActiveFormObject::TakeFontAttributes(const FontAttributes& f, const DrawAttributes& d) {
    font = f.font;
    size = f.size;
    style = f.style;
    justification = f.justification;
    styleSheet = f.styleSheet;
    lineHeight = f.lineHeight;
    foreColor = d.foreColor;
    backColor = d.backColor;
    // The stream's line height belongs to the machine that wrote it. With a sheet it is replaced
    // by the height measured here, or by -1 when there is no current port. Readers that need the
    // stream's value later take it from the state, not from this field.
    if (styleSheet != -1) {
        int16_t baseline;
        GetLineMetrics(&lineHeight, &baseline);
    }
}
void ActiveFormObject::GetFontAttributes(FontAttributes* f) const {
    *f = FontAttributes{font, size, justification, style, styleSheet, 0};
}

int32_t ActiveFormObject::ReadActiveHead(FormChunkReaderState* s, ChunkReader* r) {
    if (entryFilter) TbxDisposeHandle(entryFilter);
    // The entry filter is read before its object and waits in the state. Ownership moves to the
    // object here, and the state must be cleared, or the next active object would take the same
    // handle and it would be freed twice.
    entryFilter = s->pendingEntryFilter;
    s->pendingEntryFilter = 0;
    TakeFontAttributes(s->font, s->draw);
    TRY(ReadRect(r, &bounds));
    uint8_t bytes[2];
    TRY(ReadBytes(r, bytes, 2));
    optionA = bytes[0];
    entry = bytes[1];
    TRY(ReadShort(r, &wordC));
    TRY(ReadShort(r, &helpTip));
    TRY(ReadShort(r, &methodNumber));
    return ReadChunkPString(r, displayFormat);
}

int32_t ActiveFormObject::WriteActiveHead(ChunkWriter* w) const {
    BodyWriter out{w};
    out.Bytes(&bounds, 8);
    out.Bytes(&optionA, 1);
    out.Bytes(&entry, 1);
    out.Short(wordC);
    out.Short(helpTip);
    out.Short(methodNumber);
    out.Bytes(displayFormat, 1 + displayFormat[0]);
    // The format is padded so that the length byte, text and pad make an even total. Length 4
    // takes 5 bytes and one pad byte; length 3 takes 4 and needs none.
    if ((displayFormat[0] & 1) == 0) out.Bytes("", 1);
    return out.status;
}

// The attribute chunks an active object needs before its own.
int32_t ActiveFormObject::WriteCompanions(FormChunkReaderState* s, ChunkWriter* w) const {
    // Starting from the running draw state means only the two colours can differ from it. An
    // active object has no pen or patterns to write, and this way it does not disturb those of the
    // shapes around it.
    DrawAttributes d = s->draw;
    d.foreColor = foreColor;
    d.backColor = backColor;
    TRY(WriteDrawIfChanged(s, w, d));
    FontAttributes f;
    GetFontAttributes(&f);
    TRY(WriteFontIfChanged(s, w, f));
    // The filter has to come out before the object's own chunk, since ReadActiveHead takes
    // whichever filter is pending at that moment. An object without a filter writes none.
    if (entryFilter) {
        int32_t status = BeginChunk(w, MakeFourCharCode("SATT"), kOpenChunkLength);
        if (status != 0) return status;
        BodyWriter out{w};
        WriteEntryFilterChunk(out, entryFilter);
        if (out.status != 0) return out.status;
        return EndChunk(w);
    }
    return 0;
}

namespace {

// Packs the list into the upper 16 bits and the index into the lower: list 2 and index 5 give
// 131077. The unsigned casts keep a negative index from spilling into the upper half. If the tip,
// list or index is zero, the pair is 0, which stands for none.
int32_t HelpTipPair(const ActiveFormObject* o) {
    if (o->helpTip && o->helpTipList && o->helpTipIndex)
        return int32_t((uint32_t(uint16_t(o->helpTipList)) << 16) | uint16_t(o->helpTipIndex));
    return 0;
}

// Unpacks what HelpTipPair made, but only in the engine's dialog process; elsewhere the pair is
// read and dropped, so the stream position still moves on. A zero pair leaves the fields
// unchanged.
void TakeHelpTipPair(ActiveFormObject* o, int32_t pair) {
    if (!InEngineDialogProcess() || pair == 0) return;
    o->helpTipList = int16_t(uint32_t(pair) >> 16);
    o->helpTipIndex = int16_t(pair & 0xFFFF);
}

// One flag per bit from the lowest up, matching FlagsByte. A byte of 5 sets focusFrame and
// draggable and clears the other two.
void TakeFlagsByte(ActiveFormObject* o, uint8_t flags) {
    o->focusFrame = flags & 1;
    o->focusFlag2 = (flags >> 1) & 1;
    o->draggable = (flags >> 2) & 1;
    o->droppable = (flags >> 3) & 1;
}
uint8_t FlagsByte(const ActiveFormObject* o) {
    // Masking with 1 keeps a field that holds some other value from reaching its neighbour's bit.
    return uint8_t((o->focusFrame & 1) | (o->focusFlag2 & 1) << 1 | (o->draggable & 1) << 2 |
                   (o->droppable & 1) << 3);
}

} // namespace

// The part both active chunks end with: event mask, flags, name flag,
// scroll bar, help tip pair, transparent flag, option long.
#define READ_ACTIVE_END(r, withName)                                                                         \
    do {                                                                                                     \
        if (BodyLeft(r) <= 0) return 0;                                                                      \
        TRY(ReadLook(r, this));                                                                              \
        if (BodyLeft(r) <= 0) return 0;                                                                      \
        TRY(ReadName(r, name, 31));                                                                          \
        if (BodyLeft(r) <= 0) return 0;                                                                      \
        TRY(ReadLong(r, &eventMask));                                                                        \
        maskRead = true;                                                                                     \
        if (BodyLeft(r) <= 0) return 0;                                                                      \
        uint8_t flags[2];                                                                                    \
        TRY(ReadBytes(r, flags, 2));                                                                         \
        TakeFlagsByte(this, flags[0]);                                                                       \
        nameFlag = flags[1];                                                                                 \
        if (BodyLeft(r) <= 0) return 0;                                                                      \
        TRY(ReadBytes(r, &scrollBar, 1));                                                                    \
        if (BodyLeft(r) <= 0) return 0;                                                                      \
        int32_t pair = 0;                                                                                    \
        TRY(ReadLong(r, &pair));                                                                             \
        TakeHelpTipPair(this, pair);                                                                         \
        if (BodyLeft(r) <= 0) return 0;                                                                      \
        TRY(ReadBytes(r, &transparent, 1));                                                                  \
        if (BodyLeft(r) <= 0) return 0;                                                                      \
        TRY(ReadLong(r, &optionLong));                                                                       \
    } while (0)

VariableFormObject::VariableFormObject(FormLayout* owner) : ActiveFormObject(owner) {
    // The word of new variables, read once.
    uint8_t* word = gLayouts.newVariableWord;
    if (!gLayouts.newVariableWordRead) {
        GetIndexedString(word, 803, 67);
        gLayouts.newVariableWordRead = true;
    }
    // The word and the counter's decimal digits, cut to 31 characters;
    // readers replace the name, so this is made without formatting calls.
    char digits[12];
    // Digits are stored from the end of the buffer backwards, lowest first, so they read correctly
    // from the front. Counter 42 puts 2 in the last place and 4 before it, with n = 2. Testing n
    // == 0 gives a counter of zero its one digit. Twelve places are enough for the ten digits of a
    // 32-bit value.
    int n = 0;
    for (uint32_t v = uint32_t(++gLayouts.variableCounter); n == 0 || v != 0; v /= 10)
        digits[sizeof digits - 1 - n++] = char('0' + v % 10);
    const int wordLength = std::min<int>(word[0], 31);
    std::memcpy(variableName + 1, word + 1, size_t(wordLength));
    // The word has first claim on the 31 characters and the digits get what is left, so a long
    // word loses the lowest digits of the number.
    const int digitLength = std::min(n, 31 - wordLength);
    std::memcpy(variableName + 1 + wordLength, digits + sizeof digits - n, size_t(digitLength));
    variableName[0] = uint8_t(wordLength + digitLength);
}

VariableFormObject::~VariableFormObject() {
    if (defaultValues) TbxDisposeHandle(defaultValues);
}

// Maps activeKind to the public kind number. Several entries share a result, for instance 5, 21
// and 26 all give 28, so it cannot be turned back into activeKind. Values outside 0 to 29 give 0,
// as does 15.
int16_t VariableFormObject::Kind() const {
    static const int16_t kKinds[30] = {13, 13, 14, 22, 20, 28, 25, 16, 17, 24, 35, 100, 33, 34, 32,
                                       0,  31, 29, 15, 21, 23, 28, 19, 26, 30, 27, 28,  18, 14, 36};
    return activeKind >= 0 && activeKind < 30 ? kKinds[activeKind] : 0;
}

namespace {

// The events chosen for objects of streams written before event masks.
void DefaultMask(ActiveFormObject* o, bool variable) {
    // The two classes read eventDefault in opposite senses: zero switches the default on for a
    // variable, nonzero for a field. The block loaders pass the same tests, so the senses have to
    // be changed together.
    if (variable) o->eventMask = DefaultObjectEventMask(kActiveObjectType, o->eventDefault == 0);
    else o->eventMask = DefaultObjectEventMask(kFieldObjectType, o->eventDefault != 0);
    if (o->scrollBar) o->transparent = 0;
}

// Objects with a style sheet fit their height to this machine's line height.
void RefitVariable(VariableFormObject* v, int16_t e) {
    if (v->styleSheet == -1) return;
    int16_t local = StyleSheetLineHeight(v->styleSheet);
    Rect& b = v->bounds;
    int16_t h = int16_t(b.bottom - b.top);
    if (local <= 0 || e < 0) return;
    switch (v->activeKind) {
    case 0:
    case 1:
        // A format of a single code from 0x10 to 0x18 keeps its height as stored.
        if (v->displayFormat[0] == 1 && v->displayFormat[1] >= 0x10 && v->displayFormat[1] <= 0x18) break;
        // Only objects of less than three lines are refitted. The division drops the fraction:
        // with e 15, a height of 40 gives 2 and is scaled, while 45 gives 3 and is left.
        if (e > 0 && h / e <= 2) Refit(&b, e, local);
        break;
    case 2:
    case 28:
        // Grows only when the local line is taller and would leave less than 2 to spare, and then
        // by the difference alone. With e 14, local 17 and height 18 the object becomes 21 high;
        // with height 20 it stays.
        if (e < local && local > h - 2) b.bottom = int16_t(b.bottom + local - e);
        break;
    case 3:
    case 4:
        if (e > local && local > h) b.bottom = int16_t(b.bottom + local - e);
        break;
    case 5:
    case 26:
        // Kind 26 shares the rule of kind 5 only for look numbers 1, 4 and 5, so the look must
        // have been read before this runs.
        if (v->activeKind == 26 && v->lookNumber != 1 && v->lookNumber != 4 && v->lookNumber != 5) break;
        if (e < local && local > h - 3) b.bottom = int16_t(b.bottom + local - e);
        break;
    default: break;
    }
}

} // namespace

int32_t VariableFormObject::ReadChunk(FormChunkReaderState* s, ChunkReader* r) {
    TRY(ReadActiveHead(s, r));
    uint8_t nameSize = 0;
    TRY(ReadBytes(r, &nameSize, 1));
    // A name too long for the buffer is read and thrown away, so that the fields after it are
    // still found in the right place. The variable then keeps the name its constructor made. The
    // size is one byte, so 256 bytes hold whatever is skipped.
    if (nameSize > 32) {
        uint8_t skipped[256];
        TRY(ReadBytes(r, skipped, nameSize));
    } else {
        uint8_t buffer[32] = {};
        TRY(ReadBytes(r, buffer, nameSize));
        // The length is limited by the bytes really read as well as by its own length byte: a
        // length of 20 in an 8-byte field becomes 7, and an empty field gives an empty name.
        variableName[0] = std::min<uint8_t>(buffer[0], uint8_t(std::max(0, nameSize - 1)));
        std::memcpy(variableName + 1, buffer + 1, variableName[0]);
        // A five-byte name starting with byte 7 or 1 has its other four bytes treated as one
        // value. They were read raw, so on a swapped stream they are reversed: 1 2 3 4 becomes 4 3
        // 2 1.
        if (s->swapped && variableName[0] == 5 && (variableName[1] == 7 || variableName[1] == 1))
            std::reverse(variableName + 2, variableName + 6);
    }
    TRY(ReadLong(r, &activeKind));
    TRY(ReadLong(r, &subKind));
    // Kind 15 is folded into kind 0 on reading, here and in LoadFromBlock.
    if (activeKind == 15) activeKind = 0;
    uint8_t bytes[8];
    TRY(ReadBytes(r, bytes, 8));
    interprocess = bytes[0];
    option2 = bytes[2];
    eventDefault = bytes[4];
    option3 = bytes[6];
    option4 = bytes[7];
    TRY(ReadShort(r, &option5));
    bool maskRead = false;
    // The reading of the last part leaves by return wherever the chunk ends. Wrapping it in a
    // lambda confines those returns, so that the default mask and the refit below still run for a
    // short chunk. maskRead tells whether the mask was reached.
    int32_t status = [&]() -> int32_t {
        READ_ACTIVE_END(r, true);
        if (BodyLeft(r) <= 0) return 0;
        return ReadBytes(r, &option6, 1);
    }();
    if (!maskRead) DefaultMask(this, true);
    // The refit needs the kind, format and look, so it comes after all of them, and it is left out
    // when reading failed. The stream's line height comes from the state because ReadActiveHead
    // may have replaced the object's own.
    if (status == 0) RefitVariable(this, s->font.lineHeight);
    return status;
}

int32_t VariableFormObject::WriteChunk(FormChunkReaderState* s, ChunkWriter* w) {
    TRY(WriteCompanions(s, w));
    TRY(BeginChunk(w, MakeFourCharCode("VAR "), kOpenChunkLength));
    TRY(WriteActiveHead(w));
    BodyWriter out{w};
    // The name field is at least 8 bytes and includes the length byte: 3 characters are written as
    // 8 bytes with zeros behind, 20 characters as 21. A full 31 gives 32, the longest that
    // ReadChunk does not skip.
    uint8_t nameSize = uint8_t(std::max(8, variableName[0] + 1));
    uint8_t buffer[33] = {};
    std::memcpy(buffer, variableName, size_t(variableName[0]) + 1);
    out.Bytes(&nameSize, 1);
    out.Bytes(buffer, nameSize);
    out.Long(activeKind);
    out.Long(subKind);
    // The byte that ReadChunk takes as eventDefault is written as zero. It is needed only for
    // streams without an event mask, and the mask is written below.
    uint8_t bytes[8] = {interprocess, 0, option2, 0, 0, 0, option3, option4};
    out.Bytes(bytes, 8);
    out.Short(option5);
    // From here to option6 the order has to match READ_ACTIVE_END and the line after it. Readers
    // stop at the end of the body, so a new field can only be added at the end.
    out.Long(lookNumber);
    out.Short(borderStyle);
    out.Name(name);
    out.Long(eventMask);
    uint8_t flags[3] = {FlagsByte(this), nameFlag, scrollBar};
    out.Bytes(flags, 3);
    out.Long(HelpTipPair(this));
    out.Bytes(&transparent, 1);
    out.Long(optionLong);
    out.Bytes(&option6, 1);
    if (out.status != 0) return out.status;
    TRY(EndChunk(w));
    // The default values are a chunk of their own, written after the variable's chunk has been
    // closed.
    if (defaultValues) {
        TRY(WriteWholeChunk(w, MakeFourCharCode("DfSt"), TbxGetHandleSize(defaultValues),
                            TbxDeref(defaultValues)));
    }
    AddFontName(s, font);
    return 0;
}

void VariableFormObject::AdjustForVersion(int16_t v) {
    if (v < 1) focusFrame = 1;
    // Version 0 passes through both steps. The second flag must copy focusFrame before it may be
    // cleared: a version 2 object of kind 2 with the frame on ends with focusFlag2 = 1 and
    // focusFrame = 0. The kinds listed keep the frame, and so do all kinds in the engine's dialog
    // process.
    if (v < 3) {
        focusFlag2 = focusFrame;
        static const int32_t kKeep[] = {0, 1, 11, 21, 23, 25, 26};
        if (!InEngineDialogProcess() && std::find(std::begin(kKeep), std::end(kKeep), activeKind) == std::end(kKeep))
            focusFrame = 0;
    }
}

int32_t FieldFormObject::ReadChunk(FormChunkReaderState* s, ChunkReader* r) {
    TRY(ReadActiveHead(s, r));
    TRY(ReadShort(r, &fieldNumber));
    TRY(ReadShort(r, &tableNumber));
    uint8_t bytes[2];
    TRY(ReadBytes(r, bytes, 2));
    eventDefault = bytes[0];
    fieldOption = bytes[1];
    bool maskRead = false;
    int32_t status = [&]() -> int32_t {
        READ_ACTIVE_END(r, true);
        return 0;
    }();
    if (!maskRead) DefaultMask(this, false);
    if (status == 0 && styleSheet != -1) {
        int16_t e = s->font.lineHeight, local = StyleSheetLineHeight(styleSheet);
        int16_t h = int16_t(bounds.bottom - bounds.top);
        // Like the variable rule for kinds 0 and 1, only heights of less than three lines are
        // scaled; fields of type 6 keep theirs whatever the height.
        if (local > 0 && e > 0 && h / e <= 2 && GetFieldType() != 6) Refit(&bounds, e, local);
    }
    return status;
}

int32_t FieldFormObject::WriteChunk(FormChunkReaderState* s, ChunkWriter* w) {
    int16_t type = GetFieldType();
    // An entry value of 0 is written as 1 unless the field is of type 2 or 3. This changes the
    // object itself and must come before WriteActiveHead, which writes entry.
    if (entry == 0 && type != 2 && type != 3) entry = 1;
    TRY(WriteCompanions(s, w));
    TRY(BeginChunk(w, MakeFourCharCode("FILD"), kOpenChunkLength));
    TRY(WriteActiveHead(w));
    BodyWriter out{w};
    out.Short(fieldNumber);
    out.Short(tableNumber);
    uint8_t bytes[2] = {0, fieldOption};
    out.Bytes(bytes, 2);
    out.Long(lookNumber);
    out.Short(borderStyle);
    out.Name(name);
    out.Long(eventMask);
    uint8_t flags[3] = {FlagsByte(this), nameFlag, scrollBar};
    out.Bytes(flags, 3);
    out.Long(HelpTipPair(this));
    out.Bytes(&transparent, 1);
    out.Long(optionLong);
    if (out.status != 0) return out.status;
    TRY(EndChunk(w));
    AddFontName(s, font);
    return 0;
}

void FieldFormObject::AdjustForVersion(int16_t v) {
    // Below version 1 both flags are switched on. Up to version 2 the second flag follows the
    // first, but unlike variables a field keeps focusFrame.
    if (v < 1) focusFrame = focusFlag2 = 1;
    if (v < 3) focusFlag2 = focusFrame;
}

// --- Block loading of active objects ---

namespace {

// The help tip and entry attributes that follow a variable or field block;
// the bytes used, or -1.
int32_t LoadEntryTail(const uint8_t* b, int32_t at, int32_t size, ActiveFormObject* o) {
    // Having no room for the flag word just means that nothing follows, so the position is
    // returned unchanged. The later tests answer a cut-off record with size, which counts the rest
    // of the block as used and leaves the filter out.
    if (at + 2 > size) return at;
    int16_t flag = Word(b + at);
    at += 2;
    // The value -2 announces a help tip: the tip number comes next, and after it the real flag
    // word that tells whether a filter follows.
    if (flag == -2) {
        if (at + 4 > size) return size;
        o->helpTip = Word(b + at);
        flag = Word(b + at + 2);
        at += 4;
    }
    if (flag == 0) return at;
    constexpr int32_t fixed = int32_t(offsetof(EntryFilterRecord, filter));
    if (at + fixed + 1 > size) return size;
    uint8_t n = b[at + fixed];
    // The length byte and the text together are rounded up to even: 3 characters take 4 bytes and
    // 4 take 6.
    int32_t used = fixed + ((n + 2) & ~1);
    if (at + used > size) return size;
    Handle h = TbxNewHandleClear(int32_t(sizeof(EntryFilterRecord)));
    if (!h) return -1;
    auto* e = TbxDerefAs<EntryFilterRecord>(h);
    std::memcpy(e, b + at, size_t(fixed) + 1 + n);
    // A real bound is stored as a 10-byte extended; it is kept as a double
    // at the start of its own field (reached through the field, never by
    // stepping past the type byte).
    const std::pair<uint8_t, uint8_t*> bounds[] = {{e->minimumType, e->minimum}, {e->maximumType, e->maximum}};
    for (const auto& [type, value] : bounds) {
        // Types 1 and 11 hold a real number, the same two that ParseTypedValue stores as a double.
        // Other types, such as the three words of a date, are left as they are.
        if (type != 1 && type != 11) continue;
        double d;
        MacExtendedToDouble(value, &d);
        // The conversion has already read the ten bytes, so they can be cleared. The double fills
        // only the first eight, and clearing keeps old bytes out of the last two.
        std::memset(value, 0, sizeof e->minimum);
        std::memcpy(value, &d, sizeof d);
    }
    // The handle began at the full record size and is cut to what the text needs once the
    // conversions are done. The object then takes ownership of it.
    TbxSetHandleSize(h, EntryFilterSize(n));
    o->SetEntryFilter(h, o->IsVariable());
    return at + used;
}

int32_t TakeBlockFormat(const uint8_t* b, int32_t at, int32_t size, uint8_t* out) {
    if (at >= size) return at;
    uint8_t n = b[at];
    int32_t used = (n + 2) & ~1;
    if (at + 1 + n > size) return size;
    std::memcpy(out, b + at, size_t(n) + 1);
    // The last pad byte may be missing at the end of a block, so the position is held to size. At
    // 42 with 4 characters the next position is 48, or 47 in a block of 47 bytes.
    return std::min(size, at + used);
}

} // namespace

int32_t VariableFormObject::LoadFromBlock(const uint8_t* b, int32_t size) {
    // Unlike the shape loaders, a short block returns its own size, not the size needed, and
    // changes nothing.
    if (size < 42) return size;
    BlockRect(b, &bounds);
    CopyName(variableName, b + 8, 11);
    font = Word(b + 20);
    style = b[22];
    this->size = Word(b + 24);
    // The sign of the stored text size carries the interprocess mark: -12 means size 12 with the
    // mark set.
    if (this->size < 0) {
        this->size = int16_t(-this->size);
        interprocess = 1;
    }
    optionA = b[26];
    // The byte is signed, so 0xFF becomes -1 rather than 255.
    justification = int8_t(b[27]);
    ResolveColorCodes(Word(b + 28), Word(b + 30), &foreColor, &backColor);
    activeKind = b[32] == 15 ? 0 : b[32];
    subKind = b[33];
    methodNumber = Word(b + 34);
    entry = b[36];
    eventDefault = b[37];
    option3 = b[38];
    option4 = b[39];
    option5 = Word(b + 40);
    int32_t at = TakeBlockFormat(b, 42, size, displayFormat);
    at = LoadEntryTail(b, at, size, this);
    // A block has no event mask, so it is derived from eventDefault. This also happens when
    // LoadEntryTail returned -1 for lack of memory, a value that is then passed on to the caller.
    eventMask = DefaultObjectEventMask(kActiveObjectType, eventDefault == 0);
    return at;
}

int32_t FieldFormObject::LoadFromBlock(const uint8_t* b, int32_t size) {
    if (size < 28) return size;
    BlockRect(b, &bounds);
    style = b[8];
    font = Word(b + 10);
    this->size = Word(b + 12);
    fieldNumber = Word(b + 14);
    optionA = b[16];
    tableNumber = b[17];
    eventDefault = b[18];
    justification = int8_t(b[19]);
    entry = b[20];
    ResolveColorCodes(Word(b + 22), Word(b + 24), &foreColor, &backColor);
    methodNumber = Word(b + 26);
    int32_t at = TakeBlockFormat(b, 28, size, displayFormat);
    // Single codes from 16 to 31 are brought down to 0 to 15, so 18 becomes 2. The field's format
    // getters return the code without an offset, unlike those of variables.
    if (displayFormat[0] == 1 && displayFormat[1] >= 16 && displayFormat[1] <= 31) displayFormat[1] &= 0x0F;
    at = LoadEntryTail(b, at, size, this);
    eventMask = DefaultObjectEventMask(kFieldObjectType, eventDefault != 0);
    return at;
}

// --- Active object setters and accessors ---

void ActiveFormObject::GetLineMetrics(int16_t* h, int16_t* baseline) const {
    MetricsOf(font, size, style, styleSheet, h, baseline);
}
void ActiveFormObject::RenumberFont(const std::vector<FontNameEntry>& table) {
    if (styleSheet == -1) font = LocalFont(font, table);
}
bool ActiveFormObject::GetFillPattern(uint8_t* pattern, uint8_t* flag) const {
    std::memset(pattern, 0, 8);
    *flag = !transparent;
    return true;
}
void ActiveFormObject::SetFillPattern(const uint8_t*, uint8_t flag) {
    transparent = !flag;
}
void ActiveFormObject::SetStyleBits(int16_t set, int16_t mask) {
    ApplyStyleBits(&style, &styleSheet, set, mask);
}
void ActiveFormObject::SetFont(int16_t number) {
    styleSheet = -1;
    font = number;
}
void ActiveFormObject::SetSize(int16_t value) {
    // Variables of kinds above 1 drop the sheet without copying its font and style. Fields and
    // kinds 0 and 1 copy them first, so that only the size changes.
    bool plain = IsVariable() && static_cast<VariableFormObject*>(this)->activeKind > 1;
    if (styleSheet != -1 && !plain) GetStyleSheetFont(styleSheet, &font, &size, &style);
    styleSheet = -1;
    size = value;
}
void ActiveFormObject::SetStyleSheet(int16_t number) {
    if (styleSheet == -1) {
        int16_t baseline;
        GetLineMetrics(&lineHeight, &baseline);
    }
    // Only the number is stored. Font, size and style stay in the object's fields and are asked of
    // the sheet when needed, as FillTextStyle does, and the rectangle does not change.
    styleSheet = number;
}
void ActiveFormObject::Scale(int16_t percent, bool whole) {
    FormObject::Scale(percent, whole);
    if (styleSheet == -1) size = int16_t(int32_t(size) * percent / 100);
}

// Takes ownership of the handle and frees the former one unless it is the same. The bool is not
// used.
void ActiveFormObject::SetEntryFilter(Handle handle, bool) {
    if (entryFilter && entryFilter != handle) TbxDisposeHandle(entryFilter);
    entryFilter = handle;
}

namespace {

EntryFilterRecord* FilterOf(const ActiveFormObject* o) {
    return o->entryFilter ? TbxDerefAs<EntryFilterRecord>(o->entryFilter) : nullptr;
}
// Creates the record on first use, so even setting an empty value gives the object a filter, which
// is then written with it. The result may be null. The pointer leads into the handle's data and
// must be fetched again after anything that may resize or move it.
EntryFilterRecord* MakeFilter(ActiveFormObject* o) {
    if (!o->entryFilter) o->entryFilter = NewEntryFilterRecord();
    return FilterOf(o);
}

} // namespace

bool ActiveFormObject::GetDefaultValue(uint8_t* out) const {
    out[0] = 0;
    if (EntryFilterRecord* e = FilterOf(this)) CopyName(out, e->defaultValue, 31);
    return out[0] != 0;
}
void ActiveFormObject::SetDefaultValue(const uint8_t* text) {
    if (EntryFilterRecord* e = MakeFilter(this)) CopyName(e->defaultValue, text, 30);
}
bool ActiveFormObject::GetEntryFilterText(uint8_t* out) const {
    out[0] = 0;
    // A record whose handle ends before the filter text has none, so the size is checked before
    // the length byte is read.
    if (!entryFilter || TbxGetHandleSize(entryFilter) <= int32_t(offsetof(EntryFilterRecord, filter))) return false;
    EntryFilterRecord* e = FilterOf(this);
    std::memcpy(out, e->filter, size_t(e->filter[0]) + 1);
    return out[0] != 0;
}
void ActiveFormObject::SetEntryFilterText(const uint8_t* text) {
    if (!MakeFilter(this)) return;
    // The handle is resized before the text is copied, and the record is fetched again afterwards
    // because resizing can move it. If the resize fails, the former text remains.
    TbxSetHandleSize(entryFilter, EntryFilterSize(text[0]));
    if (TbxMemError() != noErr) return;
    std::memcpy(FilterOf(this)->filter, text, size_t(text[0]) + 1);
}
int16_t ActiveFormObject::GetFirstList() const {
    EntryFilterRecord* e = FilterOf(this);
    // list1 counts only while bytes1[0] is set, so SetFirstList changes both together. The second
    // and third lists have no such flag and keep -1 itself for none.
    return e && e->bytes1[0] ? e->list1 : -1;
}
void ActiveFormObject::SetFirstList(int16_t id) {
    if (EntryFilterRecord* e = MakeFilter(this)) {
        e->list1 = id;
        e->bytes1[0] = id != -1;
    }
}
int16_t ActiveFormObject::GetSecondList() const {
    EntryFilterRecord* e = FilterOf(this);
    return e ? e->list2 : -1;
}
int16_t ActiveFormObject::GetThirdList() const {
    EntryFilterRecord* e = FilterOf(this);
    return e ? e->list3 : -1;
}
void ActiveFormObject::SetSecondList(int16_t id) {
    if (EntryFilterRecord* e = MakeFilter(this)) e->list2 = id;
}
void ActiveFormObject::SetThirdList(int16_t id) {
    if (EntryFilterRecord* e = MakeFilter(this)) e->list3 = id;
}
bool ActiveFormObject::IsEnterable() const {
    EntryFilterRecord* e = FilterOf(this);
    // An object without a filter record can be entered; only a record can say otherwise.
    return e ? e->enterable != 0 : true;
}
void ActiveFormObject::SetEnterable(bool flag) {
    if (EntryFilterRecord* e = MakeFilter(this)) e->enterable = flag;
}
void ActiveFormObject::GetDisplayFormat(uint8_t* out) const {
    std::memcpy(out, displayFormat, size_t(displayFormat[0]) + 1);
}
// Items are separated by semicolons, so there is one more item than separators: "a;;b" has three,
// the middle one empty. An empty format has none.
int16_t ActiveFormObject::CountFormatItems() const {
    if (displayFormat[0] == 0) return 0;
    return int16_t(1 + std::count(displayFormat + 1, displayFormat + 1 + displayFormat[0], ';'));
}
// Items count from 1: item 2 of "a;b;c" is "b". A number outside the range gives an empty string,
// the same as an empty item does.
void ActiveFormObject::GetFormatItem(int16_t n, uint8_t* out) const {
    out[0] = 0;
    int16_t item = 1;
    for (int i = 1; i <= displayFormat[0]; ++i) {
        if (displayFormat[i] == ';') {
            ++item;
            continue;
        }
        if (item == n) out[++out[0]] = displayFormat[i];
    }
}
int32_t ActiveFormObject::GetFormatItemNumber(int16_t n) const {
    uint8_t text[256];
    GetFormatItem(n, text);
    text[text[0] + 1] = 0;
    // Reads the leading decimal number of the item: item 2 of "10;20;30" gives 20. A missing item
    // or one that starts with no number gives 0.
    return int32_t(std::strtol(reinterpret_cast<const char*>(text + 1), nullptr, 10));
}
void ActiveFormObject::SetHelpTip(int16_t number) {
    if (number == helpTip) return;
    helpTip = number;
    // The pair belongs to the former number, so it is cleared before the new one is looked up.
    // With number 0 it stays clear, and HelpTipPair writes 0.
    helpTipList = helpTipIndex = 0;
    if (number != 0) LookUpHelpTipEntry(number, &helpTipList, &helpTipIndex);
}
void ActiveFormObject::GetLabelText(uint8_t* buffer) const {
    // Mode 2 shows names, but only for variables; a field falls through to its format. Mode 1
    // resolves the format as a string reference. Without a layout the plain format is returned in
    // either mode.
    if (layout && gLayouts.labelMode == 2 && IsVariable()) {
        const uint8_t* name = static_cast<const VariableFormObject*>(this)->variableName;
        std::memcpy(buffer, name, size_t(name[0]) + 1);
        return;
    }
    GetDisplayFormat(buffer);
    if (layout && gLayouts.labelMode == 1) ResolveStringReference(buffer);
}

// A one-character format is a code in one of three ranges: 0 to 7, 8 to 15, and from 16 up. This
// method and the two below each take one range and return the offset in it. Code 18 gives 2 here
// and -1 from the others. Here 0 means both code 16 and no such code.
int16_t VariableFormObject::GetFormatCode() const {
    int16_t code = displayFormat[0] == 1 ? displayFormat[1] : 0;
    return code >= 16 ? int16_t(code - 16) : 0;
}
int16_t VariableFormObject::GetFormatCodeMinusEight() const {
    int16_t code = displayFormat[0] == 1 ? displayFormat[1] : -1;
    return code >= 8 && code <= 15 ? int16_t(code - 8) : -1;
}
int16_t VariableFormObject::GetPlainFormatCode() const {
    int16_t code = displayFormat[0] == 1 ? displayFormat[1] : -1;
    return code >= 0 && code < 8 ? code : -1;
}
bool VariableFormObject::GetFormatLabel(uint8_t* out) const {
    out[0] = 0;
    if (displayFormat[0] == 0) return false;
    if (displayFormat[0] == 1) {
        int16_t code = displayFormat[1];
        // The same three ranges choose the string list, and the offset in the range chooses the
        // string: code 18 reads string 2 of list 148. A longer format is its own label.
        if (code >= 16) GetIndexedString(out, 148, int16_t(code - 16));
        else if (code >= 8) GetIndexedString(out, 73, int16_t(code - 8));
        else GetIndexedString(out, 75, code);
    } else {
        GetDisplayFormat(out);
    }
    return true;
}

void VariableFormObject::SetVariableName(const uint8_t* text) {
    uint8_t work[256];
    std::memcpy(work, text, size_t(text[0]) + 1);
    if (work[0] > 0 && work[1] == 215) ReplaceMarkerPrefix(work);
    const uint8_t* prefix = gUtil.InterprocessPrefix;
    // The interprocess prefix is turned into a flag and is not kept in the name;
    // GetFormObjectLabel puts it back. An empty prefix must not match, or names without one would
    // be marked too. With a prefix of 2, a name of 10 characters is stored as 8.
    if (prefix[0] > 0 && work[0] >= prefix[0] && std::memcmp(work + 1, prefix + 1, prefix[0]) == 0) {
        work[0] = uint8_t(work[0] - prefix[0]);
        // The length was reduced first, so it counts just the characters to move. Source and
        // destination overlap, which needs memmove. The cut to 31 comes after this, so the prefix
        // uses up none of it.
        std::memmove(work + 1, work + 1 + prefix[0], work[0]);
        interprocess = 1;
    } else {
        interprocess = 0;
    }
    CopyName(variableName, work, 31);
}

void ActiveFormObject::FillTextStyle(TextStyleBlock* block, const Rect* rect) const {
    *block = TextStyleBlock{};
    block->rect = *rect;
    block->justification = justification;
    block->font = font;
    block->size = size;
    block->style = style;
    // The sheet replaces font and size, but its style is combined with the object's own, so style
    // bits set on the object still show.
    if (styleSheet != -1) {
        GetStyleSheetFont(styleSheet, &block->font, &block->size, &block->style);
        block->style = int16_t(block->style | style);
    }
    block->lookProc = GetObjectLookProc();
    block->transparent = transparent;
    block->foreColor = foreColor;
    block->backColor = backColor;
    block->kind = IsVariable() ? uint8_t(static_cast<const VariableFormObject*>(this)->activeKind) : 0;
}

void VariableFormObject::FillAreaParameters(AreaParameterBlock* block) const {
    *block = AreaParameterBlock{};
    block->marker = kAreaParameterMarker;
    block->font = font;
    block->justification = justification;
    block->size = uint8_t(size);
    block->style = uint8_t(style);
    block->foreColor = foreColor;
    block->backColor = backColor;
    if (defaultValues) {
        // The block points straight into the handle's data and owns nothing, so it is good only
        // while defaultValues stays as it is. The block was cleared first, so without default
        // values the data stays empty.
        block->data = TbxDeref(defaultValues);
        block->dataSize = TbxGetHandleSize(defaultValues);
    }
    block->tableNumber = layout && layout->table ? TableNumberOf(layout->table) : 0;
    block->lookProc = GetObjectLookProc();
    block->draggable = draggable;
    block->droppable = droppable;
    block->lookNumber = lookNumber;
    // Only a port without colour is handed over with its native window.
    GrafPtr window = layout ? layout->port : nullptr;
    // The window fields come from the layout's port, while the device context below is that of the
    // port current at the call; the two need not be the same.
    if (window && window->portVersion >= 0) {
        block->windowPort = window;
        block->nativeWindow = TbxGetWindowHWND(window);
    }
    TbxGetPort(&block->currentPort);
    block->deviceContext = block->currentPort ? TbxGetPortHDC(block->currentPort) : nullptr;
    block->interprocess = interprocess;
}

// Value 15 has a special place in subKind. The first group of kinds may hold anything but 15, the
// second only 15 or 0, and the other kinds up to 29 hold 0. Kind 15 and kinds above 29 are left
// alone.
void VariableFormObject::NormalizeSubKind() {
    switch (activeKind) {
    case 2:
    case 7:
    case 8:
    case 17:
    case 18:
    case 25:
    case 28:
        if (subKind == 15) subKind = 0;
        break;
    case 5:
    case 16:
    case 21:
    case 26:
        if (subKind != 15) subKind = 0;
        break;
    default:
        if (activeKind != 15 && activeKind <= 29) subKind = 0;
        break;
    }
}

const uint8_t* GetFormObjectLabel(const VariableFormObject* variable) {
    // The label is built in one shared buffer, so the next call overwrites it; a caller that needs
    // it longer must copy it.
    uint8_t* buffer = gLayouts.labelBuffer;
    buffer[0] = 0;
    if (variable->interprocess) {
        const uint8_t* prefix = gUtil.InterprocessPrefix;
        std::memcpy(buffer, prefix, size_t(prefix[0]) + 1);
    }
    std::memcpy(buffer + 1 + buffer[0], variable->variableName + 1, variable->variableName[0]);
    buffer[0] = uint8_t(buffer[0] + variable->variableName[0]);
    return buffer;
}

Handle FieldFormObject::FieldTable() const {
    // Table number 0 means the layout's own table. The result is 0 when there is no layout or it
    // has no table, and callers have to test for that.
    if (tableNumber != 0) return GetTableDefinition(tableNumber);
    return layout ? layout->table : 0;
}

int16_t FieldFormObject::GetFieldType() const {
    Handle table = FieldTable();
    // Field numbers start at 1. A missing table or a number out of range gives -1, so the
    // descriptor is read only for a field that exists.
    if (!table || fieldNumber < 1 || fieldNumber > FieldCountOf(table)) return -1;
    int16_t type;
    std::memcpy(&type, FieldDescriptorOf(table, fieldNumber) + kFieldType, 2);
    return type;
}

const uint8_t* FieldFormObject::GetTableFieldName() const {
    // The name goes into a shared buffer that the next call overwrites. It is empty when the table
    // or field cannot be found.
    uint8_t* buffer = gLayouts.fieldNameBuffer;
    buffer[0] = 0;
    Handle table = FieldTable();
    if (table && fieldNumber >= 1 && fieldNumber <= FieldCountOf(table)) {
        const uint8_t* name = FieldDescriptorOf(table, fieldNumber) + kFieldName;
        CopyName(buffer, name, 31);
    }
    return buffer;
}

int16_t FieldFormObject::GetFormatCode() const {
    return displayFormat[0] == 1 ? displayFormat[1] : 0;
}
int16_t FieldFormObject::GetFormatCodeMinusEight() const {
    return displayFormat[0] == 1 ? displayFormat[1] : -1;
}
int16_t FieldFormObject::GetPlainFormatCode() const {
    return displayFormat[0] == 1 ? displayFormat[1] : -1;
}
bool FieldFormObject::GetFormatLabel(uint8_t* out) const {
    out[0] = 0;
    if (displayFormat[0] == 0) return false;
    int16_t type = GetFieldType();
    // For these three types the format is a code that picks a string from the type's own list, so
    // a longer format has no label. Other types show the format text itself.
    if (type == 4 || type == 10 || type == 11) {
        if (displayFormat[0] != 1) return false;
        GetIndexedString(out, type == 4 ? 75 : type == 10 ? 148 : 73, displayFormat[1]);
        return true;
    }
    GetDisplayFormat(out);
    return true;
}

// --- Range values ---

void ParseTypedValue(const uint8_t* text, RangeValue* out) {
    *out = RangeValue{5, {}};
    // Empty text leaves type 5, no value. The tests after this go from narrow to wide: a colon
    // makes it a time, then a valid date is accepted, and only then is it read as a number.
    if (text[0] == 0) return;
    if (std::memchr(text + 1, ':', text[0])) {
        int32_t seconds = 0;
        TextToTime(text, &seconds);
        // A time is kept as its seconds in a double, the same form a number has, and only the type
        // tells them apart.
        double value = seconds;
        out->type = 11;
        std::memcpy(out->value, &value, 8);
        return;
    }
    DateRecord date = {};
    TextToDate(text, &date);
    if (IsValidDate(&date)) {
        out->type = 4;
        int16_t parts[3] = {date.year, date.month, date.day};
        std::memcpy(out->value, parts, 6);
        return;
    }
    double value = 0;
    TextToReal(text, &value);
    // A result that is not finite leaves type 5, so it sets no bound.
    if (std::isfinite(value)) {
        out->type = 1;
        std::memcpy(out->value, &value, 8);
    }
}

namespace {

bool RangeText(const ActiveFormObject* o, bool maximum, uint8_t* out) {
    out[0] = 0;
    EntryFilterRecord* e = FilterOf(o);
    if (!e) return false;
    // The formatter gets the type in byte 0 and the ten value bytes from byte 2 on; byte 1 stays
    // zero.
    uint8_t typed[12] = {};
    typed[0] = maximum ? e->maximumType : e->minimumType;
    std::memcpy(typed + 2, maximum ? e->maximum : e->minimum, 10);
    FormatValueForLabel(typed, out);
    return out[0] != 0;
}

void SetRange(ActiveFormObject* o, bool maximum, const uint8_t* text) {
    EntryFilterRecord* e = MakeFilter(o);
    if (!e) return;
    RangeValue value;
    ParseTypedValue(text, &value);
    // The record pointer leads into a handle, and the parsing in between calls other code that may
    // move memory, so the pointer is taken again before anything is stored.
    e = FilterOf(o);
    (maximum ? e->maximumType : e->minimumType) = value.type;
    std::memcpy(maximum ? e->maximum : e->minimum, value.value, 10);
}

} // namespace

bool ActiveFormObject::GetMinimumText(uint8_t* out) const {
    return RangeText(this, false, out);
}
bool ActiveFormObject::GetMaximumText(uint8_t* out) const {
    return RangeText(this, true, out);
}
void ActiveFormObject::SetMinimum(const uint8_t* text) {
    SetRange(this, false, text);
}
void ActiveFormObject::SetMaximum(const uint8_t* text) {
    SetRange(this, true, text);
}
