/*
 * Reverses the byte order of resource data in place, picking a layout by the four-character type
 * and walking it with a bounds-checked Cursor. SwapByType clears the shared SwapOverflowFlag,
 * ConvertByType then swaps the whole block, runs a layout walk or hands over to one of the public
 * walks, and Finish raises the flag if the data did not fit. The public walks build their own
 * Cursor and only raise the flag, so a direct caller that reads it has to clear it first. Counts
 * are taken in host order while being swapped, so both directions follow the same path.
 */
#include "engine/lang/resources/ResourceTypeSwap.h"

#include "engine/util/resources/EngineResourceByteOrder.h"
#include "engine/db/Passwords.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "platform/toolbox/Swaps.h"

#include <cstdlib>
#include <cstring>

namespace {

// A position in the data being converted; every step checks that its bytes
// lie inside the data and marks an overflow (and converts nothing more) when
// they do not.
struct Cursor {
    // The data is borrowed and changed in place; p is the offset of the next byte to convert.
    uint8_t* d;
    int32_t size;
    // Tells which side of a swap holds the host value: the bytes after it when true, the bytes
    // before it when false.
    bool fromFile;
    int32_t p = 0;
    bool overflow = false;

    // Adding in 64 bits keeps a huge n from wrapping round, and a negative n counts as an
    // overflow. Once overflow is set every later request fails, so further Value, Skip and D calls
    // change nothing.
    bool Fits(int64_t n) {
        if (overflow || n < 0 || int64_t(p) + n > size) {
            overflow = true;
            return false;
        }
        return true;
    }
    int32_t Left() const { return size - p; }
    // A 16-bit (W) or 32-bit (L) value swapped; answers its host value.
    template <typename T> int32_t Value() {
        if (!Fits(sizeof(T))) return 0;
        T before;
        std::memcpy(&before, d + p, sizeof(T));
        T after =
            sizeof(T) == 2 ? T(TbxSwapWord(uint16_t(before))) : T(TbxSwapLong(uint32_t(before)));
        std::memcpy(d + p, &after, sizeof(T));
        p += int32_t(sizeof(T));
        T host = fromFile ? after : before;
        // The 16-bit case goes through int16_t to keep the sign: 0xFFFE comes back as -2, the
        // value VersionAndFlag tests for, and not as 65534.
        return sizeof(T) == 2 ? int32_t(int16_t(host)) : int32_t(host);
    }
    int32_t W() { return Value<uint16_t>(); }
    int32_t L() { return Value<uint32_t>(); }
    void Words(int32_t n) {
        for (int32_t i = 0; i < n && !overflow; ++i)
            W();
    }
    void Longs(int32_t n) {
        for (int32_t i = 0; i < n && !overflow; ++i)
            L();
    }
    void Skip(int64_t n) {
        if (Fits(n)) p += int32_t(n);
    }
    // A length-prefixed string padded to an even size.
    void S2() {
        // The length byte and its characters are rounded up to an even total: length 3 gives (3 +
        // 2) & ~1 = 4 bytes, length 4 gives 6. The characters are not swapped.
        if (Fits(1)) Skip((int64_t(d[p]) + 2) & ~int64_t(1));
    }
    // n bytes by swap description k (the file-to-host walk when asked).
    void D(int16_t k, int32_t n, bool alwaysFromFile = false) {
        // The position moves on by n whatever length the walk reports; a non-zero result stops the
        // later steps through overflow.
        if (!Fits(n)) return;
        int32_t walked;
        int16_t r = fromFile || alwaysFromFile ? SwapStructureFromFile(k, d + p, 0, &walked, n)
                                               : SwapStructureToFile(k, d + p, 0, &walked, n);
        if (r != 0) overflow = true;
        p += n;
    }
    // A description walked over the rest of the data; answers the bytes walked.
    int32_t DRest(int16_t k) {
        // Leaves p where it is, so the caller has to add the answer, as SwapUsersResource does
        // with a fallback for 0.
        int32_t walked = 0;
        int16_t r = fromFile ? SwapStructureFromFile(k, d + p, 0, &walked, Left())
                             : SwapStructureToFile(k, d + p, 0, &walked, Left());
        if (r != 0) overflow = true;
        return walked;
    }
};

void Finish(const Cursor& c) {
    // Raises the flag but never clears it, so an overflow reported by a walk with its own Cursor
    // survives the Finish of the outer one.
    if (c.overflow) gUtil.SwapOverflowFlag = 1;
}

bool In(FourCharCode type, std::initializer_list<const char*> list) {
    // The cast reads each literal as five chars, so an entry needs exactly four characters before
    // its terminator; "STR " keeps its blank for that reason.
    for (const char* t : list)
        if (type == MakeFourCharCode(*reinterpret_cast<const char(*)[5]>(t))) return true;
    return false;
}

// --- Form object lists ---

void VersionAndFlag(Cursor& c) {
    int32_t v = c.W();
    int32_t f = v;
    // After a first word of -2 two more words follow, and the second of them is the flag;
    // otherwise the first word is itself the flag. A non-zero flag means a 68-byte block and a
    // padded string come next.
    if (v == -2) {
        c.W();
        f = c.W();
    }
    if (f != 0 && !c.overflow) {
        c.D(27, 68);
        c.S2();
    }
}

// One object list: items until an unknown kind or the end of the data. A
// group item (kind 18) opens a nested list that its own unknown-kind item
// closes; the open groups are only counted, so nesting as deep as the data
// allows costs no stack.
void ObjectItems(Cursor& c) {
    int64_t openGroups = 0;
    while (!c.overflow && c.Left() >= 2) {
        int32_t start = c.p;
        uint8_t kind = c.d[c.p];
        // The kind is a single byte, so the two-byte item head needs no swap. It is passed over
        // for the unknown kind that ends a list too, so the next list starts right behind it.
        c.p += 2;
        switch (kind) {
        case 1:
            c.D(29, 28);
            c.S2();
            VersionAndFlag(c);
            break;
        case 2:
        case 3:
        case 4:
        case 6:
            c.D(32, 34);
            break;
        case 5:
        case 20: {
            c.D(28, 28);
            int32_t n = c.W();
            // An odd length is padded: n = 5 skips 6 bytes. A length below -1 stays negative here
            // and is turned down by Fits.
            c.Skip((int64_t(n) + 1) & ~int64_t(1));
            break;
        }
        case 9:
            // Fits(42) counts from start + 2, so it covers both the bytes tested here and the long
            // at start + 10. The long is swapped by itself, then the position is put back so that
            // the 42-byte description begins at the right place.
            if (c.Fits(42) && c.d[start + 8] == 5 && (c.d[start + 9] == 1 || c.d[start + 9] == 7)) {
                int32_t at = c.p;
                c.p = start + 10;
                c.L();
                c.p = at;
            }
            c.D(25, 42);
            c.S2();
            VersionAndFlag(c);
            break;
        case 10: {
            c.Words(4);
            int32_t n = c.L();
            int64_t padded = (int64_t(n) + 1) & ~int64_t(1);
            if (!c.Fits(padded)) break;
            int32_t end = c.p + int32_t(padded);
            // Only the first ten bytes are swapped, and only when the block is that long. Setting
            // p to end passes over the remainder, so n = 13 moves on by 14 bytes.
            if (n >= 10) c.Words(5);
            c.p = end;
            break;
        }
        case 11:
            c.D(30, 48);
            break;
        case 18:
            c.Words(4);
            ++openGroups;
            break;
        case 19:
            c.D(24, 38);
            break;
        default:
            if (openGroups == 0) return;
            --openGroups; // the end of the innermost group; its parent goes on
            break;
        }
    }
}

// --- Counted and fixed layouts ---

void PictureList(Cursor& c) {
    int32_t count = c.W();
    // The size must be exactly 2 + count * 34, so three entries need 104 bytes. Otherwise only the
    // count has been swapped and the walk ends without marking an overflow.
    if (int64_t(c.size) - 2 != int64_t(count) * 34) return;
    for (int32_t i = 0; i < count && !c.overflow; ++i) {
        c.Skip(32);
        c.W();
    }
}

void ColourTable(Cursor& c) {
    c.L();
    c.W();
    int32_t count = c.W();
    // The count word holds the number of the last entry, hence <=: 255 stands for 256 entries of 8
    // bytes, and -1 for none.
    for (int64_t i = 0; i <= count && !c.overflow; ++i)
        c.Words(4);
}

void NameIndex(Cursor& c) {
    int32_t groups = c.L();
    // Running out of data ends both loops quietly: they stop before a group head of 8 bytes or an
    // entry of 34 bytes that is not whole, and no overflow is set.
    for (int32_t g = 0; g < groups && c.Left() >= 8; ++g) {
        c.L();
        int32_t entries = c.L();
        for (int32_t e = 0; e < entries && c.Left() >= 34; ++e) {
            c.W();
            c.Skip(32);
        }
    }
}

void FontList(Cursor& c) {
    int32_t count = c.W();
    for (int32_t i = 0; i < count && !c.overflow; ++i) {
        c.W();
        c.S2();
    }
}

void StyleSheets(Cursor& c) {
    if (!c.Fits(4)) return;
    int32_t count = c.W();
    c.W();
    if (count > 255) {
        // Swapping the first two words a second time undoes the reads above, so data with a count
        // over 255 is left as it was.
        TbxSwapWordArray(c.d, 2);
        return;
    }
    if (int64_t(c.size) - 4 != int64_t(count) * 238) return;
    for (int32_t i = 0; i < count; ++i) {
        // One word in each 238-byte record is swapped, at offset 32 of the record: record 0 has it
        // at 36, record 1 at 274. The exact size test above keeps these positions inside the data.
        c.p = 4 + i * 238 + 32;
        c.W();
    }
}

void HelpResource(Cursor& c) {
    c.L();
    if (c.overflow) return;
    // The byte is looked at after the swap, so in both directions it is the one that was at offset
    // 3 before.
    if (c.d[0] == 'H' || c.d[0] == 'O') {
        c.L();
        int32_t count = c.W();
        for (int32_t i = 0; i < count && !c.overflow; ++i) {
            c.L();
            c.Words(8);
        }
        c.L();
        return;
    }
    // Runs one length-prefixed block. Afterwards p is set to the block's end however far inside
    // went, so a partial walk cannot shift the next block. After an overflow the length reads as 0
    // and Fits fails, so the remaining blocks do nothing.
    auto block = [&](auto inside) {
        int32_t n = c.L();
        int64_t padded = (int64_t(n) + 1) & ~int64_t(1);
        if (!c.Fits(padded)) return;
        int32_t end = c.p + int32_t(padded);
        inside(end);
        c.p = end;
    };
    block([](int32_t) {});
    int32_t records = 0;
    block([&](int32_t end) {
        int32_t k = c.W();
        // Kept outside the lambda because the third block is walked by this count and has none of
        // its own.
        records = c.W();
        c.Longs(4);
        if (!c.overflow && int64_t(c.p) + 4 * int64_t(k) <= end) c.Words(2 * k);
    });
    block([&](int32_t end) {
        // A record is 18 bytes: four words, two bytes left alone, four words.
        for (int32_t i = 0; i < records && c.p + 18 <= end && !c.overflow; ++i) {
            c.Words(4);
            c.Skip(2);
            c.Words(4);
        }
    });
}

// Ignores the position and swaps from the start of the data. Bytes after the last full unit stay
// as they are: 11 bytes taken as longs swap two and leave three.
void WholeAs(Cursor& c, int width) {
    if (width == 2)
        TbxSwapWordArray(c.d, c.size / 2);
    else
        TbxSwapLongArray(c.d, c.size / 4);
}

// Converts whole records only, using the from-file walk in both directions; 100 bytes of 44-byte
// records convert two and leave the last 12.
void RecordsBy(Cursor& c, int16_t description, int32_t recordSize) {
    for (int32_t i = 0; i < c.size / recordSize; ++i)
        c.D(description, recordSize, true);
}

// The conversion of one type; false for an unknown type.
bool ConvertByType(Cursor& c, FourCharCode type) {
    bool toFile = !c.fromFile;
    uint8_t first = uint8_t(type >> 24), second = uint8_t(type >> 16);
    // This test has to come first: the same four types are accepted further down, where they would
    // be answered as known in the to-file direction too.
    if (toFile && In(type, {"QZQZ", "MAP4", "MOD4", "offs"})) return false;
    if (In(type, {"****", "HEQZ", "IOth", "List", "Look", "M68K", "MAP4", "MOD4", "MPPC",
                  "MX86", "STR ", "VART", "WNQZ", "Webf", "XXQZ", "atbl", "brkl", "brkp",
                  "dbpr", "dbws", "form", "hmpg", "path", "tmpf", "webl"}))
        return true;
    if (In(type, {"QZQZ", "XCXC", "grac", "mem!", "offs", "tim!", "RegI", "RegR", "RegS"})) {
        WholeAs(c, 4);
        return true;
    }
    if (In(type, {"DBPR", "FOR#", "LAYc", "LIBA", "PRO#", "VEQZ", "enu ", "expl", "exru", "pass",
                  "proc", "rex1", "schd", "stru", "x001", "xfon", "POSW", "fbo_"})) {
        WholeAs(c, 2);
        return true;
    }
    if (In(type, {"CPEL", "TRHE", "afgn", "cmps", "cook", "creg", "cset", "dusr",
                  "eSSL", "fnum", "fsiz", "shpr", "tmpm", "umod", "wcgi", "wgen",
                  "wjsc", "wlog", "wpas", "wpgc", "wprs", "wvar", "xchr", "pver"})) {
        c.L();
        return true;
    }
    if (In(type, {"PICT", "MEPI"})) {
        c.Words(5);
        return true;
    }
    static const struct {
        const char* type;
        int16_t description;
    } described[] = {{"FIQZ", 13},  {"TFQZ", 15},  {"LEQZ", 19},  {"ENQZ", 21},  {"WLQZ", 23},
                     {"MENQ", 35},  {"BAQZ", 37},  {"STQZ", 43},  {"StyS", 116}, {"SCD#", 118},
                     {"TAB#", 120}, {"FGps", 123}, {"FGS#", 125}, {"FGls", 126}, {"FGpp", 127},
                     {"FGlp", 128}, {"FGdl", 129}, {"FGb#", 134}, {"FGa#", 137}};
    for (const auto& entry : described)
        if (In(type, {entry.type})) {
            c.D(entry.description, c.size);
            return true;
        }
    if (In(type, {"PRQZ"})) {
        // Shorter data is accepted as known and left unchanged.
        if (c.size >= 10) c.D(11, c.size);
        return true;
    }
    if (In(type, {"TPQZ"})) return RecordsBy(c, 16, 44), true;
    if (In(type, {"LiHe"})) return RecordsBy(c, 17, 18), true;
    if (In(type, {"FOQZ"})) return SwapFormListResource(c.fromFile, c.size, c.d), true;
    if (In(type, {"CCQZ", "ccqz"})) return SwapItemListResource(c.fromFile, c.size, c.d), true;
    if (In(type, {"PAQZ"})) return SwapUsersResource(c.fromFile, c.size, c.d, 0), true;
    if (In(type, {"QZHE", "BAHE", "CCHE", "FIHE", "FOHE", "GRHE", "IHHE", "MEHE"}))
        return HelpResource(c), true;
    if (In(type, {"NAM#"})) return NameIndex(c), true;
    if (In(type, {"PIC#"})) return PictureList(c), true;
    if (In(type, {"plpr"})) {
        c.L(), c.W(), c.W(), c.L(), c.L();
        return true;
    }
    if (In(type, {"PIWZ"})) {
        c.L(), c.L(), c.Words(4);
        return true;
    }
    if (In(type, {"clut"})) return ColourTable(c), true;
    if (In(type, {"Styl"})) return StyleSheets(c), true;
    if (In(type, {"FON#"})) return FontList(c), true;
    if (In(type, {"SYNT"}))
        return FlipEngineResourceByteOrder(c.fromFile ? 1 : 0, type, c.size, c.d) != 0;
    // From here on types are matched by their first letters or by size, so the exact names have to
    // be tried before: 'mem!' with 8 bytes is swapped as two longs above and must not reach the
    // four-word case for 'm'.
    if (first == 'Q' && second == 'T') {
        c.Longs(5), c.W(), c.Longs(4);
        return true;
    }
    // DerivedType in StructureResources.cpp builds types of this form, with an id in the low half.
    // Nothing is swapped, but going to a file the data must be exactly one length-prefixed string:
    // a length byte of 5 needs a size of 6, or the type is answered as unknown.
    if (first == 'F' && second == 'i') return c.fromFile || (c.size > 0 && c.size == c.d[0] + 1);
    if (first == 'f' && c.size == 48) return c.D(33, 48), true;
    if ((first == 'l' && c.size == 14) || ((first == 'm' || first == 'x') && c.size == 8))
        return WholeAs(c, 2), true;
    return false;
}

uint8_t SwapByType(uint8_t convert, FourCharCode type, int32_t size, void* data, bool fromFile) {
    if (!convert) return 1;
    // Cleared only when a conversion is asked for; with convert 0 the flag keeps its earlier
    // value.
    gUtil.SwapOverflowFlag = 0;
    Cursor c{static_cast<uint8_t*>(data), size, fromFile};
    bool known = ConvertByType(c, type);
    Finish(c);
    return known ? 1 : 0;
}

} // namespace

