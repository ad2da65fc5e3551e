// The parts of generated pages, the menu bar page, values as page text and
// the picture replies.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/services/EngineMenus.h"
#include "engine/services/MenuBars.h"
#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/forms/model/Forms.h"
#include "engine/core/Arrays.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/lang/interp/Evaluation.h"
#include "engine/db/Users.h"
#include "engine/tools/pictures/PictureWriters.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "engine/services/text/DateTimeText.h"
#include "engine/lang/text/NumberFormats.h"
#include "engine/web/HttpRequest.h"
#include "engine/web/HtmlForms.h"
#include "engine/web/WebActions.h"
#include "engine/web/WebContexts.h"
#include "engine/web/WebPages.h"
#include "engine/web/WebReplies.h"
#include "engine/web/WebServer.h"
#include "engine/web/WebText.h"
#include "framework/foundation/HandleStream.h"
#include "framework/graphics/QuickTimeImages.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

namespace {

// Widest row of the menu bar page. A bar with 12 menus is drawn as three tables of 5, 5 and 2
// menus, and the fixed cell width of 20 percent in CellWidth is a fifth of the page, so the two
// values belong together.
constexpr int kMenusPerGroup = 5;

// Looks the state up from the current process record at each call, so the result belongs to
// whichever process is running at that moment.
WebRequestState& Own() { return CurrentProcessRecord()->webRequest; }

// The context the running request serves: the running process when it is a
// context, else the context its request names (null for none).
WebRequestState* ContextState() {
    WebRequestState& own = Own();
    if (own.IsContextProcess) return &own;
    ProcessRecord* record = LiveWebContext(own.ContextProcess);
    return record ? &record->webRequest : nullptr;
}

void Add(GrowableBuffer* page, const char* text) { AppendCString(page, text); }
void AddLine(GrowableBuffer* page, const char* text) { AppendLine(page, text); }
// The longest 64-bit number takes 20 characters with its sign, so 24 bytes also hold the
// terminating zero.
void AddNumber(GrowableBuffer* page, int64_t number) {
    char text[24];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(number));
    AppendCString(page, text);
}
// Copies the bytes as they are, so it suits text already in page form, such as context ids or
// header lines. Text that may hold markup characters, such as menu titles, goes through AddHtml
// instead.
void AddPString(GrowableBuffer* page, const uint8_t* text) { AppendToBuffer(page, text + 1, text[0]); }
void AddHtml(GrowableBuffer* page, const uint8_t* text) { AppendBytesToTextBuffer(page, text + 1, text[0], kAppendHtml); }

bool DoubleByte() { return gUtil.DoubleByteMode != 0; }

// Takes over the buffer: it is freed on success and failure alike, so the caller must not use it
// afterwards. The result is 0 after a buffer error or a failed allocation, and an empty handle for
// an empty buffer. The new handle passes to the caller.
Handle BufferToHandle(GrowableBuffer* buffer) {
    Handle h = buffer->error ? 0 : TbxNewHandle(GetBufferLength(buffer));
    if (h && GetBufferLength(buffer) > 0) std::memcpy(TbxDeref(h), LockBufferData(buffer), size_t(GetBufferLength(buffer)));
    FreeBuffer(buffer);
    return h;
}

void AddServerLine(GrowableBuffer* out) {
    uint8_t line[64];
    BuildServerHeader(line, false);
    AddPString(out, line);
    Add(out, "\r\n");
}

// The name brings its own colon and blank. When no date text comes back the whole line is left
// out, so a header never goes out without its value.
void AddDateLine(GrowableBuffer* out, const char* name, int16_t kind) {
    uint8_t date[64];
    FormatReplyHeaderDate(kind, date);
    if (!date[0]) return;
    Add(out, name);
    AddPString(out, date);
    Add(out, "\r\n");
}

template <typename T>
T Read(const TypedValue* value, int offset) {
    // The offset counts from the start of the value record, not from its payload. Copying the
    // bytes keeps the read valid at offsets that do not suit the type's alignment, such as a
    // double at offset 2.
    T x;
    std::memcpy(&x, reinterpret_cast<const uint8_t*>(value) + offset, sizeof x);
    return x;
}

// The format number of a date or time format: its first character when it
// is below 32, else the number in the text; 1 without one.
int16_t FormatNumberOf(const uint8_t* format) {
    // The format is a Pascal string, so format[1] is its first character. A one-character format
    // with code 4 gives 4, the text "12" gives 1 * 10 + 2 = 12, and text that starts with neither
    // a low code nor a digit gives 0.
    if (!format || !format[0]) return 1;
    if (format[1] < 32) return format[1];
    int16_t n = 0;
    for (int i = 1; i <= format[0] && format[i] >= '0' && format[i] <= '9'; ++i) n = int16_t(n * 10 + format[i] - '0');
    return n;
}

