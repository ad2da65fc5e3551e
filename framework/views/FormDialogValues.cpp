// The form dialog's variables and objects by name: values, pictures,
// visibility, entry rules, focus and placing panes over objects.
#include "framework/views/FormDialogValues.h"

#include "framework/foundation/StringObject.h"
#include "framework/foundation/Clipboard.h"
#include "framework/foundation/DataObject.h"
#include "framework/foundation/EngineValues.h"
#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleManager.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/HostBridgeBlock.h"
#include "framework/foundation/ResourceFile.h"
#include "framework/graphics/Pictures.h"
#include "framework/graphics/PortVariants.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/FormDialog.h"
#include "framework/views/FormDialogSelectors.h"
#include "framework/views/Pane.h"
#include "platform/toolbox/Memory.h"
#include "platform/win32/Gdi.h"
#include "platform/win32/Metafiles.h"

#include <cstring>

namespace {

// The engine's picture trailer: three 16-bit zeros after the PICT data.
constexpr int32_t kPictureTrailer = 6;

// Sets the string from a text handle's Macintosh characters and disposes
// of the handle; an empty string without one.
void TakeTextHandle(StringObject* string, Handle handle) {
    string->SetState(0, -1);
    string->SetEmpty(false);
    if (!handle) return;
    string->SetFromHandle(handle, kMacKind);
    // GetLongText and CopyEditText pass in a handle received from the engine and must not touch it
    // after this call.
    TbxDisposeHandle(handle);
}

// The metafile's pixels as a PICT of its pixel size: played over white into
// a 32-bit section, whose pixels become one direct-bits opcode. The vector
// form is lost; every pixel is kept.
Handle RecordMetafileAsPict(EnhMetafilePicture* picture) {
    int32_t w = 0, h = 0;
    picture->GetPixelSize(&w, &h);
    win32::HENHMETAFILE metafile = picture->GetMetafile();
    // QuickDraw coordinates are signed 16-bit numbers, so a side above 32767 has no valid PICT
    // frame. Empty pictures are refused here too, before a section of no size is made.
    if (!metafile || w <= 0 || h <= 0 || w > 32767 || h > 32767) return 0;
    DibSectionPort port(w, h, 32);
    win32::HDC dc = port.GetDC();
    if (!dc || !port.bits) return 0;
    // A metafile need not paint every pixel, and the bits are recorded as they stand. The white
    // fill gives the unpainted ones a paper colour.
    win32::PatBlt(dc, 0, 0, w, h, win32::WHITENESS);
    win32::RECT frame{0, 0, w, h};
    win32::PlayEnhMetaFile(dc, metafile, &frame);
    return port.MakePictData();
}

} // namespace

Handle NewTextHandleFromString(StringObject* string) {
    int32_t n = string ? string->GetLength() : 0;
    // Two bytes are reserved for each character, because Macintosh text in some scripts needs two,
    // plus one for the closing zero. Ten characters reserve 21 bytes. From 16000 characters on the
    // reserve stays at 32000, so longer text is cut at 31999 bytes.
    int32_t reserve = 2 * n + 1;
    if (2 * n >= 31999) reserve = 32000;
    Handle handle = TbxNewHandle(reserve);
    if (!handle) return 0;
    int32_t written = string ? string->CopyCharacters(TbxDeref(handle), reserve - 1, kMacKind) : 0;
    // The zero fits because the copy was limited to reserve - 1 bytes. The resize then trims the
    // handle to the text alone, so its size is the text length. A null or empty string gives a
    // valid handle of size 0, not a null one.
    TbxDeref(handle)[written] = 0;
    TbxSetHandleSize(handle, written);
    return handle;
}

// --- Values ---

void FormDialog::SetObjectNumber(StringObject* name, int32_t value) {
    EngineCallbackBlock block = NewRequestBlock();
    block.longValue.Set(value);
    NamedRequest(kSelDialogSetNumber, name, &block, true);
}

