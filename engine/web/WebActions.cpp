// The URL actions of a context: requests handed to the context process
// through its request channel, pictures and resources sent at once, and the
// names of variables and fields in URLs.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/services/EngineMenus.h"
#include "engine/services/MenuBars.h"
#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/lang/CompiledCode.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/lang/interp/Evaluation.h"
#include "engine/db/Users.h"
#include "framework/foundation/PluginInterface.h"
#include "engine/core/CallChain.h"
#include "engine/services/PictureCaches.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/services/text/TextHelpers.h"
#include "engine/web/HtmlForms.h"
#include "engine/web/WebActions.h"
#include "engine/web/WebContexts.h"
#include "engine/web/WebPages.h"
#include "engine/web/WebReplies.h"
#include "engine/web/WebServer.h"
#include "engine/web/WebText.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/win32/Libraries.h"

namespace {

// An area asked with 129 must later get 130 with the same answer, once its data has been copied.
constexpr int16_t kWebPictureEvent = 129;
constexpr int16_t kWebPictureDoneEvent = 130;
constexpr int16_t kWebClickEvent = 131;

// This is the connection's state, and its ContextProcess names the process the actions work on.
// Code that borrows the context with a ProcessContextScope reads that number before entering the
// scope.
WebRequestState& Own() { return CurrentProcessRecord()->webRequest; }
const uint8_t* Bytes(Handle h) { return reinterpret_cast<const uint8_t*>(TbxDeref(h)); }
int32_t Size(Handle h) { return h ? TbxGetHandleSize(h) : 0; }

// The slot owns its handle, so value must not be the one it already holds; null just empties the
// slot.
void ReplaceHandle(Handle* slot, Handle value) {
    if (*slot) TbxDisposeHandle(*slot);
    *slot = value;
}

// Null once the context has ended. Callers look it up anew after waiting instead of keeping the
// record.
ProcessRecord* Context() { return LiveWebContext(Own().ContextProcess); }

// The word may stand anywhere in the segment, not just at its start, so "QZfield-3-5" matches
// "QZfield".
bool Has(const uint8_t* segment, const char* word) {
    return FindTextInBytes(word, segment + 1, segment[0], 0) >= 0;
}

// The rest of the URL from the "/" that ended the last segment read (null
// when the URL ended with it).
Handle RestFromSlash(Handle url, int32_t position) {
    // The position is one past the last byte read, so the slash is just before it: at 6 in
    // "M/Foo/ab" the slash is byte 5 and the rest is "/ab". The caller owns the copy.
    if (!url || position <= 0 || position > Size(url) || Bytes(url)[position - 1] != '/') return 0;
    return CopyHandleRange(url, position - 1, Size(url) - 1);
}

// A number of a segment: digits accumulate, every "-" toggles the sign,
// other characters are skipped (at most 80 read).
int32_t SegmentNumber(const uint8_t* segment) {
    uint8_t text[256];
    // Copied because the cut to 80 changes the length byte.
    std::memcpy(text, segment, size_t(segment[0]) + 1);
    if (text[0] > 80) text[0] = 80;
    return PStringToLong(text);
}

// Numbers separated by "-": up to `count` of them; how many were read.
int ReadDashNumbers(const uint8_t* segment, int32_t* numbers, int count) {
    int n = 0;
    int32_t i = 1;
    while (n < count && i <= segment[0]) {
        int64_t value = 0;
        int digits = 0;
        while (i <= segment[0] && segment[i] >= '0' && segment[i] <= '9') {
            // Digits stop counting once the value has nine of them, so it stays at or below
            // 999999999 and fits 32 bits; further digits are read and dropped.
            if (value < 100000000) value = value * 10 + (segment[i] - '0');
            ++digits;
            ++i;
        }
        // A missing number ends the list: "2-1-4" gives three numbers, "3--2" only one.
        if (!digits) break;
        numbers[n++] = int32_t(value);
        if (i <= segment[0] && segment[i] == '-') ++i;
        else break;
    }
    return n;
}

// The form the context shows (null when none).
FormState* ContextForm(int32_t context) {
    // The running process has its form in the live global; the form of another process is found in
    // the globals saved in its entry.
    if (context == GetCurrentProcessNumber()) return static_cast<FormState*>(CurrentFormContext);
    const ProcessEntry* entry = ProcessEntryAt(int16_t(context));
    return entry && entry->inUse ? static_cast<FormState*>(entry->globals.formContext) : nullptr;
}

// The method of that name the context's user may run (its position from
// 1), else 0.
int16_t AllowedMethod(const uint8_t* name, int32_t context) {
    // No method directory, an empty name, an unknown name and a method closed to the user all give
    // 0, so callers need one test.
    if (!gStructure.methodDirectory || !name[0]) return 0;
    const int16_t position = FindMethodByName(gStructure.methodDirectory, int16_t(gStructure.methodCount), name);
    if (position <= 0) return 0;
    int16_t group = 0;
    std::memcpy(&group, TbxDeref(gStructure.methodDirectory) + kMethodEntrySize * (position - 1) + kMethodGroupOffset,
                2);
    // The group is checked for the context's user, not for the process that serves the connection.
    // Group 0 skips the check.
    if (group != 0 && !IsProcessUserInGroup(group, int16_t(context))) return 0;
    return position;
}

// A method name of a segment: at most 80 characters, cut to 31 without
// splitting a double-byte character.
void MethodNameOf(const uint8_t* segment, uint8_t* name) {
    std::memcpy(name, segment, size_t(segment[0] > 80 ? 80 : segment[0]) + 1);
    if (name[0] > 80) name[0] = 80;
    if (name[0] > 31) {
        // Whole characters are counted: with 30 bytes taken, a double-byte character would need
        // 32, so the name ends at 30.
        uint8_t length = 0;
        const uint8_t* lead = WebLeadBytes();
        while (length < 31) {
            // The lead byte table counts only in double-byte mode; otherwise each byte is a
            // character.
            const uint8_t step = gUtil.DoubleByteMode && lead[name[length + 1]] ? 2 : 1;
            if (length + step > 31) break;
            length = uint8_t(length + step);
        }
        name[0] = length;
    }
}

// All four must hold. A request written earlier could overwrite one that the context has not
// finished or not yet picked up.
bool ContextReadyForRequest(const WebRequestState& web) {
    return web.ContextBusy == 0 && web.WaitingForRequest && web.WaitWord == 1 && !web.RequestTaken;
}
// PostRequestToContext sets ContextBusy when it posts; waiting on this test lasts until the flag
// is cleared again.
bool ContextNotBusy(const WebRequestState& web) { return web.ContextBusy == 0; }

// The empty picture reply.
int16_t SendEmptyPicture() { return int16_t(SendPictureAsGif(0, false, kGifPictureFormat)); }

// The bytes of the file "menu.gif" beside the program.
int16_t SendMenuPicture() {
    const std::string path = win32::GetProgramFolder() + "/menu.gif";
    FSSpec location{};
    int16_t file = 0;
    OSErr error = TbxPathToFSSpec(path.c_str(), &location);
    if (!error) error = TbxFSpOpenDF(&location, 1, &file);
    // A file that cannot be opened leaves its error in gUtil and ends here, before any of the
    // reply is written.
    if (error) {
        gUtil.LastToolboxError = error;
        return 0;
    }
    int32_t length = 0;
    TbxGetEOF(file, &length);
    // The file is read whole before the header is begun, so a lack of memory is noticed while no
    // reply has been started.
    Handle data = length >= 0 ? TbxNewHandle(length) : 0;
    if (data && length > 0) {
        int32_t count = length;
        TbxLockHandle(data);
        TbxFSRead(file, &count, TbxDeref(data));
        TbxUnlockHandle(data);
    }
    TbxFSClose(file);
    if (!data) return -108;
    GrowableBuffer& out = Own().ReplyBuffer;
    if (!out.handle) InitBuffer(&out, 0, 1);
    uint8_t server[64];
    // The server line is a Pascal string, so its text starts at byte 1 and its length is byte 0.
    BuildServerHeader(server, false);
    AppendLine(&out, "HTTP/1.0 200 OK");
    AppendToBuffer(&out, server + 1, server[0]);
    AppendCString(&out, "\r\n");
    AppendCString(&out, "Content-type: image/gif\r\n\r\n");
    // The appends are not checked one by one; the buffer keeps their error. The header must be
    // flushed first, because the picture is sent directly and not through this buffer.
    int32_t status = out.error ? out.error : FlushWebReply();
    if (!status && length > 0) {
        TbxLockHandle(data);
        status = SendWebData(TbxDeref(data), length);
    }
    TbxDisposeHandle(data);
    return int16_t(status);
}

// The picture a plug-in area draws for a page: asked with event 129, its
// answer copied (a new handle, 0 for none), then given back with event 130.
Handle AreaPicture(Handle object, FourCharCode* format) {
    FormEventRecord& event = CurrentFormEvent;
    // The event record is shared by the whole process, so what it held is put back when the area
    // has answered.
    const FormEventRecord saved = event;
    event = FormEventRecord{};
    event.eventCode = kWebPictureEvent;
    RedrawFormObject(object, 1);
    const FormEventRecord answer = event;
    Handle data = 0;
    // The area answers with the address of its data in firstValue, the size in secondValue and the
    // kind in reply.
    const auto* address = reinterpret_cast<const uint8_t*>(answer.firstValue);
    if (address && answer.secondValue > 0) data = TbxNewHandle(answer.secondValue);
    // The copy must come before ReturnAreaAnswer, after which the area may free its data.
    if (data) std::memcpy(TbxDeref(data), address, size_t(answer.secondValue));
    const int16_t kind = answer.reply;
    // The frame fills bytes 2 to 9, hence the minimum of 10.
    if (data && kind == 0 && TbxGetHandleSize(data) >= 10) {
        // A PICT answer takes the object's rectangle as its frame.
        const Rect frame = reinterpret_cast<const FormObjectRecord*>(TbxDeref(object))->rect;
        int16_t words[4] = {frame.top, frame.left, frame.bottom, frame.right};
        for (int i = 0; i < 4; ++i) {
            // PICT data is big-endian, so the bytes are swapped: 300 (0x012C) is stored as 01 2C.
            const uint16_t big = uint16_t((uint16_t(words[i]) >> 8) | (uint16_t(words[i]) << 8));
            std::memcpy(TbxDeref(data) + 2 + 2 * i, &big, 2);
        }
    }
    event = saved;
    ReturnAreaAnswer(object, answer);
    *format = kind == 1 ? kGifPictureFormat : kind == 2 ? kJpegPictureFormat : kPictPictureFormat;
    return data;
}

// A copy of a handle's bytes (0 for none).
Handle CopyOf(Handle h) {
    if (!h) return 0;
    // TbxHandToHand puts the new handle in the variable it is given, so it works on a local one
    // and the original stays as it was.
    Handle copy = h;
    return TbxHandToHand(&copy) == 0 ? copy : 0;
}

// A copy of a picture field's value in the running (borrowed) context: of
// its current record, or of the record loaded for the call. *allowed is
// false for a user outside the table's read group; *found false when there
// is no such field or record.
Handle ContextFieldPicture(int32_t context, int32_t tableNumber, int32_t fieldNumber, int32_t record, bool* allowed,
                           bool* found) {
    *allowed = true;
    *found = false;
    FormState* form = ContextForm(context);
    int16_t table = 0;
    // Table 0 means the table of the form the context shows; other numbers must name an existing
    // table.
    if (tableNumber == 0 && form) table = int16_t(form->tableNumber);
    else if (tableNumber >= 1 && tableNumber <= GetTableCount()) table = int16_t(tableNumber);
    const Handle definition = table ? GetTableDefinition(table) : 0;
    if (!definition || fieldNumber < 1 || fieldNumber > FieldCountOf(definition) ||
        FieldDescriptorOf(definition, int16_t(fieldNumber))[kFieldType] != 3)
        return 0;
    // Any record of any table: only for a user of the table's read group.
    if (!IsCurrentUserInGroup(TableAccessGroup(table, kLoadAccessGroup))) {
        *allowed = false;
        return 0;
    }
    TableContext* tableContext = GetTableContext(table);
    if (!tableContext) return 0;
    Handle buffer = 0, temporary = 0;
    // Loading another record changes these flags of the table. They are saved so that the context
    // finds its own current record as it left it.
    const uint8_t absent = tableContext->recordAbsent, readOnly = tableContext->readOnly;
    // A negative number means the current record, whose buffer belongs to the table context;
    // otherwise the record is loaded into a temporary buffer.
    if (record >= 0) {
        if (LoadRecordBuffer(definition, &temporary, record, table, 0, 0) == 0 && !tableContext->recordAbsent)
            buffer = temporary;
    } else {
        buffer = tableContext->recordBuffer;
    }
    Handle picture = 0;
    if (buffer) {
        TypedValue value{};
        GetFieldValue(definition, buffer, int16_t(fieldNumber), &value);
        Handle stored = 0;
        std::memcpy(&stored, value.payload + 2, sizeof stored);
        // Copied while the buffer still exists, since the stored handle goes with it. An empty
        // picture in an existing record still counts as found.
        picture = CopyOf(stored);
        *found = true;
    }
    // Only the buffer loaded here is freed, even when the load did not succeed but left one.
    if (temporary) FreeRecordBuffer(definition, temporary);
    // The table context is looked up again after the load and not taken from the earlier pointer.
    if ((tableContext = GetTableContext(table)) && record >= 0) {
        tableContext->recordAbsent = absent;
        tableContext->readOnly = readOnly;
    }
    return picture;
}

// "QZfield" separator table "-" field ["*" record]: the field's picture.
int16_t SendFieldPicture(const uint8_t* segment, int32_t context) {
    // For "QZfield-3-5*12" the star is at 11 and the dashes at 7 and 9, which gives table 3, field
    // 5 and record 12. Without a star the record stays -1, the current one.
    const int32_t star = FindTextInBytes("*", segment + 1, segment[0], 0);
    const int32_t end = star >= 0 ? star : segment[0];
    // The numbers around the second "-" (the first follows "QZfield").
    int32_t dashes[2] = {-1, -1};
    int dashCount = 0;
    // Only the part before the star is searched. The first separator may be a dot, the second must
    // be a dash.
    for (int32_t i = 0; i < end && dashCount < 2; ++i)
        if (segment[1 + i] == '-' || (dashCount == 0 && segment[1 + i] == '.')) dashes[dashCount++] = i;
    if (dashCount < 2) return SendEmptyPicture();
    uint8_t part[256];
    CopyBytesToPString(segment + 1 + dashes[0] + 1, dashes[1] - dashes[0] - 1, part);
    const int32_t tableNumber = PStringToLong(part);
    CopyBytesToPString(segment + 1 + dashes[1] + 1, end - dashes[1] - 1, part);
    const int32_t fieldNumber = PStringToLong(part);
    int32_t record = -1;
    if (star >= 0) {
        CopyBytesToPString(segment + 1 + star + 1, segment[0] - star - 1, part);
        record = PStringToLong(part);
    }
    // The record is the context's; the reply is the connection's.
    Handle picture = 0;
    bool allowed = true, found = false;
    {
        ProcessContextScope scope(static_cast<int16_t>(context));
        WebUserScope user(context);
        picture = ContextFieldPicture(context, tableNumber, fieldNumber, record, &allowed, &found);
    }
    if (!allowed) return 0;
    // A missing field or record still gets a picture reply, the empty one, so the page does not
    // wait for an image.
    const int16_t status = found ? int16_t(SendPictureAsGif(picture, true, kPictPictureFormat)) : SendEmptyPicture();
    if (picture) TbxDisposeHandle(picture);
    return status;
}

// Carries the parameter array from RunMethodFromUrl to SetUpMethodRequest. While values is
// nonzero, the request still owns it.
struct MethodRequest {
    Handle values;
};

// Frees the context's old parameters with their old count, then moves the new array in. Setting
// values to 0 tells the caller that the array is no longer its own. The count is 1 because the
// result slot is not a parameter.
void SetUpMethodRequest(WebRequestState& context, void* data) {
    auto* request = static_cast<MethodRequest*>(data);
    if (context.PostedValues) DisposeWebContextParameters(context.PostedValues, context.PostedCount);
    context.PostedValues = request->values;
    context.PostedCount = 1;
    request->values = 0;
}

// Used for methods started without parameters, so that those of an earlier request are not passed
// to them.
void ClearPostedValues(WebRequestState& context, void*) {
    if (context.PostedValues) DisposeWebContextParameters(context.PostedValues, context.PostedCount);
    context.PostedValues = 0;
    context.PostedCount = 0;
}

// Takes over the handle and clears the caller's variable. A data reply left from an earlier
// request is dropped, so the new URL is not answered with it.
void SetUrlRest(WebRequestState& context, void* data) {
    ReplaceHandle(&context.UrlRest, *static_cast<Handle*>(data));
    *static_cast<Handle*>(data) = 0;
    context.ReplyIsData = 0;
    ReplaceHandle(&context.DataReply, 0);
}

// Takes over the handle in the same way as SetUrlRest.
void SetRefreshData(WebRequestState& context, void* data) {
    ReplaceHandle(&context.RefreshData, *static_cast<Handle*>(data));
    *static_cast<Handle*>(data) = 0;
}

}  // namespace

