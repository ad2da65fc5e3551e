// The Edit menu in a form: undo, cut, copy, paste, clear and select all act
// on the text being entered, on a picture field or picture variable, on an
// area object (told by an area event of its own) or, in a list form, on the
// highlighted records; with another process's window in front the command
// goes to that process as its Command key. The menu's items follow what the
// form can do whenever its window comes to the front.
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/forms/runtime/HotLinks.h"

#include "engine/services/ClipboardWindow.h"
#include "engine/services/EngineMenus.h"
#include "engine/db/Records.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableLookups.h"
#include "engine/forms/model/Forms.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/plugins/PluginHost.h"
#include "engine/util/Drawing.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/lang/resources/StructureResources.h"
#include "framework/graphics/PictureDialogs.h"
#include "framework/graphics/QuickTimeBridge.h"
#include "framework/foundation/PluginInterface.h"
#include "framework/graphics/QuickTimeImages.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr FourCharCode kTextScrap = MakeFourCharCode("TEXT");
constexpr FourCharCode kPictureScrap = MakeFourCharCode("PICT");
// Pictures keep their origin and transfer mode in 6 bytes after the data,
// which the clipboard does not carry.
constexpr int32_t kPictureTrailer = 6;
constexpr int32_t kEntryTextRoom = 32700;
constexpr int32_t kWholeEntryText = 32000;
constexpr int32_t kSelectAllEnd = 32766;
constexpr uint16_t kCommandModifier = 256;
constexpr int16_t kAreaEditMenu = 43;
// Pasted pictures: the settings offered with the Option key, and a picture
// field's mark for compressed pictures (bit 15 of its second flags word)
// with the resource that holds its settings.
constexpr FourCharCode kJpegCodec = MakeFourCharCode("jpeg");
constexpr int32_t kNormalQuality = 512;
constexpr OSErr kNoPictureServices = -9955;
constexpr int kPictureFlagsOffset = 52;
constexpr uint16_t kCompressedPictures = 0x8000;
constexpr int32_t kCompressionRecordSize = 38;
constexpr int32_t kSpatialSettingsOffset = 12;
constexpr uint8_t kMenuEvent = 18;

// The area event of an item (undo 30 to select all 35), 0 for none.
int16_t AreaEventOfItem(int16_t item) {
    switch (item) {
    case kEditUndoItem: return 30;
    case kEditCutItem: return 31;
    case kEditCopyItem: return 32;
    case kEditPasteItem: return 33;
    case kEditClearItem: return 34;
    case kEditSelectAllItem: return 35;
    default: return 0;
    }
}
// The key another process's window gets for an item, 0 for none.
uint8_t KeyOfItem(int16_t item) {
    switch (item) {
    case kEditUndoItem: return 'z';
    case kEditCutItem: return 'x';
    case kEditCopyItem: return 'c';
    case kEditPasteItem: return 'v';
    case kEditSelectAllItem: return 'a';
    default: return 0;
    }
}

// Sends an area object one of its events with the message, the form's
// drawing origin and clip in place.
void SendAreaEvent(FormEventContext* context, Handle object, int16_t code, int32_t message) {
    const FormEventRecord saved = CurrentFormEvent;
    CurrentFormEvent.eventCode = code;
    CurrentFormEvent.firstValue = message;
    CurrentFormEvent.reply = 0;
    SetFormScrollAndClip(context);
    RunThenRedrawForm(object, 1, context->form);
    CurrentFormEvent = saved;
}

// The entry has a display format that places characters (not a set of
// accepted characters): such an entry takes no paste, cut or clear.
bool HasPlacingFormat(const FormState* form) {
    return form->entryFormat && EntryFilterSegmentCount(form->entryFormat) > 0 && !IsSetOnlyFilter(form->entryFormat);
}