// The answer comes back in longValue, the same field SetObjectNumber fills. It is read whether or
// not the request succeeded.
int32_t FormDialog::GetObjectNumber(StringObject* name) {
    EngineCallbackBlock block = NewRequestBlock();
    NamedRequest(kSelDialogGetNumber, name, &block, false);
    return block.longValue.Get();
}

void FormDialog::SetObjectReal(StringObject* name, double value) {
    EngineCallbackBlock block = NewRequestBlock();
    block.realValue = value;
    NamedRequest(kSelDialogSetReal, name, &block, true);
}

double FormDialog::GetObjectReal(StringObject* name) {
    EngineCallbackBlock block = NewRequestBlock();
    NamedRequest(kSelDialogGetReal, name, &block, false);
    return block.realValue;
}

void FormDialog::SetObjectText(StringObject* name, StringObject* text) {
    EngineCallbackBlock block = NewRequestBlock();
    PutRequestText(block.text, text, kRequestTextMax);
    NamedRequest(kSelDialogSetText, name, &block, true);
}

void FormDialog::SetObjectTextFromPString(StringObject* name, const uint8_t* text) {
    EngineCallbackBlock block = NewRequestBlock();
    // The first byte of a Pascal string is its length, so length + 1 bytes are copied, at most
    // 256. A null pointer skips the copy and the request goes out with the text area as
    // NewRequestBlock left it.
    if (text) std::memcpy(block.text, text, size_t(text[0]) + 1);
    NamedRequest(kSelDialogSetText, name, &block, true);
}

// Uses the selector of SetObjectText but places no text in the request.
void FormDialog::ClearObjectText(StringObject* name) {
    NamedCall(kSelDialogSetText, name, true);
}

void FormDialog::GetObjectText(StringObject* name, StringObject* text) {
    EngineCallbackBlock block = NewRequestBlock();
    NamedRequest(kSelDialogGetText, name, &block, false);
    GetRequestText(text, block.text, kRequestTextMax);
}

void FormDialog::SetLongText(StringObject* name, StringObject* text) {
    EngineCallbackBlock block = NewRequestBlock();
    block.handle.SetHandle(NewTextHandleFromString(text));
    NamedRequest(kSelDialogSetLongText, name, &block, true);
}

// The same request as SetLongText, sent without a text handle.
void FormDialog::ClearLongText(StringObject* name) {
    EngineCallbackBlock block = NewRequestBlock();
    NamedRequest(kSelDialogSetLongText, name, &block, true);
}

void FormDialog::GetLongText(StringObject* name, StringObject* text) {
    EngineCallbackBlock block = NewRequestBlock();
    NamedRequest(kSelDialogGetLongText, name, &block, false);
    Handle handle = block.handle.GetHandle();
    // The handle field is tested before use, because TakeTextHandle reads and disposes of what it
    // is given. An invalid handle is treated as no text and empties the caller's string.
    TakeTextHandle(text, TbxIsValidHandle(handle) ? handle : 0);
}

void FormDialog::SetObjectDate(StringObject* name, DataObject* date) {
    EngineCallbackBlock block = NewRequestBlock();
    // The triple starts as zeros, so a null date is sent as a zero date.
    DateTriple triple{};
    if (date) date->GetDate(&triple, -1);
    std::memcpy(block.dateValue, &triple, sizeof block.dateValue);
    NamedRequest(kSelDialogSetDate, name, &block, true);
}

void FormDialog::SetObjectTime(StringObject* name, DataObject* value) {
    EngineCallbackBlock block = NewRequestBlock();
    // A time travels as a plain long, and a missing value is sent as 0.
    block.longValue.Set(value ? value->GetLong(-1) : 0);
    NamedRequest(kSelDialogSetTime, name, &block, true);
}

void FormDialog::GetObjectTime(StringObject* name, DataObject* value) {
    EngineCallbackBlock block = NewRequestBlock();
    NamedRequest(kSelDialogGetTime, name, &block, true);
    if (value) value->SetLong(block.longValue.Get(), -1);
}

