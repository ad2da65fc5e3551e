/*
 * Feeds text, styles and fonts from resources, strings and the current look into the operations a
 * concrete text field supplies. Plain and styled resources go straight from their locked bytes to
 * InsertText and then SetStyles. Native resources are first parsed by ReadNativeStyledText into
 * copies of the text, scrap and selection, which are then applied in that order. Text has to go in
 * before its styles and selection, because both refer to offsets in it. Saved selections live in
 * two parallel stacks that are pushed and popped together.
 */
#include "framework/views/text/EditField.h"

#include "framework/foundation/ResourceFile.h"
#include "framework/foundation/StringObject.h"
#include "framework/graphics/Colors.h"
#include "framework/graphics/GraphicsGlobals.h"
#include "framework/views/controls/Command.h"
#include "framework/views/looks/Appearance.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextEdit.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr ResType kTextType = MakeFourCharCode("TEXT");
constexpr ResType kStylesType = MakeFourCharCode("styl");
constexpr uint32_t kNativeMark = 0x4845; // "HE"
constexpr int32_t kNativeStreamVersion = 128;

bool IsNativeStyledType(uint32_t type) { return (type >> 16) == kNativeMark || (type & 0xFFFF) == kNativeMark; }

// Reads host-order values out of a resource's bytes; every read is bounded
// by the bytes the resource holds, and a read past them fails the reader.
struct ByteReader {
    const uint8_t* data;
    int64_t size;
    int64_t at = 0;
    bool ok = true;

    // Compares against the bytes left instead of adding to the position, and refuses negative
    // lengths: with size 10 and position 8, a request for 4 fails. Failure is permanent, so a
    // caller may chain several reads and test ok once at the end.
    bool Has(int64_t n) {
        if (!ok || n < 0 || n > size - at) ok = false;
        return ok;
    }
    int32_t Long() {
        int32_t v = 0;
        // The position moves only after a successful read. The copy goes through memcpy because
        // values may lie at unaligned addresses.
        if (Has(4)) std::memcpy(&v, data + at, 4), at += 4;
        return v;
    }
    int16_t Short() {
        int16_t v = 0;
        if (Has(2)) std::memcpy(&v, data + at, 2), at += 2;
        return v;
    }
    // The n bytes at the position, skipped; null when they are not all there.
    const uint8_t* Bytes(int64_t n) {
        if (!Has(n)) return nullptr;
        const uint8_t* p = data + at;
        at += n;
        return p;
    }
    // The pad byte after an odd length.
    void Pad(int64_t n) { Bytes(n & 1); }
};

constexpr int32_t kNativeRunHeader = 20; // run count and the header after it
constexpr int32_t kNativeStyleEntry = 18; // use count, then a 16-byte style

// Builds the style scrap of the version-1 native layout's style record and
// table; false when a run names an entry outside the table.
bool NativeRunsToScrap(const uint8_t* record, int64_t recordSize, const uint8_t* table, int64_t tableSize,
                       std::vector<uint8_t>* scrap) {
    ByteReader runs{record, recordSize};
    int16_t count = runs.Short();
    if (!runs.ok || count < 0) return false;
    // The count has already used 2 of the header's 20 bytes, so 18 remain to be skipped.
    runs.Bytes(kNativeRunHeader - 2);
    // Division drops an incomplete last entry: a 40-byte table has 2 entries, so index 2 is
    // refused below.
    int64_t entries = tableSize / kNativeStyleEntry;
    scrap->assign(size_t(kStyleScrapHeader) + sizeof(StyleRun) * size_t(count), 0);
    std::memcpy(scrap->data(), &count, 2);
    for (int32_t i = 0; i < count; ++i) {
        // Converted to unsigned so that a start such as 40000 does not come out as -25536.
        uint16_t start = uint16_t(runs.Short());
        int16_t index = runs.Short();
        if (!runs.ok || index < 0 || index >= entries) return false;
        StyleRun run{};
        run.start = start;
        // The extra 2 steps over the entry's use count: entry 3 has its style at byte 3 * 18 + 2 =
        // 56.
        std::memcpy(&run.style, table + int64_t(index) * kNativeStyleEntry + 2, sizeof(TEStyle));
        std::memcpy(scrap->data() + kStyleScrapHeader + sizeof(StyleRun) * size_t(i), &run, sizeof run);
    }
    return true;
}

} // namespace

EditField::EditField(View* superview, bool verticalBar, bool horizontalBar, const Shape* frame)
    : ScrollingView(superview, verticalBar, horizontalBar, frame) {}

EditField::~EditField() = default;