// Waits until the context can accept a request, fills in its state, lets setup add the data, and
// wakes it. A result of -1 means that setup never ran, so the caller still owns what data refers
// to.
int32_t PostRequestToContext(int16_t kind, int16_t method, int32_t row, void (*setup)(WebRequestState&, void*),
                             void* data, bool wait) {
    const int32_t context = Own().ContextProcess;
    ProcessRecord* record = LiveWebContext(context);
    if (!record) return -1;
    if (!ContextReadyForRequest(record->webRequest) &&
        !WaitOnWebContext(int16_t(context), ContextReadyForRequest, record->webRequest.ContextTimeout))
        return -1;
    // Other processes run during the wait and the context may have ended, so the earlier record is
    // not trusted.
    record = LiveWebContext(context);
    if (!record) return -1;
    WebRequestState& web = record->webRequest;
    web.RequestKind = kind;
    web.RequestedMethod = method;
    web.ChosenRow = row;
    // Called only when the context is idle, because it disposes handles that the previous request
    // may have been using.
    if (setup) setup(web, data);
    // Set before the context is woken; set afterwards, it could overwrite the mark of a request
    // already finished, and the wait below would not end.
    web.ContextBusy = 1;
    // The context waits on WaitWord: clearing it hands the request over.
    if (!SetProcessWaitWordValue(int16_t(context), 0, &web.WaitWord)) web.WaitWord = 0;
    // Without wait the function returns as soon as the request is handed over.
    if (wait) WaitOnWebContext(int16_t(context), ContextNotBusy, -1);
    return 0;
}

