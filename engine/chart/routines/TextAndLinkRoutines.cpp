// Routines on hot links, the characters of text objects, colours and fonts.
#include "engine/chart/routines/RoutineArguments.h"
#include "engine/chart/editor/TableCharts.h"

#include "engine/chart/component/AreaContent.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/component/FieldLinks.h"
#include "engine/chart/component/HotLinks.h"
#include "engine/chart/document/ChartClipboard.h"
#include "engine/chart/document/ChartScrap.h"
#include "engine/chart/document/ChartTextData.h"
#include "engine/chart/drawing/PictureObjects.h"
#include "engine/chart/drawing/TextObjects.h"
#include "engine/chart/editor/EditorDialogs.h"
#include "engine/chart/objects/Attributes.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/objects/Undo.h"
#include "engine/chart/routines/ChartReferences.h"
#include "framework/foundation/EngineTypeCodes.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Devices.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Scrap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

// Fixed at the width of OSErr, so a routine can return these codes beside the toolbox's own. Where
// a conditional expression mixes one with noErr, both sides are cast to OSErr.
enum : OSErr {
    kErrNoEditedText = 46,
    kErrNoTextAmong = 52,
    kErrNothingGiven = 45,
    kErrComponentRange = 41,
    kErrNegativeColor = 42,
    kErrPaletteIndex = 43,
    kErrNoClipboardPicture = 44,
    kErrNoSuchFont = 64,
    kErrNoPalette = 61,
    kErrBadRange = 58,
    kErrTextTooLong = 2,
    kErrPictureOrBlob = 54,
    kErrNoSuchHotLink = 5,
    kErrCancelled = 20,
    kErrOtherKind = 21,
    kErrAlreadyInHotLink = 22,
    kErrHotLinkExists = 37,
};

// References with a special meaning: -2 stands for the area's own text settings and -3 for the
// text being edited. The routines that accept them test for them before handing the reference to
// the general resolvers.
constexpr int32_t kAreaDefaults = -2;
constexpr int32_t kEditedText = -3;
constexpr FourCharCode kPictureKind = MakeFourCharCode("PICT");
constexpr FourCharCode kTextTableKind = MakeFourCharCode("TTR ");
constexpr FourCharCode kPaletteType = MakeFourCharCode("pltt");
constexpr int16_t kRoutinePalette = 2000;
// Object boxes are measured in these units, so a length of 72 points is 73728 units.
constexpr int32_t kUnitsPerPoint = 1024;

// --- Colours ---

// A routine's colour is the component's packed colour with its four bytes
// in reverse order: red in the low byte, then green, then blue.
int32_t RoutineColor(uint32_t packed) { return int32_t(__builtin_bswap32(packed)); }
// Reversing four bytes undoes itself, so the same swap serves both directions. The routine colour
// 255, pure red, becomes the packed value 0xFF000000.
uint32_t PackedColor(int32_t routineColor) { return __builtin_bswap32(uint32_t(routineColor)); }

// The result is set to the not-given value first, so a component out of range leaves that value
// behind the error.
OSErr ColorOfComponents(ChartArea*, intptr_t* result, void** arguments) {
    *result = kNotGiven;
    // The components are read as 32-bit values, so that 65536 or -1 is seen as out of range; cut
    // to 16 bits they would pass as 0 and 65535.
    int32_t c[3];
    for (int n = 0; n < 3; n++) {
        c[n] = Arg<int32_t>(arguments, n);
        if (c[n] < 0 || c[n] > 65535) return kErrComponentRange;
    }
    const RGBColor rgb{uint16_t(c[0]), uint16_t(c[1]), uint16_t(c[2])};
    *result = RoutineColor(PackRGB(&rgb));
    return noErr;
}

// Arguments 1 to 3 are written on both paths: with the components, or with the not-given value
// when the colour is refused.
OSErr ComponentsOfColor(ChartArea*, intptr_t*, void** arguments) {
    const int32_t color = Arg<int32_t>(arguments, 0);
    if (color < 0) {
        for (int n = 1; n <= 3; n++) Out<int32_t>(arguments, n, kNotGiven);
        return kErrNegativeColor;
    }
    RGBColor rgb;
    UnpackRGB(PackedColor(color), &rgb);
    // The components are unsigned 16-bit values and the outputs 32 bits wide, so a full component
    // arrives as 65535 and not as -1.
    Out<int32_t>(arguments, 1, rgb.red);
    Out<int32_t>(arguments, 2, rgb.green);
    Out<int32_t>(arguments, 3, rgb.blue);
    return noErr;
}

// The palette the colour routines read: the component's own, else the
// engine's palette resources 2000 and 0; 0 when there is none. A palette
// holds a 16-byte header whose first word counts the 16-byte entries, each
// beginning with its 16-bit red, green and blue.
Handle RoutinePalette(int16_t* count) {
    // The component's state may be null as well as hold no palette; either way the search goes on
    // to the resources, 2000 before 0.
    const ChartGlobals* chart = ChartState();
    Handle palette = chart && chart->palette ? chart->palette : TbxGetResource(kPaletteType, kRoutinePalette);
    if (!palette) palette = TbxGetResource(kPaletteType, 0);
    *count = 0;
    if (!palette || !TbxIsValidHandle(palette)) return 0;
    // The count in the header is held to what the block has room for, so walking the entries
    // cannot run past its end. A 48-byte block holds its header and two entries, so a header that
    // counts 5 yields 2.
    const int32_t size = TbxGetHandleSize(palette);
    if (size >= 2) std::memcpy(count, TbxDeref(palette), 2);
    *count = int16_t(std::clamp<int32_t>(*count, 0, (size - kPaletteHeaderSize) / kPaletteEntrySize));
    return palette;
}

// Entry n (from 1) of the palette.
RGBColor PaletteEntry(Handle palette, int16_t n) {
    // Entry 1 starts right behind the header, and entry 3 at 16 + 2 * 16 = byte 48. There is no
    // range check here: the callers keep n between 1 and the count RoutinePalette gave them.
    uint16_t rgb[3];
    std::memcpy(rgb, TbxDeref(palette) + kPaletteHeaderSize + (n - 1) * kPaletteEntrySize, 6);
    return RGBColor{rgb[0], rgb[1], rgb[2]};
}