// The picture field the entry object shows, with its table's definition and
// the record it is read from.
struct PictureField {
    Handle definition = 0;
    Handle record = 0;
    int16_t table = 0;
    int16_t field = 0;
};
bool EntryPictureField(FormEventContext* context, PictureField* out) {
    FormState* form = context->form;
    Handle object = form->entryObject;
    if (!object || FormObjectOf(object)->type != kFieldObjectType) return false;
    int16_t entryIndex = 0, line = 0;
    CurrentSubformLine(form, &entryIndex, &line);
    int32_t recordNumber = -1;
    GetObjectTableContext(form->tableDefinition, form->record, object, &out->definition, &out->record, entryIndex,
                          &recordNumber, &out->table, form);
    out->field = FormObjectAs<FieldObjectRecord>(object)->field;
    if (const SubformEntry* entry = FormSubformEntry(form, entryIndex)) {
        out->definition = entry->tableDefinition;
        out->record = entry->lineRecord;
    }
    return out->definition && out->field >= 1 && out->field <= FieldCountOf(out->definition) &&
           FieldDescriptorOf(out->definition, out->field)[kFieldType] == kFieldPicture;
}
Handle FieldPicture(const PictureField& p) {
    if (!p.record) return 0;
    TypedValue value{};
    GetFieldValue(p.definition, p.record, p.field, &value);
    Handle h;
    std::memcpy(&h, value.payload + 2, 4);
    return h;
}
// The field's picture replaced; the one it held goes.
void StoreFieldPicture(const PictureField& p, Handle picture) {
    const Handle old = FieldPicture(p);
    TypedValue value{};
    value.type = kFieldPicture;
    const int32_t size = picture ? TbxGetHandleSize(picture) : 0;
    const int16_t length = int16_t(size >= 32768 ? -1 : size);
    std::memcpy(value.payload, &length, 2);
    std::memcpy(value.payload + 2, &picture, 4);
    SetFieldValue(p.definition, p.record, p.field, &value);
    if (old && old != picture && TbxIsValidHandle(old)) TbxDisposeHandle(old);
}

// An enterable variable's picture and its size (0 for another value).
bool IsPictureVariable(Handle object, TypedValue* value) {
    if (!object || FormObjectOf(object)->type != kActiveObjectType ||
        FormObjectAs<ActiveObjectRecord>(object)->kind != kEnterableVariableKind)
        return false;
    GetObjectVariableValue(object, value);
    return value->type == kPictureValue;
}
Handle ValuePicture(const TypedValue& value) {
    Handle h;
    std::memcpy(&h, value.payload + 4, 4);
    return h;
}
void StoreVariablePicture(Handle object, Handle picture) {
    TypedValue value{};
    value.type = kPictureValue;
    const int32_t size = picture ? TbxGetHandleSize(picture) : 0;
    std::memcpy(value.payload, &size, 4);
    std::memcpy(value.payload + 4, &picture, 4);
    SetObjectVariableValue(object, &value);
}

// A picture's data (nothing after it) recompressed in place; left as it
// was when the picture services cannot.
void TranscodePastedPicture(Handle* picture, const CompressionSettings& settings) {
    if (GetQuickTimeVersion() == 0) return;
    OSErr err = noErr;
    Handle compressed = TranscodePictHandle(*picture, &settings, &err);
    if (!compressed) return;
    TbxDisposeHandle(*picture);
    *picture = compressed;
}

// The picture on the clipboard, recompressed with the settings when some
// were chosen, with an empty trailer (null when none). A picture the
// picture services cannot recompress is pasted as it is.
Handle PictureFromScrap(const CompressionSettings* settings) {
    Handle picture = TbxNewHandle(0);
    if (!picture) return 0;
    const int32_t length = GetScrapData(picture, kPictureScrap);
    if (length <= 0) {
        TbxDisposeHandle(picture);
        return 0;
    }
    if (settings) TranscodePastedPicture(&picture, *settings);
    const int32_t size = TbxGetHandleSize(picture);
    TbxSetHandleSize(picture, size + kPictureTrailer);
    if (TbxMemError() != noErr) {
        TbxDisposeHandle(picture);
        return 0;
    }
    std::memset(TbxDeref(picture) + size, 0, kPictureTrailer);
    return picture;
}
// A picture's data without its trailer on the clipboard.
void PutPictureOnScrap(Handle picture) {
    const int32_t size = picture ? TbxGetHandleSize(picture) : 0;
    if (size <= kPictureTrailer) return;
    ClearScrap();
    TbxLockHandle(picture);
    PutScrapData(size - kPictureTrailer, kPictureScrap, TbxDeref(picture));
    TbxUnlockHandle(picture);
}