bool EditField::LoadTextResource(ResourceFile* file, ResType type, int16_t id, bool replaceAll) {
    bool loaded = false;
    if (file && IsNativeStyledType(type)) {
        loaded = LoadNativeStyledText(file, type, id, replaceAll);
    } else if (file && (type == kTextType || type == kStylesType)) {
        uint8_t isRecord = 0;
        // A styled load takes the styles and the text under the same id. If the styles are
        // missing, the text still loads without them. They stay locked until SetStyles has used
        // the pointer.
        Handle styles = type == kStylesType ? file->GetResource(kStylesType, id, &isRecord) : 0;
        const void* styleData = styles ? file->LockResource(styles) : nullptr;
        int32_t styleSize = styles ? file->GetResourceSize(styles) : 0;
        if (Handle text = file->GetResource(kTextType, id, &isRecord)) {
            const void* bytes = file->LockResource(text);
            loaded = bytes && InsertText(bytes, file->GetResourceSize(text), replaceAll);
            // A failure here makes the whole load fail, even though the text is already in the
            // field, and control falls through to the empty insertion below.
            if (loaded && styleData) loaded = SetStyles(styleData, styleSize, replaceAll);
            file->UnlockResource(text);
            file->ReleaseResource(text);
        }
        if (styles) {
            file->UnlockResource(styles);
            file->ReleaseResource(styles);
        }
    }
    if (loaded) return true;
    // Nothing loaded: a replace-all load still leaves an empty field in its
    // default style.
    InsertText(nullptr, 0, replaceAll);
    return false;
}

// The upper half of the first long selects the layout: 0 is rejected, 1 is the version-1 layout,
// and anything else must carry the native mark. Output text is copied, so it stays valid after the
// resource is unlocked.
bool ReadNativeStyledText(const uint8_t* data, int32_t size, NativeStyledText* out) {
    *out = NativeStyledText{};
    ByteReader in{data, data ? size : 0};
    int32_t first = in.Long();
    uint32_t high = uint32_t(first) >> 16;
    if (!in.ok || high == 0) return false;
    if (high == 1) {
        int32_t length = in.Long();
        const uint8_t* text = in.Bytes(length);
        in.Pad(length);
        // When the text could not be read, -1 makes the following Bytes call fail too, leaving a
        // null record that the ok test below catches.
        int32_t recordLength = text ? in.Long() : -1;
        const uint8_t* record = in.Bytes(recordLength);
        in.Pad(recordLength);
        // Skips the four bytes between record and table. Whatever remains after them is taken as
        // the table.
        in.Bytes(4);
        // A run naming an entry outside the table makes the whole resource
        // unreadable.
        if (!in.ok || !NativeRunsToScrap(record, recordLength, data + in.at, in.size - in.at, &out->scrap)) {
            // The scrap may be partly built when a bad run is met, so it is emptied to keep the
            // promise that a failed read returns nothing.
            out->scrap.clear();
            return false;
        }
        out->text.assign(text, text + length);
        return true;
    }
    if (!IsNativeStyledType(uint32_t(first))) return false;
    int32_t version = in.Long();
    // Another version yields length -1, which Bytes refuses. That fails the reader, so the single
    // ok test after the selection covers the version as well as the lengths.
    int32_t scrapLength = version == kNativeStreamVersion ? in.Long() : -1;
    const uint8_t* scrapBytes = in.Bytes(scrapLength);
    int32_t textLength = in.Long();
    const uint8_t* text = in.Bytes(textLength);
    in.Long();
    in.Long();
    int32_t selStart = in.Long();
    int32_t selEnd = in.Long();
    if (!in.ok) return false;
    out->scrap.assign(scrapBytes, scrapBytes + scrapLength);
    // A run's filler byte, when set, is the face it was written with.
    int16_t count = 0;
    if (scrapLength >= 2) std::memcpy(&count, scrapBytes, 2);
    // Limited by the stored count and by the bytes present. With a 2-byte header, a 45-byte scrap
    // has room for two whole runs (2 + 40), so a count of 5 still stops after two.
    for (int64_t i = 0; i < count && kStyleScrapHeader + (i + 1) * 20 <= scrapLength; ++i) {
        uint8_t* run = out->scrap.data() + kStyleScrapHeader + i * 20;
        if (run[11]) run[10] = run[11];
    }
    out->text.assign(text, text + textLength);
    out->hasSelection = true;
    out->selStart = selStart;
    out->selEnd = selEnd;
    return true;
}

// The resource is unlocked and released before the field changes, which works because the parsed
// result holds its own copies.
bool EditField::LoadNativeStyledText(ResourceFile* file, ResType type, int16_t id, bool replaceAll) {
    uint8_t isRecord = 0;
    Handle resource = file->GetResource(type, id, &isRecord);
    if (!resource) return false;
    const auto* data = static_cast<const uint8_t*>(file->LockResource(resource));
    NativeStyledText native;
    bool loaded = ReadNativeStyledText(data, data ? file->GetResourceSize(resource) : 0, &native);
    file->UnlockResource(resource);
    file->ReleaseResource(resource);
    if (!loaded) return false;
    loaded = InsertText(native.text.data(), int32_t(native.text.size()), replaceAll);
    if (loaded) loaded = SetStyles(native.scrap.data(), int32_t(native.scrap.size()), replaceAll);
    if (native.hasSelection) SetSelection(native.selStart, native.selEnd);
    return loaded;
}

