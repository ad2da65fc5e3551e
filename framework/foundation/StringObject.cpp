/*
 * Implements the text operations shared by strings that hold Macintosh, ANSI or UTF-16 characters,
 * either in a fixed buffer or behind a handle. Text comes in mainly through AppendOfKind, which
 * converts it to the string's own kind with ConvertCharacters and passes it to AppendOwnUnits,
 * where it is cut to the capacity; the general setters empty the string and then take that same
 * path. Text goes out through CopyCharacters, which converts the other way. Positions are
 * one-based and zero means not found. Characters are touched between LockChars and UnlockChars; an
 * edit that lengthens the string calls SetLength before locking, and one that shortens it calls
 * SetLength after the characters have moved.
 */
#include "framework/foundation/StringObject.h"

#include "framework/foundation/Collation.h"
#include "framework/foundation/EngineServices.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/HtmlEntities.h"
#include "framework/foundation/Stream.h"

#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

int32_t UnitSize(int32_t kind) { return kind == kUnicodeKind ? 2 : 1; }

int32_t UnicodeLength(const char16_t* text) {
    int32_t n = 0;
    while (text[n]) ++n;
    return n;
}

// True when no byte has its top bit set; eight bytes at a time, the last
// eight (or four) overlapping the ones before rather than a byte at a time.
bool AllBelow128(const uint8_t* bytes, int32_t count) {
    uint64_t any = 0;
    if (count >= 8) {
        uint64_t word;
        // The loop stops short of the final word, which is read separately from the end. With 20
        // bytes it reads at 0 and 8, then the last read covers 12 to 19, so nothing past count is
        // touched.
        for (int32_t i = 0; i + 8 < count; i += 8) {
            std::memcpy(&word, bytes + i, 8);
            any |= word;
        }
        std::memcpy(&word, bytes + count - 8, 8);
        any |= word;
    } else if (count >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, bytes, 4);
        std::memcpy(&tail, bytes + count - 4, 4);
        any = head | tail;
    } else {
        for (int32_t i = 0; i < count; ++i) any |= bytes[i];
    }
    // The mask picks the top bit of each of the eight bytes. In the shorter branches the unused
    // upper bytes of any stay zero, so one test serves all lengths.
    return (any & 0x8080808080808080u) == 0;
}

// Widens n bytes to UTF-16 units; from eight on, eight at a time with the
// last eight overlapping the ones before.
void WidenBytes(const uint8_t* from, char16_t* to, int32_t n) {
#if defined(__SSE2__)
    if (n >= 8) {
        const __m128i zero = _mm_setzero_si128();
        // Interleaving with zero puts a zero byte above each source byte, which on this
        // little-endian platform is the UTF-16 unit of the same value. The overlapping last block
        // rewrites some units with equal values, so source and destination must be separate
        // memory.
        for (int32_t i = 0; i + 8 < n; i += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                             _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + i)), zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n - 8),
                         _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + n - 8)), zero));
        return;
    }
#endif
    for (int32_t i = 0; i < n; ++i) to[i] = from[i];
}

// The place a conversion works in: a local block of 1024 bytes, or a pointer
// block of the handle manager for longer texts.
class WorkArea {
public:
    // Data() stays null when there is no handle manager or it can't supply the block, so a caller
    // has to test it before converting.
    explicit WorkArea(int32_t bytes) : size_(bytes) {
        if (bytes <= int32_t(sizeof local_)) {
            data_ = local_;
        } else if (HandleManager* manager = GetHandleManager()) {
            data_ = manager->NewPointer(bytes);
            allocated_ = data_ != nullptr;
        }
    }
    ~WorkArea() {
        // Only a block taken from the manager is given back; the local array goes with the object.
        if (allocated_) GetHandleManager()->DisposePointer(data_);
    }
    // Copying is ruled out because data_ may point into this object's own local_, and a second
    // owner would dispose of the same pointer block twice.
    WorkArea(const WorkArea&) = delete;
    WorkArea& operator=(const WorkArea&) = delete;

    void* Data() { return data_; }
    int32_t Size() const { return size_; }

private:
    // Aligned because the block is also used as an array of UTF-16 units.
    alignas(8) uint8_t local_[1024];
    void* data_ = nullptr;
    int32_t size_;
    bool allocated_ = false;
};

// Bytes of work area for converting count characters between two kinds.
int32_t WorkAreaBytes(int32_t count, int32_t fromKind, int32_t toKind) {
    // Two bytes for each resulting UTF-16 unit, plus some slack. 492 characters need 1024 bytes
    // and still fit the local block of WorkArea; 493 need 1026 and go to the handle manager.
    if (toKind == kUnicodeKind) return 2 * count + 40;
    // Each UTF-16 unit may become two bytes in a double-byte set, so the room is doubled here too,
    // although the target has one-byte units.
    if (fromKind == kUnicodeKind) return 2 * count + 20;
    return count + 20;
}