// The engine fills a record on this stack frame through the pointer in handle, so the request must
// be complete before the value is built. Null comes back without a bridge, and also when the
// bridge cannot convert the record; no NullValue takes its place as it does in EvaluateFormula.
DataObject* FormDialog::GetObjectValue(StringObject* name) {
    EngineValueRecord record;
    std::memset(&record, 0, sizeof record);
    reinterpret_cast<uint8_t*>(&record)[0] = 255;
    EngineCallbackBlock block = NewRequestBlock();
    block.handle.SetPointer(&record);
    NamedRequest(kSelDialogValue, name, &block, false);
    HostBridge* bridge = GetHostBridge();
    return bridge ? bridge->CreateValueForDescriptor(&record) : nullptr;
}

// --- Pictures ---

void FormDialog::SetObjectPicture(StringObject* name, Handle picture, int32_t size) {
    // The size is the length of the PICT data without the trailer. With a size of 1000 the handle
    // becomes 1006 bytes and bytes 1000 to 1005 are zeroed. The caller's handle itself is resized
    // and written to, so pass one that nobody else relies on. A null picture is still sent on.
    if (picture) {
        TbxSetHandleSize(picture, size + kPictureTrailer);
        // A handle that cannot hold the trailer keeps its size and gets none.
        if (TbxGetHandleSize(picture) == size + kPictureTrailer)
            std::memset(TbxDeref(picture) + size, 0, kPictureTrailer);
    }
    BeginUpdate();
    EngineCallbackBlock block = NewRequestBlock();
    block.handle.SetHandle(picture);
    NamedRequest(kSelDialogSetPicture, name, &block, false);
}

// A missing file, an id of 0 or a resource that is not found leaves copy null, and the object is
// then sent a null picture. SetObjectPictureFromPicture differs: it sends nothing when it has no
// data.
void FormDialog::SetObjectPictureResource(StringObject* name, ResourceFile* file, int16_t id) {
    Handle copy = 0;
    int32_t size = 0;
    if (file && id != 0) {
        uint8_t isRecord = 0;
        Handle resource = file->GetResource(kClipboardPicture, id, &isRecord);
        if (resource) {
            size = file->GetResourceSize(resource);
            // The resource belongs to the file, and SetObjectPicture changes the handle it gets,
            // so a private copy is made. It is allocated with the trailer's room already in it,
            // which spares the later resize from having to grow it.
            copy = TbxNewHandle(size + kPictureTrailer);
            if (copy) std::memcpy(TbxDeref(copy), TbxDeref(resource), size_t(size));
            // The resource is released only after its bytes have been copied, and also when the
            // copy could not be allocated.
            file->ReleaseResource(resource);
        }
    }
    // If the allocation failed, size still holds the resource's length, so 0 is passed to match
    // the null handle.
    SetObjectPicture(name, copy, copy ? size : 0);
}

void FormDialog::SetObjectPictureFromPicture(StringObject* name, Picture* picture) {
    int32_t size = 0;
    HostBridge* bridge = GetHostBridge();
    // The third argument asks for room for the trailer, but size comes back as the data length
    // alone, which is what SetObjectPicture expects. If the conversion fails, the object is sent
    // nothing.
    Handle handle = bridge ? bridge->CopyPictureAsPict(picture, &size, true) : 0;
    if (handle) SetObjectPicture(name, handle, size);
}

void FormDialog::SetObjectPictureFromShape(StringObject* name, PictureShape* shape) {
    if (shape && shape->GetPicture()) SetObjectPictureFromPicture(name, shape->GetPicture());
}

// This ends the recording: MetafileToPict closes the port's metafile to get at its pixels.
void FormDialog::SetObjectPictureFromMetafile(StringObject* name, MetafilePort* port) {
    HostBridge* bridge = GetHostBridge();
    Handle handle = bridge ? bridge->MetafileToPict(port) : 0;
    if (handle) SetObjectPicture(name, handle, TbxGetHandleSize(handle));
}