uint8_t SwapResourceFromFile(uint8_t convert, FourCharCode type, int32_t size, void* data) {
    return SwapByType(convert, type, size, data, true);
}

uint8_t SwapResourceToFile(uint8_t convert, FourCharCode type, int32_t size, void* data) {
    return SwapByType(convert, type, size, data, false);
}

void SwapFormListResource(uint8_t direction, int32_t size, void* data) {
    Cursor c{static_cast<uint8_t*>(data), size, direction != 0};
    // Data starting with either signature is left alone. Without this test "FORM" would become
    // "FFRM" and its last two letters would be taken as the list count.
    if (size >= 4 && (std::memcmp(c.d, "FORM", 4) == 0 || std::memcmp(c.d, "MROF", 4) == 0)) return;
    if (!c.Fits(4)) return Finish(c);
    // Copying the first byte over the second makes this word read the same in either order, so it
    // needs no swap; the old second byte is lost.
    c.d[1] = c.d[0];
    c.p = 2;
    int32_t count = c.W();
    for (int32_t i = 0; i < count && !c.overflow && c.Left() > 0; ++i)
        ObjectItems(c);
    Finish(c);
}

bool SwapTypedItemList(uint8_t direction, int32_t size, void* data) {
    Cursor c{static_cast<uint8_t*>(data), size, direction != 0};
    // Each item: its bytes are checked to lie in the list before any is swapped.
    while (!c.overflow && c.p < size) {
        int32_t start = c.p;
        uint8_t kind = c.d[start];
        // Answers the size of an item whose length-prefixed string sits at offset: offset 2 with
        // length 5 gives 2 + ((5 + 2) & ~1) = 8. The length byte is checked before it is read, and
        // -1 means it lies outside.
        auto stringAt = [&](int32_t offset) -> int64_t {
            if (!c.Fits(offset + 1)) return -1;
            return offset + ((int64_t(c.d[start + offset]) + 2) & ~int64_t(1));
        };
        // Stays -1 for a kind or sub-kind the switch does not size, which is then treated as
        // malformed.
        int64_t itemSize = -1;
        switch (kind) {
        case 0:
            itemSize = 4;
            break;
        case 1:
        case 13:
            if (c.Fits(4)) c.p = start + 2, c.W(), itemSize = 4;
            break;
        case 2: {
            if (!c.Fits(3)) break;
            switch (c.d[start + 2]) {
            case 0:
                itemSize = stringAt(4);
                break;
            case 1:
                itemSize = 14;
                break;
            case 4:
                if (c.Fits(10)) c.p = start + 4, c.Words(3), itemSize = 10;
                break;
            case 9:
            case 11:
                if (c.Fits(8)) c.p = start + 4, c.L(), itemSize = 8;
                break;
            case 25:
                itemSize = 12;
                break;
            default:
                break;
            }
            break;
        }
        case 3: {
            if (!c.Fits(8)) break;
            c.p = start + 2;
            c.Words(2);
            int32_t count = c.W();
            // The count is checked before its words are swapped; a count of 3 makes an item of 2 *
            // 3 + 8 = 14 bytes.
            if (count < 0 || !c.Fits(2 * int64_t(count))) break;
            c.Words(count);
            itemSize = 2 * int64_t(count) + 8;
            break;
        }
        case 9:
        case 11:
        case 26:
        case 35:
            itemSize = stringAt(2);
            break;
        case 22:
        case 36:
            itemSize = stringAt(2);
            // A string of length 5 or 7 whose first byte is 2 carries two words to swap at start +
            // 4. With length 5 the item is exactly the 8 bytes they need.
            if (itemSize >= 0 && (c.d[start + 2] == 5 || c.d[start + 2] == 7) &&
                c.d[start + 3] == 2 && c.Fits(8)) {
                c.p = start + 4;
                c.Words(2);
            }
            break;
        case 23:
        case 27:
            itemSize = stringAt(4);
            break;
        default:
            // Kind 10's size belongs to the token format; until it is fixed
            // there a kind-10 item marks the list malformed.
            if ((kind >= 4 && kind <= 8) || kind == 12 || (kind >= 14 && kind <= 21) ||
                kind == 24 || kind == 25 || (kind >= 28 && kind <= 34))
                itemSize = 2;
            break;
        }
        // Fits counts from p, which the cases above may have moved, so it goes back to the item's
        // start before the whole size is checked. The sizes are at least 2, so the loop always
        // moves on.
        c.p = start;
        if (itemSize < 0 || !c.Fits(itemSize)) {
            c.overflow = true;
            break;
        }
        c.p = int32_t(start + itemSize);
    }
    if (c.overflow) gUtil.SwapOverflowFlag = 1;
    return c.overflow;
}