int16_t SetDisplaySelectionPage(Handle url, int32_t* position) {
    uint8_t segment[256];
    NextUrlSegment(url, position, segment);
    const int32_t page = SegmentNumber(segment);
    ProcessRecord* record = Context();
    // Nothing is posted: only the first row changes. Page 3 with 20 rows per page starts at row
    // 40. A page below 1 leaves it as it was.
    if (record && page >= 1) record->webRequest.FirstRowIndex = (page - 1) * record->webRequest.RowsPerPage;
    return 0;
}

int16_t RunMethodFromUrl(Handle url, int32_t* position) {
    uint8_t segment[256], name[256];
    NextUrlSegment(url, position, segment);
    MethodNameOf(segment, name);
    const int16_t method = AllowedMethod(name, Own().ContextProcess);
    // Unknown methods and methods closed to the user give the same status.
    if (method <= 0) return -43;
    // $0 the result slot, $1 the rest of the URL (undefined when the URL
    // ends with the name).
    MethodRequest request{TbxNewHandleClear(int32_t(sizeof(TypedValue)) * 2)};
    if (!request.values) return -108;
    // Both slots are marked undefined explicitly; clearing the memory alone is not relied on for
    // the type.
    TbxDerefAs<TypedValue>(request.values)[0].type = kUndefinedValue;
    TbxDerefAs<TypedValue>(request.values)[1].type = kUndefinedValue;
    // The rest of the URL moves into the parameter without a copy, so the array now owns the
    // handle and it is not disposed separately.
    if (Handle rest = RestFromSlash(url, *position)) {
        TypedValue& value = TbxDerefAs<TypedValue>(request.values)[1];
        value.type = kTextValue;
        // The length field has 16 bits: 12 bytes are stored as 12, while a text over 32767 bytes
        // is marked with -1.
        const int16_t length = int16_t(Size(rest) > 32767 ? -1 : Size(rest));
        std::memcpy(value.payload, &length, 2);
        std::memcpy(value.payload + 2, &rest, sizeof rest);
    }
    const int32_t status = PostRequestToContext(kMethodRequest, method, 0, SetUpMethodRequest, &request);
    // Still set only when the request was not posted; otherwise the context owns the array.
    if (request.values) DisposeWebContextParameters(request.values, 1);
    return int16_t(status < 0 ? -1 : 0);
}