OSErr PaletteColor(ChartArea*, intptr_t* result, void** arguments) {
    *result = kNotGiven;
    int16_t count = 0;
    const Handle palette = RoutinePalette(&count);
    if (!palette) return kErrNoPalette;
    const int16_t index = Arg<int16_t>(arguments, 0);
    // With an empty palette the count is 0, and this test refuses every index.
    if (index < 1 || index > count) return kErrPaletteIndex;
    const RGBColor rgb = PaletteEntry(palette, index);
    *result = RoutineColor(PackRGB(&rgb));
    return noErr;
}

// The first of the entries nearest the colour, by the sum of the distances
// of the high bytes of red, green and blue.
OSErr NearestPaletteIndex(ChartArea*, intptr_t* result, void** arguments) {
    *result = kNotGiven;
    const int32_t color = Arg<int32_t>(arguments, 0);
    int16_t count = 0;
    const Handle palette = RoutinePalette(&count);
    if (!palette) return kErrNoPalette;
    // An empty palette gives the same error as a negative colour; a palette that is missing
    // altogether has its own.
    if (count < 1 || color < 0) return kErrNegativeColor;
    // A routine colour holds red lowest, so 0x0000FF is red and splits into 255, 0, 0.
    const int wanted[3] = {color & 0xFF, color >> 8 & 0xFF, color >> 16 & 0xFF};
    int best = -1;
    for (int16_t n = 1; n <= count; n++) {
        const RGBColor rgb = PaletteEntry(palette, n);
        // Only high bytes are compared, so the distance runs from 0 to 765. For pure red, an entry
        // with red 0xF000 and no green or blue is |240 - 255| = 15 away.
        const int distance = std::abs((rgb.red >> 8) - wanted[0]) + std::abs((rgb.green >> 8) - wanted[1]) +
                             std::abs((rgb.blue >> 8) - wanted[2]);
        // An equal distance does not replace the entry already found, which keeps the lowest index
        // among equals.
        if (best >= 0 && distance >= best) continue;
        best = distance;
        *result = n;
        // No later entry can be nearer than an exact match.
        if (distance == 0) break;
    }
    return noErr;
}

// --- The clipboard ---

// Pictures handed to and from methods carry the 6-byte trailer of a picture
// field's value; the clipboard holds the picture alone.
constexpr int32_t kPictureTrailer = 6;
constexpr int32_t kSmallestPicture = 10;

// The clipboard is emptied before the picture is looked at. A null or invalid handle therefore
// leaves it empty, and the routine still reports success.
OSErr PictureToClipboard(ChartArea*, intptr_t*, void** arguments) {
    // Methods pass the handle as a 32-bit integer; going through the unsigned type keeps a set top
    // bit from being taken as a sign.
    const Handle picture = Handle(uint32_t(Arg<int32_t>(arguments, 0)));
    TbxZeroScrap();
    ClearClipboardState();
    if (picture && TbxIsValidHandle(picture)) {
        // The trailer is left off by passing a shorter length, so the caller's handle is not
        // altered. A handle under 16 bytes leaves fewer than 10 for the picture, and nothing is
        // put.
        const int32_t length = TbxGetHandleSize(picture) - kPictureTrailer;
        if (length >= kSmallestPicture) TbxPutScrap(length, kPictureKind, TbxDeref(picture));
    }
    // Read last, after both the emptying and the putting, so the count kept is that of the
    // clipboard as this routine leaves it.
    if (ChartGlobals* chart = ChartState()) chart->scrapCount = TbxInfoScrap();
    return noErr;
}

// On success the new handle goes to the caller in the result. On each failure after its creation
// it is disposed here and the result stays 0.
OSErr PictureFromClipboard(ChartArea*, intptr_t* result, void**) {
    *result = 0;
    Handle picture = TbxNewHandle(0);
    if (!picture) return memFullErr;
    int32_t offset = 0;
    const int32_t length = TbxGetScrap(picture, kPictureKind, &offset);
    // A negative length is an error from the toolbox and zero an empty picture; both count as no
    // picture.
    if (length <= 0) {
        TbxDisposeHandle(picture);
        return kErrNoClipboardPicture;
    }
    // The handle comes back holding the picture alone and is enlarged for the trailer. Resizing
    // reports failure only through the memory error, which has to be read before the new bytes are
    // touched.
    TbxSetHandleSize(picture, length + kPictureTrailer);
    if (TbxMemError() != noErr) {
        TbxDisposeHandle(picture);
        return memFullErr;
    }
    // The handle is dereferenced again here because resizing may have moved its block. The
    // trailer's bytes are cleared, since enlarging does not set them.
    std::memset(TbxDeref(picture) + length, 0, kPictureTrailer);
    *result = intptr_t(uint32_t(picture));
    return noErr;
}

// --- Fonts ---

OSErr FontNameOfNumber(ChartArea*, intptr_t*, void** arguments) {
    const int16_t number = Arg<int16_t>(arguments, 0);
    // The name is written straight into the caller's variable as a length byte followed by the
    // characters, so the variable must have room for a whole font name.
    uint8_t* name = static_cast<uint8_t*>(arguments[1]);
    // Emptied first, so a refused number leaves an empty name, and a name still empty after the
    // toolbox call shows that the number has no font.
    name[0] = 0;
    if (number < 0) return kErrNoSuchFont;
    TbxGetFontName(number, name);
    return name[0] ? OSErr(noErr) : OSErr(kErrNoSuchFont);
}

// The toolbox answers the system font for a name it does not know, so the
// number counts only when the font found carries the name asked for.
OSErr FontNumberOfName(ChartArea*, intptr_t* result, void** arguments) {
    *result = kNotGiven;
    const uint8_t* name = static_cast<const uint8_t*>(arguments[0]);
    int16_t number = 0;
    TbxGetFNum(name, &number);
    uint8_t found[256] = {0};
    TbxGetFontName(number, found);
    // The comparison ignores case and accents, so a name typed in another case still finds its
    // font. An empty name is refused whatever the toolbox answered.
    if (!name[0] || !TbxEqualString(found, name, false, false)) return kErrNoSuchFont;
    *result = number;
    return noErr;
}

