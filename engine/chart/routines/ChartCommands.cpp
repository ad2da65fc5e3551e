/*
 * Runs the numbered chart routines and keeps their error codes. RunChartCommand takes a routine
 * number, an argument block and a result slot; CallChartCommand finds the handler, makes the area
 * current, gives it a port and calls it. Handlers read and write through the argument block and
 * answer an OSErr. Those that edit an existing chart change its record and then call Refresh,
 * which marks the change and redraws the object. Afterwards the code goes to lastError and to a
 * table kept per process, which routine 13 reads, and a failure can call the installed error
 * method.
 */
#include "engine/chart/routines/ChartCommands.h"

#include "engine/chart/charts/ChartParts.h"
#include "engine/chart/charts/ChartRecord.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/charts/XYChart.h"
#include "engine/chart/component/AreaContent.h"
#include "engine/chart/component/ChartErrors.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/component/FormAreas.h"
#include "engine/chart/document/ChartClipboard.h"
#include "engine/chart/document/ChartScrap.h"
#include "engine/chart/document/ChartTableData.h"
#include "engine/chart/drawing/AreaView.h"
#include "engine/chart/drawing/DrawingEnvironment.h"
#include "engine/chart/editor/TableCharts.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/objects/Undo.h"
#include "engine/chart/routines/ChartReferences.h"
#include "engine/chart/routines/RoutineArguments.h"
#include "engine/core/Arrays.h"
#include "engine/core/Values.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int16_t kErrorTexts = 14521;
constexpr int16_t kPastedEvent = 5;

// --- Documents, areas and methods ---

OSErr NewDocument(ChartArea* area, intptr_t*, void**) {
    if (StackShort()) return kErrStackShort;
    NewAreaContent(area);
    return noErr;
}

// References -3 and -2 picture the area's own object list, which is borrowed; another reference is
// resolved to a list that may have been made for this call. The picture's handle passes to the
// caller through the result, which stays 0 on failure.
OSErr PictureOfReference(ChartArea* area, intptr_t* result, void** arguments) {
    const int32_t reference = Arg<int32_t>(arguments, 1);
    *result = 0;
    Handle list = 0;
    bool made = false;
    Handle picture = 0;
    OSErr err = noErr;
    if (reference == -3 || reference == -2) {
        list = area->objectList;
    } else {
        err = ResolveObjectListReference(area, false, reference, &list, &made);
        if (err != noErr) return err;
    }
    err = PictureOfObjects(area, list, &picture);
    // Reference -3 gives the bare picture. The others also get the private scrap and a six-byte
    // record of zeros added to it, and BuildPrivateScrap is told whether the whole area was asked
    // for (-2).
    if (err == noErr && reference != -3) {
        err = BuildPrivateScrap(area, reference == -2, list, picture);
        const uint8_t zeros[6] = {0, 0, 0, 0, 0, 0};
        if (err == noErr) err = AppendSixByteRecord(area, zeros, picture);
    }
    // The list is released only when it was made for this call, and only after the picture and the
    // scrap have been built from it. Disposing of a borrowed list would take the area's objects
    // away.
    if (made) DisposeChartHandle(list);
    if (err != noErr) {
        DisposeChartHandle(picture);
        return err;
    }
    *result = intptr_t(uint32_t(picture));
    return noErr;
}

// The handle goes through uint32_t so that widening it to intptr_t cannot extend a sign bit.
// ReleaseOffscreenArea narrows its argument the same way and so gets the same 32 bits back.
OSErr MakeOffscreenArea(ChartArea*, intptr_t* result, void**) {
    Handle area = 0;
    const int16_t err = CreateOffscreenArea(&area);
    *result = intptr_t(uint32_t(area));
    return err;
}

OSErr ReleaseOffscreenArea(ChartArea*, intptr_t*, void** arguments) {
    const Handle handle = Handle(uint32_t(Arg<int32_t>(arguments, 0)));
    if (!IsChartArea(handle)) return kErrBadArea;
    ChartArea* area = AreaRecord(handle);
    const ChartGlobals* chart = ChartState();
    // An area not made by a routine, one that is not offscreen and the default area are left as
    // they are, without an error. In those cases the caller's variable keeps its value too, since
    // it is cleared only after a real release.
    if (!area->madeByRoutine || area->kind != kAreaOffscreen || (chart && handle == chart->defaultArea)) return noErr;
    // The content is closed while the area's record still exists; the record goes second, and then
    // the caller's variable is set to 0 so that it no longer names a disposed area.
    CloseAreaContent(handle);
    DisposeAreaRecord(handle);
    Out<int32_t>(arguments, 0, 0);
    return noErr;
}

// Names are Pascal strings, a length byte followed by the characters. At most 31 characters are
// kept, so a field needs 32 bytes: a name of 40 is stored with length 31. An empty name stores
// length 0, which RunChartCommand takes as no error method.
void KeepMethodName(uint8_t* into, const uint8_t* name) {
    const uint8_t n = std::min<uint8_t>(name[0], 31);
    into[0] = n;
    std::memcpy(into + 1, name + 1, n);
}

// The error and event methods are kept in the chart globals and so serve every area, unlike the
// menu method, which SetMenuMethod stores in the area itself. Without globals the call does
// nothing and still answers noErr.
OSErr SetErrorMethod(ChartArea*, intptr_t*, void** arguments) {
    if (ChartGlobals* chart = ChartState()) KeepMethodName(chart->errorMethod, static_cast<const uint8_t*>(arguments[0]));
    return noErr;
}

OSErr SetEventMethod(ChartArea*, intptr_t*, void** arguments) {
    if (ChartGlobals* chart = ChartState()) KeepMethodName(chart->eventMethod, static_cast<const uint8_t*>(arguments[0]));
    return noErr;
}

OSErr SetEventMask(ChartArea* area, intptr_t*, void** arguments) {
    area->actionMask = Arg<int32_t>(arguments, 1);
    return noErr;
}

// The action code becomes a single bit, bit code - 1: code 1 gives 1 and code 5 gives 16. Code 32
// sets the sign bit of the 32-bit result, and a code outside 1 to 32 gives 0 because the shift
// would not be defined for it.
OSErr LastAction(ChartArea* area, intptr_t* result, void**) {
    *result = area->actionCode > 0 && area->actionCode <= 32 ? intptr_t(int32_t(1u << (area->actionCode - 1))) : 0;
    return noErr;
}

OSErr SetMenuMethod(ChartArea* area, intptr_t*, void** arguments) {
    KeepMethodName(area->menuMethod, static_cast<const uint8_t*>(arguments[1]));
    return noErr;
}