int16_t PostFileUrlToContext(Handle url, int32_t* position) {
    Handle rest = RestFromSlash(url, *position);
    if (rest) {
        // "%23" is an escaped "#". The marker and what follows it are cut off: "/a.htm/%23%2312"
        // becomes "/a.htm".
        const int32_t marker = FindTextInHandle("/%23%23", rest);
        if (marker >= 0) TbxSetHandleSize(rest, marker);
    }
    const int32_t status = PostRequestToContext(kFileRequest, 0, 0, SetUrlRest, &rest);
    // SetUrlRest clears rest when it takes it, so this frees it only after a failed post.
    if (rest) TbxDisposeHandle(rest);
    return int16_t(status < 0 ? -1 : 0);
}

// No request is posted: the event goes straight to the area while the context's process is
// borrowed. Anything but a plug-in area ignores the click.
int16_t HandleMapClickUrl(Handle url, int32_t* position, int32_t clickH, int32_t clickV) {
    const int32_t context = Own().ContextProcess;
    Handle object = ResolveQZVarUrl(url, position, nullptr);
    if (!object) return 0;
    const auto* active = reinterpret_cast<const ActiveObjectRecord*>(TbxDeref(object));
    if (active->header.type != kActiveObjectType || active->kind != kPluginAreaKind) return 0;
    // The shared event record below must be the context's, so the scope comes before it is
    // touched.
    ProcessContextScope scope(static_cast<int16_t>(context));
    FormEventRecord& event = CurrentFormEvent;
    const FormEventRecord saved = event;
    event = FormEventRecord{};
    event.eventCode = kWebClickEvent;
    event.secondValue = int32_t(TbxTickCount());
    event.mouseV = int16_t(clickV);
    event.mouseH = int16_t(clickH);
    RedrawFormObject(object, 1);
    event = saved;
    return 0;
}