// A negative length counts as zero and gives an empty handle, while 0 means the allocation failed.
// The bytes are copied, so the source may be a local buffer.
Handle TextHandle(const uint8_t* bytes, int32_t length) {
    Handle h = TbxNewHandle(length > 0 ? length : 0);
    if (h && length > 0) std::memcpy(TbxDeref(h), bytes, size_t(length));
    return h;
}

// The format rewrites the number's text in place, so the caller's NumberText is changed. With a
// null or empty format the plain text goes out.
Handle NumberHandle(NumberText* number, const uint8_t* format) {
    if (format && format[0]) FormatNumber(number, format);
    return TextHandle(number->text + 1, number->text[0]);
}

// One menu's title cell or item cell of the menu bar page.
void AddCellStart(GrowableBuffer* page, int32_t width) {
    // The tag is left open so that the title row and the item row can add their own attributes and
    // the closing bracket.
    Add(page, "<TD NOWRAP ");
    if (width > 5) {
        Add(page, "WIDTH=\"");
        AddNumber(page, width);
        Add(page, "%\"");
    }
}

int32_t CellWidth(int32_t index, int32_t inRow, int32_t menuCount) {
    // The last cell takes what the others leave, so a row adds up to 100 despite the rounding: 3
    // menus give 33, 33 and 34. In a bar of 7 menus the second row holds two cells, of 20 and 80.
    // menuCount must not be zero, which holds because rows are built only for bars with menus.
    const int32_t each = menuCount < kMenusPerGroup ? 100 / menuCount : 20;
    return index == inRow - 1 ? 100 - each * (inRow - 1) : each;
}

// Whether the context's user may choose the item: its group, its method's
// group, the method exists and the item is enabled.
bool ItemIsActive(const uint8_t* item, uint8_t* methodName) {
    // The name is copied out before the tests, so methodName is filled even when the answer is
    // false. It must have room for 32 bytes, and the length byte is clipped to 31 to keep later
    // reads inside it.
    std::memcpy(methodName, item + kMenuItemMethodOffset, 32);
    if (methodName[0] > 31) methodName[0] = 31;
    int16_t group = 0;
    std::memcpy(&group, item + kMenuItemGroupOffset, 2);
    // The item's own bit and group are tested before the method directory is searched. Without a
    // directory no item is active.
    if (!(item[65] & 0x01) || !IsCurrentUserInGroup(group) || !gStructure.methodDirectory) return false;
    const int16_t position = FindMethodByName(gStructure.methodDirectory, int16_t(gStructure.methodCount), methodName);
    if (position <= 0) return false;
    int16_t methodGroup = 0;
    // Positions count from 1, so the entry at position 3 starts after two whole entries.
    std::memcpy(&methodGroup, TbxDeref(gStructure.methodDirectory) + kMethodEntrySize * (position - 1) + kMethodGroupOffset,
                2);
    return IsCurrentUserInGroup(methodGroup);
}