// Whether the area may be edited where it stands; a second flag opens an
// area shown as a button into a full editing area.
OSErr SetEditingFlags(ChartArea* area, intptr_t*, void** arguments) {
    area->settings[kSetEditInPlace] = Arg<int16_t>(arguments, 1) != 0 ? 1 : 0;
    // Only a button area changes kind; for an area of another kind the second flag has no effect.
    // Passing 0 does not turn a full editing area back into a button.
    if (Arg<int16_t>(arguments, 2) != 0 && area->kind == kAreaButton) {
        area->kind = kAreaFullEditing;
        area->viewSetUp = 0;
        if (area->formPort) TbxInvalRect(&area->layoutRect);
    }
    return noErr;
}

// --- View options, area options and the page ---

bool ValidChartType(int16_t type) { return (type >= 1 && type <= 8) || (type >= 100 && type <= 105); }


constexpr OSErr kErrBadOption = 62;
constexpr int32_t kSmallestPage = 73728;   // 72 points
constexpr int32_t kLargestPage = 3584000;  // 3500 points

// Options 6 and 9 stand for a pair, both scroll bars or both rulers, and answer 1 when either one
// is shown. An unknown option leaves the result at kNotGiven.
OSErr ViewOptionOf(ChartArea* area, intptr_t* result, void** arguments) {
    *result = kNotGiven;
    const uint8_t* s = area->settings;
    switch (Arg<int16_t>(arguments, 1)) {
    case 1: *result = s[kSetMenuBand] != 0; break;
    case 2: *result = s[kSetInfoBox] != 0; break;
    case 3: *result = s[kSetToolButtons] != 0; break;
    case 4: *result = s[kSetHScrollBar] != 0; break;
    case 5: *result = s[kSetVScrollBar] != 0; break;
    case 6: *result = s[kSetHScrollBar] || s[kSetVScrollBar]; break;
    case 7: *result = s[kSetHRuler] != 0; break;
    case 8: *result = s[kSetVRuler] != 0; break;
    case 9: *result = s[kSetHRuler] || s[kSetVRuler]; break;
    default: return kErrBadOption;
    }
    return noErr;
}

// Fewer options can be set than read: 4, 5, 7 and 8 are refused here, and the scroll bars and the
// rulers are addressed only through their pair numbers 6 and 9.
OSErr SetViewOptionRoutine(ChartArea* area, intptr_t*, void** arguments) {
    int32_t option;
    switch (Arg<int16_t>(arguments, 1)) {
    case 1: option = kSetMenuBand; break;
    case 2: option = kSetInfoBox; break;
    case 3: option = kSetToolButtons; break;
    case 6: option = kSetHScrollBar; break;
    case 9: option = kSetHRuler; break;
    default: return kErrBadOption;
    }
    const int16_t value = Arg<int16_t>(arguments, 2);
    // A value of 2 flips the current setting, 0 turns it off and any other value turns it on. The
    // flip reads the setting before anything is stored.
    const bool on = value == 2 ? area->settings[option] == 0 : value != 0;
    MarkChartChanged(area);
    // Outside a full editing area the menu band's setting is only remembered; SetViewOption is not
    // called for it.
    if (option == kSetMenuBand && area->kind != kAreaFullEditing) {
        area->settings[option] = on ? 1 : 0;
        return noErr;
    }
    SetViewOption(area, option, on);
    return noErr;
}

// CallChartCommand runs this when the area cannot be made current. The handler never starts then,
// so the caller's variables would otherwise keep their old contents.
void AreaOptionsFailed(void** arguments) {
    for (int n = 1; n <= 4; n++) Out<int16_t>(arguments, n, kNotGiven);
}

OSErr AreaOptions(ChartArea* area, intptr_t*, void** arguments) {
    Out<int16_t>(arguments, 1, area->settings[kSetPrintAcrossFirst]);
    Out<int16_t>(arguments, 2, area->settings[kSetAskTypeChange]);
    Out<int16_t>(arguments, 3, area->Get<int16_t>(kSetNewChartType));
    Out<int16_t>(arguments, 4, area->settings[kSetAskToSave]);
    return noErr;
}

OSErr SetAreaOptions(ChartArea* area, intptr_t*, void** arguments) {
    // A negative argument leaves its setting alone, 0 clears it and a positive one stores exactly
    // 1. The chart type below is treated alike: a type that is not valid is passed over without an
    // error, and the rest still applies.
    auto flag = [&](int n, int32_t offset) {
        const int16_t v = Arg<int16_t>(arguments, n);
        if (v >= 0) area->settings[offset] = v > 0 ? 1 : 0;
    };
    flag(1, kSetPrintAcrossFirst);
    flag(2, kSetAskTypeChange);
    const int16_t type = Arg<int16_t>(arguments, 3);
    if (ValidChartType(type)) area->Put<int16_t>(kSetNewChartType, type);
    flag(4, kSetAskToSave);
    MarkChartChanged(area);
    return noErr;
}

void PageSizeFailed(void** arguments) {
    Out<double>(arguments, 1, kRealNotGiven);
    Out<double>(arguments, 2, kRealNotGiven);
}

// The page is stored in units of 1/1024 point and handed out in points, so a stored 73728 reads as
// 72.
OSErr PageSize(ChartArea* area, intptr_t*, void** arguments) {
    Out<double>(arguments, 1, area->Get<int32_t>(kSetPageWidth) / 1024.0);
    Out<double>(arguments, 2, area->Get<int32_t>(kSetPageHeight) / 1024.0);
    return noErr;
}

// Values outside the page sizes the area can show change nothing.
OSErr SetPageSize(ChartArea* area, intptr_t*, void** arguments) {
    const double width = Arg<double>(arguments, 1) * 1024, height = Arg<double>(arguments, 2) * 1024;
    const double zoom = std::max(1.0, GetAreaZoom(area) / 65536.0);
    // The upper bound also keeps the zoomed page, with a margin of 4.5 * 65536 units per zoom
    // step, within a signed 32-bit value. At zoom 1 the fixed limit of 3584000 is the smaller one;
    // the other takes over only at a zoom above about 553.
    const double largest = std::min<double>(kLargestPage, (2147483647.0 - 4.5 * zoom * 65536) / zoom);
    // The test is written as a negated conjunction so that a NaN, which fails every comparison, is
    // turned away before the conversion to int32_t.
    if (!(width >= kSmallestPage && height >= kSmallestPage && width <= largest && height <= largest)) return noErr;
    const int32_t w = int32_t(width), h = int32_t(height);
    area->Put<int32_t>(kSetPageWidth, w);
    area->Put<int32_t>(kSetPageHeight, h);
    // The page is centred on the origin with v upwards. Right and bottom are derived from left and
    // top plus the full size, so an odd width is not shortened by the halving: width 73729 gives
    // left -36864 and right 36865.
    const int32_t left = -(w >> 1), top = h >> 1;
    area->Put<UnitsRect>(kSetPageRect, UnitsRect{top, left, top - h, left + w});
    MarkChartChanged(area);
    RelayoutAreaView(area);
    // A zoom that showed the whole page shows the new one whole.
    if (area->settings[kSetZoomFits]) ZoomToFitPage(area);
    // Charts that fill the page, or its visible part, take its new size.
    FitFollowingCharts(area, 2);
    FitFollowingCharts(area, 3);
    return noErr;
}