// --- Text styles ---

// Justification as routines give it (0 left, 1 centre, 2 right) and as the
// text edit records keep it.
int16_t RoutineJustification(int16_t te) { return te == kTEJustRight ? int16_t(2) : te == kTEJustCenter ? int16_t(1) : int16_t(0); }
// Left and centre have the same number on both sides; only right differs. The callers convert a
// value only after checking that it lies from 0 to 2.
int16_t RecordJustification(int16_t routine) { return routine == 2 ? int16_t(kTEJustRight) : routine; }

// Each text object of the list, groups' members too.
void ForEachText(Handle list, const std::function<void(Handle)>& visit) {
    // A null list, such as that of a group without members, is passed over. Groups inside groups
    // are reached by recursion, while the group objects themselves are not visited.
    for (int16_t i = 0; list && i < ObjectListCount(list); i++) {
        const Handle object = ObjectListAt(list, i);
        if (!object) continue;
        if (ObjectKind(object) == kObjectGroup) ForEachText(Handle(ObjectGet<int32_t>(object, kGroupMembers)), visit);
        else if (ObjectKind(object) == kObjectText) visit(object);
    }
}

// The objects a reference names (ids searched inside groups).
struct NamedObjects {
    Handle list = 0;
    // Set when the list was built for this reference and must be freed with it; otherwise the list
    // belongs to someone else and is left alone. A copy of this struct would free the same list
    // twice, so it is passed on only through its members.
    bool made = false;
    ~NamedObjects() {
        if (made) DisposeChartHandle(list);
    }
};

// All five are kept 32 bits wide, although four leave as 16-bit values, so that a mark outside the
// 16-bit range can stand in any of them.
struct StyleValues {
    int32_t font, size, face, color, justification;
};

// The argument numbers and widths match those SetTextStyleRoutine reads, with colour the only
// 32-bit one, so a style read by one routine can be passed to the other.
void WriteStyle(void** arguments, const StyleValues& v) {
    Out<int16_t>(arguments, 2, int16_t(v.font));
    Out<int16_t>(arguments, 3, int16_t(v.size));
    Out<int16_t>(arguments, 4, int16_t(v.face));
    Out<int32_t>(arguments, 5, v.color);
    Out<int16_t>(arguments, 6, int16_t(v.justification));
}

// The outputs are written on every path, errors included, so the caller's variables do not keep
// old values. The style comes from the area's settings, the edited text's selection, or a
// comparison of all the texts named.
OSErr TextStyleOf(ChartArea* area, intptr_t*, void** arguments) {
    StyleValues v{kNotGiven, kNotGiven, kNotGiven, kNotGiven, kNotGiven};
    const int32_t reference = Arg<int32_t>(arguments, 1);
    // Font, size and face lie as three consecutive 16-bit settings, hence the offsets 0, 2 and 4
    // from the font.
    if (reference == kAreaDefaults) {
        v = {area->Get<int16_t>(kSetTextFont), area->Get<int16_t>(kSetTextFont + 2), area->Get<int16_t>(kSetTextFont + 4),
             RoutineColor(uint32_t(area->Get<int32_t>(kSetTextColor))),
             RoutineJustification(area->Get<int8_t>(kSetJustification))};
        WriteStyle(arguments, v);
        return noErr;
    }
    if (reference == kEditedText) {
        const TEHandle record = area->editedText ? TextObjectRecord(area->editedText) : 0;
        if (!record) {
            WriteStyle(arguments, v);
            return kErrNoEditedText;
        }
        // The mode goes in asking for every attribute and comes back holding only those that are
        // the same throughout the selection. An attribute whose bit is gone stays not given.
        int16_t mode = kTEDoAll;
        ::TextStyle style{};
        GetContinuousStyle(area, false, &mode, &style, record);
        if (mode & kTEDoFont) v.font = style.tsFont;
        if (mode & kTEDoSize) v.size = style.tsSize;
        if (mode & kTEDoFace) v.face = style.tsFace;
        if (mode & kTEDoColor) v.color = RoutineColor(PackRGB(&style.tsColor));
        // Justification belongs to the whole record and not to a run of characters, so it is given
        // whatever the selection.
        v.justification = RoutineJustification(GetTextJustification(record));
        WriteStyle(arguments, v);
        return noErr;
    }
    NamedObjects named;
    if (const OSErr err = ResolveObjectListReference(area, true, reference, &named.list, &named.made); err != noErr) {
        WriteStyle(arguments, v);
        return err;
    }
    // A part that differs between the texts, or within one, stays not given.
    constexpr int32_t kDiffers = INT32_MIN;
    // Holds no meaning until the first text has been visited; the flag below tells that apart from
    // a real style of zeros.
    StyleValues common{};
    bool any = false;
    ForEachText(named.list, [&](Handle text) {
        TextObjectStyle style;
        GetTextObjectStyle(area, &style, text);
        const TEHandle record = TextObjectRecord(text);
        // GetTextObjectStyle marks an attribute that varies within one text in its own way:
        // negative for font and size, 0x8000 for face, -3 for colour. All are turned into one mark
        // here, so a single comparison serves all five parts.
        const StyleValues own{style.font < 0 ? kDiffers : style.font, style.size < 0 ? kDiffers : style.size,
                              style.face == int16_t(0x8000) ? kDiffers : style.face,
                              style.color == -3 ? kDiffers : RoutineColor(uint32_t(style.color)),
                              record ? RoutineJustification(GetTextJustification(record)) : kDiffers};
        if (!any) {
            common = own;
            any = true;
            return;
        }
        int32_t* c[5] = {&common.font, &common.size, &common.face, &common.color, &common.justification};
        const int32_t o[5] = {own.font, own.size, own.face, own.color, own.justification};
        // Once a part differs it stays so, since no real value equals the mark. Two texts in font
        // 3 with sizes 12 and 14 give font 3 and no size, and a third text of size 14 does not
        // bring the size back.
        for (int n = 0; n < 5; n++)
            if (*c[n] != o[n]) *c[n] = kDiffers;
    });
    if (!any) {
        WriteStyle(arguments, v);
        return kErrNoTextAmong;
    }
    // The mark must be replaced before WriteStyle narrows the values, because its low 16 bits are
    // zero and would come out as a real 0.
    auto given = [](int32_t x) { return x == kDiffers ? int32_t(kNotGiven) : x; };
    WriteStyle(arguments, {given(common.font), given(common.size), given(common.face), given(common.color),
                           given(common.justification)});
    return noErr;
}