// Sends back the very values the area answered with, so it can recognise and release its data. It
// saves and restores the event record itself, and must run in the same process as the question.
void ReturnAreaAnswer(Handle object, const AreaEventRecord& answer) {
    FormEventRecord& event = CurrentFormEvent;
    const FormEventRecord saved = event;
    event = FormEventRecord{};
    event.eventCode = kWebPictureDoneEvent;
    event.firstValue = answer.firstValue;
    event.secondValue = answer.secondValue;
    event.mouseV = answer.mouseV;
    event.mouseH = answer.mouseH;
    RedrawFormObject(object, 1);
    event = saved;
}

int16_t RunMenuItemFromUrl(Handle url, int32_t* position) {
    uint8_t segment[256];
    NextUrlSegment(url, position, segment);
    int32_t numbers[3] = {};
    // The three numbers are bar, menu and item, counted from 1: "1-2-3" is the third item of the
    // second menu of bar 1.
    if (ReadDashNumbers(segment, numbers, 3) < 3) return 0;
    const int32_t context = Own().ContextProcess;
    // The range is checked before the number is narrowed to 16 bits; 65537 would otherwise load
    // bar 1.
    Handle bar = numbers[0] >= 1 && numbers[0] <= INT16_MAX ? LoadMenuBar(int16_t(numbers[0])) : 0;
    if (!bar) return 0;
    uint8_t method[32] = {};
    bool found = false;
    int16_t menus = 0;
    std::memcpy(&menus, TbxDeref(bar), 2);
    // The numbers come from the URL, so each is checked against the count stored at the start of
    // its record before it is used as an index.
    if (numbers[1] >= 1 && numbers[1] <= menus) {
        Handle menu = 0;
        std::memcpy(&menu, TbxDeref(bar) + kMenuBarMenusOffset + kMenuBarEntrySize * (numbers[1] - 1) + 2,
                    sizeof menu);
        int16_t items = 0;
        if (menu) std::memcpy(&items, TbxDeref(menu), 2);
        if (menu && numbers[2] >= 1 && numbers[2] <= items) {
            const uint8_t* item = reinterpret_cast<const uint8_t*>(TbxDeref(menu)) + kMenuRecordItemsOffset +
                                  kMenuItemRecordSize * (numbers[2] - 1);
            // The name is copied because the item lies in memory that ReleaseMenuBar may free.
            std::memcpy(method, item + kMenuItemMethodOffset, 32);
            if (method[0] > 31) method[0] = 31;
            int16_t group = 0;
            std::memcpy(&group, item + kMenuItemGroupOffset, 2);
            // Only an item the user could choose on the menu bar page.
            found = (item[65] & 0x01) && (group == 0 || IsProcessUserInGroup(group, int16_t(context)));
        }
    }
    ReleaseMenuBar(int16_t(numbers[0]));
    if (!found) return 0;
    // The method's own group is checked as well as the item's; either one can keep the user out.
    const int16_t position2 = AllowedMethod(method, context);
    if (position2 <= 0) return 0;
    const int32_t status = PostRequestToContext(kMenuItemRequest, position2, 0, ClearPostedValues, nullptr);
    return int16_t(status < 0 ? -1 : 0);
}