// --- Charts from arrays ---

// A language array as a value block of the matching kind; 35 for a kind
// that may not be used here.
OSErr BlockOfArray(ChartArea* area, const TypedValue* array, bool valuesOnly, Handle* block) {
    *block = 0;
    const int32_t count = std::max<int32_t>(ArraySize(array), 0);
    int16_t kind;
    switch (array->type) {
    case kRealArrayType: kind = kValueReal; break;
    case kIntegerArrayType: kind = kValueInteger; break;
    case kLongArrayType: kind = kValueLong; break;
    case kDateArrayType: kind = kValueDate; break;
    case kTextArrayType: kind = kValueText; break;
    case kStringArrayType: kind = kValueAlpha; break;
    case kBooleanArrayType: kind = kValueBoolean; break;
    default: return kErrBadArrayKind;
    }
    if (valuesOnly && kind != kValueReal && kind != kValueInteger && kind != kValueLong && kind != kValueDate)
        return kErrBadArrayKind;
    // Only fixed-length strings carry a width: the slot size less its length byte, so a slot of 32
    // gives 31. The clamp to 255 keeps it within what a length byte can express.
    const int16_t width = kind == kValueAlpha ? int16_t(std::clamp<int>(StringArraySlotSize(array) - 1, 0, 255)) : 0;
    const OSErr err = NewSeriesBlock(area, width, kind, count, block);
    if (err != noErr) return err;
    for (int32_t n = 1; n <= count; n++) {
        // The entry is cleared for each element and is large enough for the longest form stored in
        // it, a Pascal string of 256 bytes. The numeric cases fill only its first 2, 4 or 8 bytes.
        uint8_t entry[260] = {0};
        switch (kind) {
        case kValueReal: {
            const double v = GetNumberElementAsReal(array, n);
            std::memcpy(entry, &v, 8);
            break;
        }
        case kValueInteger: {
            const int16_t v = GetIntegerElement(array, n);
            std::memcpy(entry, &v, 2);
            break;
        }
        case kValueLong: {
            const int32_t v = GetNumberElementAsLong(array, n);
            std::memcpy(entry, &v, 4);
            break;
        }
        case kValueDate: GetDateElement(array, n, reinterpret_cast<int16_t*>(entry)); break;
        case kValueText: {
            uint8_t text[256];
            GetTextElementAsPString(array, n, text, 255);
            // A text entry is an int16 length followed at offset 2 by the handle holding the
            // characters, without a length byte. If the handle cannot be allocated, the length is
            // written as 0 so that the entry never claims characters it has no storage for.
            Handle h = NewChartHandle(text[0]);
            if (h && text[0]) std::memcpy(TbxDeref(h), text + 1, text[0]);
            const int16_t length = h ? int16_t(text[0]) : 0;
            std::memcpy(entry, &length, 2);
            std::memcpy(entry + 2, &h, 4);
            break;
        }
        case kValueAlpha: GetTextElementAsPString(array, n, entry, int16_t(width)); break;
        case kValueBoolean: {
            TypedValue value{};
            GetArrayElement(array, n, 0, false, &value);
            entry[0] = value.payload[0] ? 1 : 0;
            break;
        }
        default: break;
        }
        WriteSeriesEntry(area, n, entry, *block);
    }
    return noErr;
}

// The values lie series after series, each with one value per category. The whole value array is
// first turned into one block, then cut into a block per series; the chart takes over the
// categories, the names and the series list at the end.
OSErr ChartFromArrays(ChartArea* area, intptr_t* result, void** arguments) {
    *result = kNotGiven;
    if (StackShort()) return kErrStackShort;
    const int16_t type = Arg<int16_t>(arguments, 1), placement = Arg<int16_t>(arguments, 2);
    if (!ValidChartType(type)) return kErrBadChartType;
    if (placement < 1 || placement > 3) return kErrBadPlacement;
    const TypedValue* categoryArray = ArrayArg(arguments, 3);
    const TypedValue* nameArray = ArrayArg(arguments, 4);
    const TypedValue* valueArray = ArrayArg(arguments, 5);
    const int32_t categories = ArraySize(categoryArray), series = ArraySize(nameArray), values = ArraySize(valueArray);
    Handle categoryBlock = 0, nameBlock = 0, seriesList = 0;
    OSErr err = BlockOfArray(area, categoryArray, false, &categoryBlock);
    if (err == noErr) err = BlockOfArray(area, nameArray, false, &nameBlock);
    Handle all = 0;
    if (err == noErr) err = BlockOfArray(area, valueArray, true, &all);
    if (err == noErr && categories < 1) err = kErrNoCategories;
    // The product is formed in 64 bits, since two large counts could overflow 32 and match the
    // value count by accident. With 3 categories and 2 series exactly 6 values are required.
    if (err == noErr && (series < 1 || int64_t(categories) * series != values)) err = kErrSeriesMismatch;
    if (err == noErr) err = NewHandlePairList(area, 0, &seriesList);
    for (int32_t s = 0; err == noErr && s < series; s++) {
        Handle block = 0;
        err = NewSeriesBlock(area, 0, SeriesBlockKind(all), categories, &block);
        for (int32_t c = 1; err == noErr && c <= categories; c++) {
            uint8_t entry[16];
            // Series s starts after s * categories values: with 3 categories the second series (s
            // = 1) reads entries 4, 5 and 6. Sixteen bytes are enough for an entry because the
            // value array was limited to numbers and dates.
            ReadSeriesEntry(area, s * categories + c, entry, all);
            WriteSeriesEntry(area, c, entry, block);
        }
        if (err == noErr) err = AppendSeriesEntry(seriesList, 1, 0, block);
        // A block that did not get into the list is still owned here and has to be freed. Once
        // appended it belongs to the list and goes with it.
        if (err != noErr) DisposeSeriesBlock(area, &block);
    }
    // The combined block is only an intermediate copy, so it goes on success as well as on
    // failure. The other three are freed here only on failure, because PlaceNewChart takes them
    // over.
    DisposeSeriesBlock(area, &all);
    if (err != noErr) {
        DisposeHandlePairList(area, &seriesList);
        DisposeSeriesBlock(area, &categoryBlock);
        DisposeSeriesBlock(area, &nameBlock);
        return err;
    }
    return PlaceNewChart(area, type, placement, ChartSource{}, seriesList, categoryBlock, nameBlock, result);
}

} // namespace

// A chart record over the data (taken over, or freed on failure) as a new
// object of the area; its id in `result`.
OSErr PlaceNewChart(ChartArea* area, int16_t type, int16_t placement, const ChartSource& source, Handle seriesList,
                    Handle categoryBlock, Handle nameBlock, intptr_t* result) {
    Handle object = 0;
    const OSErr err = PlaceChartFromData(area, type, placement, source, seriesList, categoryBlock, nameBlock, &object);
    // The id is written only on success, so a caller that has set the result to kNotGiven keeps
    // that value when the chart cannot be placed.
    if (err == noErr) *result = ObjectGet<int32_t>(object, kObjId);
    return err;
}