// Each attribute is taken only when its value is in range. Anything else, the not-given value
// included, leaves that attribute alone without an error.
OSErr SetTextStyleRoutine(ChartArea* area, intptr_t*, void** arguments) {
    const int32_t reference = Arg<int32_t>(arguments, 1);
    const int16_t font = Arg<int16_t>(arguments, 2), size = Arg<int16_t>(arguments, 3), face = Arg<int16_t>(arguments, 4);
    const int32_t color = Arg<int32_t>(arguments, 5);
    const int16_t justification = Arg<int16_t>(arguments, 6);
    int16_t mode = 0;
    ::TextStyle style{};
    // Font 0 is treated as not given, so it cannot be set through this routine.
    if (font >= 1) {
        mode |= kTEDoFont;
        style.tsFont = font;
    }
    if (size >= 4) {
        mode |= kTEDoSize;
        style.tsSize = size;
    }
    // The face is a sum of five style bits, so 3 is bold and italic. A face of 0 is a given value
    // too: it sets the mode bit and makes the text plain.
    if (face >= 0 && face <= 31) {
        mode |= kTEDoFace;
        style.tsFace = uint8_t(face);
    }
    if (color >= 0) {
        mode |= kTEDoColor;
        UnpackRGB(PackedColor(color), &style.tsColor);
    }
    const bool justify = justification >= 0 && justification <= 2;
    // Checked before the reference is looked at, so a call that gives nothing gets this error even
    // when its reference is wrong.
    if (mode == 0 && !justify) return kErrNothingGiven;
    // Only settings change here and no object does, so nothing is redrawn and the routine returns
    // before the steps for objects.
    if (reference == kAreaDefaults) {
        if (mode & kTEDoFont) area->Put<int16_t>(kSetTextFont, style.tsFont);
        if (mode & kTEDoSize) area->Put<int16_t>(kSetTextFont + 2, style.tsSize);
        if (mode & kTEDoFace) area->Put<int16_t>(kSetTextFont + 4, style.tsFace);
        if (mode & kTEDoColor) area->Put<int32_t>(kSetTextColor, int32_t(PackRGB(&style.tsColor)));
        if (justify) area->Put<int8_t>(kSetJustification, int8_t(RecordJustification(justification)));
        MarkChartChanged(area);
        area->menusStale = 1;
        return noErr;
    }
    if (reference == kEditedText) {
        const Handle text = area->editedText;
        const TEHandle record = text ? TextObjectRecord(text) : 0;
        if (!record) return kErrNoEditedText;
        // The text is invalidated before and after the change, because its bounds can move: the
        // first call covers the old place, the second the new one.
        InvalidateObjectIfVisible(area, text);
        if (mode) SetTextStyle(area, false, mode, &style, record);
        if (justify) SetTextJustificationInPort(area, false, RecordJustification(justification), record);
        // The cached bitmap still shows the old style and has to go before the text is drawn
        // again. Layout comes before the bounds, which depend on it.
        DropCachedBitmap(area, text);
        LayoutTextObject(area, text);
        RecomputeObjectBounds(area, text);
        SetObjectChangedFlag(text, true);
        InvalidateObjectIfVisible(area, text);
    } else {
        // Lives until the end of this block, so a list made for the reference is still there for
        // the second invalidation and is freed right after it.
        NamedObjects named;
        if (const OSErr err = ResolveObjectListReference(area, true, reference, &named.list, &named.made); err != noErr)
            return err;
        InvalidateListIfVisible(area, named.list);
        if (mode) ApplyTextStyleToObjects(area, mode, &style, named.list);
        if (justify) ApplyJustificationToObjects(area, RecordJustification(justification), named.list);
        InvalidateListIfVisible(area, named.list);
    }
    MarkChartChanged(area);
    RecomputeSelectionBounds(area);
    area->menusStale = 1;
    return noErr;
}

// --- Aligning objects ---

constexpr OSErr kErrLeavesPage = 23;

// Where an object's point of the mode lies on one axis (1 the low edge as
// given, 2 the middle, 3 the other edge), as the aligning walker takes it.
int32_t AlignPoint(int16_t mode, int32_t first, int32_t second) {
    // The middle is rounded down by the shift: edges 100 and 301 give 200. This must agree with
    // AlignObjects, or the places tried would not be those the objects get. Mode 0 falls through
    // to the second edge, which the trial below does not use.
    return mode == 1 ? first : mode == 2 ? (first + second) >> 1 : second;
}

