// The index search window: the indexed fields of a table, each with a
// one-line entry, on pages of as many rows as the window holds; searching
// selects the records whose indexed fields equal every value typed.
#include "engine/tools/editors/IndexSearch.h"
#include "engine/tools/editors/EditorMenus.h"
#include "engine/tools/editors/Queries.h"

#include "engine/services/Alerts.h"
#include "engine/services/FrameWindow.h"
#include "engine/db/Indexes.h"
#include "engine/db/RecordBitmaps.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/index/IndexPages.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/core/ProcessEvents.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Values.h"
#include "engine/core/Variables.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/util/Drawing.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/services/text/DateTimeText.h"
#include "engine/lang/text/NumberFormats.h"
#include "engine/services/text/TextHelpers.h"
#include "engine/core/ProcessWindows.h"
#include "platform/toolbox/Colors.h"
#include "platform/toolbox/Controls.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Scrap.h"
#include "platform/toolbox/TextEdit.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Desktop.h"

#include <algorithm>
#include <cstring>

// Runs a modal window that turns typed field values into a record selection. Building makes one
// TextEdit record for each listed field, and the event loop routes clicks, keys and menu choices
// to the selected one or changes the page. Searching walks the entries of all pages and narrows a
// bitmap of candidate records by one index search after another, then makes that bitmap the
// table's selection. One IndexSearchEntries on the stack of RunIndexSearchWindow carries the state
// through each step, so the window and its measurements must be set before the entries are built,
// and the entries must outlive the search.
void (*IndexSearchTurnHook)(IndexSearchEntries* entries) = nullptr;

namespace {

constexpr int16_t kListTexts = 27, kPageButtonTexts = 139;
constexpr int16_t kWindowWidth = 490, kWindowHeight = 310;
constexpr int16_t kEntryLeft = 160, kDividerAt = 157, kFarMargin = 15;
constexpr int16_t kEditMenu = 262;
// Keeps the measuring string inside the 64-byte measure buffer: 57 characters and the length byte
// take 58 bytes. EntryCharacters itself returns at most 31.
constexpr int kWidestEntry = 57;
constexpr uint16_t kUnusableIndex = 0x0200;

bool ListedType(uint8_t type) {
    return type == 0 || type == 1 || type == 4 || type == 8 || type == 9 || type == 11 || type == 25;
}

// The width of a field's entry in characters.
int16_t EntryCharacters(Handle definition, int16_t field) {
    const uint8_t* d = FieldDescriptorOf(definition, field);
    switch (d[kFieldType]) {
    case 0: {
        int16_t length = 0;
        std::memcpy(&length, d + kFieldCreationValue, 2);
        return int16_t(std::min<int16_t>(std::max<int16_t>(length, 1), 30) + 1);
    }
    case 8: return 5;
    default: return 10;
    }
}

// Entries count from 1, so 0 can mean "none selected". The reference points into the handle's
// block and must be fetched again after the handle is resized.
IndexSearchEntry& EntryAt(IndexSearchEntries* e, int16_t k) { return TbxDerefAs<IndexSearchEntry>(e->entries)[k - 1]; }

// Builds a Pascal string of W, a wide letter, so that measuring it in the current font gives a
// generous pixel width for that many characters.
void WidthString(int16_t characters, uint8_t* out) {
    out[0] = uint8_t(std::min<int>(characters, kWidestEntry));
    std::memset(out + 1, 'W', out[0]);
}

// The row box of an entry: from 8 inside the left edge to 10 beyond the
// entry's right end, 36 below the top plus the row's offset to 4 below the
// entry.
Rect RowBox(const Rect& entry) {
    return Rect{int16_t(entry.top - 2), 8, int16_t(entry.bottom + 4), int16_t(entry.right + 10)};
}

// Computes the rectangle from the entry's row on the current page and copies it to the TextEdit
// record if there is one. With 7 rows a page, entry 9 on page 1 has row (9 - 1) - 7 = 1 and so
// starts at 38 + pitch. The width is measured in the window's current font, so the port and text
// size must already be set. An entry of another page gets a row outside the window, which is why
// each page change places its entries again.
void PlaceEntry(IndexSearchEntries* e, int16_t k) {
    const int16_t row = int16_t((k - 1) - e->page * e->perPage);
    IndexSearchEntry& entry = EntryAt(e, k);
    WidthString(entry.characters, e->measure);
    const int16_t width = TbxStringWidth(e->measure);
    const int16_t windowWidth = int16_t(e->right - e->left);
    const int16_t top = int16_t(38 + row * e->pitch);
    // A wide entry is cut off 15 pixels before the window's right edge: in a window 490 wide it
    // ends at 475 at the latest.
    int16_t right = int16_t(std::min<int32_t>(kEntryLeft + width, windowWidth - kFarMargin));
    Rect r{top, kEntryLeft, int16_t(top + e->lineHeight), right};
    if (TEHandle te = entry.text) {
        TERec* record = TbxDerefAs<TERec>(te);
        record->destRect = r;
        record->viewRect = r;
    }
    entry.rect = r;
}

} // namespace