namespace {

// --- Charts from the records of a table ---

bool NumberArray(const TypedValue* array);

// The arguments are checked in full before any handle is allocated, so the early returns have
// nothing to free. The series are then described by field numbers alone, and ReadChartSeries reads
// the records into them.
OSErr ChartFromTable(ChartArea* area, intptr_t* result, void** arguments) {
    *result = kNotGiven;
    if (StackShort()) return kErrStackShort;
    const int16_t type = Arg<int16_t>(arguments, 1), placement = Arg<int16_t>(arguments, 2);
    const bool merge = Arg<int16_t>(arguments, 3) != 0;
    const int16_t table = Arg<int16_t>(arguments, 4), categoryField = Arg<int16_t>(arguments, 5);
    const TypedValue* fieldArray = ArrayArg(arguments, 6);
    if (!ValidChartType(type)) return kErrBadChartType;
    if (placement < 1 || placement > 3) return kErrBadPlacement;
    if (table < 1 || table > HostCountTables()) return kErrBadTable;
    const int16_t categoryType = HostGetFieldTypeCode(table, categoryField);
    if (categoryField < 1 || categoryType < 0) return kErrBadField;
    if (FieldBlockKind(categoryType) < 0) return kErrUnchartableCategory;
    if (!NumberArray(fieldArray)) return kErrBadArrayKind;
    const int32_t count = ArraySize(fieldArray);
    if (count >= 32768) return kErrTooManyFields;
    if (count < 1) return kErrSeriesMismatch;
    std::vector<int16_t> fields;
    for (int32_t n = 1; n <= count; ++n) {
        const int32_t field = GetNumberElementAsLong(fieldArray, n);
        // The range is checked on the 32-bit number before it is narrowed: 65537 would otherwise
        // become field 1 and chart the wrong data.
        const int16_t fieldType = field >= 1 && field <= 32767 ? HostGetFieldTypeCode(table, int16_t(field)) : -1;
        if (fieldType < 0) return kErrBadField;
        if (fieldType != kFieldReal && fieldType != kFieldInteger && fieldType != kFieldLong) return kErrNotNumeric;
        fields.push_back(int16_t(field));
    }
    // The source tells the new chart which table and category field its data came from.
    // ChartFromArrays passes an empty source instead, as its data has no table behind it.
    ChartSource source;
    source.table = table;
    source.categoryField = categoryField;
    source.mergeCategories = merge;
    Handle seriesList = 0, categories = 0, names = 0;
    OSErr err = NewHandlePairList(area, 0, &seriesList);
    // Each entry starts with its field number and no data block. Duplicate field numbers are not
    // filtered, so a field given twice makes two series.
    for (size_t s = 0; err == noErr && s < fields.size(); ++s) err = AppendSeriesEntry(seriesList, fields[s], 0, 0);
    if (err == noErr) err = ReadChartSeries(area, table, categoryField, merge, seriesList, &categories, &names);
    if (err != noErr) {
        DisposeHandlePairList(area, &seriesList);
        return err;
    }
    return PlaceNewChart(area, type, placement, source, seriesList, categories, names, result);
}

// --- Charts and objects ---

} // namespace

// The chart reference is argument 1 for the routines that use this, as argument 0 names the area.
// An object that is not a chart has to be refused here, because callers go straight on to
// ChartRecordOf.
OSErr ChartOf(ChartArea* area, void** arguments, Handle* object) {
    return ResolveObjectReference(area, kObjectChart, Arg<int32_t>(arguments, 1), object);
}

// Called after a chart's record has changed. The object is invalidated twice because
// RefreshChartObject may change the space it takes: the first call covers the place it had, the
// second the place it has now. The selection's bounds are recomputed in between, from the
// refreshed object.
void Refresh(ChartArea* area, Handle object) {
    MarkChartChanged(area);
    SetObjectChangedFlag(object, true);
    area->changeFlags |= 0x1;
    InvalidateObjectIfVisible(area, object);
    RefreshChartObject(area, object);
    RecomputeSelectionBounds(area);
    InvalidateObjectIfVisible(area, object);
}