// The compression settings the user chooses for a pasted picture, offered
// as JPEG at normal quality; -9955 without picture services or when the
// dialog is cancelled (the picture is then pasted as it is).
OSErr AskPastePictureCompression(CompressionSettings* settings) {
    *settings = CompressionSettings{kJpegCodec, 0, 0, kNormalQuality};
    return AskImageCompressionSettings(settings) ? OSErr(noErr) : kNoPictureServices;
}

// The settings a picture field's pasted pictures are recompressed with: a
// field marked for compressed pictures takes them from its structure
// resource ('Q', 'T' and the table's word, id the field number), whose
// spatial settings lie at kSpatialSettingsOffset of its first 38 bytes.
// False when the field is not marked or has no such resource.
bool FieldCompressionSettings(const PictureField& p, CompressionSettings* settings) {
    uint16_t flags;
    std::memcpy(&flags, FieldDescriptorOf(p.definition, p.field) + kPictureFlagsOffset, 2);
    if (!(flags & kCompressedPictures)) return false;
    int16_t word = 0;
    if (Handle list = FindTableListRecord(p.definition); list && TbxGetHandleSize(list) >= kListRecordWord + 2)
        std::memcpy(&word, TbxDeref(list) + kListRecordWord, 2);
    const FourCharCode type = (FourCharCode('Q') << 24) | (FourCharCode('T') << 16) | uint16_t(word);
    uint8_t record[kCompressionRecordSize];
    if (ReadResourceData(type, p.field, record, kCompressionRecordSize, 1) != 0) return false;
    std::memcpy(settings, record + kSpatialSettingsOffset, sizeof *settings);
    return true;
}

// The settings a paste into the entry uses: asked for with the Option key
// down, else the field's own; null for none.
const CompressionSettings* PasteCompression(const PictureField* field, CompressionSettings* settings) {
    if (OptionKeyDown()) return AskPastePictureCompression(settings) == noErr ? settings : nullptr;
    return field && FieldCompressionSettings(*field, settings) ? settings : nullptr;
}

// The steps after a picture field or variable changed: marked, "UserSet"
// for a list form, its method told (event 20), and with notify the hot
// links when the table's marks say so.
void AfterPictureChange(FormEventContext* context, Handle object, bool field, bool notify = true) {
    FormState* form = context->form;
    SetObjectEdited(object, true);
    if (field) form->recordChanged = 1;
    InvalidateFormObject(form, object);
    if (form->listForm) PublishUserSet(context);
    const int32_t method = FormObjectOf(object)->type == kFieldObjectType
                               ? FormObjectAs<FieldObjectRecord>(object)->methodNumber
                               : FormObjectAs<ActiveObjectRecord>(object)->methodNumber;
    CallFormObjectMethod(form->tableDefinition, form->record, int16_t(method), 0, 0, object, kMethodValueStored,
                         context);
    const ProcessRecord* process = CurrentProcessRecord();
    if (field && notify && TakeModifiedSummary(process ? process->entryLevel : 0)) NotifyHotLinksOfModifiedFields();
}

void InvalidateClip() {
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    if (!port) return;
    Handle clip = TbxNewRgn();
    if (!clip) return;
    TbxGetClip(clip);
    InvalidateCurrentPortRegion(clip);
    TbxDisposeRgn(clip);
}

TERec* Text(const FormState* form) { return TbxDerefAs<TERec>(form->entryText); }

} // namespace

void MarkEntryTextChanged(FormEventContext* context) {
    FormState* form = context->form;
    if (!form->entryObject) return;
    SetObjectEdited(form->entryObject, true);
    if (FormObjectOf(form->entryObject)->type == kFieldObjectType) form->recordChanged = 1;
    SyncTextScrollBar(context);
}