bool EditField::SetTextFromString(StringObject* string, bool replaceAll) {
    if (!string) return InsertText(nullptr, 0, replaceAll);
    if (string->IsMac()) {
        void* chars = string->LockChars();
        bool answer = InsertText(chars, string->GetLength(), replaceAll);
        string->UnlockChars();
        return answer;
    }
    // Allows two Mac bytes per character; the extra byte keeps the buffer from being empty. A
    // 10-character string gets 21 bytes, and only the n bytes reported by the conversion are
    // inserted.
    std::vector<uint8_t> bytes(size_t(string->GetLength()) * 2 + 1);
    int32_t n = string->CopyMacCharacters(bytes.data(), int32_t(bytes.size()));
    return InsertText(bytes.data(), n, replaceAll);
}

void EditField::GetText(StringObject* string, bool wholeText) {
    Handle text = CopyTextHandle(wholeText);
    if (!text) {
        string->SetEmpty(false);
        return;
    }
    // An unlocked handle's block may move, so it is locked while the raw pointer is in use. The
    // handle is a fresh copy owned here and must be disposed of.
    TbxLockHandle(text);
    string->SetFromChars(reinterpret_cast<const uint8_t*>(TbxDeref(text)), 0, TbxGetHandleSize(text), kMacKind);
    TbxUnlockHandle(text);
    TbxDisposeHandle(text);
}

void EditField::SetBackColorRGB(uint8_t red, uint8_t green, uint8_t blue) { SetBackColor(PackColorRef(red, green, blue)); }

void EditField::SetTextColorRGB(uint8_t red, uint8_t green, uint8_t blue) { SetTextColor(PackColorRef(red, green, blue)); }

void EditField::ApplyDefaultFont(int32_t role) {
    MacString255 name;
    int16_t size = 8;
    uint8_t bold = 0, italic = 0;
    Appearance* look = GetAppearance(GetEffectiveAppearanceIndex());
    // A failed GetFont may have changed some of the values, so the fallback sets all of them
    // again.
    if (!look || !look->GetFont(nullptr, role, &name, &size, &bold, &italic)) {
        name.SetFromMacText("MS Sans Serif");
        size = 8;
        bold = italic = 0;
    }
    // Clears faces such as underline and shadow first, because only bold and italic are set
    // afterwards.
    SetPlain();
    SetFontByName(&name);
    SetFontSize(size);
    SetBold(bold != 0);
    SetItalic(italic != 0);
}

void EditField::SetFontByName(StringObject* name) {
    // Room for the length byte and at most 255 characters, matching the limit passed to GetPascal.
    uint8_t pascal[256]{};
    name->GetPascal(pascal, 255, kMacKind);
    int16_t number = 0;
    TbxGetFNum(pascal, &number);
    SetFontNumber(number);
}

void EditField::SetBackColorIndex(int32_t index) { SetBackColor(GetStandardColorRGB(index)); }

void EditField::SetTextColorIndex(int32_t index) { SetTextColor(GetStandardColorRGB(index)); }

// The getters' answers about a mixed selection are not consulted; whatever value each one leaves
// is published. A face of 5 gives bold 1, italic 0 and underline 1, and a size of 12 is sent as
// 612.
void EditField::PublishFontState() {
    MacString255 name;
    GetFontName(&name);
    if (Command* command = FindCommand(kFontNameCommand)) command->SetStringValue(this, &name, true);
    uint8_t face = 0;
    GetFace(&face);
    SetCommandValue(kItalicCommand, (face & kFaceItalic) ? 1 : 0, true);
    SetCommandValue(kBoldCommand, (face & kFaceBold) ? 1 : 0, true);
    SetCommandValue(kUnderlineCommand, (face & kFaceUnderline) ? 1 : 0, true);
    int16_t size = 0;
    GetFontSize(&size);
    SetCommandValue(kFontSizeCommand, kFontSizeCommandBase + size, true);
    int32_t color = 0;
    GetTextColor(&color);
    SetCommandValue(kTextColorCommand, color, true);
}

void EditField::SetCaret(bool atEnd) {
    // The end is requested as the largest offset without measuring the text, so a field's
    // SetSelection must cope with offsets beyond its length.
    int32_t at = atEnd ? 0x7FFFFFFF : 0;
    SetSelection(at, at);
}

void EditField::PushSelection() {
    int32_t start = 0, end = 0;
    GetSelection(&start, &end);
    selectionStarts.Push(start);
    selectionEnds.Push(end);
}

// Restores in reverse order: after pushing 3 to 7 and then 10 to 10, the first call selects 10 to
// 10 and the second 3 to 7. Offsets are not adjusted for edits made in between.
void EditField::PopSelection() {
    int32_t end = selectionEnds.IsEmpty() ? 0 : int32_t(selectionEnds.Pop());
    int32_t start = selectionStarts.IsEmpty() ? 0 : int32_t(selectionStarts.Pop());
    SetSelection(start, end);
}
