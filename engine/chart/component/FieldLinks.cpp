/*
 * Keeps the texts and pictures of an area in step with the database fields they show. The
 * functions walk a list of objects and go down into groups; a reference entry supplies table,
 * field and format, the engine supplies the value, and the resulting characters replace the
 * reference's old ones. RefreshFieldValues drives that path and returns whether something was made
 * anew, which lets enclosing groups take new bounds. PublishFieldLinks hands the fields found by
 * CollectFieldLinks to the engine. Setting a format changes the entries first and then goes
 * through the same text refresh.
 */
#include "engine/chart/component/FieldLinks.h"

#include "engine/chart/component/AreaContent.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/document/ChartScrap.h"
#include "engine/chart/drawing/TextObjects.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/Selection.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextEdit.h"

#include <cstring>
#include <vector>

namespace {

constexpr int16_t kExpressionTable = -3;
constexpr int16_t kFieldPictureType = 3;
constexpr uint8_t kDateFormatKind = 1, kTimeFormatKind = 2;

// The handle is dereferenced at each call and the bytes are copied, so no pointer is kept over a
// call that may move memory.
int16_t Ref(Handle entry, int32_t offset) {
    int16_t v;
    std::memcpy(&v, TbxDeref(entry) + offset, 2);
    return v;
}

Handle Members(Handle group) { return Handle(ObjectGet<int32_t>(group, kGroupMembers)); }

// Goes depth first: a group is not passed to the visitor, its members are, however deep groups are
// nested. The visitor cannot stop the walk.
template <typename Visit> void ForEachObject(Handle list, Visit visit) {
    for (int16_t i = 0; i < ObjectListCount(list); i++) {
        const Handle h = ObjectListAt(list, i);
        if (!h) continue;
        if (ObjectKind(h) == kObjectGroup) ForEachObject(Members(h), visit);
        else visit(h);
    }
}

// The source is a length byte followed by its characters, and the handle receives the characters
// alone: \003abc becomes a handle of 3 bytes. A failed allocation returns null.
Handle TextHandleOf(const uint8_t* text) {
    Handle h = NewChartHandle(text[0]);
    if (h && text[0]) std::memcpy(TbxDeref(h), text + 1, text[0]);
    return h;
}

// The field's value of the current record as a value to format.
bool FieldValue(int16_t table, int16_t field, HostValue* value) {
    HostFieldValue v{};
    if (HostGetFieldValue(table, field, &v) != 0) return false;
    *value = HostValue{};
    // The payload's layout depends on this kind, so the cases copy different widths. An unlisted
    // type returns false after the value has been reset, so a caller must go by the result and not
    // by the value's contents.
    value->kind = v.type;
    switch (v.type) {
    case 0: std::memcpy(value->string, v.alpha, size_t(v.alpha[0]) + 1); break;
    case 1: std::memcpy(value->value, &v.real, 8); break;
    case 2: {
        std::memcpy(value->value, &v.textLength, 2);
        const int32_t h = int32_t(v.handle);
        std::memcpy(value->value + 2, &h, 4);
        break;
    }
    case 4: std::memcpy(value->value, v.date, 6); break;
    case 6: value->value[0] = v.shortValue != 0; break;
    case 8: std::memcpy(value->value, &v.shortValue, 2); break;
    case 9:
    case 11: std::memcpy(value->value, &v.longValue, 4); break;
    default: return false;
    }
    return true;
}

// An expression of a reference is evaluated only for content the
// application gave; a document the user opened shows its reference text.
bool Evaluate(ChartArea* area, Handle entry, HostValue* value) {
    if (area->untrustedContent) return false;
    uint8_t formula[256];
    GetReferenceText(entry, formula);
    return HostEvaluateFormulaReal(formula, value) == 0;
}

// The reference as it is written: the marks around the field's name or the
// expression, and ";" and the format when there is one.
Handle ReferenceText(Handle entry) {
    const ChartGlobals* chart = ChartState();
    // Byte 0 counts the characters and can hold 255 at most. Both helpers keep to that: with 250
    // characters present, a part of 20 adds its first 5, and a further single character is then
    // ignored.
    uint8_t text[256] = {0}, part[256];
    auto append = [&](const uint8_t* s) {
        const int n = std::min<int>(s[0], 255 - text[0]);
        std::memcpy(text + 1 + text[0], s + 1, size_t(n));
        text[0] = uint8_t(text[0] + n);
    };
    auto character = [&](int16_t c) {
        if (text[0] < 255) text[++text[0]] = uint8_t(c);
    };
    character(chart ? chart->separatorChars[2] : '<');
    GetReferenceText(entry, part);
    append(part);
    GetFormatText(entry, part);
    if (part[0]) {
        character(';');
        append(part);
    }
    character(chart ? chart->separatorChars[3] : '>');
    return TextHandleOf(text);
}

// The result tells that at least one reference was rewritten, not that its characters differ from
// before. A text without references returns before it is touched.
bool RefreshText(ChartArea* area, bool redraw, Handle object) {
    const Handle refs = GetFieldReferences(object);
    if (!refs || ObjectListCount(refs) == 0) return false;
    // Invalidated here with the old bounds and again after the layout with the new ones, so a text
    // that shrinks leaves nothing behind on screen.
    if (redraw) InvalidateObjectIfVisible(area, object);
    DropCachedBitmap(area, object);
    bool changed = false;
    // The update call takes reference numbers from 1 while the list counts from 0.
    for (int16_t i = 1; i <= ObjectListCount(refs); i++) {
        Handle text = FieldReferenceDisplayText(area, ObjectListAt(refs, int16_t(i - 1)));
        if (!text) continue;
        UpdateFieldReferenceText(area, false, TbxGetHandleSize(text), TbxDeref(text), i, object);
        DisposeChartHandle(text);
        changed = true;
    }
    LayoutTextObject(area, object);
    RecomputeObjectBounds(area, object);
    if (redraw) InvalidateObjectIfVisible(area, object);
    if (changed) {
        SetObjectFlags(object, uint16_t(ObjectFlags(object) | kObjectChanged));
        area->changeFlags |= 0x400000;
    }
    return changed;
}

// Tables and fields count from 1, so smaller numbers mean no link. A linked picture is set anew
// and reported as changed even when the field gives nothing: the picture handle then stays 0, and
// that is what SetPicture receives.
bool RefreshPicture(ChartArea* area, Handle object) {
    const int16_t table = ObjectGet<int16_t>(object, kPictTable), field = ObjectGet<int16_t>(object, kPictField);
    if (table < 1 || field < 1) return false;
    Handle value = HostGetFieldHandle(table, field);
    Handle picture = 0;
    if (value && CopyFieldPictureData(area, value, &picture) == noErr) StripPrivateBlock(area, picture);
    if (value) TbxDisposeHandle(value);
    SetPicture(area, picture, object);
    SetObjectFlags(object, uint16_t(ObjectFlags(object) | kObjectChanged));
    area->changeFlags |= 0x1;
    return true;
}

} // namespace