// The first segment picks the source of the picture, and for some sources the next segment gives
// its number. A segment that matches no keyword is taken as a variable name. Pictures are sent on
// the connection, while drawing that needs the context borrows it only for that step.
int16_t SendResourceUrl(Handle url, int32_t* position) {
    uint8_t segment[256];
    // Kept because the variable case has to read this segment a second time.
    const int32_t segmentStart = *position;
    NextUrlSegment(url, position, segment);
    if (!segment[0]) return -109;
    const int32_t context = Own().ContextProcess;
    uint8_t next[256];
    if (Has(segment, "qzres")) {
        NextUrlSegment(url, position, next);
        Handle picture = GetResource(MakeFourCharCode("PICT"), int16_t(SegmentNumber(next)), 0);
        // A name that is no picture of the structure is not found, not an
        // empty picture.
        if (!picture || TbxGetHandleSize(picture) <= 0) return -43;
        return int16_t(SendPictureAsGif(picture, false, kPictPictureFormat));
    }
    if (Has(segment, "QZtrueres")) {
        NextUrlSegment(url, position, next);
        Handle picture = TbxGetResource(MakeFourCharCode("PICT"), int16_t(SegmentNumber(next)));
        return int16_t(SendPictureAsGif(picture, true, kPictPictureFormat));
    }
    if (Has(segment, "QZmbarpict")) {
        NextUrlSegment(url, position, next);
        const int16_t id = int16_t(SegmentNumber(next));
        Handle picture = GetResource(MakeFourCharCode("MEPI"), id, 0);
        // A menu picture the structure lacks is looked for among the Toolbox resources.
        if (!picture) picture = TbxGetResource(MakeFourCharCode("MEPI"), id);
        return int16_t(SendPictureAsGif(picture, true, kPictPictureFormat));
    }
    if (Has(segment, "QZmenupict")) return SendMenuPicture();
    if (Has(segment, "QZlayout")) {
        // The form is asked for only while the context is alive; without one there is no object to
        // find.
        FormState* form = LiveWebContext(context) ? ContextForm(context) : nullptr;
        if (!form) return SendEmptyPicture();
        NextUrlSegment(url, position, next);
        Handle object = FindWebPictureObject(form, SegmentNumber(next));
        if (!object) return SendEmptyPicture();
        const auto* header = reinterpret_cast<const FormObjectRecord*>(TbxDeref(object));
        if (header->type == kPictureObjectType) {
            // This handle belongs to the form object, so unlike a library picture it is not
            // released after sending.
            Handle picture = reinterpret_cast<const PictureObjectRecord*>(header)->picture;
            return int16_t(SendPictureAsGif(picture, true, kPictPictureFormat));
        }
        const auto* library = reinterpret_cast<const LibraryPictureObjectRecord*>(header);
        const int16_t number = library->libraryNumber;
        // Number and name are copied out before the library call, because the record lies in the
        // object's handle.
        uint8_t name[32];
        std::memcpy(name, library->pictureName, sizeof name);
        Handle picture = GetLibraryPictureHandle(number, name);
        const int16_t status = int16_t(SendPictureAsGif(picture, true, kPictPictureFormat));
        // Each picture got from the library is given back with the same number, after it has been
        // sent.
        if (picture) ReleaseLibraryPictureHandle(number, picture);
        return status;
    }
    if (Has(segment, "QZstatic")) {
        NextUrlSegment(url, position, next);
        const int32_t dot = FindTextInBytes(".", next + 1, next[0], 0);
        // Cuts an extension before the number is read: "12.gif" becomes "12".
        if (dot >= 0) next[0] = uint8_t(dot);
        const int16_t number = int16_t(SegmentNumber(next));
        Handle picture = GetLibraryPictureHandle(number, nullptr);
        const int16_t status = int16_t(SendPictureAsGif(picture, true, kPictPictureFormat));
        if (picture) ReleaseLibraryPictureHandle(number, picture);
        return status;
    }
    if (!Has(segment, "QZfield")) {
        // The segment names a variable: the resolver reads it again.
        int32_t at = segmentStart;
        TypedValue value{};
        Handle object = ResolveQZVarUrl(url, &at, &value);
        int16_t status = 0;
        // A picture value is sent first of all; the object on the form is looked at only for other
        // types.
        if (value.type == kPictureValue) {
            Handle picture = 0;
            std::memcpy(&picture, value.payload + kValueBlockHandle - 2, sizeof picture);
            status = int16_t(SendPictureAsGif(picture, true, kPictPictureFormat));
        } else if (object) {
            const auto* active = reinterpret_cast<const ActiveObjectRecord*>(TbxDeref(object));
            if (active->kind == kChartAreaKind) {
                Handle picture = 0;
                {
                    ProcessContextScope scope(static_cast<int16_t>(context));
                    // The variable's value tells which chart to draw. The braces end the scope
                    // before sending, since the reply belongs to the connection.
                    picture = ChartAreaPicture(interp::ValueToLong(&value));
                }
                status = int16_t(SendPictureAsGif(picture, true, kPictPictureFormat));
                if (picture) TbxDisposeHandle(picture);
            } else if (active->kind == kPluginAreaKind) {
                FourCharCode format = kPictPictureFormat;
                Handle picture = 0;
                {
                    ProcessContextScope scope(static_cast<int16_t>(context));
                    picture = AreaPicture(object, &format);
                }
                status = int16_t(SendPictureAsGif(picture, true, format));
                if (picture) TbxDisposeHandle(picture);
            } else {
                status = SendEmptyPicture();
            }
        } else {
            status = SendEmptyPicture();
        }
        // The value is a duplicate and may own the picture sent above, so it is disposed only now.
        DisposeValue(&value);
        return status;
    }
    return SendFieldPicture(segment, context);
}