bool ListedForIndexSearch(Handle definition, int16_t field) {
    // The range test comes first because the flags and the descriptor are then read by field
    // number.
    if (!definition || field < 1 || field > FieldCountOf(definition)) return false;
    const uint16_t flags = FieldFlagsOf(definition, field);
    return ListedType(FieldDescriptorOf(definition, field)[kFieldType]) && (flags & kFieldIndexed) &&
           !(flags & (kFieldInvisible | kUnusableIndex));
}

// Collects the fields in field order, growing the handle by one entry at a time. If growing fails,
// the entries made so far are kept and the window works with those. The result is false when
// nothing was collected; the handle may exist even then, and DisposeEntries frees it.
bool BuildIndexSearchEntries(IndexSearchEntries* e) {
    e->count = 0;
    e->entries = TbxNewHandle(0);
    if (!e->entries) return false;
    for (int16_t f = 1; f <= FieldCountOf(e->definition); ++f) {
        if (!ListedForIndexSearch(e->definition, f)) continue;
        TbxSetHandleSize(e->entries, (e->count + 1) * int32_t(sizeof(IndexSearchEntry)));
        if (TbxMemError() != noErr) break;
        IndexSearchEntry entry{};
        entry.field = f;
        entry.characters = EntryCharacters(e->definition, f);
        ++e->count;
        EntryAt(e, e->count) = entry;
        // The entry has no TextEdit record yet, so this only works out the rectangle from which
        // the record is then created. The rectangle is copied to a local so that TbxTENew gets no
        // pointer into the entries' block.
        PlaceEntry(e, e->count);
        const Rect r = EntryAt(e, e->count).rect;
        EntryAt(e, e->count).text = TbxTENew(&r, &r);
    }
    // Rounds up, so a partly filled last page counts: 15 entries at 7 a page give (15 + 6) / 7 = 3
    // pages, and 14 give 2.
    e->pages = int16_t(e->perPage > 0 ? (e->count + e->perPage - 1) / e->perPage : 1);
    return e->count > 0;
}

void DrawIndexSearchWindow(IndexSearchEntries* e) {
    WindowPtr window = e->window;
    TbxSetClip(window->visRgn);
    TbxPenSize(1, 1);
    TbxPenMode(kPatCopy);
    TbxTextMode(1);
    TbxForeColor(kBlackColor);
    const int16_t width = int16_t(e->right - e->left);
    Rect whole = window->portRect;
    TbxEraseRect(&whole);
    uint8_t title[256];
    GetTableName(TableNumberOf(e->definition), title);
    TbxTextSize(18);
    TbxTextFace(kBold);
    // The title is centred by its measured width, so size and style have to be set before this
    // line.
    TbxMoveTo(int16_t((width - TbxStringWidth(title)) / 2), 22);
    TbxDrawString(title);
    TbxPenSize(2, 2);
    TbxMoveTo(0, 30);
    TbxLineTo(width, 30);
    TbxPenSize(1, 1);
    TbxTextSize(e->fontSize);
    // Only the current page's entries are drawn, since the others hold rectangles from another
    // placement.
    for (int16_t k = int16_t(e->page * e->perPage + 1); k <= e->count && k <= (e->page + 1) * e->perPage; ++k) {
        IndexSearchEntry& entry = EntryAt(e, k);
        Rect box = RowBox(entry.rect);
        TbxEraseRoundRect(&box, 15, 15);
        TbxFrameRoundRect(&box, 15, 15);
        TbxMoveTo(kDividerAt, box.top);
        TbxLineTo(kDividerAt, int16_t(box.bottom - 1));
        const uint8_t* d = FieldDescriptorOf(e->definition, entry.field);
        uint8_t name[32];
        // The name is cut to 31 characters to fit the 32-byte buffer with its length byte.
        std::memcpy(name, d + kFieldName, size_t(std::min<uint8_t>(d[kFieldName], 31)) + 1);
        TbxTextFace(kBold);
        TbxMoveTo(int16_t(box.left + 3), int16_t(entry.rect.top + e->ascent));
        TbxDrawString(name);
        TbxTextFace(0);
        if (entry.text) TbxTEUpdate(&entry.rect, entry.text);
    }
    TbxDrawControls(window);
}