void UndoEntryText(FormEventContext* context) {
    FormState* form = context->form;
    if (!form->entryObject || !form->savedText || !form->entryText) return;
    SetEntryObjectColors(context);
    Handle current = TbxTEGetText(form->entryText);
    const int32_t length = Text(form)->teLength;
    Handle copy = TbxNewHandle(length);
    if (!copy) return;
    if (length > 0 && current) std::memcpy(TbxDeref(copy), TbxDeref(current), size_t(length));
    TbxLockHandle(form->savedText);
    TbxTESetText(TbxDeref(form->savedText), TbxGetHandleSize(form->savedText), form->entryText);
    TbxUnlockHandle(form->savedText);
    TbxDisposeHandle(form->savedText);
    form->savedText = copy;
    form->savedTextPresent = 1;
    TbxTEUpdate(&Text(form)->viewRect, form->entryText);
    ResetPortColors();
    MarkEntryTextChanged(context);
}

void CutOrCopyInForm(FormEventContext* context, bool cut) {
    FormState* form = context->form;
    ClipToEntryObject(context);
    RememberEntryText(context);
    Handle object = form->entryObject;
    if (form->entryText) {
        if (!cut || HasPlacingFormat(form)) {
            TbxTECopy(form->entryText);
        } else {
            SetEntryObjectColors(context);
            TbxTECut(form->entryText);
            ResetPortColors();
            MarkEntryTextChanged(context);
        }
        ClearScrap();
        TbxTEToScrap();
        return;
    }
    PictureField field;
    if (EntryPictureField(context, &field)) {
        Handle picture = FieldPicture(field);
        if (!picture) return;
        PutPictureOnScrap(picture);
        if (!cut) return;
        EnterEntryLevel();
        ClearRelatedFieldFlags(context);
        StoreFieldPicture(field, 0); // the field lets go of the picture
        InvalidateClip();
        AfterPictureChange(context, object, true);
        LeaveEntryLevel();
        return;
    }
    TypedValue value{};
    if (IsPictureVariable(object, &value) && ValuePicture(value) && TbxGetHandleSize(ValuePicture(value)) > 0) {
        PutPictureOnScrap(ValuePicture(value));
        if (!cut) return;
        StoreVariablePicture(object, 0);
        InvalidateClip();
        AfterPictureChange(context, object, false);
    }
}

void PasteInForm(FormEventContext* context) {
    FormState* form = context->form;
    RememberEntryText(context);
    Handle object = form->entryObject;
    PictureField field;
    if (ScrapHasType(kPictureScrap) && EntryPictureField(context, &field) && field.record) {
        EnterEntryLevel();
        ClearRelatedFieldFlags(context);
        CompressionSettings settings{};
        if (Handle picture = PictureFromScrap(PasteCompression(&field, &settings))) {
            StoreFieldPicture(field, picture);
            if (TableContext* t = GetTableContext(field.table)) t->modified = 1;
            AfterPictureChange(context, object, true);
        }
        LeaveEntryLevel();
        return;
    }
    TypedValue value{};
    const bool variable = object && FormObjectOf(object)->type == kActiveObjectType &&
                          FormObjectAs<ActiveObjectRecord>(object)->kind == kEnterableVariableKind;
    if (variable) GetObjectVariableValue(object, &value);
    const bool takesPicture = variable && (value.type == kPictureValue ||
                                           (!form->dialogContext && (value.type == kTextValue ||
                                                                     value.type == kUndefinedValue)));
    if (ScrapHasType(kPictureScrap) && takesPicture) {
        CompressionSettings settings{};
        Handle picture = PictureFromScrap(PasteCompression(nullptr, &settings));
        if (!picture) return;
        DisposeEntryText(form);
        StoreVariablePicture(object, picture);
        AfterPictureChange(context, object, false);
        return;
    }
    if (!ScrapHasType(kTextScrap)) return;
    TbxTEFromScrap();
    if (!form->entryText) return;
    if (HasPlacingFormat(form)) return;
    // The entry text stays within its room.
    const TERec* te = Text(form);
    const int32_t kept = te->teLength - (te->selEnd - te->selStart);
    const int32_t room = std::clamp<int32_t>(kEntryTextRoom - kept, 0, kEntryTextRoom);
    if (TbxTEGetScrapLength() > room) TbxTESetScrapLength(room);
    SetEntryObjectColors(context);
    if (form->entryFormat && IsSetOnlyFilter(form->entryFormat)) {
        // Only the characters the filter accepts, in their order.
        const EntryFilterSegment* accepted = EntryFilterSegmentAt(form->entryFormat, 0);
        std::vector<uint8_t> kept;
        for (uint8_t c : TbxTextEditScrap().text)
            if (accepted && IsEntryCharacterAllowed(accepted, c)) kept.push_back(c);
        TbxTEDelete(form->entryText);
        TbxTEInsert(kept.data(), int32_t(kept.size()), form->entryText);
    } else {
        TbxTEPaste(form->entryText);
    }
    ResetPortColors();
    MarkEntryTextChanged(context);
}