// The characters of a string as UTF-16.
std::u16string UnicodeCopy(StringObject* string) {
    std::u16string text(size_t(string->GetLength()), u'\0');
    // Cut to the number of units the conversion really produced, which can differ from the
    // string's length. The empty case is skipped because there is nothing to copy.
    if (!text.empty()) text.resize(size_t(string->CopyCharacters(text.data(), int32_t(text.size()), kUnicodeKind)));
    return text;
}

// The characters of a string converted to a kind, as raw units.
std::string CopyOfKind(StringObject* string, int32_t kind) {
    int32_t length = string->GetLength();
    // A UTF-16 character may take two bytes in a double-byte set.
    int32_t room = kind == kUnicodeKind ? length : 2 * length;
    std::string units(size_t(room) * size_t(UnitSize(kind)), '\0');
    int32_t n = room ? string->CopyCharacters(units.data(), room, kind) : 0;
    // The result holds raw bytes, so callers divide its size by the unit size to get a count:
    // three UTF-16 characters give a size of 6.
    units.resize(size_t(n) * size_t(UnitSize(kind)));
    return units;
}

// Masks to the low four bits, so a caller can pass a whole byte to get its low digit.
char HexDigit(int value) { return "0123456789ABCDEF"[value & 15]; }

int HexValue(char16_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // A character that is no hexadecimal digit counts as zero and isn't reported.
    return 0;
}

} // namespace

// Converts count units and returns how many units of toKind were written, at most room. The count
// and room are in units of their own kinds, not bytes. The complete flag tells whether the whole
// source was converted, so a caller can choose between accepting a partial result and dropping it.
int32_t ConvertCharacters(const void* source, int32_t count, int32_t fromKind, void* destination,
                          int32_t room, int32_t toKind, bool* complete) {
    if (count < 0) count = 0;
    if (room < 0) room = 0;
    if (fromKind == toKind) {
        int32_t n = count < room ? count : room;
        // Equal kinds need no conversion, only a copy cut to room; memmove allows the two ranges
        // to overlap.
        std::memmove(destination, source, size_t(n) * size_t(UnitSize(toKind)));
        *complete = n == count;
        return n;
    }
    Collation& collation = CurrentCollation();
    if (toKind == kUnicodeKind) {
        const uint8_t* s = static_cast<const uint8_t*>(source);
        char16_t* d = static_cast<char16_t*>(destination);
        *complete = fromKind == kMacKind ? collation.MacToUnicode(s, count, d, d + room)
                                         : collation.AnsiToUnicode(s, count, d, d + room);
        // The converters move d forward as they write, so its distance from the start is the
        // number of units produced.
        return int32_t(d - static_cast<char16_t*>(destination));
    }
    uint8_t* d = static_cast<uint8_t*>(destination);
    if (fromKind == kUnicodeKind) {
        const char16_t* s = static_cast<const char16_t*>(source);
        *complete = toKind == kMacKind ? collation.UnicodeToMac(s, count, d, d + room)
                                       : collation.UnicodeToAnsi(s, count, d, d + room);
    } else {
        const uint8_t* s = static_cast<const uint8_t*>(source);
        *complete = toKind == kMacKind ? ConvertAnsiToMac(s, d, d + room, count)
                                       : ConvertMacToAnsi(s, d, d + room, count);
    }
    return int32_t(d - static_cast<uint8_t*>(destination));
}

// --- Appending ---

void StringObject::AppendOwnUnits(const void* units, int32_t count) {
    // Text beyond the capacity is cut off silently: with capacity 255 and length 250, ten new
    // units become five. The length is set before the characters are locked, so the pointer comes
    // from storage that already has the new size, and a refused SetLength leaves the string as it
    // was.
    int32_t length = GetLength();
    if (count > capacity_ - length) count = capacity_ - length;
    if (count <= 0 || !SetLength(length + count)) return;
    int32_t unit = GetCharSize();
    auto* chars = static_cast<uint8_t*>(LockChars());
    std::memmove(chars + size_t(length) * unit, units, size_t(count) * unit);
    UnlockChars();
}

// Every append of text in a given kind ends here. Text already in the string's own kind skips the
// work area; other text is converted there first, because its converted length isn't known until
// the conversion is done.
void StringObject::AppendOfKind(const void* chars, int32_t count, int32_t kind) {
    int32_t own = GetCharKind();
    if (count <= 0) return;
    if (kind == own) return AppendOwnUnits(chars, count);
    WorkArea work(WorkAreaBytes(count, kind, own));
    if (!work.Data()) return;
    // Bytes below 128 are the same characters in every set: 8-bit text of
    // them alone (most texts: names, messages, list items) converts to
    // UTF-16 by widening each byte, with no table and no collation.
    const auto* bytes = static_cast<const uint8_t*>(chars);
    if (own == kUnicodeKind && AllBelow128(bytes, count)) {
        auto* units = static_cast<char16_t*>(work.Data());
        WidenBytes(bytes, units, count);
        return AppendOwnUnits(units, count);
    }
    bool complete;
    // The work area's size is in bytes and room is in units of the target, hence the division.
    int32_t n = ConvertCharacters(chars, count, kind, work.Data(), work.Size() / GetCharSize(), own,
                                  &complete);
    // A conversion that didn't complete adds nothing at all, so the string never ends in part of a
    // text.
    if (complete) AppendOwnUnits(work.Data(), n);
}