// Makes e->page the visible page: the old entry loses its caret, the page's entries are placed
// again and the first of them is selected. Texts on other pages stay in their TextEdit records, so
// a later search still sees them.
void ShowIndexSearchPage(IndexSearchEntries* e) {
    TbxSetPort(e->window);
    Rect all = e->window->portRect;
    TbxInvalRect(&all);
    if (e->selected > 0 && EntryAt(e, e->selected).text) TbxTEDeactivate(EntryAt(e, e->selected).text);
    const int16_t first = int16_t(e->page * e->perPage + 1);
    for (int16_t k = first; k <= e->count && k < first + e->perPage; ++k) {
        PlaceEntry(e, k);
        // The rectangles have just been changed directly in the record, so TextEdit must recompute
        // its line starts.
        if (TEHandle te = EntryAt(e, k).text) TbxTECalText(te);
    }
    e->selected = first <= e->count ? first : 0;
    if (e->selected) TbxTEActivate(EntryAt(e, e->selected).text);
}

void NextIndexSearchPage(IndexSearchEntries* e) {
    // On the last page the number stays as it is, but the page is still redrawn and its first
    // entry selected.
    if (e->page < e->pages - 1) ++e->page;
    ShowIndexSearchPage(e);
}

void PreviousIndexSearchPage(IndexSearchEntries* e) {
    if (e->page > 0) --e->page;
    ShowIndexSearchPage(e);
}

void UpdateIndexSearchPageButtons(IndexSearchEntries* e) {
    // 255 makes a control inactive and 0 makes it active again. With a single page both buttons
    // are inactive.
    if (e->next) TbxHiliteControl(e->next, e->page >= e->pages - 1 ? 255 : 0);
    if (e->previous) TbxHiliteControl(e->previous, e->page <= 0 ? 255 : 0);
}

// Application commands are tried first, then the edit menu. The menu number is in the high word of
// the choice and the item in the low word: 0x01060003 is menu 262, item 3, a cut.
void IndexSearchEditMenu(int32_t choice, IndexSearchEntries* e) {
    if (HandleApplicationMenuChoice(choice)) {
        TbxHiliteMenu(0);
        return;
    }
    const int16_t menu = int16_t(choice >> 16), item = int16_t(choice & 0xFFFF);
    // TbxSystemEdit gets the first chance at the command, and the selected entry is edited only
    // when it declines.
    if (menu == kEditMenu && !TbxSystemEdit(int16_t(item - 1)) && e->selected > 0) {
        TEHandle te = EntryAt(e, e->selected).text;
        if (item == 3) TbxTECut(te);
        else if (item == 4) TbxTECopy(te);
        else if (item == 5) TbxTEPaste(te);
    }
    TbxHiliteMenu(0);
}