// Every object is first tried at its new place against the page, so that
// either all move or none does.
OSErr AlignObjectsRoutine(ChartArea* area, intptr_t*, void** arguments) {
    NamedObjects named;
    if (const OSErr err = ResolveObjectListReference(area, false, Arg<int32_t>(arguments, 1), &named.list, &named.made);
        err != noErr)
        return err;
    int16_t modeH = Arg<int16_t>(arguments, 2), modeV = Arg<int16_t>(arguments, 3);
    // Any mode outside 1 to 3, the not-given value included, means that this axis is left as it
    // is.
    if (modeH < 1 || modeH > 3) modeH = 0;
    if (modeV < 1 || modeV > 3) modeV = 0;
    const int16_t count = ObjectListCount(named.list);
    // With no objects, or no axis to align on, there is nothing to do; that is success and marks
    // no change.
    if (count == 0 || (modeH == 0 && modeV == 0)) return noErr;
    UnitsRect all{};
    for (int16_t i = 0; i < count; i++) {
        UnitsRect r;
        GetObjectBounds(area, ObjectListAt(named.list, i), &r);
        // The union of all bounds. The vertical axis grows upward, so top takes the largest value
        // and bottom the smallest: objects from 100 to 500 and from 300 to 800 give bottom 100 and
        // top 800. The first rectangle starts the union, as a zero one would draw the origin into
        // it.
        all = i == 0 ? r
                     : UnitsRect{std::max(all.top, r.top), std::min(all.left, r.left), std::min(all.bottom, r.bottom),
                                 std::max(all.right, r.right)};
    }
    const int32_t targetH = AlignPoint(modeH, all.left, all.right), targetV = AlignPoint(modeV, all.top, all.bottom);
    for (int16_t i = 0; i < count; i++) {
        const Handle object = ObjectListAt(named.list, i);
        UnitsRect r;
        GetObjectBounds(area, object, &r);
        // How far this object's point is from the common one. With left edges at 100 and 250 the
        // target is 100, and the second object moves by -150.
        const int32_t dh = modeH ? targetH - AlignPoint(modeH, r.left, r.right) : 0;
        const int32_t dv = modeV ? targetV - AlignPoint(modeV, r.top, r.bottom) : 0;
        if (dh == 0 && dv == 0) continue;
        // The object is really moved, tested and moved back before the result is looked at, so
        // leaving with an error finds every object where it was.
        OffsetObject(area, dh, dv, object);
        const bool within = ObjectWithinPage(area, object);
        OffsetObject(area, -dh, -dv, object);
        if (!within) return kErrLeavesPage;
    }
    // The old places are invalidated before the move and the new ones after it.
    InvalidateListIfVisible(area, named.list);
    if (AlignObjects(area, modeH, modeV, targetH, targetV, named.list)) MarkChartChanged(area);
    InvalidateListIfVisible(area, named.list);
    RecomputeSelectionBounds(area);
    return noErr;
}

// --- Characters of text objects ---

constexpr int16_t kFormatList = 14511;
constexpr int16_t kFormatCount = 29;
// Entries 1 to 18 of the list are number formats, 19 to 24 date formats and 25 to 29 time formats.
// Adding a format means shifting these limits along with the count.
constexpr int16_t kFirstDateFormat = 19, kFirstTimeFormat = 25;
// Kept in a reference entry where a field's table number would be. Real tables count from 1, so
// the two cannot be confused.
constexpr int16_t kExpressionTable = -3;
constexpr int16_t kPastedEvent = 5;

// The text a reference names: the one being edited (-3) or a text object.
OSErr TextOfReference(ChartArea* area, int32_t reference, Handle* object) {
    *object = 0;
    if (reference == kEditedText) {
        *object = area->editedText;
        return *object && TextObjectRecord(*object) ? OSErr(noErr) : OSErr(kErrNoEditedText);
    }
    const OSErr err = ResolveObjectReference(area, kObjectText, reference, object);
    // A text object without a text edit record cannot be selected in or inserted into. Callers
    // rely on this test and use the record without another check.
    if (err == noErr && !TextObjectRecord(*object)) return kErrWrongObjectKind;
    return err;
}

// An empty range is allowed and means an insertion point. The not-given value is negative and so
// refused as a start. The upper end is not checked here, as the text's length is not known.
bool BadRange(int16_t start, int16_t end) { return start < 0 || end < start; }

// Shared by the routine itself, when no text is being edited, and by the dispatch entry that names
// it as the writer of the failed outputs.
void TextSelectionFailed(void** arguments) {
    Out<int16_t>(arguments, 1, kNotGiven);
    Out<int16_t>(arguments, 2, kNotGiven);
}

OSErr TextSelection(ChartArea* area, intptr_t*, void** arguments) {
    const TEHandle record = area->editedText ? TextObjectRecord(area->editedText) : 0;
    if (!record) {
        TextSelectionFailed(arguments);
        return kErrNoEditedText;
    }
    const TERec* r = reinterpret_cast<const TERec*>(TbxDeref(record));
    Out<int16_t>(arguments, 1, r->selStart);
    Out<int16_t>(arguments, 2, r->selEnd);
    return noErr;
}

// Another text than the edited one becomes the edited text, the only
// object selected.
void EditText(ChartArea* area, Handle object) {
    // A text already being edited keeps its selection and the undo; without this test, selecting
    // characters in it would discard both.
    if (object == area->editedText) return;
    DiscardChartUndo(area);
    DeselectAll(area);
    SetObjectSelected(object, true);
    // The selection group is rebuilt only after the object's selected flag is set, so that it
    // reflects the new selection.
    RebuildSelectionGroup(area);
    SetEditedTextObject(area, object);
    area->menusStale = 1;
}

OSErr SelectCharacters(ChartArea* area, intptr_t*, void** arguments) {
    Handle object = 0;
    if (const OSErr err = TextOfReference(area, Arg<int32_t>(arguments, 1), &object); err != noErr) return err;
    const int16_t start = Arg<int16_t>(arguments, 2), end = Arg<int16_t>(arguments, 3);
    // Checked before EditText, so a bad range leaves the selection, the undo and the edited text
    // as they were.
    if (BadRange(start, end)) return kErrBadRange;
    EditText(area, object);
    SetTextSelectionInPort(area, true, start, end, TextObjectRecord(object));
    NormaliseTextSelection(area, object);
    return noErr;
}

// The entry of the format list a routine names: its number written with one
// or two digits, or its text in any case; 0 for none.
int16_t FormatEntry(const uint8_t* given) {
    if (given[0] == 0) return 0;
    // Only digits in one or two places count as a number: "7" and "07" both give 7. "30" is a
    // number past the list and gives 0 at once; it is not tried as a format's text.
    if (given[0] <= 2 && std::all_of(given + 1, given + 1 + given[0], [](uint8_t c) { return c >= '0' && c <= '9'; })) {
        const int16_t n = int16_t(given[0] == 1 ? given[1] - '0' : (given[1] - '0') * 10 + given[2] - '0');
        return n >= 1 && n <= kFormatCount ? n : int16_t(0);
    }
    for (int16_t n = 1; n <= kFormatCount; n++) {
        uint8_t text[256] = {0};
        TbxGetIndString(text, kFormatList, n);
        // The buffer is cleared for each entry, so one missing from the list reads as empty and is
        // skipped.
        if (text[0] && TbxEqualString(text, given, false, true)) return n;
    }
    return 0;
}