void ClearInForm(FormEventContext* context) {
    FormState* form = context->form;
    Handle object = form->entryObject;
    if (!object) return;
    ClipToEntryObject(context);
    RememberEntryText(context);
    if (form->entryText) {
        if (HasPlacingFormat(form)) return;
        SetEntryObjectColors(context);
        if (Text(form)->selStart == Text(form)->selEnd) TbxTESetSelect(0, kWholeEntryText, form->entryText);
        TbxTEDelete(form->entryText);
        ResetPortColors();
        MarkEntryTextChanged(context);
        InvalidateClip();
        return;
    }
    if (FormObjectOf(object)->type == kFieldObjectType) {
        PictureField field;
        const bool picture = EntryPictureField(context, &field);
        int16_t entryIndex = 0, line = 0;
        CurrentSubformLine(form, &entryIndex, &line);
        Handle definition = 0, record = 0;
        int32_t recordNumber = -1;
        int16_t table = 0;
        GetObjectTableContext(form->tableDefinition, form->record, object, &definition, &record, entryIndex,
                              &recordNumber, &table, form);
        const int16_t number = FormObjectAs<FieldObjectRecord>(object)->field;
        if (picture && field.record) {
            StoreFieldPicture(field, 0);
        } else if (definition && record && number >= 1 && number <= FieldCountOf(definition) &&
                   FieldDescriptorOf(definition, number)[kFieldType] == kFieldBoolean) {
            TypedValue no{};
            no.type = kBooleanValue;
            SetFieldValue(definition, record, number, &no);
        }
        AfterPictureChange(context, object, true, false);
    } else {
        TypedValue value{};
        if (IsPictureVariable(object, &value) && ValuePicture(value) && TbxGetHandleSize(ValuePicture(value)) > 0) {
            StoreVariablePicture(object, 0);
            AfterPictureChange(context, object, false);
        } else {
            InvalidateFormObject(form, object);
        }
    }
    InvalidateClip();
}

void SelectAllInForm(FormEventContext* context) {
    FormState* form = context->form;
    if (form->listForm) {
        const int16_t table = int16_t(form->tableNumber);
        const TableContext* t = GetTableContext(table);
        const int32_t count = t ? t->count : 0;
        for (int32_t position = 0; position < count; ++position)
            HighlightRecord(GetSelectedRecordNumber(position, table), table);
        if (form->window) InvalidateCurrentPortRect(&form->formArea);
        if (form->pageContainer && IsObjectEventEnabled(form->pageContainer, kMethodClick)) {
            PublishUserSet(context);
            CallFormObjectMethod(form->tableDefinition, form->record, 0, 0, 0, 0, kMethodClick, context);
        }
        return;
    }
    if (form->entryText) TbxTESetSelect(0, kSelectAllEnd, form->entryText);
}