void SwapItemListResource(uint8_t direction, int32_t size, void* data) {
    Cursor c{static_cast<uint8_t*>(data), size, direction != 0};
    if (size < 10) {
        gUtil.SwapOverflowFlag = 1;
        return;
    }
    c.Words(4);
    // A negative count stands for as many methods as its absolute value: -3 walks three.
    int32_t methods = std::abs(c.W());
    for (int32_t m = 0; m < methods && !c.overflow; ++m) {
        int32_t record = c.p;
        int32_t n = c.W();
        if (n < 0) c.overflow = true;
        int32_t head = c.p;
        c.D(31, 16, true);
        if (c.overflow) break;
        uint16_t raw;
        std::memcpy(&raw, c.d + head + 2, 2);
        // The word is read after D has run over the head, so from a file it is used as it stands,
        // and to a file it is swapped back to serve as a length.
        int32_t tokens = int16_t(c.fromFile ? raw : TbxSwapWord(raw));
        if (tokens < 0 || !c.Fits(tokens)) {
            c.overflow = true;
            break;
        }
        if (SwapTypedItemList(direction, tokens, c.d + record + 18)) c.overflow = true;
        // n counts the bytes after its own word: a record at 10 with n = 40 is followed by one at
        // 52. The sum is made in 64 bits and p is held at size, so a length beyond the data marks
        // an overflow without moving past the end.
        int64_t next = int64_t(record) + n + 2;
        if (next > size) c.overflow = true;
        c.p = int32_t(next < size ? next : size);
    }
    Finish(c);
}