namespace {

bool NumberArray(const TypedValue* array) {
    return array->type == kRealArrayType || array->type == kIntegerArrayType || array->type == kLongArrayType;
}

// The type's options: a handle of an int16 count and the values.
std::vector<int16_t> OptionsOf(ChartArea* area, Handle record, OSErr* err) {
    int32_t answer = 0;
    *err = SendChartTypeMessage(area, kChartGetOptions, 0, &answer, record);
    std::vector<int16_t> values;
    Handle h = Handle(uint32_t(answer));
    if (*err != noErr || !h) return values;
    const int32_t size = TbxGetHandleSize(h);
    int16_t count = 0;
    if (size >= 2) std::memcpy(&count, TbxDeref(h), 2);
    // The count is cut to what the handle can hold after its two count bytes: a handle of 6 bytes
    // that states 5 options yields 2. The copy below would otherwise read past its end.
    count = int16_t(std::clamp<int32_t>(count, 0, (size - 2) / 2));
    values.resize(size_t(count));
    if (count) std::memcpy(values.data(), TbxDeref(h) + 2, size_t(count) * 2);
    // The type hands over this handle with its answer, so it is released here once the values have
    // been copied out.
    DisposeChartHandle(h);
    return values;
}

OSErr GetChartOptions(ChartArea* area, intptr_t*, void** arguments) {
    Handle object = 0;
    if (const OSErr err = ChartOf(area, arguments, &object); err != noErr) return err;
    TypedValue* array = static_cast<TypedValue*>(arguments[2]);
    if (!NumberArray(array)) return kErrBadArrayKind;
    OSErr err;
    // The options are fetched before the caller's array is touched, so an error leaves the array
    // with its old elements.
    const std::vector<int16_t> values = OptionsOf(area, ChartRecordOf(object), &err);
    if (err != noErr) return err;
    // Emptied and grown in place: the caller's array keeps its storage,
    // which a method's variable shares.
    DeleteArrayElements(array, 1, ArraySize(array));
    for (int16_t v : values) {
        if (array->type == kRealArrayType) AppendRealElement(array, v);
        else if (array->type == kIntegerArrayType) AppendIntegerElement(array, v);
        else AppendNumberElement(array, v);
    }
    return noErr;
}

// The current options are read first and then overlaid with the array. With three options and an
// array of two, the third keeps its value; elements beyond the type's own options are ignored, so
// the number of options never changes.
OSErr SetChartOptions(ChartArea* area, intptr_t*, void** arguments) {
    Handle object = 0;
    if (const OSErr err = ChartOf(area, arguments, &object); err != noErr) return err;
    const TypedValue* array = ArrayArg(arguments, 2);
    if (!NumberArray(array)) return kErrBadArrayKind;
    const Handle record = ChartRecordOf(object);
    OSErr err;
    std::vector<int16_t> values = OptionsOf(area, record, &err);
    if (err != noErr) return err;
    // Element 0 of the array is not used; values beyond 16 bits are skipped.
    for (size_t i = 0; i < values.size() && int32_t(i + 1) <= ArraySize(array); i++) {
        const double v = GetNumberElementAsReal(array, int32_t(i + 1));
        if (v >= -32768 && v <= 32767) values[i] = int16_t(v);
    }
    // Same layout as OptionsOf reads: an int16 count, then the values, so three options take 2 + 3
    // * 2 = 8 bytes. The handle stays ours and is disposed of right after the message, so a type
    // must copy what it wants to keep.
    Handle h = NewChartHandle(int32_t(2 + values.size() * 2));
    if (!h) return memFullErr;
    const int16_t count = int16_t(values.size());
    std::memcpy(TbxDeref(h), &count, 2);
    if (count) std::memcpy(TbxDeref(h) + 2, values.data(), values.size() * 2);
    int32_t ignored = 0;
    err = SendChartTypeMessage(area, kChartSetOptions, intptr_t(uint32_t(h)), &ignored, record);
    DisposeChartHandle(h);
    // Options can alter the space a chart needs, so its bounds are recomputed and passed on to the
    // object before Refresh redraws it. This also happens when the type refused the options; its
    // error is still the one returned.
    SendChartTypeMessage(area, kChartRecomputeBounds, 0, &ignored, record);
    SyncChartObjectBounds(area, object);
    Refresh(area, object);
    return err;
}

OSErr ChartTypeOf(ChartArea* area, intptr_t* result, void** arguments) {
    *result = kNotGiven;
    Handle object = 0;
    if (const OSErr err = ChartOf(area, arguments, &object); err != noErr) return err;
    *result = ChartBytes(ChartRecordOf(object))[kChType];
    return noErr;
}

OSErr ChangeChartType(ChartArea* area, intptr_t*, void** arguments) {
    Handle object = 0;
    if (const OSErr err = ChartOf(area, arguments, &object); err != noErr) return err;
    const int16_t type = Arg<int16_t>(arguments, 2);
    const Handle record = ChartRecordOf(object);
    const bool twoD = IsChart2D(record);
    // A chart can change type only within its own family, since 2D and 3D records lay out their
    // axis blocks differently. Type 80 is accepted for a 2D chart although ValidChartType, used
    // for new charts, does not list it.
    if (twoD ? !((type >= 1 && type <= 8) || type == 80) : !(type >= 100 && type <= 105)) return kErrBadChartType;
    const OSErr err = SetChartType(area, uint8_t(type), record);
    if (err != noErr) return err;
    SyncChartObjectBounds(area, object);
    Refresh(area, object);
    return noErr;
}

OSErr SetValueLabels(ChartArea* area, intptr_t*, void** arguments) {
    Handle object = 0;
    if (const OSErr err = ChartOf(area, arguments, &object); err != noErr) return err;
    // The text is copied into a local buffer because the message only points to it; a missing text
    // argument becomes an empty string. Both live on this stack frame, so they are valid only
    // while the message is being handled.
    uint8_t text[256] = {0};
    if (const uint8_t* given = static_cast<const uint8_t*>(arguments[5])) std::memcpy(text, given, size_t(given[0]) + 1);
    ValueLabelMessage message{{Arg<int16_t>(arguments, 2), Arg<int16_t>(arguments, 3), Arg<int16_t>(arguments, 4)},
                              text};
    int32_t ignored = 0;
    const OSErr err = SendChartTypeMessage(area, kChartSetValueLabels, intptr_t(&message), &ignored, ChartRecordOf(object));
    if (err == noErr) Refresh(area, object);
    return err;
}

// --- Axes, grids and value scales ---

} // namespace

// The index of an axis' blocks: axis 0 the first; on a 3D chart axis 1 the
// third and axis 2 the second; on a 2D chart axis 2 the second and axis 1
// none. -1 for an axis the chart has not.
int AxisBlockIndex(Handle record, int16_t axis) {
    if (axis == 0) return 0;
    if (axis == 2) return 1;
    if (axis == 1 && !IsChart2D(record)) return 2;
    return -1;
}