void DoFormEditCommand(FormEventContext* context, int32_t choice) {
    FormState* form = context->form;
    NoteFormStep("DoFormEditCommand", form);
    const int16_t item = int16_t(choice & 0xFFFF);
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    if (port && form->window && port == form->window) TbxClipRect(&form->formArea);
    if (item >= kEditUndoItem && item <= kEditPasteItem && TbxSystemEdit(int16_t(item - 1))) return;
    Handle entry = form->entryObject;
    if (entry && IsAreaObject(entry) && item <= kEditSelectAllItem) {
        if (const int16_t code = AreaEventOfItem(item)) SendAreaEvent(context, entry, code, choice);
    } else if (item <= kEditClipboardItem) {
        WindowPtr front = TbxFrontWindow();
        if (front && front != form->window) {
            if (item == kEditClipboardItem) {
                ShowClipboardWindow();
            } else if (const uint8_t key = KeyOfItem(item)) {
                // The command belongs to the window in front: its process
                // gets the Command key of the item.
                ToolboxEvent event{};
                event.kind = kKeyDown;
                event.message = key;
                event.when = TbxTickCount();
                event.modifiers = kCommandModifier;
                if (const int16_t process = GetWindowProcess(front); process > 0) PostEventToProcess(&event, process);
            }
        } else {
            switch (item) {
            case kEditUndoItem: UndoEntryText(context); break;
            case kEditCutItem: CutOrCopyInForm(context, true); break;
            case kEditCopyItem: CutOrCopyInForm(context, false); break;
            case kEditPasteItem: PasteInForm(context); break;
            case kEditClearItem: ClearInForm(context); break;
            case kEditSelectAllItem: SelectAllInForm(context); break;
            case kEditClipboardItem: ShowClipboardWindow(); break;
            default: break;
            }
        }
    }
    // An engine dialog's own handler hears of the menu choice.
    if (form->dialogContext && form->eventCallback && context->event) {
        const uint32_t message = context->event->message;
        context->event->message = uint32_t(choice);
        form->eventCallback(form->eventCallbackData, form->eventCallbackData2, form->currentObjectName, kMenuEvent, 1);
        context->event->message = message;
    }
}

void UpdateFormEditMenu(FormEventContext* context) {
    FormState* form = context->form;
    NoteFormStep("UpdateFormEditMenu", form);
    Handle menu = TbxGetMenuHandle(kEngineEditMenuId);
    if (!menu || !form->window || FindActiveWindow() != form->window) return;
    auto set = [menu](int16_t item, bool on) { on ? TbxEnableItem(menu, item) : TbxDisableItem(menu, item); };
    set(kEditUndoItem, form->savedTextPresent != 0);
    Handle entry = form->entryObject;
    if (entry && IsAreaObject(entry)) {
        for (int16_t item = kEditUndoItem; item <= kEditSelectAllItem; ++item) set(item, true);
        SendAreaEvent(context, entry, kAreaEditMenu, int32_t(menu));
    } else if (entry) {
        if (form->entryText) {
            const bool selection = Text(form)->selStart != Text(form)->selEnd;
            set(kEditCutItem, selection);
            set(kEditCopyItem, selection);
            set(kEditPasteItem, ScrapHasType(kTextScrap));
        } else {
            set(kEditPasteItem, ScrapHasType(kPictureScrap));
            set(kEditCutItem, true);
            set(kEditCopyItem, true);
        }
        set(kEditClearItem, true);
        set(kEditSelectAllItem, true);
    } else {
        for (int16_t item = kEditCutItem; item <= kEditClearItem; ++item) set(item, false);
        set(kEditSelectAllItem, form->listForm != 0);
    }
    // The process's front window: the top of its window stack, else the
    // front window.
    const ProcessRecord* process = CurrentProcessRecord();
    const bool stacked = process && process->windowLevelCount > 0 && process->windowLevels;
    const void* front = stacked ? TbxDerefAs<WindowLevelEntry>(process->windowLevels)[process->windowLevelCount - 1].window
                                : static_cast<void*>(TbxFrontWindow());
    if (front == form->window) {
        set(kEditClipboardItem, true);
        if (ExternalWindowCount() > 0) NotifyFrontExternalWindow(menu);
    }
}