int32_t StringObject::ByteKindOf(int32_t kind) {
    // Turns a requested kind into one of the two 8-bit kinds. A UTF-16 string has no 8-bit kind of
    // its own, so asking for its own kind means ANSI. Other values that aren't Macintosh also
    // count as ANSI.
    if (kind == kOwnKind) return IsUnicode() ? kAnsiKind : GetCharKind();
    return kind == kMacKind ? kMacKind : kAnsiKind;
}

void StringObject::Terminate() {
    int32_t length = GetLength();
    auto* chars = static_cast<uint8_t*>(LockChars());
    // The zero unit lies just after the last character, outside the counted length, so the storage
    // must have room for one unit more.
    std::memset(chars + size_t(length) * GetCharSize(), 0, size_t(GetCharSize()));
    UnlockChars();
}

void StringObject::SetFromUnicodeChars(const char16_t* chars, int32_t start, int32_t count) {
    SetEmpty(false);
    AppendOfKind(chars + start, count, kUnicodeKind);
}

void StringObject::SetFromChars(const uint8_t* chars, int32_t start, int32_t count, int32_t kind) {
    // The kind is settled once, so the append and the test after it work with the same answer.
    int32_t k = ByteKindOf(kind);
    SetEmpty(false);
    AppendOfKind(chars + start, count, k);
    if (k != GetCharKind()) SetState(0, -1);
}

void StringObject::ResetToEmpty() {
    // A directKind_ of zero means the string must go through the virtual operations. Otherwise it
    // is one more than the character kind, and the buffer may be written directly, without the
    // NotifyChanged call that SetState makes.
    if (directKind_ == 0) {
        SetState(0, 0);
        SetEmpty(false);
        return;
    }
    state_ = 0;
    if (directKind_ == 1 + kUnicodeKind) {
        auto* units = reinterpret_cast<char16_t*>(characters_.buffer);
        // In this layout unit 0 is the length and the characters start at unit 1, so these two
        // zeros give an empty string with its terminator.
        units[0] = units[1] = 0;
    } else {
        characters_.buffer[0] = characters_.buffer[1] = 0;
    }
}

void StringObject::SetFromMacChars(const uint8_t* chars, int32_t count) {
    // A fixed-capacity string of Macintosh characters takes them as they
    // are, and a UTF-16 one plain ASCII widened (a short text converts in a
    // local work area); other strings and other texts go the general way.
    const bool mac = directKind_ == 1 + kMacKind;
    // For a UTF-16 string the limit looks at the incoming count, not the capacity, so 256
    // characters already take the general path.
    if (!mac && !(directKind_ == 1 + kUnicodeKind && count <= 255)) {
        SetFromChars(chars, 0, count, kMacKind);
        return;
    }
    const int32_t n = count < capacity_ ? count : capacity_;
    if (mac) {
        uint8_t* buffer = characters_.buffer;
        buffer[0] = buffer[1] = 0;
        if (n <= 0) return;
        // The length is stored in a single byte, so the capacity of such a string can't exceed
        // 255. The terminator goes at index n + 1, which means the buffer holds two units more
        // than its capacity.
        buffer[0] = uint8_t(n);
        buffer[n + 1] = 0;
        std::memmove(buffer + 1, chars, size_t(n));
        return;
    }
    auto* units = reinterpret_cast<char16_t*>(characters_.buffer);
    units[0] = units[1] = 0;
    if (count > 0) {
        // Bytes from 128 up mean different characters in different sets and need the conversion
        // tables, so a text with even one of them goes the general way.
        if (!AllBelow128(chars, count)) {
            SetFromChars(chars, 0, count, kMacKind);
            return;
        }
        units[0] = char16_t(n);
        units[n + 1] = 0;
        WidenBytes(chars, units + 1, n);
    }
    state_ = 0;
}

void StringObject::AppendUnicodeText(const char16_t* text) {
    // Null text appends nothing, so a setter built on this leaves an empty string when given null.
    if (text) AppendOfKind(text, UnicodeLength(text), kUnicodeKind);
}

void StringObject::AppendUnicodePascal(const char16_t* text) {
    // Unit 0 holds the count and the characters follow it, so a zero inside the text doesn't end
    // it.
    if (text) AppendOfKind(text + 1, text[0], kUnicodeKind);
}

void StringObject::AppendPascalOfKind(const uint8_t* text, int32_t kind) {
    if (text) AppendOfKind(text + 1, text[0], ByteKindOf(kind));
}

void StringObject::AppendTextOfKind(const char* text, int32_t kind) {
    if (text) AppendOfKind(text, int32_t(std::strlen(text)), ByteKindOf(kind));
}

