/*
 * Reverses the multi-byte fields of resource data in place, between file order and host order, by
 * resource type. A request comes as a type code or as an index into the type list; FlipByRule is
 * tried first with a bounds-checked Walk, and types without a rule go on to the structure swaps
 * and the framework's flip. Counts inside the data steer the walk, so the direction (0 is to file,
 * others from file) must match the order the data is in: a count of 2 read in the wrong order
 * becomes 512.
 */
#include "engine/services/ResourceByteOrder.h"

#include "engine/util/resources/EngineResourceByteOrder.h"
#include "engine/lang/resources/ResourceTypeSwap.h"
#include "framework/foundation/ResourceFlip.h"

#include <array>
#include <cstring>

namespace {

// Taking an array of exactly five characters, four and the closing zero, makes a code of another
// length fail to compile.
constexpr FourCharCode T(const char (&code)[5]) { return MakeFourCharCode(code); }

// The engine's double-byte character table.
constexpr FourCharCode kDoubleByteTableType = T("QZDB");

// The position in this list is the index that ByteOrderTypeAt and FlipResourceByteOrder take, so
// inserting or sorting would change what existing indexes mean. "QBNX" stands at two positions,
// and both must stay for that reason.
constexpr std::array<FourCharCode, kByteOrderTypeCount> kTypes = {
    T("Micn"), T("Byte"), T("TEST"), T("LANG"), T("FOQZ"), T("CCQZ"), T("ICN*"), T("CODE"), T("CUST"), T("INT4"),
    T("TRIC"), T("TRI2"), T("TRI#"), T("TR2#"), T("UPdt"), T("INQZ"), T("COM#"), T("QRec"), T("Cach"), T("SYNT"),
    T("QSTK"), T("COL#"), T("FON#"), T("THM#"), T("ISO "), T("w2mT"), T("ExtW"), T("WEDD"), T("QBNX"), T("BBOX"),
    T("itl1"), T("QZTY"), T("QZQZ"), T("nCom"), T("RCTX"), T("TLIC"), T("Swap"), T("Look"), T("snd "), T("xxxx"),
    kDoubleByteTableType, T("SUMB"), T("BMUS"), T("Styl"), T("STyl"), T("Stl#"), T("QZK#"), T("HEQZ"), T("ENQZ"),
    T("STIP"), T("WNDX"), T("StyS"), T("TAB#"), T("SCD#"), T("FGps"), T("FGls"), T("FGpp"), T("FGlp"), T("FGdl"),
    T("FGS#"), T("FGb#"), T("FGa#"), T("FSt#"), T("ccqz"), T("vers"), T("TFLT"), T("SPC#"), T("QZTE"), T("QZte"),
    T("QZEX"), T("QZPX"), T("QBND"), T("QBNX"), T("CFLT"), T("FLT2"), T("FLTR"), T("FLTX"), T("Oblk"), T("C_PR"),
    T("C_Pm"), T("C_mn"), T("@FNT"), T("APRM"), T("EPRM"), T("MMBR"), T("MITM"), T("xPRM"), T("WNDD"), T("PREF"),
    T("EMap"), T("#GRP"), T("#MOD"), T("#GMO"), T("moQZ"), T("Comm"), T("NUM#"), T("Tmpl"), T("CHR#"), T("MSTL"),
    T("DPRF"), T("dLST"), T("xMAP"), T("Eti4"), T("mem!"), T("offs"), T("tim!"), T("expl"), T("Html"), T("TBar"),
    T("TXT#"), T("W4CA"), T("W4TA"), T("uset"), T("char"), T("lowr"), T("uppr"), T("sort"), T("diac"), T("uprn"),
    T("lwrn"), T("upra"), T("lwra"), T("uwin"), T("winu"), T("umac"), T("macu"), T("TIPS"), T("FPUT"), T("FGET"),
    T("FMAP"), T("XPRF"), T("BLFI"), T("XCAT"), T("XCOM"), T("XKEY"), T("DOCK"), T("XDOK"), T("XBAR"), T("XMBA"),
    T("XMBU"), T("XKLI"), T("XTXT"), T("XBUT"), T("XEDT"), T("XDRP"), T("XMNU"), T("XICO"), T("XCCH"), T("XCHK"),
    T("XRAD"), T("XDLN"), T("XDLC"), T("XDRE"), T("XTH#"), T("XTHM"), T("XPRO"), T("bprf"), T("x001"), T("QZT5"),
    T("PRLA"), T("fnum"), T("fsiz"), T("TOOL"), T("MBQZ"), T("MMQZ"), T("QZSH"), T("VEQZ"), T("euro"), T("QZI*"),
    T("PDM*"), T("BROM"), T("RegR"), T("RegI"), T("RegS"), T("RegF"), T("RegA"), T("erka"), T("erko"), T("SCSS"),
};

// Each byte moves to its mirrored place: 0x12345678 gives 0x12, 0x3400, 0x560000 and 0x78000000,
// together 0x78563412.
constexpr uint32_t Reversed(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

constexpr std::array<uint32_t, kByteOrderTypeCount> ReversedTypes() {
    std::array<uint32_t, kByteOrderTypeCount> list{};
    for (size_t i = 0; i < list.size(); ++i) list[i] = Reversed(kTypes[i]);
    return list;
}
constexpr std::array<uint32_t, kByteOrderTypeCount> kReversedTypes = ReversedTypes();

bool In(FourCharCode type, std::initializer_list<FourCharCode> types) {
    for (FourCharCode t : types)
        if (t == type) return true;
    return false;
}

// Reverses 16-bit and 32-bit fields that lie whole inside the data and gives
// their host value: read after the swap from file, before it to file.
struct Walk {
    uint8_t* data;
    int64_t size;
    bool fromFile;

    // Every access goes through this test, so a rule may name offsets past the end of short data
    // and simply change nothing there.
    bool Inside(int64_t at, int64_t width) const { return at >= 0 && at + width <= size; }
    // Gives 0 when the field does not lie whole inside, which the counted rules, MITM apart, take
    // as no entries. The value is signed, so a count above 32767 comes back negative and its loop
    // does not run.
    int64_t Word(int64_t at) {
        if (!Inside(at, 2)) return 0;
        int16_t v = 0;
        // Going to file, the swap destroys the host value, so it is copied out first; memcpy also
        // puts no alignment demand on the offset.
        if (!fromFile) std::memcpy(&v, data + at, 2);
        SwapShort(data + at);
        if (fromFile) std::memcpy(&v, data + at, 2);
        return v;
    }
    int64_t Long(int64_t at) {
        if (!Inside(at, 4)) return 0;
        int32_t v = 0;
        if (!fromFile) std::memcpy(&v, data + at, 4);
        SwapLong(data + at);
        if (fromFile) std::memcpy(&v, data + at, 4);
        return v;
    }
    // The range stops before its end, and an odd last byte stays as it is: Words(0, 5) takes
    // offsets 0 and 2.
    void Words(int64_t from, int64_t to) {
        for (int64_t at = from; at + 2 <= to; at += 2) Word(at);
    }
    void Longs(int64_t from, int64_t to) {
        for (int64_t at = from; at + 4 <= to; at += 4) Long(at);
    }
    // The offset past a length-prefixed string padded to an even length;
    // past the end when its length byte is not inside.
    int64_t SkipString(int64_t at) const {
        // An offset of size + 1 fails every later Inside test, so the fields after a broken string
        // are left alone.
        if (!Inside(at, 1)) return size + 1;
        // The length byte is added in: a string of 4 takes 5 bytes and is padded to 6, one of 3
        // takes 4 and needs no padding.
        int64_t length = 1 + data[at];
        return at + length + (length & 1);
    }
};

// The types of the engine's own rules; false for the others.
bool FlipByRule(FourCharCode type, Walk& w) {
    // The answer is true for a type that has a rule, even when the data was too short for a field
    // to change; IsByteOrderRuleType depends on that.
    const int64_t n = w.size;
    if (In(type, {T("Micn"), T("LANG"), T("INQZ"), T("INT4"), T("QRec"), T("COL#"), T("nCom"), kDoubleByteTableType,
                  T("WNDX"), T("@FNT"), T("C_PR"), T("C_Pm"), T("APRM"), T("EPRM"), T("WNDD"), T("EMap"), T("#GRP"),
                  T("#MOD"), T("#GMO"), T("expl"), T("x001"), T("MBQZ"), T("TR2#"), T("TRI2"), T("RegA")})) {
        w.Words(0, n);
    } else if (In(type, {T("QZTY"), T("QZQZ"), T("Cach"), T("mem!"), T("offs"), T("tim!"), T("TBar"), T("RegR"),
                         T("RegI"), T("RegF")})) {
        w.Longs(0, n);
    } else if (In(type, {T("QZK#"), T("CHR#"), T("THM#"), T("TXT#"), T("FLT2"), T("FLTR"), T("FLTX")})) {
        w.Word(0);
    } else if (In(type, {T("QSTK"), T("QZSH"), T("fnum"), T("fsiz")})) {
        w.Long(0);
    } else if (In(type, {T("QBND"), T("QBNX")})) {
        // Records of 8 bytes follow the count, and one is flipped only when it fits whole: a count
        // of 3 in 18 bytes flips the records at 2 and 10 and stops at 18.
        int64_t count = w.Word(0);
        for (int64_t i = 0, at = 2; i < count && w.Inside(at, 8); ++i, at += 8) {
            w.Long(at);
            w.Word(at + 4);
            w.Word(at + 6);
        }
    } else if (type == T("CUST")) {
        w.Words(0, 40);
        w.Longs(40, 48);
        w.Words(48, n);
    } else if (type == T("Eti4")) {
        w.Words(0, 16);
    } else if (In(type, {T("PREF"), T("vers")})) {
        w.Words(0, 6);
    } else if (type == T("MSTL")) {
        w.Words(0, 12);
    } else if (type == T("VEQZ")) {
        w.Word(0);
        w.Word(2);
    } else if (In(type, {T("MMQZ"), T("Styl"), T("STyl")})) {
        w.Word(32);
    } else if (type == T("TOOL")) {
        w.Word(0);
        w.Longs(2, 26);
    } else if (type == T("ExtW")) {
        for (int64_t at = 0; w.Inside(at, 4); at += 40) w.Long(at);
    } else if (type == T("euro")) {
        w.Words(0, n / 8 * 8);
    } else if (type == T("snd ")) {
        w.Words(0, 6);
        w.Long(6);
        w.Words(10, 16);
        w.Long(16);
        w.Words(20, 42);
    } else if (type == T("W4CA")) {
        w.Words(288, n);
    } else if (type == T("W4TA")) {
        w.Word(354);
        w.Word(356);
        int64_t count = w.Word(358);
        // Only four words of each 42-byte record are flipped, at 32 to 38 from its start.
        for (int64_t i = 0, at = 360; i < count && w.Inside(at, 42); ++i, at += 42) w.Words(at + 32, at + 40);
    } else if (type == T("RegS")) {
        w.Longs(0, 40);
        int64_t count = w.Long(40);
        w.Long(44);
        for (int64_t i = 0, at = 48; i < count && w.Inside(at, 268); ++i, at += 268) w.Longs(at, at + 12);
    } else if (type == T("MITM")) {
        int64_t at = w.SkipString(w.SkipString(0));
        w.Word(at + 8);
        w.Word(at + 10);
        int64_t count = w.Word(at + 12);
        // The loop includes the count itself, so a count of 3 flips four words.
        for (int64_t i = 0; i <= count && w.Inside(at + 14 + 2 * i, 2); ++i) w.Word(at + 14 + 2 * i);
    } else if (type == T("MMBR")) {
        w.Word(0);
        int64_t count = w.Word(2), at = 4;
        // Each entry is a word, a padded string, a word count and that many words, so the offset
        // must be carried through every part to find the next entry.
        for (int64_t i = 0; i < count && w.Inside(at, 2); ++i) {
            w.Word(at);
            at = w.SkipString(at + 2);
            if (!w.Inside(at, 2)) break;
            int64_t words = w.Word(at);
            at += 2;
            for (int64_t k = 0; k < words && w.Inside(at, 2); ++k, at += 2) w.Word(at);
        }
    } else {
        return false;
    }
    return true;
}

} // namespace

bool IsByteOrderRuleType(FourCharCode type) {
    // With size 0 every Inside test fails, so FlipByRule runs its type tests without touching the
    // probe.
    uint8_t probe[2] = {};
    Walk walk{probe, 0, true};
    return FlipByRule(type, walk);
}

const uint32_t* ByteOrderTypeList() { return kReversedTypes.data(); }

// An index outside the list gives 0, a type on which FlipResourceByteOrderOfType returns without a
// change.
FourCharCode ByteOrderTypeAt(int16_t index) {
    return index >= 0 && index < kByteOrderTypeCount ? kTypes[size_t(index)] : 0;
}

void FlipResourceByteOrderOfType(int16_t direction, FourCharCode type, int32_t size, void* data) {
    if (!type || !data || size <= 0) return;
    Walk walk{static_cast<uint8_t*>(data), size, direction != 0};
    if (FlipByRule(type, walk)) return;
    auto structureSwap = [&] {
        if (direction != 0)
            SwapResourceFromFile(1, type, size, data);
        else
            SwapResourceToFile(1, type, size, data);
    };
    // The engine's item, form and record lists.
    if (In(type, {T("CCQZ"), T("ccqz"), T("FOQZ"), T("Stl#")})) return structureSwap();
    // The structure's resources, then the framework's; every other type of
    // the list is bytes.
    if (FlipEngineResourceByteOrder(direction, type, size, data)) return;
    if (In(type, {T("BMUS"), T("ENQZ"), T("FGS#"), T("FGa#"), T("FGb#"), T("FGdl"), T("FGlp"), T("FGls"), T("FGpp"),
                  T("FGps"), T("SCD#"), T("StyS"), T("TAB#")}))
        return structureSwap();
    FlipResourceData(direction, type, size, data);
}

uint8_t FlipResourceByteOrder(int16_t direction, int16_t index, int32_t size, void* data) {
    FlipResourceByteOrderOfType(direction, ByteOrderTypeAt(index), size, data);
    return 1;
}