// Writes one outer grey table holding an inner table with two rows, first the titles and then the
// items. Both rows take their widths from CellWidth with the same arguments, which keeps each item
// list under its title. first counts from 0 over the whole bar.
void AddMenuGroup(GrowableBuffer* page, Handle bar, int16_t barNumber, int32_t first, int32_t inRow,
                  int32_t menuCount) {
    // In double-byte mode plain blanks are written in place of the no-break space entities, here
    // and for the blanks around the items below.
    const char* spacer = DoubleByte() ? " " : "&nbsp;";
    const char* trailer = DoubleByte() ? "   " : "&nbsp;&nbsp;&nbsp;";
    AddLine(page, "<TABLE WIDTH=\"100%\" BORDER=\"0\" CELLPADDING=\"0\" CELLSPACING=\"1\" BGCOLOR=\"#CCCCCC\">");
    AddLine(page, "<TR>");
    AddLine(page, "<TD VALIGN=\"TOP\">");
    AddLine(page, "<TABLE WIDTH=\"100%\" BORDER=\"0\" CELLPADDING=\"0\" CELLSPACING=\"1\">");
    AddLine(page, "<TR>");
    // Fetches the handle stored 2 bytes into the menu's entry. The bar is dereferenced anew for
    // each menu, so no pointer into its block is kept across the calls that build the page.
    auto menuRecord = [&](int32_t m) {
        Handle record = 0;
        std::memcpy(&record, TbxDeref(bar) + kMenuBarMenusOffset + kMenuBarEntrySize * m + 2, sizeof record);
        return record;
    };
    for (int32_t i = 0; i < inRow; ++i) {
        Handle menu = menuRecord(first + i);
        AddCellStart(page, CellWidth(i, inRow, menuCount));
        Add(page, " HEIGHT=\"20\" VALIGN=\"MIDDLE\" BGCOLOR=\"#000000\">");
        Add(page, "<FONT COLOR=\"#FFFFFF\"><B>");
        Add(page, spacer);
        // The record holds at most 15 characters of title, but the reference is resolved in place
        // and its text may be longer, so the buffer has the full size of a Pascal string.
        uint8_t title[256] = {};
        if (menu) std::memcpy(title, TbxDeref(menu) + kMenuRecordTitleOffset, 16);
        if (title[0] > 15) title[0] = 15;
        ResolveStringReference(title);
        AddHtml(page, title);
        Add(page, trailer);
        Add(page, "</B></FONT>");
        AddLine(page, "</TD>");
    }
    AddLine(page, "</TR>");
    AddLine(page, "<TR>");
    for (int32_t i = 0; i < inRow; ++i) {
        Handle menu = menuRecord(first + i);
        AddCellStart(page, CellWidth(i, inRow, menuCount));
        AddLine(page, " VALIGN=\"TOP\" BGCOLOR=\"#FFFFFF\">");
        int16_t items = 0;
        // The menu record begins with its 16-bit item count. A menu without a record keeps its
        // column, with an empty title and no items, so the other columns stay in place.
        if (menu) std::memcpy(&items, TbxDeref(menu), 2);
        for (int16_t item = 1; menu && item <= items; ++item) {
            uint8_t entry[kMenuItemRecordSize];
            // The entry is copied out of the handle, so it stays usable while the calls below
            // resolve text and look up methods.
            std::memcpy(entry, TbxDeref(menu) + kMenuRecordItemsOffset + kMenuItemRecordSize * (item - 1),
                        kMenuItemRecordSize);
            uint8_t text[256] = {};
            std::memcpy(text, entry, 32);
            if (text[0] > 31) text[0] = 31;
            ResolveStringReference(text);
            uint8_t method[32];
            if (ItemIsActive(entry, method)) {
                Add(page, DoubleByte() ? "<BR><B> </B>" : "<BR><B>&nbsp;</B>");
                Add(page, "<A Href=\"");
                // An item that opens a new window links straight to its method by name. Any other
                // item links to its place in the bar, which carries no method name.
                const bool newWindow = (entry[kMenuItemFlagsOffset] & 0x01) != 0;
                if (newWindow) {
                    Add(page, "/QZMETHOD/");
                    AppendBytesToTextBuffer(page, method + 1, method[0], kAppendUrl);
                } else {
                    // The link holds bar, menu and item, with menu and item counted from 1. Item 4
                    // of the third menu in the second table of bar 1 has first = 5 and i = 2,
                    // which gives 1-8-4. A relative link gets its context from the page's BASE
                    // address, while an absolute one must carry the ids itself, as in
                    // /QZmenu/1-8-4/%23%2312.3, where %23 is the URL form of the number sign.
                    Add(page, Own().RelativeLinks ? "QZmenu/" : "/QZmenu/");
                    AddNumber(page, barNumber);
                    Add(page, "-");
                    AddNumber(page, first + i + 1);
                    Add(page, "-");
                    AddNumber(page, item);
                    if (!Own().RelativeLinks) {
                        uint8_t ids[256];
                        FormatWebContextIds(ids);
                        Add(page, "/%23%23");
                        AddPString(page, ids);
                    }
                }
                Add(page, "\"");
                if (newWindow) Add(page, " Target=\"_blank\"");
                Add(page, ">");
                AddHtml(page, text);
                Add(page, "</A>");
                AddLine(page, trailer);
            } else {
                // An item the user may not choose is still shown, as grey text without a link.
                AddLine(page, "<BR>");
                Add(page, "<FONT COLOR=\"#777777\">");
                Add(page, DoubleByte() ? "<B> </B>" : "<B>&nbsp;</B>");
                AddHtml(page, text);
                Add(page, "   ");
                AddLine(page, "</FONT>");
            }
        }
        Add(page, DoubleByte() ? "<BR> " : "<BR>&nbsp;");
        AddLine(page, "</TD>");
    }
    AddLine(page, "</TR>");
    AddLine(page, "</TABLE>");
    AddLine(page, "</TD>");
    AddLine(page, "</TR>");
    AddLine(page, "</TABLE>");
    AddLine(page, "<BR>");
}

}  // namespace