// True means that picture data was read from the clipboard. It is returned even when the copy
// fails, in which case the object is sent a null picture.
bool FormDialog::PasteObjectPicture(StringObject* name) {
    if (!IsOnClipboard(kClipboardPicture)) return false;
    Handle data = ReadClipboardOfType(kClipboardPicture);
    if (!data) return false;
    Handle copy = GetHandleManager()->CopyHandle(data);
    // The size has to be read before the clipboard data is disposed of on the next line.
    int32_t size = TbxGetHandleSize(data);
    TbxDisposeHandle(data);
    SetObjectPicture(name, copy, copy ? size : 0);
    return true;
}

Handle GetPictureAsPict(Picture* picture, bool copy) {
    if (!picture) return 0;
    if (picture->GetKind() == kPictKind) {
        // Detaching takes the data out of the picture, so without copy the caller gets the handle
        // and the picture no longer has it.
        if (!copy) return picture->DetachHandle();
        Handle data = picture->GetHandle();
        // TbxHandToHand replaces the handle in its argument with a duplicate. It works on the
        // local variable, so the picture keeps its own handle and the caller gets the new one.
        if (!data || TbxHandToHand(&data) != noErr) return 0;
        return data;
    }
    // The cast below relies on this test, since only an enhanced metafile picture has the metafile
    // and pixel size that the recording needs.
    if (picture->GetKind() != kEnhMetafileKind) return 0;
    return RecordMetafileAsPict(static_cast<EnhMetafilePicture*>(picture));
}

Handle HostBridge::CopyPictureAsPict(Picture* picture, int32_t* size, bool room) {
    *size = 0;
    if (!picture) return 0;
    if (picture->GetKind() != kPictKind) {
        // Passing false cannot detach anything here, because PICT pictures were excluded above;
        // the result is a new recording. It has no trailer room, so SetObjectPicture has to
        // enlarge it.
        Handle converted = GetPictureAsPict(picture, false);
        if (converted) *size = TbxGetHandleSize(converted);
        return converted;
    }
    Handle data = picture->GetHandle();
    if (!data) return 0;
    int32_t n = TbxGetHandleSize(data);
    // With room set, the handle is six bytes longer than the reported size: 500 bytes of data give
    // a handle of 506 and a size of 500. The extra bytes are not set here; SetObjectPicture zeroes
    // them.
    Handle copy = TbxNewHandle(n + (room ? kPictureTrailer : 0));
    if (!copy) return 0;
    std::memcpy(TbxDeref(copy), TbxDeref(data), size_t(n));
    *size = n;
    return copy;
}

Handle HostBridge::MetafileToPict(MetafilePort* port) {
    if (!port) return 0;
    win32::HENHMETAFILE metafile = port->CloseMetafile();
    if (!metafile) return 0;
    // The wrapper exists only so that RecordMetafileAsPict can be shared. It can be deleted right
    // after, since the PICT holds pixels and does not refer to the metafile.
    auto* picture = new EnhMetafilePicture(metafile, true);
    Handle pict = RecordMetafileAsPict(picture);
    delete picture;
    return pict;
}

// --- Objects ---

void FormDialog::SetVariableEnabled(StringObject* name, bool flag) {
    EngineCallbackBlock block = NewRequestBlock();
    block.flagA = flag ? 1 : 0;
    NamedRequest(kSelDialogEnable, name, &block, true);
}

void FormDialog::SetObjectEnterable(StringObject* name, bool flag) {
    EngineCallbackBlock block = NewRequestBlock();
    block.flagA = flag ? 1 : 0;
    NamedRequest(kSelDialogEnterable, name, &block, true);
}

// Two requests are needed: the first addresses the variable of that name, the second the form
// object of that name. SetNamedObjectVisible sends only the second.
void FormDialog::SetObjectVisible(StringObject* name, bool flag) {
    EngineCallbackBlock block = NewRequestBlock();
    block.long2.Set(flag ? 1 : 0);
    NamedRequest(kSelDialogVariableVisible, name, &block, true);
    SetNamedObjectVisible(name, flag);
}