int16_t ReadLayoutUrlNumbers(Handle url, int32_t* position) {
    uint8_t segment[256];
    NextUrlSegment(url, position, segment);
    int32_t numbers[2] = {};
    ReadDashNumbers(segment, numbers, 2);
    return 0;
}

int16_t PostDisplayRecordToContext(Handle url, int32_t* position) {
    uint8_t segment[256];
    NextUrlSegment(url, position, segment);
    // The row travels to the context in ChosenRow; it is not checked here.
    const int32_t row = SegmentNumber(segment);
    const int32_t status = PostRequestToContext(kDisplayRecordRequest, 0, row, nullptr, nullptr);
    return int16_t(status < 0 ? -1 : 0);
}

int16_t PostTabToContext(Handle url, int32_t* position) {
    Handle rest = RestFromSlash(url, *position);
    // A URL without a rest still passes an empty handle, so the context gets empty data and not
    // none.
    if (!rest) rest = TbxNewHandle(0);
    const int32_t status = PostRequestToContext(kTabRequest, 0, 0, SetRefreshData, &rest);
    if (rest) TbxDisposeHandle(rest);
    return int16_t(status < 0 ? -1 : 0);
}

int16_t PostRefreshToContext(Handle, int32_t*) {
    // ForwardRequestToContext sets this flag to 1; a refresh clears it before it posts.
    if (ProcessRecord* record = Context()) record->webRequest.PageRequested = 0;
    // The same slot carries the rest of the URL for a tab; here this fixed word takes its place.
    Handle text = CStringToHandle("QZRefresh");
    const int32_t status = PostRequestToContext(kRefreshRequest, 0, 0, SetRefreshData, &text);
    if (text) TbxDisposeHandle(text);
    return int16_t(status < 0 ? -1 : 0);
}

// Ends the context only if it proves idle after it has had a chance to run. In the other cases it
// returns 0 and leaves the context alone.
int16_t EndContextFromUrl(Handle, int32_t*) {
    const int32_t context = Own().ContextProcess;
    ProcessRecord* record = LiveWebContext(context);
    if (!record) return 0;
    // The context of a second window starts when its window asks for it.
    record->webRequest.ContextReady = 0;
    // Lets the other processes run, so the record must be looked up again afterwards.
    YieldProcess();
    record = LiveWebContext(context);
    if (!record) return 0;
    // A context still at work is waited for, because its state says nothing about idleness until
    // it is done.
    if (!record->webRequest.WaitingForRequest) {
        record->webRequest.ContextBusy = 1;
        WaitOnWebContext(int16_t(context), ContextNotBusy, -1);
        record = LiveWebContext(context);
        if (!record) return 0;
    }
    WebRequestState& web = record->webRequest;
    // A URL to answer, a form on show or a pending redirect means the context is in use.
    if (web.UrlRest || web.FormShown || web.RedirectLocation || ContextForm(context)) return 0;
    // An idle context: it ends, and its window closes.
    record->abort = 1;
    // Woken only after abort is set, so that it sees the flag as soon as it runs again.
    if (!SetProcessWaitWordValue(int16_t(context), 0, &web.WaitWord)) web.WaitWord = 0;
    GrowableBuffer& out = Own().ReplyBuffer;
    if (!out.handle) InitBuffer(&out, 0, 1);
    WriteGeneratedPageHeader(&out, -1);
    AppendLine(&out, "<HTML>");
    AppendLine(&out, "<BODY onload=\"window.close();\">");
    AppendLine(&out, "</BODY>");
    AppendLine(&out, "</HTML>");
    const int32_t status = out.error ? out.error : FlushWebReply();
    // Marks the request as answered, whatever the flush returned.
    Own().ReplySent = 1;
    return int16_t(status);
}

int16_t PostResyncToContext(Handle, int32_t*) {
    // Copied before the request is posted, since the context may run on and change its counter
    // after that.
    if (ProcessRecord* record = Context()) Own().PageCounter = record->webRequest.PageCounter;
    const int32_t status = PostRequestToContext(kResyncRequest, 0, 0, nullptr, nullptr);
    return int16_t(status < 0 ? -1 : 0);
}

int16_t ForwardRequestToContext(Handle url) {
    const int32_t context = Own().ContextProcess;
    ProcessRecord* record = LiveWebContext(context);
    if (!record) return -1;
    record->webRequest.PageRequested = 1;
    // A leading slash is skipped; otherwise the first segment read would be empty.
    int32_t position = Size(url) > 0 && Bytes(url)[0] == '/' ? 1 : 0;
    uint8_t segment[256];
    NextUrlSegment(url, &position, segment);
    int32_t status = 0;
    if (Has(segment, "QZdataentry")) {
        status = PostRequestToContext(kPostedFormRequest, 0, 0, nullptr, nullptr);
    } else if (Has(segment, "qzmethod")) {
        uint8_t next[256], name[256];
        NextUrlSegment(url, &position, next);
        MethodNameOf(next, name);
        const int16_t method = AllowedMethod(name, context);
        // A method the user may not run gets no posted items bound for it either, and the result
        // is still 0.
        if (method > 0) {
            // The posted items bind to the context's variables first.
            if (ProcessRecord* target = LiveWebContext(context); target && target->webRequest.PostedBody)
                BindPostedItemsAndRun(url, target->webRequest.PostedBody, target->webRequest.MultipartBoundary, 2);
            // Mode 2 above only binds; the method itself runs in the context through this request,
            // without parameters.
            status = PostRequestToContext(kContextMethodRequest, method, 0, ClearPostedValues, nullptr);
        }
    }
    return int16_t(status < 0 ? -1 : 0);
}