bool HasFieldLinks(ChartArea*, Handle list) {
    bool found = false;
    ForEachObject(list, [&](Handle h) {
        if (ObjectKind(h) == kObjectText && GetFieldReferences(h) && ObjectListCount(GetFieldReferences(h)) > 0)
            found = true;
        if (ObjectKind(h) == kObjectPicture && ObjectGet<int16_t>(h, kPictTable) > 0) found = true;
    });
    return found;
}

// Pairs are appended in the order of the walk and duplicates stay. A text showing field 5 of table
// 2 and then an expression gives 2, 5, -3, 0, -2, 0: six int16 values, so a handle of 12 bytes and
// 3 pairs.
Handle CollectFieldLinks(ChartArea*, Handle list) {
    std::vector<int16_t> pairs;
    ForEachObject(list, [&](Handle h) {
        if (ObjectKind(h) == kObjectText) {
            const Handle refs = GetFieldReferences(h);
            for (int16_t i = 0; refs && i < ObjectListCount(refs); i++) {
                const Handle entry = ObjectListAt(refs, i);
                const int16_t table = Ref(entry, kRefTable);
                if (table >= 1) {
                    pairs.push_back(table);
                    pairs.push_back(Ref(entry, kRefField));
                } else {
                    pairs.insert(pairs.end(), {int16_t(-3), int16_t(0), int16_t(-2), int16_t(0)});
                }
            }
        } else if (ObjectKind(h) == kObjectPicture && ObjectGet<int16_t>(h, kPictTable) > 0) {
            pairs.push_back(ObjectGet<int16_t>(h, kPictTable));
            pairs.push_back(ObjectGet<int16_t>(h, kPictField));
        }
    });
    if (pairs.empty()) return 0;
    Handle h = NewChartHandle(int32_t(pairs.size() * 2));
    if (h) std::memcpy(TbxDeref(h), pairs.data(), pairs.size() * 2);
    return h;
}