void StringObject::AppendCharOfKind(uint8_t ch, int32_t kind) {
    AppendOfKind(&ch, 1, ByteKindOf(kind));
}

void StringObject::AppendUnicodeChar(char16_t ch) { AppendOfKind(&ch, 1, kUnicodeKind); }

// --- Editing ---

void StringObject::Substring(int32_t start, int32_t count) {
    // Keeps count characters from start. A start below 1 changes nothing, while one past the end
    // clears the string. The count is cut to what is there: in a string of 5, asking for 10 from
    // position 4 keeps 2.
    int32_t length = GetLength();
    if (start < 1) return;
    if (start > length) return Clear();
    if (count > length - start + 1) count = length - start + 1;
    if (count < 0) count = 0;
    int32_t unit = GetCharSize();
    auto* chars = static_cast<uint8_t*>(LockChars());
    std::memmove(chars, chars + size_t(start - 1) * unit, size_t(count) * unit);
    UnlockChars();
    // Shortened only after the wanted characters have moved to the front, while the old ones still
    // belong to the string.
    SetLength(count);
}

void StringObject::Delete(int32_t start, int32_t count) {
    int32_t length = GetLength();
    if (start < 1 || start > length) return;
    if (count > length - start + 1) count = length - start + 1;
    if (count <= 0) return;
    int32_t unit = GetCharSize();
    auto* chars = static_cast<uint8_t*>(LockChars());
    // Closes the gap by moving the tail down. Deleting 3 from position 2 of a 6-character string
    // moves the 2 units at index 4 to index 1 and leaves length 3.
    std::memmove(chars + size_t(start - 1) * unit, chars + size_t(start - 1 + count) * unit,
                 size_t(length - start + 1 - count) * unit);
    UnlockChars();
    SetLength(length - count);
}

void StringObject::Insert(StringObject* other, int32_t position) {
    // The inserted text is copied out before anything moves, so a string can be inserted into
    // itself.
    std::string inserted = CopyOfKind(other, GetCharKind());
    int32_t unit = GetCharSize();
    int32_t n = int32_t(inserted.size()) / unit;
    int32_t length = GetLength();
    if (position < 1) position = 1;
    if (position > length + 1) position = length + 1;
    int32_t before = position - 1, tail = length - before;
    // Beyond the capacity the tail is dropped first, then the inserted text.
    int32_t keptInserted = n < capacity_ - before ? n : capacity_ - before;
    int32_t keptTail = tail < capacity_ - before - keptInserted ? tail : capacity_ - before - keptInserted;
    if (keptInserted <= 0) return;
    int32_t newLength = before + keptInserted + keptTail;
    if (newLength > length && !SetLength(newLength)) return;
    auto* chars = static_cast<uint8_t*>(LockChars());
    // The tail must move away before the inserted text is written over its old place.
    std::memmove(chars + size_t(before + keptInserted) * unit, chars + size_t(before) * unit,
                 size_t(keptTail) * unit);
    std::memcpy(chars + size_t(before) * unit, inserted.data(), size_t(keptInserted) * unit);
    UnlockChars();
    if (newLength <= length) SetLength(newLength);
}

void StringObject::InsertChar(char16_t ch, int32_t position) {
    int32_t length = GetLength();
    uint8_t converted[4];
    bool complete;
    // The room is in units: one UTF-16 unit, or up to four bytes for an 8-bit set, which both fit
    // in converted.
    int32_t n = ConvertCharacters(&ch, 1, kUnicodeKind, converted, IsUnicode() ? 1 : 4,
                                  GetCharKind(), &complete);
    // Tested before any character moves, so a character that can't be converted or a string that
    // can't grow leaves the contents alone.
    if (n == 0 || !SetLength(length + 1)) return;
    // The position is held between 1 and one past the old end, so inserting beyond the end
    // appends.
    if (position < 1) position = 1;
    if (position > length + 1) position = length + 1;
    int32_t unit = GetCharSize();
    auto* chars = static_cast<uint8_t*>(LockChars());
    std::memmove(chars + size_t(position) * unit, chars + size_t(position - 1) * unit,
                 size_t(length - position + 1) * unit);
    std::memcpy(chars + size_t(position - 1) * unit, converted, size_t(unit));
    UnlockChars();
}

void StringObject::ReplaceRange(StringObject* other, int32_t start, int32_t count) {
    int32_t length = GetLength();
    if (start < 1 || start > length) return;
    if (count > length - start + 1) count = length - start + 1;
    if (count < 0) count = 0;
    std::string replacement = CopyOfKind(other, GetCharKind());
    int32_t unit = GetCharSize();
    int32_t n = int32_t(replacement.size()) / unit;
    int32_t newLength = length - count + n;
    // Unlike Insert, which cuts text to fit, a replacement that would pass the capacity is refused
    // whole and the string stays unchanged.
    if (newLength > capacity_) return;
    if (newLength > length && !SetLength(newLength)) return;
    auto* chars = static_cast<uint8_t*>(LockChars());
    // The part after the replaced range moves first. Replacing 2 characters at position 3 of 8
    // with 5 new ones moves the last 4 units from index 4 to index 7, giving length 11.
    std::memmove(chars + size_t(start - 1 + n) * unit, chars + size_t(start - 1 + count) * unit,
                 size_t(length - (start - 1 + count)) * unit);
    std::memcpy(chars + size_t(start - 1) * unit, replacement.data(), size_t(n) * unit);
    UnlockChars();
    if (newLength <= length) SetLength(newLength);
}