// Splits a segment into its "QZvar" mark, a separator and a name. A dash marks an interprocess
// variable, a dot a process one. An empty name gives false, and name is then empty.
bool ReadQZVarSegment(const uint8_t* segment, uint8_t* name, bool* interprocess) {
    name[0] = 0;
    int32_t separator = FindTextInBytes("-", segment + 1, segment[0], 0);
    *interprocess = separator >= 0;
    if (separator < 0) separator = FindTextInBytes(".", segment + 1, segment[0], 0);
    if (separator < 0 || FindTextInBytes("QZvar", segment + 1, segment[0], 0) < 0) return false;
    uint8_t raw[256];
    // In "QZvar.Total" the separator is at 5 of 11 characters, which leaves the 5 of "Total".
    CopyBytesToPString(segment + 1 + separator + 1, segment[0] - separator - 1, raw);
    // Turns back the hex form that FormatVariableReferenceForUrl writes for some names.
    DecodeHexPString(raw, name);
    return name[0] > 0;
}

// Delivers two things that may be present separately: the variable's value, if asked for, and the
// object that shows it on the context's form. The caller must dispose the value; the object stays
// the form's.
Handle ResolveQZVarUrl(Handle url, int32_t* position, TypedValue* value) {
    if (value) {
        // Set before anything can fail, so the caller can dispose the value after an early return
        // too.
        std::memset(value, 0, sizeof *value);
        value->type = kUndefinedValue;
    }
    uint8_t segment[256], name[256];
    NextUrlSegment(url, position, segment);
    bool interprocess = false;
    if (!ReadQZVarSegment(segment, name, &interprocess)) return 0;
    const int32_t context = Own().ContextProcess;
    if (!LiveWebContext(context)) return 0;
    VariableRef reference{};
    std::memcpy(reference.designator, name, size_t(name[0]) + 1);
    reference.element = -1;
    reference.column = -1;
    reference.scope = interprocess ? 2 : 1;
    {
        // The context's own variables, looked up without yielding.
        ProcessContextScope scope(static_cast<int16_t>(context));
        TypedValue found{};
        found.type = kUndefinedValue;
        LocateVariable(&reference, &found);
        // Duplicated because the found value is released with the reference, before the scope
        // ends.
        if (value) DuplicateValue(&found, value);
        ClearVariableRefValue(&reference, &found);
    }
    FormState* form = ContextForm(context);
    return form ? FindWebVariableObject(form, name, interprocess ? 1 : 0) : 0;
}

void FormatFieldItemName(int16_t table, int16_t field, uint8_t* out) {
    // Every field of a form page is named so: written without the format
    // machinery of the C library.
    char text[40] = "QZField-";
    // The fixed part has 8 characters and a 16-bit number at most 6, so the longest name has 21
    // and the 40 bytes are enough. Table 3 and field 12 give "QZField-3-12".
    char* end = std::to_chars(text + 8, text + sizeof text, int(table)).ptr;
    *end++ = '-';
    end = std::to_chars(end, text + sizeof text, int(field)).ptr;
    CopyBytesToPString(reinterpret_cast<const uint8_t*>(text), int32_t(end - text), out);
}

void FormatVariableReferenceForUrl(const uint8_t* name, bool interprocess, uint8_t* out, bool bare) {
    uint8_t shown[256];
    // In compiled mode a five-byte name that starts with a byte below 10 is not plain text. It is
    // written as "0x" and ten hex digits, 12 characters in all, so that it can stand in a URL.
    if (CompiledModeWord != 0 && name[0] == 5 && name[1] < 10) {
        static const char kDigits[] = "0123456789ABCDEF";
        shown[0] = 12;
        shown[1] = '0';
        shown[2] = 'x';
        for (int i = 0; i < 5; ++i) {
            // The high half of the byte comes first: 0x2F is written as "2F".
            shown[3 + 2 * i] = uint8_t(kDigits[name[1 + i] >> 4]);
            shown[4 + 2 * i] = uint8_t(kDigits[name[1 + i] & 15]);
        }
    } else {
        std::memcpy(shown, name, size_t(name[0]) + 1);
    }
    // With the prefix the result has at most 86 characters, so out needs 87 bytes with its length
    // byte.
    if (shown[0] > 80) shown[0] = 80;
    if (bare) {
        std::memcpy(out, shown, size_t(shown[0]) + 1);
        return;
    }
    out[0] = 6;
    std::memcpy(out + 1, interprocess ? "QZVar-" : "QZVar.", 6);
    std::memcpy(out + 7, shown + 1, shown[0]);
    // The length counts the six-character prefix too: "Total" becomes "QZVar.Total" with length
    // 11.
    out[0] = uint8_t(6 + shown[0]);
}