namespace {

OSErr ShowGridLines(ChartArea* area, intptr_t*, void** arguments) {
    Handle object = 0;
    if (const OSErr err = ChartOf(area, arguments, &object); err != noErr) return err;
    const Handle record = ChartRecordOf(object);
    const int block = AxisBlockIndex(record, Arg<int16_t>(arguments, 2));
    if (block < 0) return kErrBadAxis;
    const int16_t grid = Arg<int16_t>(arguments, 3), shown = Arg<int16_t>(arguments, 4);
    if (grid != 0 && grid != 1) return kErrBadGrid;
    // A negative value means not given. It is tested after the axis and the grid, so a wrong axis
    // or grid is reported even when nothing would change.
    if (shown < 0) return noErr;
    // Each axis block holds both grids, and grid 0 is the minor one. The major grid of axis 2 on a
    // 2D chart, block 1, is at kChGrids2D + kGridSize + kGridMajorShown.
    const int32_t offset = (IsChart2D(record) ? kChGrids2D : kChGrids3D) + block * kGridSize +
                           (grid == 0 ? kGridMinorShown : kGridMajorShown);
    ChartBytes(record)[offset] = shown != 0 ? 1 : 0;
    Refresh(area, object);
    return noErr;
}

// Where a value scale lies: the chart's own, or an XY chart's second (x)
// scale in its type data. Flags in the order minimum, maximum, minor,
// major; reals in 10-byte slots.
struct ScaleFields {
    int32_t kind, kindSize, autoFlags, minimum, maximum, minorUnit, majorUnit;
};
// The two tables give the same fields at different offsets, so ReadLinearScale and
// WriteLinearScale serve the value scale and the x scale with one body. A new field has to be
// filled in for both.
constexpr ScaleFields kValueScaleFields{kChValueScale, 1, kChAutoMinimum, kChAxisMinimum, kChAxisMaximum,
                                        kChMinorUnit, kChMajorUnit};
constexpr ScaleFields kXScaleFields{kXYScaleKind, 1, kXYAutoFlags, kXYAxisMinimum, kXYAxisMaximum,
                                    kXYMinorUnit, kXYMajorUnit};
enum { kFlagMinimum = 0, kFlagMaximum = 1, kFlagMinor = 2, kFlagMajor = 3 };

// The chart and its scale fields for routines 40, 41, 112 and 113: the x
// scale only on an XY chart (31 else); 55 when the scale is not linear.
OSErr LinearScaleOf(ChartArea* area, void** arguments, bool xScale, Handle* object, Handle* record,
                    const ScaleFields** fields) {
    if (const OSErr err = ChartOf(area, arguments, object); err != noErr) return err;
    *record = ChartRecordOf(*object);
    if (xScale && ChartBytes(*record)[kChType] != 8) return kErrBadChartType;
    *fields = xScale ? &kXScaleFields : &kValueScaleFields;
    // Kind 0 is the linear scale. A scale of dates has kind 2 and is handled by the date routines
    // in AxisRoutines.cpp, which refuse a linear one with the same error.
    if (ChartBytes(*record)[(*fields)->kind] != 0) return kErrNoSuchOption;
    return noErr;
}

// Out: the four automatic flags (minimum, maximum, major, minor), then the
// minimum, maximum, major and minor unit.
void LinearScaleFailed(void** arguments) {
    // Serves two callers: ReadLinearScale when the chart or scale does not fit, and
    // CallChartCommand when there is no area. Either way the outputs are flags 2 to 5 and reals 6
    // to 9.
    for (int n = 2; n <= 5; n++) Out<int16_t>(arguments, n, kNotGiven);
    for (int n = 6; n <= 9; n++) Out<double>(arguments, n, kRealNotGiven);
}

OSErr ReadLinearScale(ChartArea* area, void** arguments, bool xScale) {
    Handle object = 0, record = 0;
    const ScaleFields* f = nullptr;
    const OSErr err = LinearScaleOf(area, arguments, xScale, &object, &record, &f);
    if (err != noErr) {
        LinearScaleFailed(arguments);
        return err;
    }
    // The flags are stored with minor before major but handed out with major before minor, so they
    // are picked by name and not copied in a run.
    const uint8_t* flags = ChartBytes(record) + f->autoFlags;
    Out<int16_t>(arguments, 2, flags[kFlagMinimum]);
    Out<int16_t>(arguments, 3, flags[kFlagMaximum]);
    Out<int16_t>(arguments, 4, flags[kFlagMajor]);
    Out<int16_t>(arguments, 5, flags[kFlagMinor]);
    Out<double>(arguments, 6, ChartReal(record, f->minimum));
    Out<double>(arguments, 7, ChartReal(record, f->maximum));
    Out<double>(arguments, 8, ChartReal(record, f->majorUnit));
    Out<double>(arguments, 9, ChartReal(record, f->minorUnit));
    return noErr;
}

// Every argument is read and checked before anything changes: the flags
// (each when not negative), then each value whose flag is now clear (when
// given). Both units must be above 0 whatever the flags say.
OSErr WriteLinearScale(ChartArea* area, void** arguments, bool xScale) {
    Handle object = 0, record = 0;
    const ScaleFields* f = nullptr;
    if (const OSErr err = LinearScaleOf(area, arguments, xScale, &object, &record, &f); err != noErr) return err;
    // Arguments 5 and 4 are swapped on purpose: the array follows the stored order, minor then
    // major, so that index i below is also the flag's offset.
    const int16_t given[4] = {Arg<int16_t>(arguments, 2), Arg<int16_t>(arguments, 3), Arg<int16_t>(arguments, 5),
                              Arg<int16_t>(arguments, 4)};  // minimum, maximum, minor, major
    const double minimum = Arg<double>(arguments, 6), maximum = Arg<double>(arguments, 7);
    const double major = Arg<double>(arguments, 8), minor = Arg<double>(arguments, 9);
    // Written as a negated comparison so that a NaN unit is refused along with zero and negative
    // ones.
    if (!(major > 0) || !(minor > 0)) return kErrBadUnit;
    uint8_t* flags = ChartBytes(record) + f->autoFlags;
    for (int i = 0; i < 4; i++)
        if (given[i] >= 0) flags[i] = given[i] != 0 ? 1 : 0;
    const std::pair<int, std::pair<int32_t, double>> values[4] = {{kFlagMinimum, {f->minimum, minimum}},
                                                                  {kFlagMaximum, {f->maximum, maximum}},
                                                                  {kFlagMinor, {f->minorUnit, minor}},
                                                                  {kFlagMajor, {f->majorUnit, major}}};
    for (const auto& [flag, slot] : values)
        if (!ChartBytes(record)[f->autoFlags + flag] && slot.second != kNotGiven) SetChartReal(record, slot.first, slot.second);
    Refresh(area, object);
    return noErr;
}

OSErr ValueScale(ChartArea* area, intptr_t*, void** arguments) { return ReadLinearScale(area, arguments, false); }
OSErr SetValueScale(ChartArea* area, intptr_t*, void** arguments) { return WriteLinearScale(area, arguments, false); }
OSErr XScale(ChartArea* area, intptr_t*, void** arguments) { return ReadLinearScale(area, arguments, true); }
OSErr SetXScale(ChartArea* area, intptr_t*, void** arguments) { return WriteLinearScale(area, arguments, true); }

// A legend entry's name replaced by a copy of the text (an empty name when
// none); an entry beyond the list changes nothing. The text arrives as any
// routine's text argument: an int16 length, then the handle holding it; no
// more than the handle holds is copied.
OSErr SetLegendName(ChartArea* area, intptr_t*, void** arguments) {
    Handle object = 0;
    if (const OSErr err = ChartOf(area, arguments, &object); err != noErr) return err;
    const Handle record = ChartRecordOf(object);
    const Handle entries = ChartHandleAt(record, kChLegendEntries);
    const int16_t n = Arg<int16_t>(arguments, 2);
    if (!entries || n < 1 || n > ChartListCount(entries)) return noErr;
    int16_t stated = 0;
    uint32_t token = 0;
    if (const uint8_t* text = static_cast<const uint8_t*>(arguments[3])) {
        std::memcpy(&stated, text, 2);
        std::memcpy(&token, text + 2, 4);
    }
    const Handle given = Handle(token);
    const int32_t held = given && TbxIsValidHandle(given) ? TbxGetHandleSize(given) : 0;
    // The stated length is held between 0 and the handle's real size: a stated 10 with a handle of
    // 6 bytes copies 6. A missing or invalid handle counts as size 0 and gives an empty name.
    const int32_t length = std::clamp<int32_t>(stated, 0, held);
    // The copy is made before the old name is disposed of, so running out of memory leaves the
    // entry as it was. An empty name still gets a handle, of length 0.
    Handle copy = NewChartHandle(length);
    if (!copy) return memFullErr;
    if (length) std::memcpy(TbxDeref(copy), TbxDeref(given), size_t(length));
    uint8_t* entry = ChartListEntry(entries, kLegendEntrySize, n);
    Handle old;
    std::memcpy(&old, entry + kLegendEntryName, 4);
    DisposeChartHandle(old);
    std::memcpy(entry + kLegendEntryName, &copy, 4);
    entry[kLegendEntryUserName] = 1;
    int32_t ignored = 0;
    // A longer or shorter name can change the room the legend needs, so the chart is measured
    // again and the object's bounds follow before the redraw.
    SendChartTypeMessage(area, kChartRecomputeBounds, 0, &ignored, record);
    SyncChartObjectBounds(area, object);
    Refresh(area, object);
    return noErr;
}

OSErr ObjectIdAt(ChartArea* area, intptr_t* result, void** arguments) {
    *result = kNotGiven;
    const int32_t reference = Arg<int32_t>(arguments, 1), index = Arg<int32_t>(arguments, 2);
    Handle list = 0;
    if (reference > 0) {
        Handle group = 0;
        if (const OSErr err = ResolveObjectReference(area, kObjectGroup, reference, &group); err != noErr) return err;
        list = Handle(ObjectGet<int32_t>(group, kGroupMembers));
    } else {
        // Nothing selected and an empty area keep their own errors: an
        // application tells them apart from an index past the end.
        bool made = false;
        if (const OSErr err = ResolveObjectListReference(area, false, reference, &list, &made); err != noErr)
            return err;
    }
    // The index counts from 1 and ObjectListAt from 0, so index 1 reads entry 0 and an index equal
    // to the count is the last one allowed. An empty list refuses every index.
    if (index < 1 || index > ObjectListCount(list)) return kErrIndexOutsideList;
    *result = ObjectGet<int32_t>(ObjectListAt(list, int16_t(index - 1)), kObjId);
    return noErr;
}

OSErr SelectObjects(ChartArea* area, intptr_t*, void** arguments) {
    const int32_t reference = Arg<int32_t>(arguments, 1);
    const int16_t mode = Arg<int16_t>(arguments, 2);
    // Text being edited is finished before the reference is resolved, so the list reflects the
    // objects as they stand after the edit.
    if (area->editedText) EndTextEditing(area, area->editedText);
    Handle list = 0;
    bool made = false;
    if (const OSErr err = ResolveObjectListReference(area, false, reference, &list, &made); err != noErr) return err;
    bool changed = false;
    std::vector<Handle> objects;
    // The handles are copied out first, which lets a list made for this call be freed before the
    // loop and keeps the loop independent of a list that the selection changes could affect.
    for (int16_t i = 0; i < ObjectListCount(list); i++) objects.push_back(ObjectListAt(list, i));
    if (made) DisposeChartHandle(list);
    for (Handle object : objects) {
        const bool selected = (ObjectFlags(object) & kObjectSelected) != 0;
        // Mode 0 deselects, mode 2 reverses each object's state and any other mode selects.
        // Objects already in the wanted state are skipped, so their handles are not toggled by
        // mistake.
        const bool wanted = mode == 0 ? false : mode == 2 ? !selected : true;
        if (wanted == selected) continue;
        ToggleObjectHandles(area, object);
        SetObjectSelected(object, wanted);
        changed = true;
    }
    // The selection group is rebuilt once after the loop and not per object, and not at all when
    // no object changed state.
    if (changed) {
        RebuildSelectionGroup(area);
        area->menusStale = 1;
    }
    return noErr;
}


// The error text of a code: string n of the error list for 1 to 66.
void ErrorText(int16_t code, uint8_t* text) {
    // The text starts empty, so a code outside the list, such as the negative memFullErr, gives an
    // empty string and not a stale buffer.
    text[0] = 0;
    if (code >= 1 && code <= 66) TbxGetIndString(text, kErrorTexts, code);
}

// The table is an int32 count followed by records of 6 bytes: an int32 process and its int16 code.
// Record i starts at 4 + 6 * i, so record 1 has its process at 10 and its code at 14. A process
// without a record gets the last error of the globals.
int16_t ProcessError(ChartGlobals* chart) {
    const int32_t process = HostGetCurrentProcess();
    Handle table = chart->errorTable;
    if (!process || !table || TbxGetHandleSize(table) < 4) return chart->lastError;
    int32_t count;
    std::memcpy(&count, TbxDeref(table), 4);
    for (int32_t i = 0; i < count && 4 + (i + 1) * 6 <= TbxGetHandleSize(table); i++) {
        int32_t p;
        int16_t code;
        std::memcpy(&p, TbxDeref(table) + 4 + i * 6, 4);
        std::memcpy(&code, TbxDeref(table) + 8 + i * 6, 2);
        if (p == process) return code;
    }
    return chart->lastError;
}

// Keeps at most one record per process, and only while its last command failed: a code of 0
// removes the record, another code updates it or appends a new one. The layout is the one
// ProcessError reads.
void RecordProcessError(ChartGlobals* chart, int16_t code) {
    const int32_t process = HostGetCurrentProcess();
    Handle table = chart->errorTable;
    if (!process || !table || TbxGetHandleSize(table) < 4) return;
    int32_t count;
    std::memcpy(&count, TbxDeref(table), 4);
    // The stored count is limited to the records the handle really holds, since the offsets for
    // moving and appending below are computed from it.
    count = std::clamp<int32_t>(count, 0, (TbxGetHandleSize(table) - 4) / 6);
    int32_t at = -1;
    for (int32_t i = 0; i < count; i++) {
        int32_t p;
        std::memcpy(&p, TbxDeref(table) + 4 + i * 6, 4);
        if (p == process) at = i;
    }
    if (code == 0) {
        if (at < 0) return;
        uint8_t* base = TbxDeref(table) + 4;
        // The records after the removed one close the gap: removing record 0 of 3 moves 2 * 6 = 12
        // bytes down. The regions overlap, so memmove is needed, and the handle shrinks only after
        // the move.
        std::memmove(base + at * 6, base + (at + 1) * 6, size_t((count - at - 1) * 6));
        count--;
        std::memcpy(TbxDeref(table), &count, 4);
        TbxSetHandleSize(table, 4 + count * 6);
        return;
    }
    if (at < 0) {
        TbxSetHandleSize(table, 4 + (count + 1) * 6);
        // The count is raised only once the handle has grown. If it cannot grow, the table stays
        // consistent and this error is simply not recorded for the process.
        if (TbxMemError() != noErr) return;
        at = count++;
        std::memcpy(TbxDeref(table), &count, 4);
        std::memcpy(TbxDeref(table) + 4 + at * 6, &process, 4);
    }
    std::memcpy(TbxDeref(table) + 8 + at * 6, &code, 2);
}

// Calls the installed method with three parameters: the current area, the error code and its text.
// If the name matches no method, or the parameters cannot be allocated, the error stays recorded
// but nothing is called.
void CallErrorMethod(ChartGlobals* chart, int16_t code) {
    const int16_t method = HostFindMethodByName(chart->errorMethod);
    if (method <= 0) return;
    Handle values = 0;
    if (NewHostValueArray(3, &values) != noErr) return;
    EngineValueRecord* v = GetHostValueAt(values, 1);
    v->type = kEngineLong;
    v->Write<int32_t>(kValuePayload, int32_t(uint32_t(chart->currentArea)));
    v = GetHostValueAt(values, 2);
    v->type = kEngineLong;
    v->Write<int32_t>(kValuePayload, code);
    uint8_t text[256];
    ErrorText(code, text);
    v = GetHostValueAt(values, 3);
    v->type = kEngineStringVariable;
    // The payload holds the length as an int16, and the string itself is copied with its own
    // length byte, hence text[0] + 1 bytes.
    v->Write<int16_t>(kValuePayload, text[0]);
    std::memcpy(v->String(), text, size_t(text[0]) + 1);
    HostCallMethod(method, values, 3);
    DisposeChartHandle(values);
}

} // namespace