// --- Searching ---

int32_t StringObject::Find(StringObject* other, int32_t start, uint8_t flags) {
    int32_t length = GetLength(), otherLength = other->GetLength();
    if (start < 1 || start > length || length - start + 1 < otherLength) return 0;
    // A candidate is a 255-character string, so a longer search string is never found.
    if (otherLength > 255 || other->GetState(-1) != 0) return 0;
    // Both texts are converted once, before the loop, so that each candidate is compared by the
    // collation in UTF-16, under the caller's flags, whatever kinds the strings have.
    std::u16string text = UnicodeCopy(this), pattern = UnicodeCopy(other);
    Collation& collation = CurrentCollation();
    for (int32_t p = start; p <= length - otherLength + 1; ++p) {
        if (collation.CompareUnicodeChars(text.data() + p - 1, otherLength, pattern.data(),
                                          int32_t(pattern.size()), flags) == 0)
            return p;
    }
    return 0;
}

int32_t StringObject::FindChar(char16_t ch, int32_t start, bool backwards) {
    int32_t length = GetLength();
    if (start < 1) return 0;
    // The backwards flag takes effect only for UTF-16 strings; an 8-bit string is searched
    // forwards either way. A backward search starting past the end begins at the last character,
    // while a forward one finds nothing.
    if (IsUnicode() && backwards) {
        for (int32_t p = start > length ? length : start; p >= 1; --p)
            if (GetCharAt(p) == ch) return p;
        return 0;
    }
    for (int32_t p = start; p <= length; ++p)
        if (GetCharAt(p) == ch) return p;
    return 0;
}

char16_t StringObject::GetCharAt(int32_t position) {
    // Zero answers a position outside the string and also a character that doesn't convert, so
    // callers can't tell these from a stored zero.
    if (position < 1 || position > GetLength()) return 0;
    auto* chars = static_cast<uint8_t*>(LockChars());
    char16_t result;
    if (IsUnicode()) {
        std::memcpy(&result, chars + size_t(position - 1) * 2, 2);
    } else {
        uint8_t byte = chars[position - 1];
        bool complete;
        if (ConvertCharacters(&byte, 1, GetCharKind(), &result, 1, kUnicodeKind, &complete) == 0)
            result = 0;
    }
    UnlockChars();
    return result;
}

void StringObject::SetCharAt(int32_t position, char16_t ch) {
    if (position < 1 || position > GetLength()) return;
    uint8_t converted[4];
    bool complete;
    int32_t n = ConvertCharacters(&ch, 1, kUnicodeKind, converted, IsUnicode() ? 1 : 4,
                                  GetCharKind(), &complete);
    // A character with no converted form leaves the old one in place.
    if (n == 0) return;
    auto* chars = static_cast<uint8_t*>(LockChars());
    std::memcpy(chars + size_t(position - 1) * GetCharSize(), converted, size_t(GetCharSize()));
    UnlockChars();
}

// --- DataObject operations ---

void StringObject::SetState(uint8_t state, int32_t) {
    // A state other than zero goes with having no characters, so the text is dropped first; the
    // notification comes last, when both text and state are settled.
    if (state != 0) SetEmpty(true);
    state_ = state;
    NotifyChanged(1);
}

void StringObject::Clear() {
    SetEmpty(true);
    SetState(0, -1);
}

void StringObject::GetText(StringObject* out, StringObject* format, int32_t) {
    out->CopyFrom(this);
    if (format) out->ApplyTextFormat(format);
}

void StringObject::ConvertFrom(DataObject* source, int32_t) {
    // Carries the source's exact state over, and asks for its text only when that state is zero.
    uint8_t state = source->GetState(-1);
    SetState(state, -1);
    if (state == 0) source->GetText(this, nullptr, -1);
}

void StringObject::SetFromValue(DataObject* source, int32_t) {
    // Any state other than zero becomes 1 here, whereas ConvertFrom keeps the value itself.
    if (source->GetState(-1) != 0) SetState(1, -1);
    else source->GetText(this, nullptr, -1);
}

int32_t StringObject::Compare(DataObject* other, int32_t flags, int32_t) {
    // Only strings answer type code 8.
    if (other->GetTypeCode() == kStringType)
        return CompareString(static_cast<StringObject*>(other), uint8_t(flags));
    // Values of other types are compared by their text, taken without a format.
    UnicodeString255 text;
    other->GetText(&text, nullptr, -1);
    return CompareString(&text, uint8_t(flags));
}