// Writes the context number and page counter as a Pascal string, for example "12.3" for context 12
// and page 3. The numbers come from the running process's own state.
void FormatWebContextIds(uint8_t* out) {
    const WebRequestState& web = Own();
    char text[40];
    const int n = std::snprintf(text, sizeof text, "%d.%d", int(web.ContextNumber), int(web.PageCounter));
    CopyBytesToPString(reinterpret_cast<const uint8_t*>(text), n, out);
}

// Leaves the HEAD element open, so the caller adds the title and closes it. Call it before
// anything that writes links, since it may clear RelativeLinks, and before WritePageBodyStart,
// which clears the second window flag tested here.
void WriteHtmlHead(GrowableBuffer* page) {
    WebRequestState& web = Own();
    WebRequestState* context = ContextState();
    AddLine(page, "<HEAD>");
    Handle host = GetHostField(web.RequestHeaderText);
    if (host) {
        // The running process and the context can be different processes, so a pending close is
        // looked for in both states.
        const bool ends = web.CloseContextAfterReply || (context && context->CloseContextAfterReply);
        if (!ends && web.RelativeLinks) {
            uint8_t ids[256];
            FormatWebContextIds(ids);
            // The ids become a directory of the BASE address. With ids 12.3 the relative link
            // QZmenu/1-8-4 leads to /%23%2312.3/QZmenu/1-8-4 on the same host. The closing slash
            // is needed, because a browser drops whatever follows the last slash when it resolves
            // a relative link.
            Add(page, "<BASE HREF=\"http://");
            // The Host text comes from the browser: written as HTML text.
            AppendBytesToTextBuffer(page, reinterpret_cast<const uint8_t*>(TbxDeref(host)), TbxGetHandleSize(host),
                                    kAppendHtml);
            Add(page, "/%23%23");
            AddPString(page, ids);
            AddLine(page, "/\">");
        }
        TbxDisposeHandle(host);
    } else {
        // Without a Host the links cannot be relative: they carry the context.
        Own().RelativeLinks = 0;
        if (context) context->RelativeLinks = 0;
    }
    // Only the script function is written here. The onload attribute in WritePageBodyStart calls
    // it, so the flag must stay set until then.
    if (context && context->SecondWindowPending) {
        AddLine(page, "<script language=\"JavaScript\">");
        AddLine(page, "function loadtwo() {");
        Add(page, "sx = \"/QZProcess/%23%23");
        AddNumber(page, context->SecondWindowProcess);
        AddLine(page, "\"");
        AddLine(page, "newwind = window.open(sx)");
        AddLine(page, "newwind.location.href = sx");
        AddLine(page, "}");
        AddLine(page, "</script>");
    }
}

// Opens the BODY element and, for a positive refreshTicks, adds the script that reloads the page.
// Zero or less means no refresh.
void WritePageBodyStart(GrowableBuffer* page, const uint8_t* backgroundUrl, const uint8_t* backgroundColor,
                        int32_t refreshTicks) {
    WebRequestState& web = Own();
    WebRequestState* context = ContextState();
    // Ticks are sixtieths of a second, so 300 ticks give 5000 milliseconds. Widening to 64 bits
    // first keeps the multiplication from overflowing.
    const int64_t milliseconds = int64_t(refreshTicks) * 1000 / 60;
    auto addTimer = [&] {
        Add(page, "wtimer=window.setTimeout('fdrefresh()',");
        AddNumber(page, milliseconds);
        Add(page, ")");
    };
    auto addAttributes = [&] {
        if (backgroundUrl && backgroundUrl[0]) {
            Add(page, " BACKGROUND =\"");
            AddPString(page, backgroundUrl);
            Add(page, "\"");
        }
        if (backgroundColor && backgroundColor[0]) {
            Add(page, " BGCOLOR=\"");
            AddPString(page, backgroundColor);
            Add(page, "\"");
        }
    };
    if (context && context->SecondWindowPending) {
        // Cleared as soon as the call is written, so the next page of the context does not open
        // the window again.
        context->SecondWindowPending = 0;
        Add(page, "<BODY onload=\"loadtwo();");
        // An element has one onload attribute, so the timer call joins loadtwo() inside the same
        // quotes.
        if (refreshTicks > 0) {
            Add(page, " ");
            addTimer();
        }
        Add(page, "\"");
        addAttributes();
    } else {
        Add(page, "<BODY");
        addAttributes();
        if (refreshTicks > 0) {
            Add(page, " onload=\"");
            addTimer();
            Add(page, "\"");
        }
    }
    AddLine(page, ">");
    if (refreshTicks > 0) {
        AddLine(page, "<script language=\"JavaScript\">");
        AddLine(page, "window.onerror = null;");
        AddLine(page, "function fdrefresh()");
        AddLine(page, "{");
        Add(page, "\tlocation.href=\"");
        // The relative form finds its context through the BASE address. The absolute form names
        // the context number and puts 0 where the page counter would stand.
        if (web.RelativeLinks) {
            Add(page, "QZREFRESH");
        } else {
            Add(page, "/QZREFRESH/%23%23");
            AddNumber(page, web.ContextNumber);
            Add(page, ".0");
        }
        AddLine(page, "\";");
        // The function sets its timer again after asking for the new address, so another attempt
        // follows if the page is still there when the time is up.
        Add(page, "\twtimer=window.setTimeout('fdrefresh()',");
        AddNumber(page, milliseconds);
        AddLine(page, ");");
        AddLine(page, "}");
        AddLine(page, "</script>");
    }
}