// A new reference entry with its reference text and the format's text; the
// two bytes kept with it say which format it is: the kind (0 a number
// format, 1 a date format, 2 a time format) and its code.
Handle NewReferenceEntry(int16_t table, int16_t field, const uint8_t* reference, const uint8_t* format) {
    // Only the fixed part is allocated here; the two texts are added at the end. The caller owns
    // the entry until a text takes it over.
    Handle entry = NewChartHandle(kRefTexts);
    if (!entry) return 0;
    std::memcpy(TbxDeref(entry) + kRefTable, &table, 2);
    std::memcpy(TbxDeref(entry) + kRefField, &field, 2);
    // A format that is not found gives 0: the entry then has an empty format text with kind 0 and
    // code 0, and is still made.
    const int16_t n = FormatEntry(format);
    uint8_t text[256] = {0};
    if (n) TbxGetIndString(text, kFormatList, n);
    // The codes count from 1 within each kind: entry 5 becomes kind 0 with code 5, entry 21 kind 1
    // with code 21 - 19 + 1 = 3, and entry 27 kind 2 with code 27 - 25 + 1 = 3.
    TbxDeref(entry)[12] = n >= kFirstTimeFormat ? 2 : n >= kFirstDateFormat ? 1 : 0;
    TbxDeref(entry)[13] = uint8_t(n >= kFirstTimeFormat ? n - kFirstTimeFormat + 1
                                  : n >= kFirstDateFormat ? n - kFirstDateFormat + 1 : n);
    if (SetReferenceText(entry, reference) != noErr || SetFormatText(entry, text) != noErr) {
        DisposeChartHandle(entry);
        return 0;
    }
    return entry;
}

// Characters start to end of the text replaced by the reference (which the
// text then owns) showing the display text (freed here). A text that is
// not being edited keeps no selection.
OSErr ReplaceWithReference(ChartArea* area, Handle object, int16_t start, int16_t end, Handle entry, Handle display) {
    const TEHandle record = TextObjectRecord(object);
    const bool edited = object == area->editedText;
    InvalidateObjectIfVisible(area, object);
    // Positions are 16 bits wide, so the length is held to that range, and start and end are then
    // cut to the length. In a text of 10 characters, a range from 5 to 32767 replaces characters 5
    // to 10.
    const int16_t length = int16_t(std::clamp<int32_t>(reinterpret_cast<const TERec*>(TbxDeref(record))->teLength, 0, 32767));
    SetTextSelectionInPort(area, false, std::min(start, length), std::min(end, length), record);
    // The insertion works on the record's selection, which is why the range had to be selected
    // first.
    const bool placed = InsertFieldReference(area, edited, entry, TbxGetHandleSize(display), TbxDeref(display), object);
    DisposeChartHandle(display);
    // The display text is freed in either case, the entry only when it was not placed; freeing it
    // after a success would leave the text with a dead reference.
    if (!placed) DisposeChartHandle(entry);
    if (!edited) SetTextSelectionInPort(area, false, 0, 0, record);
    // Layout, bounds and invalidation are renewed even when the reference did not fit. Only then
    // is the error returned, so a failed call does not mark the chart changed.
    DropCachedBitmap(area, object);
    LayoutTextObject(area, object);
    RecomputeObjectBounds(area, object);
    SetObjectChangedFlag(object, true);
    area->changeFlags |= kChangeFieldValues;
    InvalidateObjectIfVisible(area, object);
    if (!placed) return kErrTextTooLong;
    area->fieldRefsChanged = 1;
    MarkChartChanged(area);
    RecomputeSelectionBounds(area);
    return noErr;
}

// A field's reference text: the table's name in brackets and the field's.
void FieldReferenceName(int16_t table, int16_t field, uint8_t* text) {
    uint8_t tableName[256] = {0}, fieldName[256] = {0};
    bool usable = false;
    HostGetTableName(table, tableName, &usable);
    int16_t type = 0, flags = 0;
    HostGetFieldInfo(table, field, &type, &flags, fieldName);
    text[0] = 0;
    auto append = [&](const uint8_t* s, int32_t n) {
        // The length byte cannot count past 255, so each piece is cut to the room that is left.
        // "[Orders]" and "Total" give 13 characters; a very long table name would crowd out the
        // closing bracket and the field.
        n = std::min<int32_t>(n, 255 - text[0]);
        std::memcpy(text + 1 + text[0], s, size_t(n));
        text[0] = uint8_t(text[0] + n);
    };
    append(reinterpret_cast<const uint8_t*>("["), 1);
    append(tableName + 1, tableName[0]);
    append(reinterpret_cast<const uint8_t*>("]"), 1);
    append(fieldName + 1, fieldName[0]);
}

OSErr InsertFieldReferenceRoutine(ChartArea* area, intptr_t*, void** arguments) {
    Handle object = 0;
    if (const OSErr err = TextOfReference(area, Arg<int32_t>(arguments, 1), &object); err != noErr) return err;
    const int16_t start = Arg<int16_t>(arguments, 2), end = Arg<int16_t>(arguments, 3);
    const int16_t table = Arg<int16_t>(arguments, 4), field = Arg<int16_t>(arguments, 5);
    // All tests on range, table and field come before anything is allocated, so these errors need
    // no clearing up.
    if (BadRange(start, end)) return kErrBadRange;
    if (table < 1 || table > HostCountTables()) return kErrBadTable;
    // The host is asked for a type only when the field number is at least 1; any other number
    // counts as no field. A subtable field has no single value to show and is refused below as
    // well.
    const int16_t type = field >= 1 ? HostGetFieldTypeCode(table, field) : int16_t(-1);
    if (type < 0 || type == kFieldSubtableType) return kErrBadField;
    if (type == kFieldPicture || type == kFieldBlob) return kErrPictureOrBlob;
    uint8_t name[256];
    FieldReferenceName(table, field, name);
    Handle entry = NewReferenceEntry(table, field, name, static_cast<const uint8_t*>(arguments[6]));
    if (!entry) return memFullErr;
    Handle display = FieldReferenceDisplayText(area, entry);
    if (!display) {
        // No text owns the entry yet at this point, so it has to be freed here.
        DisposeChartHandle(entry);
        return memFullErr;
    }
    return ReplaceWithReference(area, object, start, end, entry, display);
}