// Counts the length unit, the characters and one unit more: three UTF-16 characters give 10 bytes.
// Flatten and Unflatten both advance by this size.
int32_t StringObject::GetFlatSize() { return (GetLength() + 2) * GetCharSize(); }

uint8_t* StringObject::Flatten(uint8_t* destination, int32_t) {
    int32_t size = GetFlatSize();
    if (IsUnicode()) {
        char16_t text[256];
        GetUnicodePascal(text, 255);
        std::memcpy(destination, text, size_t(text[0] + 1) * 2);
    } else {
        GetPascal(destination, 255, kAnsiKind);
    }
    return destination + size;
}

const uint8_t* StringObject::Unflatten(const uint8_t* source, int32_t) {
    if (IsUnicode()) {
        char16_t text[256];
        std::memcpy(text, source, 2);
        // Limits the stored count before it is used as a copy size, since text has room for 255
        // characters after its length.
        if (text[0] > 255) text[0] = 255;
        std::memcpy(text + 1, source + 2, size_t(text[0]) * 2);
        SetFromUnicodePascal(text);
    } else {
        SetFromPascalOfKind(source, kAnsiKind);
    }
    return source + GetFlatSize();
}

// --- Operations over the virtual ones ---

void StringObject::CopyFrom(StringObject* other) {
    // Copying onto itself must stop here, because the steps below empty this string before reading
    // the other.
    if (other == this) return;
    uint8_t state = other->GetState(-1);
    SetState(state, -1);
    if (state != 0) return;
    SetEmpty(false);
    Append(other);
}

void StringObject::Append(StringObject* other) {
    int32_t length = other->GetLength();
    if (length == 0) return;
    if (other == this) {
        // Appending to itself needs a separate copy, since setting the new length may change the
        // very storage being read.
        std::string copy = CopyOfKind(other, GetCharKind());
        return AppendOwnUnits(copy.data(), length);
    }
    const void* chars = other->LockChars();
    AppendOfKind(chars, length, other->GetCharKind());
    other->UnlockChars();
}

void StringObject::AppendText(const char* text, int32_t kind) {
    int32_t k = kind == kOwnKind ? GetCharKind() : kind;
    AppendTextOfKind(text, k == kMacKind ? kMacKind : kAnsiKind);
}

void StringObject::AppendPascal(const uint8_t* text, int32_t kind) {
    int32_t k = kind == kOwnKind ? GetCharKind() : kind;
    AppendPascalOfKind(text, k == kMacKind ? kMacKind : kAnsiKind);
}

void StringObject::AppendChar(uint8_t ch, int32_t kind) {
    int32_t k = kind == kOwnKind ? GetCharKind() : kind;
    AppendCharOfKind(ch, k == kMacKind ? kMacKind : kAnsiKind);
}

void StringObject::SetFromChar(uint8_t ch, int32_t kind) {
    SetEmpty(false);
    AppendChar(ch, kind);
    SetState(0, -1);
}

void StringObject::SetFromUnicodeChar(char16_t ch) {
    SetEmpty(false);
    AppendUnicodeChar(ch);
    SetState(0, -1);
}

void StringObject::SetFromUnicodePascal(const char16_t* text) {
    SetEmpty(false);
    AppendUnicodePascal(text);
    SetState(0, -1);
}

void StringObject::SetFromUnicodeText(const char16_t* text) {
    SetEmpty(false);
    AppendUnicodeText(text);
    SetState(0, -1);
}

void StringObject::SetFromText(const char* text, int32_t kind) {
    SetEmpty(false);
    AppendText(text, kind);
    SetState(0, -1);
}

void StringObject::SetFromPascalOfKind(const uint8_t* text, int32_t kind) {
    SetEmpty(false);
    AppendPascalOfKind(text, kind);
    SetState(0, -1);
}

void StringObject::SetFromMacText(const char* text) {
    SetEmpty(false);
    AppendTextOfKind(text, kMacKind);
}

StringObject* StringObject::AssignAnsiText(const char* text) {
    SetFromText(text, kAnsiKind);
    return this;
}

// Writes at most max units of the requested kind and returns how many; no length or terminator is
// added. A text that doesn't fit is delivered in part, where AppendOfKind would drop it.
int32_t StringObject::CopyCharacters(void* buffer, int32_t max, int32_t kind) {
    int32_t k = kind == kOwnKind ? GetCharKind() : kind;
    int32_t length = GetLength();
    if (length == 0 || max <= 0) return 0;
    const void* chars = LockChars();
    bool complete;
    int32_t n = ConvertCharacters(chars, length, GetCharKind(), buffer, max, k, &complete);
    UnlockChars();
    return n;
}

void StringObject::GetPascal(uint8_t* buffer, int32_t max, int32_t kind) {
    int32_t k = ByteKindOf(kind);
    // A converted text gets one unit less than an unconverted one: with max 255 a string of the
    // same kind gives up to 255 characters, another kind up to 254. The buffer needs a further
    // byte in front for the count, which also sets the limit of 255.
    int32_t room = k == GetCharKind() ? max : max - 1;
    if (room > 255) room = 255;
    buffer[0] = uint8_t(CopyCharacters(buffer + 1, room, k));
}