int16_t SwapUsersResource(uint8_t direction, int32_t size, void* data, uint8_t scrambled) {
    if (size < 6) return 0;
    // The walk needs the plain bytes, and the same call at the end scrambles them again. Nothing
    // in between may return, or the caller would get the data back unscrambled.
    if (scrambled) ScrambleWithKeyOf(data, size, nullptr);
    Cursor c{static_cast<uint8_t*>(data), size, direction != 0};
    // Both bytes of the mark are equal, so it reads the same in either order and can be tested
    // before any swap. It selects user records of 112 bytes instead of 96.
    bool marked = c.d[0] == 0xA0 && c.d[1] == 0xA0;
    if (marked) c.W();
    int32_t users = c.W(), groups = c.W();
    int32_t userSize = marked ? 112 : 96;
    for (int32_t u = 0; u < users && c.Left() >= userSize; ++u)
        c.D(marked ? 38 : 107, userSize, true);
    for (int32_t g = 0; g < groups && c.Left() >= 38; ++g) {
        uint8_t* record = c.d + c.p;
        // A group repeats its first word at offset 34. Comparing raw bytes works in either order,
        // but has to happen before the record is swapped.
        if (record[0] != record[34] || record[1] != record[35]) break;
        uint16_t raw;
        std::memcpy(&raw, record, 2);
        // k is brought to host order before the walk swaps it. It adds k words to a 38-byte
        // record, so k = 2 needs 42 bytes, which is also the step taken when the walk reports no
        // length.
        int32_t k = int16_t(c.fromFile ? TbxSwapWord(raw) : raw);
        if (k < 0 || 2 * int64_t(k) + 38 > c.Left()) break;
        int32_t walked = c.DRest(40);
        c.p += walked > 0 ? walked : 2 * k + 38;
    }
    // Bytes left over, after a rejected record or behind the last group, are reported only through
    // the flag; the function returns 0 either way.
    if (c.p < size) c.overflow = true;
    Finish(c);
    if (scrambled) ScrambleWithKeyOf(data, size, nullptr);
    return 0;
}

void SwapRecords238Resource(uint8_t direction, int32_t size, void* data) {
    Cursor c{static_cast<uint8_t*>(data), size, direction != 0};
    StyleSheets(c);
    Finish(c);
}