// The formula is evaluated once here, for its errors and its first value.
OSErr InsertFormulaReference(ChartArea* area, intptr_t*, void** arguments) {
    Handle object = 0;
    if (const OSErr err = TextOfReference(area, Arg<int32_t>(arguments, 1), &object); err != noErr) return err;
    const int16_t start = Arg<int16_t>(arguments, 2), end = Arg<int16_t>(arguments, 3);
    if (BadRange(start, end)) return kErrBadRange;
    const uint8_t* formula = static_cast<const uint8_t*>(arguments[4]);
    HostValue value{};
    // An error in the formula goes back to the caller before an entry is made or the text is
    // touched.
    if (const OSErr err = HostEvaluateFormulaReal(formula, &value); err != noErr) return err;
    Handle entry = NewReferenceEntry(kExpressionTable, 0, formula, static_cast<const uint8_t*>(arguments[5]));
    if (!entry) return memFullErr;
    Handle display = 0;
    // The value already at hand is formatted directly only when the area displays field values and
    // its content is not marked untrusted. Otherwise the display text is derived from the entry,
    // as it is for a field.
    if (area->settings[kSetFieldDisplay] && !area->untrustedContent) {
        uint8_t format[256];
        GetFormatText(entry, format);
        if (HostFormatValue(&value, format[0] ? format : nullptr, 0, &display) != 0) display = 0;
        // A value that formats to nothing is treated as no value; inserting zero characters would
        // leave the reference nothing to stand on.
        if (display && TbxGetHandleSize(display) == 0) {
            DisposeChartHandle(display);
            display = 0;
        }
        // No value shows as one space, as the refresh shows it.
        if (!display && (display = NewChartHandle(1))) TbxDeref(display)[0] = ' ';
    } else {
        display = FieldReferenceDisplayText(area, entry);
    }
    if (!display) {
        DisposeChartHandle(entry);
        return memFullErr;
    }
    return ReplaceWithReference(area, object, start, end, entry, display);
}

// --- Hot links ---

// A hot link's name as routines give it, cut to what a hot link keeps.
void HotLinkNameArg(void** arguments, int n, uint8_t* name) {
    const uint8_t* given = static_cast<const uint8_t*>(arguments[n]);
    // Only the length byte and the characters it counts are written, so the callers pass a buffer
    // they have cleared.
    name[0] = std::min<uint8_t>(given[0], kMostHotLinkName);
    std::memcpy(name + 1, given + 1, name[0]);
}

OSErr PublishObjects(ChartArea* area, intptr_t*, void** arguments) {
    NamedObjects named;
    if (const OSErr err = ResolveObjectListReference(area, true, Arg<int32_t>(arguments, 1), &named.list, &named.made);
        err != noErr)
        return err;
    uint8_t name[256] = {0};
    HotLinkNameArg(arguments, 2, name);
    // An empty name asks the user for one. The dialog's answer is cut to the same length as a
    // given name, because HotLinkNameArg has not seen it.
    if (!name[0]) {
        if (!RunHotLinkPublishDialog(area, name)) return kErrCancelled;
        name[0] = std::min<uint8_t>(name[0], kMostHotLinkName);
    }
    // The name must be unused both among the area's own hot links and at the host, and only among
    // those of pictures.
    if (FindHotLink(area, kPictureKind, name) || HostHotLinkExists(name, int32_t(kPictureKind))) return kErrHotLinkExists;
    return PublishHotLink(area, name, named.list);
}

OSErr StopPublishing(ChartArea* area, intptr_t*, void** arguments) {
    HotLinkReference link{kPictureKind, {0}};
    HotLinkNameArg(arguments, 1, link.name);
    // The chooser fills in both kind and name, so both are passed on from the link; the picture
    // kind set above holds only for a name that was given.
    if (!link.name[0] && !ChooseAreaHotLink(area, 2, &link)) return kErrCancelled;
    return UnpublishHotLink(area, link.kind, link.name);
}

// The hot link's data as a new object: a picture object of the picture's
// frame (a 72-point square without one) for a picture, a chart of the
// area's chart type for new charts for a text table.
OSErr ObjectOfHotLinkData(ChartArea* area, FourCharCode kind, Handle data, intptr_t* id) {
    if (kind == kTextTableKind) {
        Handle made[3] = {0, 0, 0};
        // The text is turned into the series list and the two blocks and is freed whether or not
        // that succeeded. From there PlaceNewChart takes over the three parts, or frees them when
        // it fails.
        const OSErr err = ChartDataFromText(area, data, &made[0], &made[1], &made[2]);
        DisposeChartHandle(data);
        if (err != noErr) return err;
        return PlaceNewChart(area, area->Get<int16_t>(kSetNewChartType), 1, ChartSource{}, made[0], made[1], made[2], id);
    }
    if (data) StripPrivateBlock(area, data);
    Rect frame{0, 0, 72, 72};
    if (data && TbxGetHandleSize(data) > 0) TbxGetPictureFrame(data, &frame);
    // A frame without width or height would make an object that cannot be seen, so it falls back
    // to the same square as missing data.
    if (frame.right <= frame.left || frame.bottom <= frame.top) frame = Rect{0, 0, 72, 72};
    // The box has its lower left corner at the origin, with top as the height because the vertical
    // axis grows upward. A picture 100 points wide and 50 high gives top 51200 and right 102400.
    const UnitsRect box{(frame.bottom - frame.top) * kUnitsPerPoint, 0, 0, (frame.right - frame.left) * kUnitsPerPoint};
    Handle object = 0;
    if (const OSErr err = CreatePictureObject(area, data, &box, &object); err != noErr) return err;
    if (const OSErr err = PlaceNewObject(area, false, true, true, kPlaceAtPastePoint, 0, object); err != noErr) return err;
    MarkChartChanged(area);
    *id = ObjectGet<int32_t>(object, kObjId);
    return noErr;
}