void StringObject::GetCString(char* buffer, int32_t size, int32_t kind) {
    if (size <= 0) return;
    // One byte of size is kept back for the terminator, so the result is terminated even when the
    // text is cut.
    buffer[CopyCharacters(buffer, size - 1, ByteKindOf(kind))] = 0;
}

void StringObject::GetUnicodePascal(char16_t* buffer, int32_t max) {
    int32_t room = IsUnicode() ? max : max - 1;
    // The count is stored in one UTF-16 unit, which can't hold more than 65535.
    if (room > 65535) room = 65535;
    buffer[0] = char16_t(CopyCharacters(buffer + 1, room, kUnicodeKind));
}

void StringObject::GetUnicodeText(char16_t* buffer, int32_t size) {
    if (size <= 0) return;
    buffer[CopyCharacters(buffer, size - 1, kUnicodeKind)] = 0;
}

int32_t StringObject::CopyUnicodeCharacters(char16_t* buffer, int32_t offset, int32_t max) {
    return CopyCharacters(buffer + offset, max, kUnicodeKind);
}

int32_t StringObject::CompareString(StringObject* other, uint8_t flags) {
    Collation& collation = CurrentCollation();
    // The collation's UTF-16 comparison is used only when both strings are UTF-16; a mixed pair
    // goes to the general one.
    if (IsUnicode() && other->IsUnicode())
        return collation.CompareUnicodeStrings(this, other, flags);
    return collation.CompareStrings(this, other, flags);
}

namespace {

// Compares a string with text put into a temporary UTF-16 string first (a
// handle string from 255 characters).
template <typename Fill> int32_t CompareWithText(StringObject* self, int32_t length, uint8_t flags, Fill fill) {
    // The length serves only to choose the temporary; the fill function puts the text in.
    if (length > 254) {
        UnicodeHandleString text;
        fill(text);
        return self->CompareString(&text, flags);
    }
    UnicodeString255 text;
    fill(text);
    return self->CompareString(&text, flags);
}

} // namespace

int32_t StringObject::ComparePascal(const uint8_t* text, int32_t kind, uint8_t flags) {
    // The kind is settled against this string before the temporary is filled. The temporary is
    // UTF-16, so left to itself it would take its own kind to mean ANSI even when this string is
    // Macintosh.
    int32_t k = ByteKindOf(kind);
    return CompareWithText(this, text[0], flags,
                           [&](StringObject& s) { s.SetFromPascalOfKind(text, k); });
}

int32_t StringObject::CompareText(const char* text, int32_t kind, uint8_t flags) {
    int32_t k = kind == kOwnKind ? ByteKindOf(kind) : kind == kMacKind ? kMacKind : kAnsiKind;
    return CompareWithText(this, int32_t(std::strlen(text)), flags,
                           [&](StringObject& s) { s.SetFromText(text, k); });
}

int32_t StringObject::CompareUnicodeText(const char16_t* text, uint8_t flags) {
    return CompareWithText(this, UnicodeLength(text), flags,
                           [&](StringObject& s) { s.SetFromUnicodeText(text); });
}

int32_t StringObject::CompareUnicodePascal(const char16_t* text, uint8_t flags) {
    return CompareWithText(this, text[0], flags,
                           [&](StringObject& s) { s.SetFromUnicodePascal(text); });
}

// Replaces n occurrences one after another and returns the position after the last replacement. If
// one isn't found it returns 0, but the replacements already made stay. An n of zero returns
// start.
int32_t StringObject::ReplaceAll(StringObject* search, StringObject* replacement, int32_t start,
                                 int32_t n) {
    int32_t position = start;
    for (int32_t i = 0; i < n; ++i) {
        int32_t found = Find(search, position, 0);
        if (found == 0) return 0;
        Delete(found, search->GetLength());
        Insert(replacement, found);
        // Searching goes on after the inserted text, so a replacement that contains the search
        // text isn't matched again. Replacing X with YY twice in aXbX gives positions 4 and 7 and
        // the text aYYbYY.
        position = found + replacement->GetLength();
    }
    return position;
}

void StringObject::ToUpperCase(bool alternate) {
    // The case change works on a UTF-16 copy, which is then appended back, so 8-bit strings are
    // converted both ways.
    std::u16string text = UnicodeCopy(this);
    CurrentCollation().ToUpperCase(text.data(), int32_t(text.size()), alternate);
    SetEmpty(false);
    AppendOfKind(text.data(), int32_t(text.size()), kUnicodeKind);
}

void StringObject::ToLowerCase(bool alternate) {
    std::u16string text = UnicodeCopy(this);
    CurrentCollation().ToLowerCase(text.data(), int32_t(text.size()), alternate);
    SetEmpty(false);
    AppendOfKind(text.data(), int32_t(text.size()), kUnicodeKind);
}