bool StackShort() {
    const int32_t free = HostCheckStackSpace(0);
    // Only a positive answer below the need counts as short. An answer of 0 or less is not taken
    // as a measurement, so the command goes ahead.
    return free > 0 && free < kChartStackNeeded;
}

// Numbers handled in this file are matched first; the others are offered to each lookup in turn,
// and the first entry with a handler wins. A number claimed twice would therefore reach only the
// earlier one.
ChartCommandEntry LookupChartCommand(int32_t routine) {
    switch (routine) {
    case 4: return Area(NewDocument);
    case 9: return Area(PictureOfReference);
    case 10: return Direct(MakeOffscreenArea);
    case 11: return Direct(ReleaseOffscreenArea);
    case 14: return Direct(SetErrorMethod);
    case 15: return Area(SetEventMask);
    case 16: return Direct(SetEventMethod);
    case 17: {
        ChartCommandEntry entry = Area(LastAction);
        // LastAction never runs when the area is bad, so this flag makes CallChartCommand write
        // kNotGiven itself; a result of 0 would read as an area without an action.
        entry.resultNotGivenWithoutArea = true;
        return entry;
    }
    case 18: return Area(SetMenuMethod);
    case 23: return Area(ViewOptionOf);
    case 24: return Area(SetViewOptionRoutine);
    case 25: return Area(SetEditingFlags);
    case 26: return Area(ChartFromTable);
    case 27: return Area(ChartFromArrays);
    case 32: return Area(ShowGridLines);
    case 40: return Area(ValueScale, LinearScaleFailed);
    case 41: return Area(SetValueScale);
    case 64: return Area(ObjectIdAt);
    case 75: return Area(SelectObjects);
    case 86: return Area(GetChartOptions);
    case 87: return Area(SetChartOptions);
    case 92: return Area(ChartTypeOf);
    case 93: return Area(ChangeChartType);
    case 95: return Area(SetLegendName);
    case 104: return Area(AreaOptions, AreaOptionsFailed);
    case 105: return Area(SetAreaOptions);
    case 106: return Area(PageSize, PageSizeFailed);
    case 107: return Area(SetPageSize);
    case 109: return Area(SetValueLabels);
    case 112: return Area(XScale, LinearScaleFailed);
    case 113: return Area(SetXScale);
    default: break;
    }
    for (ChartCommandEntry (*lookup)(int32_t) : {LookupDocumentRoutine, LookupAxisRoutine, LookupChartPartRoutine,
                                                 LookupObjectRoutine, LookupTextAndLinkRoutine, LookupTableChartRoutine})
        if (const ChartCommandEntry entry = lookup(routine); entry.handler) return entry;
    return kNone;
}