namespace {

void SelectEntry(IndexSearchEntries* e, int16_t k) {
    // Refusing the current entry and numbers outside 1 to count lets callers pass a computed
    // number without checking it.
    if (k == e->selected || k < 1 || k > e->count) return;
    if (e->selected > 0) TbxTEDeactivate(EntryAt(e, e->selected).text);
    e->selected = k;
    TbxTEActivate(EntryAt(e, k).text);
}

// The key of a typed text for the field's type (the search's low and high
// bounds are both the key): alpha as typed, a date, a real, integers and
// times as whole numbers, an eight-byte value as a signed decimal number.
void KeyOfText(uint8_t type, const uint8_t* text, TypedValue* value) {
    QueryCriteriaLine line{};
    // A time's text is read as a plain whole number and bypasses TextToLineValue, which converts
    // the other types.
    if (type == kFieldTime) {
        line.valueType = kFieldTime;
        SetLineLong(&line, PStringToLong(text));
    } else {
        TextToLineValue(text, type, &line);
    }
    ValueOfLine(type, &line, value);
}

} // namespace

// Starts from a bitmap of all records and intersects it with the result of each filled entry, so a
// record must match every one of those results to remain. The selection is replaced only if at
// least one index was searched.
bool SearchIndexEntries(IndexSearchEntries* e, int16_t table) {
    Handle candidates = TbxNewHandle(2);
    if (!candidates) return false;
    SizeRecordBitmap(candidates, table);
    FillRecordBitmap(candidates, table);
    bool any = false;
    for (int16_t k = 1; k <= e->count; ++k) {
        IndexSearchEntry& entry = EntryAt(e, k);
        // The text handle belongs to the TextEdit record, so it is only read here and not
        // disposed.
        Handle chars = entry.text ? TbxTEGetText(entry.text) : 0;
        const int32_t length = chars ? TbxGetHandleSize(chars) : 0;
        if (length < 1) continue;
        if (FieldFlagsOf(e->definition, entry.field) & kUnusableIndex) continue;
        int16_t index = 0;
        std::memcpy(&index, FieldDescriptorOf(e->definition, entry.field) + kFieldIndexNumber, 2);
        uint8_t text[81];
        // At most 80 characters become the key, which with the length byte fills the 81-byte
        // buffer.
        text[0] = uint8_t(std::min<int32_t>(length, 80));
        std::memcpy(text + 1, TbxDeref(chars), text[0]);
        TypedValue key{};
        KeyOfText(FieldDescriptorOf(e->definition, entry.field)[kFieldType], text, &key);
        // The bounds and the search must stay between LockIndex and UnlockIndex. An index that
        // can't be locked leaves its field out and doesn't count as a search.
        if (!LockIndex(index)) continue;
        SetSearchBoundsFromValue(&key);
        SearchIndexWholeRange(e->definition, entry.field, table);
        UnlockIndex();
        any = true;
        ProcessRecord* context = IndexContext();
        if (context && context->foundRecords) {
            IntersectRecordBitmaps(candidates, context->foundRecords, table);
            // The found bitmap is used up here. Clearing the field keeps the context from pointing
            // at a disposed handle when the next entry is searched.
            TbxDisposeHandle(context->foundRecords);
            context->foundRecords = 0;
        } else {
            // A search that found nothing (or ran out of memory) leaves the
            // field out.
        }
    }
    if (any) {
        if (TableContext* context = GetTableContext(table)) context->position = 0;
        BitmapToSelection(candidates, table);
        TableContext* context = GetTableContext(table);
        if (context && context->count == 0) {
            uint8_t message[256];
            GetIndexedString(message, kListTexts, 7);
            ShowAlert(message);
        }
    }
    TbxDisposeHandle(candidates);
    return any;
}

namespace {

// The TextEdit records go first, because their handles are stored in the block freed after them.
// It also copes with entries that were never allocated.
void DisposeEntries(IndexSearchEntries* e) {
    for (int16_t k = 1; e->entries && k <= e->count; ++k)
        if (EntryAt(e, k).text) TbxTEDispose(EntryAt(e, k).text);
    if (e->entries) TbxDisposeHandle(e->entries);
    e->entries = 0;
}

Handle NewButton(WindowPtr window, const Rect& r, const uint8_t* title) {
    return TbxNewControl(window, &r, title, true, 0, 0, 1, kPushButProc, 0);
}

} // namespace