bool StringObject::StripEnclosing(char16_t ch) {
    int32_t length = GetLength();
    // At least two characters are needed, or a single one would count as both ends. A string of
    // just the pair becomes empty.
    if (length < 2 || GetCharAt(1) != ch || GetCharAt(length) != ch) return false;
    Substring(2, length - 2);
    return true;
}

bool StringObject::StripLeading(char16_t ch) {
    if (GetLength() == 0 || GetCharAt(1) != ch) return false;
    Delete(1, 1);
    return true;
}

void StringObject::ApplyNumberFormat(StringObject* format) {
    if (format->GetLength() == 0 || !GetEngineServices().FormatNumber) return;
    uint8_t text[256], pattern[256];
    // The service works in place on length-prefixed Macintosh text, so longer strings are cut to
    // what the 256-byte buffer holds. With an empty format or no service installed, the string is
    // left as it is.
    GetPascal(text, 255, kMacKind);
    format->GetPascal(pattern, 255, kMacKind);
    GetEngineServices().FormatNumber(text, pattern);
    SetFromPascal(text);
}

void StringObject::ApplyTextFormat(StringObject* format) {
    if (format->GetLength() == 0 || !GetEngineServices().FormatTextWithMask) return;
    uint8_t text[256], pattern[256];
    GetPascal(text, 255, kMacKind);
    format->GetPascal(pattern, 255, kMacKind);
    GetEngineServices().FormatTextWithMask(text, pattern);
    SetFromPascal(text);
}

void StringObject::AppendValueText(DataObject* value) {
    // A handle string is used as the temporary so that longer values aren't held to the 255
    // characters of the buffer type.
    UnicodeHandleString text;
    text.SetFromValue(value, -1);
    Append(&text);
}

void StringObject::SetFromHexBytes(const uint8_t* data, int32_t n) {
    Clear();
    std::string digits;
    for (int32_t i = 0; i < n; ++i) {
        // The high digit comes first, so the byte 0x3F becomes the characters 3F.
        digits.push_back(HexDigit(data[i] >> 4));
        digits.push_back(HexDigit(data[i]));
    }
    AppendOfKind(digits.data(), int32_t(digits.size()), kAnsiKind);
}

void StringObject::WriteHtml(Stream* stream) {
    uint8_t html[kHtmlCharacterTextSize];
    for (char16_t ch : UnicodeCopy(this)) {
        // Each UTF-16 unit is encoded by itself; the encoder leaves a count in the first byte and
        // the text after it.
        EncodeHtmlCharacter(ch, html);
        stream->WriteBlock(html + 1, html[0]);
    }
}

void StringObject::GetHexBytes(uint8_t* buffer) {
    int32_t length = GetLength();
    // Reads digits in pairs and ignores an odd one at the end: 3F8 writes the single byte 0x3F.
    // The buffer must have room for half the string's length, and the number of bytes written
    // isn't returned.
    for (int32_t p = 1; p + 1 <= length; p += 2) {
        char16_t high = GetCharAt(p), low = GetCharAt(p + 1);
        if (high == 0 || low == 0) break;
        *buffer++ = uint8_t(HexValue(high) << 4 | HexValue(low));
    }
}

// --- Buffer strings ---

DataObject* MacBufferString::Clone() {
    // The clone is a new heap object with the same capacity, built from the buffer including its
    // leading length.
    return new MacBufferString(characters_.buffer, capacity_, false);
}

DataObject* AnsiBufferString::Clone() {
    return new AnsiBufferString(characters_.buffer, capacity_, false);
}

DataObject* UnicodeBufferString::Clone() {
    return new UnicodeBufferString(Units(), capacity_, false);
}

// --- Free helpers ---

StringObject* CreateStringOfClass(int32_t code) {
    switch (code) {
    case kUnicodeBufferClass: return new UnicodeString255;
    case kUnicodeHandleClass: return new UnicodeHandleString;
    case kMacBufferClass: return new MacString255;
    case kMacHandleClass: return new MacHandleString;
    case kAnsiBufferClass: return new AnsiString255;
    case kAnsiHandleClass: return new AnsiHandleString;
    // An unknown class code gives null, which the caller must test for.
    default: return nullptr;
    }
}

uint8_t* GetStringChars(StringObject* string) {
    // Handle strings have no fixed buffer to point at, so they answer null. For the others the
    // pointer is to the start of the buffer, where the length sits, not to the first character.
    return string->IsHandleString() ? nullptr : string->characters_.buffer;
}

void SetStringFromChars(StringObject* string, const void* chars, int32_t count, int32_t kind) {
    if (kind == kUnicodeKind) string->SetFromUnicodeChars(static_cast<const char16_t*>(chars), 0, count);
    else string->SetFromChars(static_cast<const uint8_t*>(chars), 0, count, kind);
}

void SetStringFromCText(StringObject* string, const char* text) {
    // Adds the text after whatever the string already holds; null adds nothing.
    string->AppendTextOfKind(text, kAnsiKind);
}