void FormDialog::SetNamedObjectVisible(StringObject* name, bool flag) {
    NamedCall(kSelDialogNamedVisible, name, true, flag ? 1 : 0);
}

void FormDialog::SetTextSelection(StringObject* name, int32_t start, int32_t end) {
    NamedCall(kSelDialogTextSelection, name, true, start, end);
}

void FormDialog::GotoObject(StringObject* name) {
    NamedCall(kSelDialogGotoObject, name, true);
}

void FormDialog::InvalidateObject(StringObject* name) {
    NamedCall(kSelDialogInvalidateObject, name, true);
}

void FormDialog::InvalidateVariableObjectRect(StringObject* name, Shape* shape) {
    Rect rect{0, 0, 0, 0};
    if (shape)
        rect = Rect{int16_t(shape->y), int16_t(shape->x), int16_t(shape->y + shape->height),
                    int16_t(shape->x + shape->width)};
    EngineCallbackBlock block = NewRequestBlock();
    block.long2.SetPointer(&rect);
    // The block points at a local rectangle, so the request must not outlive this method; it is
    // sent with false in the batch position.
    NamedRequest(kSelDialogInvalidateRect, name, &block, false);
}

// Minimum and maximum differ only in the selector. The kind in long2 tells the engine which value
// field applies, and dateValue is filled only for the date kind. A null date with that kind sends
// a zero date.
void FormDialog::EntryLimit(int16_t selector, StringObject* name, int32_t kind, double real, DataObject* date,
                            bool batch) {
    EngineCallbackBlock block = NewRequestBlock();
    block.long2.Set(kind);
    block.realValue = real;
    DateTriple triple{};
    if (date) date->GetDate(&triple, -1);
    if (kind == kEntryRangeDate) std::memcpy(block.dateValue, &triple, sizeof block.dateValue);
    NamedRequest(selector, name, &block, batch);
}

void FormDialog::SetEntryMinimumReal(StringObject* name, double value) {
    EntryLimit(kSelDialogEntryMinimum, name, kEntryRangeReal, value, nullptr, true);
}

void FormDialog::SetEntryMaximumReal(StringObject* name, double value) {
    EntryLimit(kSelDialogEntryMaximum, name, kEntryRangeReal, value, nullptr, true);
}

void FormDialog::SetEntryMinimumDate(StringObject* name, DataObject* date) {
    EntryLimit(kSelDialogEntryMinimum, name, kEntryRangeDate, 0, date, true);
}

void FormDialog::SetEntryMaximumDate(StringObject* name, DataObject* date) {
    EntryLimit(kSelDialogEntryMaximum, name, kEntryRangeDate, 0, date, true);
}

// The limit is removed by sending the same selector with the kind "none", so no special number has
// to stand for "no limit".
void FormDialog::ClearEntryMinimum(StringObject* name) {
    NamedCall(kSelDialogEntryMinimum, name, true, kEntryRangeNone);
}

void FormDialog::ClearEntryMaximum(StringObject* name) {
    NamedCall(kSelDialogEntryMaximum, name, true, kEntryRangeNone);
}

// The two direct forms differ from the ones above only in passing false for batch.
void FormDialog::ClearEntryMinimumDirect(StringObject* name) {
    NamedCall(kSelDialogEntryMinimum, name, false, kEntryRangeNone);
}

void FormDialog::ClearEntryMaximumDirect(StringObject* name) {
    NamedCall(kSelDialogEntryMaximum, name, false, kEntryRangeNone);
}

void FormDialog::SetEntryFilter(StringObject* name, StringObject* filter) {
    EngineCallbackBlock block = NewRequestBlock();
    PutRequestText(block.text, filter, kAlphaValueMax);
    NamedRequest(kSelDialogEntryFilter, name, &block, true);
}

void FormDialog::SetDisplayFormat(StringObject* name, StringObject* format) {
    EngineCallbackBlock block = NewRequestBlock();
    PutRequestText(block.text, format, kRequestTextMax);
    NamedRequest(kSelDialogDisplayFormat, name, &block, true);
}