void PublishFieldLinks(ChartArea* area) {
    const Handle pairs = CollectFieldLinks(area, area->objectList);
    // An area that never showed a field has nothing to tell.
    if (!pairs && !area->fieldLinksAnnounced) return;
    // Remembers whether links were found the last time. When the last link goes, the flag is still
    // set from before, so one more call with a count of 0 goes out; after that the early return
    // applies.
    area->fieldLinksAnnounced = pairs != 0;
    const int32_t count = pairs ? TbxGetHandleSize(pairs) / 4 : 0;
    // The engine keeps the pairs it takes; refused, they are the area's.
    if (HostChooseHotLinkFromList(count, int32_t(uint32_t(AreaHandleOf(area))), pairs) != 0) DisposeChartHandle(pairs);
}

// Chooses between the reference as written, the formatted value and a blank. The caller owns the
// returned handle.
Handle FieldReferenceDisplayText(ChartArea* area, Handle entry) {
    if (!area->settings[kSetFieldDisplay]) return ReferenceText(entry);
    const int16_t table = Ref(entry, kRefTable), field = Ref(entry, kRefField);
    HostValue value{};
    bool have = false;
    if (table >= 1) have = FieldValue(table, field, &value);
    else if (table == kExpressionTable) have = Evaluate(area, entry, &value);
    // Evaluate has already refused such an expression, so without this return the blank further
    // down would be shown in place of the reference's own text.
    if (table == kExpressionTable && area->untrustedContent) return ReferenceText(entry);
    Handle text = 0;
    if (have) {
        uint8_t format[256];
        GetFormatText(entry, format);
        // A date or time takes the format by its code.
        const uint8_t kind = TbxDeref(entry)[kRefFormatKind];
        // The code byte counts only when the format's kind suits the value: a date format on a
        // value of kind 4 passes its code, the same format on a value of another kind passes 0.
        const bool coded = (kind == kDateFormatKind && value.kind == 4) || (kind == kTimeFormatKind && value.kind == 11);
        const int16_t number = coded ? int16_t(TbxDeref(entry)[kRefFormatCode]) : int16_t(0);
        if (HostFormatValue(&value, format[0] ? format : nullptr, number, &text) != 0) text = 0;
    }
    // A missing value, a failed formatting and an empty result end alike as one space, so the
    // reference keeps a character in its text.
    if (!text || TbxGetHandleSize(text) == 0) {
        DisposeChartHandle(text);
        text = TextHandleOf(reinterpret_cast<const uint8_t*>("\001 "));
    }
    return text;
}

// Recurses by itself and does not use ForEachObject, because a group's bounds can be computed only
// after its members are refreshed; nested groups are thus done from the inside out.
bool RefreshFieldValues(ChartArea* area, bool redraw, Handle list) {
    bool changed = false;
    for (int16_t i = 0; i < ObjectListCount(list); i++) {
        const Handle h = ObjectListAt(list, i);
        if (!h) continue;
        if (ObjectKind(h) == kObjectGroup) {
            if (RefreshFieldValues(area, redraw, Members(h))) {
                RecomputeObjectBounds(area, h);
                changed = true;
            }
        } else if (ObjectKind(h) == kObjectText) {
            // The refresh stands left of the || so that it runs even when an earlier object has
            // already set the flag.
            changed = RefreshText(area, redraw, h) || changed;
        } else if (ObjectKind(h) == kObjectPicture) {
            changed = RefreshPicture(area, h) || changed;
        }
    }
    return changed;
}