OSErr CallChartCommand(int32_t routine, void* block, intptr_t* result) {
    const ChartCommandEntry entry = LookupChartCommand(routine);
    // A number without a handler does nothing and counts as success, so RunChartCommand then
    // records 0 and clears the earlier error.
    if (!entry.handler) return noErr;
    ChartGlobals* chart = ChartState();
    void** arguments = static_cast<void**>(block);
    // A routine that does not take an area runs with the default one as current. For an area
    // routine a reference of -1 also means the default area, while a missing argument block gives
    // reference 0.
    Handle handle = chart->defaultArea;
    if (entry.areaRoutine) {
        const int32_t reference = arguments ? Arg<int32_t>(arguments, 0) : 0;
        if (reference != -1) handle = Handle(uint32_t(reference));
    }
    if (!SetCurrentArea(handle)) {
        if (entry.failedOutputs && arguments) entry.failedOutputs(arguments);
        if (entry.resultNotGivenWithoutArea && result) *result = kNotGiven;
        return kErrBadArea;
    }
    ChartArea* area = AreaRecord(handle);
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    // An area on a form page that is not the current one has no window to draw in, so a hidden one
    // is opened for it. Offscreen areas, areas in an external window and those that already have a
    // drawing window are left out.
    if (!area->inExternalWindow && !area->drawingWindow && area->kind != kAreaOffscreen &&
        area->formPage != HostGetDialogCurrentState())
        OpenHiddenAreaWindow(area, &area->drawingWindow);
    GrafPtr port = area->drawingWindow ? area->drawingWindow : area->editorWindow ? area->editorWindow : area->formPort;
    if (port) TbxSetPort(port);
    RecomputeViewOrigin(area);
    // Every routine but 19 throws away the pending undo before it runs, since the state it would
    // restore may no longer fit once the command has changed the chart.
    if (routine != 19) DiscardChartUndo(area);
    const OSErr err = entry.handler(area, result, arguments);
    // The handler may have disposed of the area, so the record is fetched again and the handle
    // checked before it is used for cleaning up.
    area = AreaRecord(handle);
    if (area && IsChartArea(handle)) {
        if (port) TbxClipRect(&port->portRect);
        if (area->dropDrawingWindow && !area->madeByRoutine && area->drawingWindow) {
            // The caller's port is restored before the window goes, so the current port is never
            // one that has been disposed of. An area made by a routine keeps its drawing window
            // for later commands.
            TbxSetPort(saved);
            TbxDisposeWindow(area->drawingWindow);
            area->drawingWindow = nullptr;
        }
    }
    TbxSetPort(saved);
    return err;
}

void RunChartCommand(int32_t routine, void* block, intptr_t* result) {
    ChartGlobals* chart = ChartState();
    if (!chart) return;
    void** arguments = static_cast<void**>(block);
    // Asking for the last error is answered before lastError is cleared and without recording
    // anything, so it can be repeated and gives the same code.
    if (routine == 13) {
        const int16_t code = ProcessError(chart);
        if (arguments && arguments[0]) ErrorText(code, static_cast<uint8_t*>(arguments[0]));
        if (result) *result = code;
        return;
    }
    intptr_t ignored = 0;
    chart->lastError = 0;
    // Handlers write to the result without testing the pointer, so a caller that wants none gets a
    // local slot in its place.
    const int16_t code = CallChartCommand(routine, block, result ? result : &ignored);
    // The globals are fetched again because the command may have released them; without them there
    // is nowhere to record the code.
    chart = ChartState();
    if (!chart) return;
    chart->lastError = code;
    RecordProcessError(chart, code);
    // The code is stored before the method is called, so a method that asks for routine 13 reads
    // the error it was called for.
    if (code != 0 && chart->errorMethod[0]) CallErrorMethod(chart, code);
}