void FormDialog::SetObjectAttribute(StringObject* name, int32_t value) {
    // Only the low byte is sent: 0x1FF arrives as 0xFF, and 256 as 0.
    NamedCall(kSelDialogAttribute, name, true, value & 0xFF);
}

void FormDialog::SetObjectFieldNumbers(StringObject* name, int32_t first, int32_t second) {
    NamedCall(kSelDialogFieldNumbers, name, true, first, second);
}

void FormDialog::SetObjectFieldFlag(StringObject* name, uint8_t flag) { SetObjectFieldNumbers(name, flag, 0); }

void FormDialog::SetStaticText(StringObject* name, bool byObjectName, StringObject* text) {
    EngineCallbackBlock block = NewRequestBlock();
    // The flag is inverted on the way out: 0 means the name is an object name, 1 that it is not.
    block.flagA = byObjectName ? 0 : 1;
    PutRequestText(block.text, text, kAlphaValueMax);
    NamedRequest(kSelDialogStaticText, name, &block, true);
}

void FormDialog::RefreshStaticText(StringObject* name) {
    NamedCall(kSelDialogRefreshStaticText, name, false);
}

// A null callback is replaced by HostedAreaCallback, so the engine never receives a null procedure
// from here. The value travels in handle, and long2 carries its code only when the value is not 0.
void FormDialog::SetObjectCallback(StringObject* name, HostedAreaProc callback, int32_t value) {
    EngineCallbackBlock block = NewRequestBlock();
    block.longValue.SetPointer(reinterpret_cast<void*>(callback ? callback : &HostedAreaCallback));
    block.handle.Set(value);
    block.long2.Set(value != 0 ? kHostedAreaValueCode : 0);
    NamedRequest(kSelDialogObjectCallback, name, &block, false);
}

void FormDialog::GetFocusObjectName(StringObject* name) {
    // This block does not come from NewRequestBlock, so PrepareRequest has to run before the
    // engine call. The null stands where a name would go, as the request concerns whatever has the
    // focus.
    EngineCallbackBlock block;
    PrepareRequest(&block, nullptr);
    HostBridge::Call(kSelDialogFocusName, &block);
    GetRequestText(name, block.text, 31);
}

void FormDialog::CopyEditText(StringObject* text) {
    EngineCallbackBlock block;
    PrepareRequest(&block, nullptr);
    HostBridge::Call(kSelDialogCopyEditText, &block);
    Handle handle = block.handle.GetHandle();
    TakeTextHandle(text, TbxIsValidHandle(handle) ? handle : 0);
}

// The engine writes the object's rectangle through the pointer. For {20, 10, 50, 110} the pane
// moves to 10, 20 and becomes 100 by 30. If nothing is written, the zeros remain and the pane ends
// up at the origin with no size.
void FormDialog::PlacePaneAtObject(StringObject* name, Pane* pane) {
    Rect rect{0, 0, 0, 0};
    EngineCallbackBlock block = NewRequestBlock();
    block.long2.SetPointer(&rect);
    NamedRequest(kSelDialogObjectRect, name, &block, false);
    if (!pane) return;
    pane->MoveTo(rect.left, rect.top, false);
    pane->SetSize(rect.right - rect.left, rect.bottom - rect.top, false);
}

void* FormDialog::EnterContext() {
    EngineCallbackBlock block;
    PrepareRequest(&block, nullptr);
    // Cleared first, so that null is returned if the engine stores no state. The returned pointer
    // is meant for LeaveContext, which hands it back in the same field.
    block.long2.SetPointer(nullptr);
    HostBridge::Call(kSelDialogEnterContext, &block);
    return block.long2.GetPointer();
}

void FormDialog::LeaveContext(void* savedState) {
    EngineCallbackBlock block;
    PrepareRequest(&block, nullptr);
    block.long2.SetPointer(savedState);
    HostBridge::Call(kSelDialogLeaveContext, &block);
}