void FreezeFieldLinks(ChartArea* area, Handle list) {
    ForEachObject(list, [&](Handle h) {
        if (ObjectKind(h) == kObjectText) {
            const Handle refs = GetFieldReferences(h);
            // Leaves the visit of this object, not the walk, and keeps a text without references
            // from being flagged as changed.
            if (!refs) return;
            for (int16_t i = 0; i < ObjectListCount(refs); i++) {
                Handle entry = ObjectListAt(refs, i);
                DisposeChartHandle(entry);
            }
            DisposeChartHandle(refs);
            // The entries and their list are gone by now; an uncleared slot would keep a handle to
            // freed memory.
            ObjectPut<int32_t>(h, kTextFieldRefs, 0);
        } else if (ObjectKind(h) == kObjectPicture) {
            ObjectPut<int16_t>(h, kPictTable, 0);
            ObjectPut<int16_t>(h, kPictField, 0);
        }
        SetObjectFlags(h, uint16_t(ObjectFlags(h) | kObjectChanged));
    });
    MarkChartChanged(area);
}

namespace {

// Whether a reference's characters meet the selection (a caret inside it
// counts).
bool ReferenceInSelection(Handle entry, int16_t selStart, int16_t selEnd) {
    // The stored start counts from 1. Start 5 with length 3 gives first 4 and end 7: a caret at 5
    // or 6 lies inside, one at 4 or 7 does not, and a selection from 6 to 10 meets the reference
    // while one from 7 to 9 misses it.
    const int32_t first = Ref(entry, kRefStart) - 1, end = first + Ref(entry, kRefLength);
    if (selStart == selEnd) return first < selStart && selStart < end;
    return first < selEnd && selStart < end;
}

OSErr FormatReference(Handle entry, uint8_t kind, uint8_t code, const uint8_t* format) {
    // The format text goes first because it can fail; kind and code are written only after it is
    // in, so an entry keeps its three parts in agreement.
    const OSErr err = SetFormatText(entry, format);
    if (err != noErr) return err;
    TbxDeref(entry)[kRefFormatKind] = kind;
    TbxDeref(entry)[kRefFormatCode] = code;
    return noErr;
}

// The text's references that pass the test take the format; whether any.
template <typename Test> bool FormatReferences(Handle text, uint8_t kind, uint8_t code, const uint8_t* format, Test test) {
    const Handle refs = GetFieldReferences(text);
    bool any = false;
    for (int16_t i = 0; refs && i < ObjectListCount(refs); i++) {
        const Handle entry = ObjectListAt(refs, i);
        if (test(entry) && FormatReference(entry, kind, code, format) == noErr) any = true;
    }
    return any;
}

// Every reference of the list's texts takes the format and is shown anew;
// a group whose member changed takes its new bounds. Whether any changed.
bool FormatListReferences(ChartArea* area, uint8_t kind, uint8_t code, const uint8_t* format, Handle list) {
    bool changed = false;
    for (int16_t i = 0; i < ObjectListCount(list); i++) {
        const Handle h = ObjectListAt(list, i);
        if (!h) continue;
        if (ObjectKind(h) == kObjectGroup) {
            if (FormatListReferences(area, kind, code, format, Members(h))) {
                RecomputeObjectBounds(area, h);
                changed = true;
            }
        } else if (ObjectKind(h) == kObjectText &&
                   FormatReferences(h, kind, code, format, [](Handle) { return true; })) {
            RefreshText(area, true, h);
            changed = true;
        }
    }
    return changed;
}

} // namespace

void SetFieldReferenceFormat(ChartArea* area, uint8_t kind, uint8_t code, const uint8_t* format, Handle list) {
    bool changed = false;
    // A text being edited takes precedence, and the list is then not looked at even when no
    // reference lies in the selection.
    if (const Handle edited = area->editedText) {
        const TEHandle record = TextObjectRecord(edited);
        if (!record) return;
        const TERec* r = reinterpret_cast<const TERec*>(TbxDeref(Handle(record)));
        // The selection is copied out before the formats are set, because the record pointer comes
        // from a handle and cannot be relied on once memory is allocated.
        const int16_t start = r->selStart, end = r->selEnd;
        changed = FormatReferences(edited, kind, code, format,
                                   [&](Handle entry) { return ReferenceInSelection(entry, start, end); });
        if (changed) RefreshText(area, true, edited);
    } else {
        changed = list && FormatListReferences(area, kind, code, format, list);
    }
    if (!changed) return;
    RecomputeSelectionBounds(area);
    MarkChartChanged(area);
}