OSErr Subscribe(ChartArea* area, intptr_t* result, void** arguments) {
    *result = kNotGiven;
    uint8_t name[256] = {0};
    HotLinkNameArg(arguments, 1, name);
    FourCharCode kind = 0;
    const int32_t reference = int32_t(AreaHandleOf(area));
    // Without a name the user chooses, and the choice brings its own kind, which may be one that
    // cannot be shown here. With a name the kind is found by asking the host, so a picture wins
    // over a text table of the same name.
    if (!name[0]) {
        int32_t chosen = 0;
        if (HostChooseHotLink(int32_t(MakeFourCharCode("****")), 0, reference, name, &chosen) != 0) return kErrCancelled;
        kind = FourCharCode(chosen);
        if (kind != kPictureKind && kind != kTextTableKind) return kErrOtherKind;
    } else if (HostHotLinkExists(name, int32_t(kPictureKind))) {
        kind = kPictureKind;
    } else if (HostHotLinkExists(name, int32_t(kTextTableKind))) {
        kind = kTextTableKind;
    } else {
        return kErrNoSuchHotLink;
    }
    // The area is subscribed before the data is fetched. A failure after this point leaves the
    // result at the not-given value.
    if (const OSErr err = HostSubscribeHotLink(name, int32_t(kind), reference); err != noErr) return err;
    int32_t stamp = 0;
    Handle data = 0;
    if (HostGetHotLinkData(name, int32_t(kind), &stamp, &data) != 0) return kErrNoSuchHotLink;
    intptr_t id = 0;
    if (const OSErr err = ObjectOfHotLinkData(area, kind, data, &id); err != noErr) return err;
    // The new object is known only by its id, so it is looked up again to receive the link: the
    // stamp of the data just fetched, the kind and the name.
    Handle object = FindObjectById(area->objectList, int32_t(id), false);
    if (object) SetObjectLink(object, stamp, kind, name);
    area->actionCode = kPastedEvent;
    area->menusStale = 1;
    *result = id;
    return noErr;
}

bool LinkedTo(Handle object, const uint8_t* name) {
    uint8_t own[256] = {0};
    GetObjectName(object, own);
    // An object without a name matches nothing. Case and accents are ignored, as in the search for
    // a font by name.
    return own[0] && TbxEqualString(own, name, false, false);
}

OSErr Unsubscribe(ChartArea* area, intptr_t*, void** arguments) {
    HotLinkReference link{0, {0}};
    HotLinkNameArg(arguments, 1, link.name);
    if (!link.name[0] && !ChooseObjectHotLink(area, 1, &link)) return kErrCancelled;
    // The linked objects are gathered first and deleted together, because deleting during the walk
    // would shift the list being walked.
    Handle linked = 0;
    if (NewObjectList(0, &linked) != noErr) return memFullErr;
    // Only the area's top-level objects are looked at; members of groups are not searched.
    for (int16_t i = 0; area->objectList && i < ObjectListCount(area->objectList); i++) {
        const Handle object = ObjectListAt(area->objectList, i);
        if (object && LinkedTo(object, link.name) && AppendObjectToList(object, linked) != noErr) {
            DisposeChartHandle(linked);
            return memFullErr;
        }
    }
    // No object with this name is not an error: the routine ends without touching the editing or
    // the undo.
    if (ObjectListCount(linked) == 0) {
        DisposeChartHandle(linked);
        return noErr;
    }
    // Editing ends before the deletion, as the edited text may itself be among the objects
    // deleted.
    if (area->editedText) EndTextEditing(area, area->editedText);
    DeleteObjects(area, linked, kUndoClear);
    DiscardChartUndo(area);
    area->menusStale = 1;
    return noErr;
}

OSErr AddToHotLink(ChartArea* area, intptr_t*, void** arguments) {
    NamedObjects named;
    if (const OSErr err = ResolveObjectListReference(area, true, Arg<int32_t>(arguments, 1), &named.list, &named.made);
        err != noErr)
        return err;
    HotLinkReference link{kPictureKind, {0}};
    HotLinkNameArg(arguments, 2, link.name);
    if (!link.name[0] && !ChooseAreaHotLink(area, 3, &link)) return kErrCancelled;
    const Handle node = FindHotLink(area, link.kind, link.name);
    if (!node) return kErrNoSuchHotLink;
    const Handle covered = HotLinkObjects(node);
    // Stays true only while each named object is already covered. One new object among several is
    // enough to go on, whereas an empty list counts as fully covered and gives the error.
    bool all = true;
    for (int16_t i = 0; i < ObjectListCount(named.list); i++) {
        bool found = false;
        // Objects are compared by handle. A hot link without a list covers nothing.
        for (int16_t j = 0; covered && j < ObjectListCount(covered); j++) found = found || ObjectListAt(covered, j) == ObjectListAt(named.list, i);
        all = all && found;
    }
    if (all) return kErrAlreadyInHotLink;
    return AddObjectsToHotLink(area, named.list, link.kind, link.name);
}

} // namespace

// The routines entered with Area read their arguments from number 1 on and work on the area. Those
// entered with Direct read from number 0 and do not use the area passed to them, so moving a
// routine from one form to the other means renumbering its arguments.
ChartCommandEntry LookupTextAndLinkRoutine(int32_t routine) {
    switch (routine) {
    case 51: return Area(PublishObjects);
    case 52: return Area(StopPublishing);
    case 53: return Area(Subscribe);
    case 54: return Area(Unsubscribe);
    case 55: return Area(AddToHotLink);
    case 69: return Area(TextStyleOf);
    case 70: return Area(SetTextStyleRoutine);
    case 78: return Direct(ColorOfComponents);
    case 79: return Direct(ComponentsOfColor);
    case 80: return Direct(PaletteColor);
    case 81: return Direct(NearestPaletteIndex);
    case 82: return Direct(PictureToClipboard);
    case 83: return Direct(PictureFromClipboard);
    case 84: return Direct(FontNameOfNumber);
    case 85: return Direct(FontNumberOfName);
    case 99: return Area(AlignObjectsRoutine);
    case 100: return Area(TextSelection, TextSelectionFailed);
    case 101: return Area(SelectCharacters);
    case 102: return Area(InsertFieldReferenceRoutine);
    case 103: return Area(InsertFormulaReference);
    default: return kNone;
    }
}