// Returns 0 when a page was sent, including the status page for a bar that cannot be loaded, else
// the error of the page buffer, the reply buffer or the sending.
int32_t GenerateMenuBarHtml(int16_t menuBar) {
    WebRequestState& web = Own();
    // A context process serves itself, while any other process serves the context its request
    // names. Zero or less means there is none, so nothing is ended below.
    const int32_t context = web.IsContextProcess ? GetCurrentProcessNumber() : web.ContextProcess;
    Handle bar = menuBar > 0 ? LoadMenuBar(menuBar) : 0;
    if (!bar) {
        SendHttpStatusPage(49);
        if (context > 0) EndWebContext(int16_t(context));
        YieldProcess();
        return 0;
    }
    // The items the page offers are the context user's.
    WebUserScope user(context);
    // The page is built in a buffer of its own because the reply header, which is written first,
    // needs the finished length.
    GrowableBuffer page;
    InitBuffer(&page, 0, 1);
    if (Own().HtmlLevel == 3) AddLine(&page, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Final//EN\">");
    else AddLine(&page, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">");
    AddLine(&page, "<HTML>");
    WriteHtmlHead(&page);
    AddLine(&page, "<META NAME=\"GENERATOR\" CONTENT=\"Quazix - QZ\">");
    Add(&page, "<TITLE>Menu Bar ");
    AddNumber(&page, menuBar);
    AddLine(&page, "</TITLE>");
    AddLine(&page, "</HEAD>");
    // The first byte is the Pascal length, 7 for the number sign and six digits.
    static const uint8_t kGrey[] = "\x07#EEEEEE";
    WritePageBodyStart(&page, nullptr, kGrey, 0);
    int16_t menuCount = 0;
    // The bar begins with its 16-bit menu count. With 12 menus the loop runs for first = 0, 5 and
    // 10.
    std::memcpy(&menuCount, TbxDeref(bar), 2);
    for (int32_t first = 0; first < menuCount; first += kMenusPerGroup) {
        const int32_t inRow = menuCount - first < kMenusPerGroup ? menuCount - first : kMenusPerGroup;
        AddMenuGroup(&page, bar, menuBar, first, inRow, menuCount);
    }
    // The picture's number follows from the bar's, so bar 3 looks for picture 503. The image link
    // is written only when that resource exists, and carries the same number.
    const int16_t pictureId = int16_t(500 + menuBar);
    if (TbxGetResource(MakeFourCharCode("MEPI"), pictureId)) {
        AddLine(&page, "<BR><BR>");
        AddLine(&page, "<CENTER>");
        Add(&page, "<IMG SRC=\"/QZimg/QZmbarpict/");
        AddNumber(&page, pictureId);
        AddLine(&page, "\">");
        AddLine(&page, "</CENTER>");
    }
    AddLine(&page, "</BODY>");
    AddLine(&page, "</HTML>");
    AddLine(&page, "");
    // The bar was needed up to the last menu table. Its release comes before the error test, so it
    // also happens when building the page failed.
    ReleaseMenuBar(menuBar);
    // The calls that fill the page are not checked one by one. An error is looked for once, here,
    // and then nothing of the page is sent.
    int32_t status = page.error;
    if (!status) {
        WebRequestState& own = Own();
        // A reply buffer that already has a handle is kept, and header and page are appended to
        // what it holds.
        if (!own.ReplyBuffer.handle) InitBuffer(&own.ReplyBuffer, 0, 1);
        WriteGeneratedPageHeader(&own.ReplyBuffer, GetBufferLength(&page));
        AppendToBuffer(&own.ReplyBuffer, LockBufferData(&page), GetBufferLength(&page));
        status = own.ReplyBuffer.error ? own.ReplyBuffer.error : FlushWebReply();
    }
    FreeBuffer(&page);
    return status;
}

namespace {

// "<IMG Src=" and a picture URL of the context: the name (URL text), "*"
// and the record when there is one, the context part, then a fresh number
// each time (so that browsers never reuse a cached picture) and the page.
Handle ContextPictureTag(const uint8_t* name, int32_t record) {
    // With context 12, fresh number 45 and page 3, a picture of record 7 ends in *7/%23%2312.453
    // when links are absolute and in *7/453 when they are relative. The fresh number and the page
    // are written without a separator.
    const WebRequestState& web = Own();
    GrowableBuffer tag;
    InitBuffer(&tag, 0, 1);
    Add(&tag, "<IMG Src=\"");
    Add(&tag, web.RelativeLinks ? "QZimg/" : "/QZimg/");
    AppendBytesToTextBuffer(&tag, name + 1, name[0], kAppendUrl);
    // A negative record means none. Record 0 is a real number here and is written.
    if (record >= 0) {
        Add(&tag, "*");
        AddNumber(&tag, record);
    }
    if (web.RelativeLinks) {
        Add(&tag, "/");
    } else {
        Add(&tag, "/%23%23");
        AddNumber(&tag, web.ContextNumber);
        Add(&tag, ".");
    }
    AddNumber(&tag, NextWebContextNumber());
    AddNumber(&tag, web.PageCounter);
    Add(&tag, "\">");
    return BufferToHandle(&tag);
}

}  // namespace

Handle WriteVariablePictureTag(const uint8_t* variable, bool interprocess, bool) {
    // A chart's picture number comes from the same series.
    uint8_t reference[256];
    FormatVariableReferenceForUrl(variable, interprocess, reference, false);
    // A variable belongs to no record, so -1 leaves out the asterisk and the record number.
    return ContextPictureTag(reference, -1);
}

// SendPictureFieldImage reads this address back, so the order of the numbers and the separators
// must match there. Table 2, field 5, record 31 and fresh number 88 give /QZImgField/2.5.31-88.
// The fresh number serves to make the address differ each time and is not read back.
Handle WriteImgFieldTag(int16_t table, int16_t field, int32_t record) {
    GrowableBuffer tag;
    InitBuffer(&tag, 0, 1);
    Add(&tag, "<IMG SRC=\"/QZImgField/");
    AddNumber(&tag, table);
    Add(&tag, ".");
    AddNumber(&tag, field);
    Add(&tag, ".");
    AddNumber(&tag, record);
    Add(&tag, "-");
    AddNumber(&tag, NextWebContextNumber());
    Add(&tag, "\">");
    return BufferToHandle(&tag);
}

Handle WriteFieldPictureTag(int16_t table, int16_t field, int32_t record) {
    uint8_t name[256];
    FormatFieldItemName(table, field, name);
    return ContextPictureTag(name, record);
}

// Returns the value's plain text in a new handle that passes to the caller. The value itself is
// left as it was, and no HTML encoding is done here. Types without a case give an empty handle.
Handle FormatValueForHtml(const TypedValue* value, const uint8_t* format) {
    uint8_t text[256] = {};
    const bool formatted = format && format[0];
    switch (value->type) {
    case kAlphaValue: {
        const uint8_t* p = value->payload;
        // At most 80 characters of an alpha value are shown, whatever its length byte says.
        return TextHandle(p + 1, p[0] > 80 ? 80 : p[0]);
    }
    case kRealValue: {
        NumberText number{};
        const double real = Read<double>(value, 2);
        RealToText(&real, &number);
        return NumberHandle(&number, formatted ? format : nullptr);
    }
    case kTextValue:
    case kBlobValue: {
        // Text and blob values keep their handle at different offsets.
        const Handle h = Read<Handle>(value, value->type == kTextValue ? 4 : kValueBlockHandle);
        if (!h) return TbxNewHandle(0);
        // TbxHandToHand replaces the handle it is given with a duplicate, so it works on a local
        // variable and the value keeps its own. A failed copy gives 0, whereas a value without a
        // handle gives an empty text.
        Handle copy = h;
        return TbxHandToHand(&copy) == 0 ? copy : 0;
    }
    case kDateValue: {
        DateRecord date{Read<int16_t>(value, 2), Read<int16_t>(value, 4), Read<int16_t>(value, 6), 0};
        // Without a format FormatNumberOf gives 1, so dates and times need no test for null here.
        DateToText(&date, text, FormatNumberOf(format));
        return TextHandle(text + 1, text[0]);
    }
    case kBooleanValue:
    case kIntegerValue:
    case kLongValue: {
        // A boolean is its first payload byte.
        const int32_t n = value->type == kLongValue      ? Read<int32_t>(value, 2)
                          : value->type == kBooleanValue ? (value->payload[0] != 0 ? 1 : 0)
                                                         : Read<int16_t>(value, 2);
        // Booleans share the number path: they come out as 1 or 0, and a number format applies to
        // them too.
        NumberText number{};
        LongToNumberText(n, &number);
        return NumberHandle(&number, formatted ? format : nullptr);
    }
    case kTimeValue:
        SecondsToTimeText(Read<int32_t>(value, 2), text, FormatNumberOf(format));
        return TextHandle(text + 1, text[0]);
    case kStringValue: {
        uint8_t string[256];
        CopyValueToPString(value, string);
        return TextHandle(string + 1, string[0]);
    }
    default: return TbxNewHandle(0);
    }
}

Handle FormatFieldValueForHtml(Handle definition, Handle record, int16_t field, const uint8_t* format,
                               bool datesOnly, uint8_t* type) {
    *type = 0;
    // A missing definition or record, or a field number out of range, gives an empty text with
    // type 0, so the caller can tell it from an empty field.
    if (!definition || !record || field < 1 || field > FieldCountOf(definition)) return TbxNewHandle(0);
    *type = FieldDescriptorOf(definition, field)[kFieldType];
    TypedValue value{};
    GetFieldValue(definition, record, field, &value);
    // With datesOnly set, the format reaches fields of type 4 and is dropped for the others, which
    // then get their default text.
    const bool useFormat = !datesOnly || *type == 4;
    Handle text = FormatValueForHtml(&value, useFormat ? format : nullptr);
    // Text and picture handles stay the record's.
    if (value.type != kTextValue && value.type != kPictureValue && value.type != kBlobValue) DisposeValue(&value);
    return text;
}

bool IsWebArrayValueType(uint8_t type) { return (type >= 14 && type <= 18) || type == 21; }

void GetArrayElementIndex(const TypedValue* value, int32_t* current, int32_t* size) {
    *current = Read<int16_t>(value, kValueArrayCurrent);
    *size = ArraySize(value);
}

Handle FormatArrayElementForHtml(const TypedValue* value, const uint8_t* format) {
    int32_t current = 0, size = 0;
    GetArrayElementIndex(value, &current, &size);
    // Index 0 is accepted as well as 1 to size: an array of 5 elements allows 0 to 5, and 6 gives
    // an empty text.
    if (current < 0 || current > size) return TbxNewHandle(0);
    TypedValue element{};
    GetArrayElement(value, current, -1, true, &element);
    Handle text = FormatValueForHtml(&element, format);
    // The text is a copy, so the element can be disposed of before it is returned.
    DisposeValue(&element);
    return text;
}

// Sends a complete reply, first the header through the reply buffer and then the picture data. The
// picture stays the caller's. Data not in kPictPictureFormat goes out unchanged, labelled as GIF
// for kGifPictureFormat and as JPEG otherwise.
int32_t SendPictureAsGif(Handle picture, bool expires, FourCharCode format) {
    WebRequestState* web = &Own();
    Handle data = picture;
    Handle converted = 0;
    const char* type = format == kGifPictureFormat ? "image/gif" : "image/jpeg";
    if (format == kPictPictureFormat) {
        // The JPEG a compressed picture holds goes out as it is; any other
        // picture as GIF.
        int32_t start = 0, length = 0;
        bool found = false;
        if (picture && TbxGetHandleSize(picture) > 0) {
            // A picture file has 512 bytes in front of the picture data, which a picture in memory
            // lacks. They are added as zeros so that the stream has the layout of a file.
            std::string file(512, '\0');
            file.append(reinterpret_cast<const char*>(TbxDeref(picture)), size_t(TbxGetHandleSize(picture)));
            MemoryStream stream(file.data(), int32_t(file.size()));
            // start counts from the beginning of the file, so a valid find lies at 512 or later.
            // The end is added up in 64 bits, so a large length cannot overflow and pass the test.
            found = FindCompressedJpeg(&stream, &start, &length) && start >= 512 && length > 0 &&
                    int64_t(start) + length <= int64_t(file.size());
            if (found) converted = TextHandle(reinterpret_cast<const uint8_t*>(file.data()) + start, length);
        }
        if (!found) {
            type = "image/gif";
            // A null picture or a failed conversion leaves no data, and the reply then goes out
            // with a Content-Length of 0 and no body.
            converted = picture ? ConvertPictureToGif(picture) : 0;
        }
        data = converted;
    }
    const int32_t size = data ? TbxGetHandleSize(data) : 0;
    // The state is looked up again after the conversion, so the pointer from the start of the
    // function is not relied on here.
    web = &Own();
    if (!web->ReplyBuffer.handle) InitBuffer(&web->ReplyBuffer, 0, 1);
    GrowableBuffer* out = &web->ReplyBuffer;
    AddLine(out, "HTTP/1.0 200 OK");
    AddServerLine(out);
    AddDateLine(out, "Date: ", 0);
    AddDateLine(out, "Last-Modified: ", 0);
    if (expires) AddDateLine(out, "Expires: ", 2);
    Add(out, "Content-type: ");
    AddLine(out, type);
    Add(out, "Content-Length: ");
    AddNumber(out, size);
    Add(out, "\r\n\r\n");
    // The header must leave before the data, which bypasses the reply buffer. If the flush fails,
    // the picture is not sent.
    int32_t status = out->error ? out->error : FlushWebReply();
    if (!status && size > 0) {
        // The block is locked because its address is in use during the whole send and must not
        // move.
        TbxLockHandle(data);
        status = SendWebData(TbxDeref(data), size);
        TbxUnlockHandle(data);
    }
    if (converted) TbxDisposeHandle(converted);
    return status;
}

// Answers an address made by WriteImgFieldTag. A refusal at any step before the sending returns
// -43, otherwise the result is the status of SendPictureAsGif.
int32_t SendPictureFieldImage(Handle url) {
    // "/QZImgField/" table "." field "." record "-" a fresh number.
    const auto* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(url));
    const int32_t length = TbxGetHandleSize(url);
    int64_t numbers[3] = {-1, -1, -1};
    // Reading starts at 12, the length of "/QZImgField/". The prefix itself is not compared here,
    // so the caller must have matched it.
    int32_t at = 12, n = 0;
    while (n < 3 && at < length) {
        int64_t value = 0;
        int32_t digits = 0;
        // Ten digits cover any 32-bit number and cannot overflow the 64-bit value. For 2.5.31-88
        // the loop stores 2, 5 and 31 and then stops, leaving 88 unread.
        while (at < length && bytes[at] >= '0' && bytes[at] <= '9' && digits < 10) {
            value = value * 10 + (bytes[at++] - '0');
            ++digits;
        }
        if (digits == 0) break;
        numbers[n++] = value;
        if (at < length && (bytes[at] == '.' || bytes[at] == '-')) ++at;
        else break;
    }
    // The ranges are tested on the wide numbers, before they are narrowed: 70000 cut to 16 bits
    // would become table 4464.
    if (n < 3 || numbers[0] < 1 || numbers[0] > GetTableCount() || numbers[2] > INT32_MAX) return -43;
    const int16_t table = int16_t(numbers[0]);
    const Handle definition = GetTableDefinition(table);
    if (!definition || numbers[1] < 1 || numbers[1] > FieldCountOf(definition)) return -43;
    const int16_t field = int16_t(numbers[1]);
    if (FieldDescriptorOf(definition, field)[kFieldType] != 3) return -43;
    // Any record of any table: only for a web user of the table's read group.
    {
        int16_t user = 0;
        if (!AcceptRequestUser(url, &user)) return -43;
        // The scope object lives until the end of this block, so it covers the group test and not
        // the loading below.
        CurrentUserScope keep(user);
        if (!IsCurrentUserInGroup(TableAccessGroup(table, kLoadAccessGroup))) return -43;
    }
    TableContext* context = GetTableContext(table);
    if (!context) return -43;
    // Loading a record can change these two flags of the table context. They are saved here and
    // put back at the end, so the request leaves the table's state as it found it.
    const uint8_t absent = context->recordAbsent, readOnly = context->readOnly;
    Handle buffer = 0;
    int32_t status = -43;
    // The flag is read after the load, so here it tells about the record just asked for.
    if (LoadRecordBuffer(definition, &buffer, int32_t(numbers[2]), table, 0, 0) == 0 && buffer &&
        !context->recordAbsent) {
        TypedValue value{};
        GetFieldValue(definition, buffer, field, &value);
        // The handle belongs to the record buffer. The value is therefore not disposed of, and the
        // buffer is freed only after the picture has been sent.
        Handle picture = Read<Handle>(&value, 4);
        status = SendPictureAsGif(picture, true, kPictPictureFormat);
    }
    // Tested apart from the load's result, so a buffer is also freed when the load reported an
    // error or the record was absent.
    if (buffer) FreeRecordBuffer(definition, buffer);
    // The context is fetched again after the loading and sending, and the flags are restored only
    // if there still is one.
    if ((context = GetTableContext(table))) {
        context->recordAbsent = absent;
        context->readOnly = readOnly;
    }
    return status;
}