void RunIndexSearchWindow(int16_t table) {
    ProcessRecord* process = CurrentProcessRecord();
    TbxInitCursor();
    GrafPtr savedPort = nullptr;
    TbxGetPort(&savedPort);
    WindowPtr savedWindow = TbxFrontWindow();
    SetIndexSearchMenus(true);
    Rect client{};
    GetMainWindowBounds(&client, false);
    const int16_t W = int16_t(client.right - client.left), H = int16_t(client.bottom - client.top);
    // Centres the window but starts it 20 pixels lower, so it is 290 high rather than 310. In a
    // client area of 1000 by 800 it spans 255 to 745 across and 265 to 555 down.
    Rect bounds{int16_t((H - kWindowHeight) / 2 + 20), int16_t((W - kWindowWidth) / 2),
                int16_t((H - kWindowHeight) / 2 + kWindowHeight), int16_t((W - kWindowWidth) / 2 + kWindowWidth)};
    static const uint8_t kNoTitle[1] = {0};
    IndexSearchEntries e{};
    e.definition = GetTableDefinition(table);
    e.window = NewWindowForProcess(&bounds, kNoTitle, 1, 1, false, 0);
    // This exit comes before RaiseHookDepth, so it restores the menus but must not lower the
    // depth.
    if (!e.window) {
        if (process) process->ok = 0;
        SetOKVariable();
        SetIndexSearchMenus(false);
        return;
    }
    TbxSetPort(e.window);
    RaiseHookDepth();
    e.top = bounds.top;
    e.left = bounds.left;
    e.right = bounds.right;
    e.fontSize = 12;
    TbxTextSize(e.fontSize);
    FontInfo info{};
    TbxGetFontInfo(&info);
    e.ascent = info.ascent;
    e.lineHeight = int16_t(info.ascent + info.descent + info.leading);
    e.pitch = int16_t(e.lineHeight + 15);
    // The 70 pixels are kept for the title above and the buttons below. With a line height of 16
    // the pitch is 31, and (290 - 70) / 31 gives 7 rows.
    e.perPage = int16_t((bounds.bottom - bounds.top - 70) / e.pitch);
    if (e.perPage < 1) e.perPage = 1;
    bool searched = false;
    if (!BuildIndexSearchEntries(&e)) {
        uint8_t message[256];
        GetIndexedString(message, kListTexts, 4);
        ShowAlert(message);
    } else {
        const Rect port = e.window->portRect;
        uint8_t text[256];
        Rect search{int16_t(port.bottom - 35), int16_t(port.right - 85), int16_t(port.bottom - 15),
                    int16_t(port.right - 15)};
        GetIndexedString(text, kListTexts, 5);
        e.search = NewButton(e.window, search, text);
        Rect cancel = search;
        TbxOffsetRect(&cancel, -80, 0);
        GetIndexedString(text, kListTexts, 6);
        e.cancel = NewButton(e.window, cancel, text);
        // Sets the system font in plain 12 point before the page button titles are measured, as
        // the button widths follow from those measurements.
        TbxTextFont(0);
        TbxTextSize(12);
        TbxTextFace(0);
        // The page buttons are laid out from right to left, next first. In a window 490 wide the
        // first ends at 310; if its title measures 40, it is 55 wide and starts at 255, and the
        // other ends 15 further left, at 240.
        int16_t right = int16_t(port.right - 180);
        for (int16_t item : {int16_t(4), int16_t(5)}) {
            GetIndexedString(text, kPageButtonTexts, item);
            const int16_t width = int16_t(TbxStringWidth(text) + 15);
            Rect r{search.top, int16_t(right - width), search.bottom, right};
            (item == 4 ? e.next : e.previous) = NewButton(e.window, r, text);
            right = int16_t(right - width - 15);
        }
        TbxTextSize(e.fontSize);
        SelectEntry(&e, 1);
        Rect all = port;
        TbxInvalRect(&all);
        bool done = false;
        int32_t idle = 0;
        while (!done) {
            if (IndexSearchTurnHook) IndexSearchTurnHook(&e);
            UseSystemButtonColors();
            UpdateIndexSearchPageButtons(&e);
            if (e.selected > 0) TbxTEIdle(EntryAt(&e, e.selected).text);
            ToolboxEvent event{};
            GetProcessEvent(-1, &event, 2, false);
            // The process record is fetched again after waiting for an event. An abort leaves the
            // loop with searched still false, so it ends like a cancel.
            process = CurrentProcessRecord();
            if (process && process->abort) break;
            // Counts consecutive turns without an event; a single event starts the count over.
            idle = event.kind == kNullEvent ? idle + 1 : 0;
            if (idle > kIndexSearchIdleTurns && !win32::PersonAtScreen()) break;
            switch (event.kind) {
            case kMouseDown: {
                WindowPtr hit = nullptr;
                const int16_t part = TbxFindWindow(event.where, &hit);
                if (part == kInMenuBar) {
                    IndexSearchEditMenu(TbxMenuSelect(event.where), &e);
                    break;
                }
                if (hit != e.window) break;
                if (TbxFrontWindow() != e.window) TbxSelectWindow(e.window);
                TbxSetPort(e.window);
                Point local = event.where;
                TbxGlobalToLocal(&local);
                Handle control = 0;
                if (TbxFindControl(local, e.window, &control) && control) {
                    // TbxTrackControl returns zero when the mouse is released outside the button,
                    // and then nothing happens.
                    if (!TbxTrackControl(control, local, nullptr)) break;
                    if (control == e.search) {
                        searched = true;
                        done = true;
                    } else if (control == e.cancel) {
                        done = true;
                    } else if (control == e.next) {
                        NextIndexSearchPage(&e);
                    } else if (control == e.previous) {
                        PreviousIndexSearchPage(&e);
                    }
                    break;
                }
                // Turns the click into an entry number. With a pitch of 31 and 7 rows a page, a
                // click at height 70 on page 1 gives row 40 / 31 = 1 and entry 1 + 7 + 1 = 9.
                const int16_t row = int16_t((local.v - 30) / e.pitch);
                const int16_t k = int16_t(row + e.page * e.perPage + 1);
                // The height is tested separately because integer division rounds toward zero: a
                // click at 10 gives -20 / 31 = 0 and would pass for the first row. The test on row
                // keeps a click below the last row from reaching an entry of the next page.
                if (local.v < 30 || k < 1 || k > e.count || row >= e.perPage) break;
                if (k != e.selected) SelectEntry(&e, k);
                TbxTEClick(local, (event.modifiers & kShiftKey) != 0, EntryAt(&e, k).text);
                break;
            }
            case kKeyDown:
            case kAutoKey: {
                const uint8_t c = uint8_t(event.message & 0xFF);
                if (event.modifiers & kCommandKey) {
                    IndexSearchEditMenu(TbxMenuKey(c), &e);
                } else if (c == 3) {
                    searched = true;
                    done = true;
                } else if (c == 9) {
                    const int16_t first = int16_t(e.page * e.perPage + 1);
                    const int16_t next = int16_t(e.selected + 1);
                    SelectEntry(&e, next <= e.count && next < first + e.perPage ? next : first);
                } else if (e.selected > 0) {
                    TbxSetPort(e.window);
                    TbxTEKey(c, EntryAt(&e, e.selected).text);
                }
                break;
            }
            case kUpdateEvent:
                if (TbxWindowFromReference(event.message) == e.window) {
                    TbxBeginUpdate(e.window);
                    DrawIndexSearchWindow(&e);
                    TbxEndUpdate(e.window);
                }
                break;
            default: break;
            }
            RestoreDefaultColors();
        }
    }
    // The search reads the texts from the TextEdit records, so it has to run before
    // DisposeEntries. After a cancel it isn't called at all.
    const bool ran = searched && SearchIndexEntries(&e, table);
    if ((process = CurrentProcessRecord())) process->ok = ran ? 1 : 0;
    SetOKVariable();
    LowerHookDepth();
    DisposeEntries(&e);
    DisposeWindowPort(e.window);
    // The earlier front window and drawing port are restored only after this window is gone, the
    // port last, so that the caller draws where it did before.
    if (savedWindow) TbxSelectWindow(savedWindow);
    if (savedPort) TbxSetPort(savedPort);
    SetIndexSearchMenus(false);
}
