/*
 * Shows the columns of an import or export as a row of header panes above a preview of the
 * records, and turns mouse, keyboard and menu actions on them into changes of the settings' column
 * lists. The panes form a doubly linked list in column order, and a pane points at the column item
 * whose values it draws. An export pane takes its item with it when it goes. An import pane shares
 * its item with the document's columns and keeps its own source, which it pushes into whatever
 * item it is bound to. Width changes run through the layout, the handler's rewind and the preview
 * width, in the views, the panes or the mouse trackers at the end.
 */
#include "engine/tools/editors/ImportExportColumnView.h"

#include "engine/services/EngineResources.h"
#include "engine/db/Structure.h"
#include "engine/tools/admin/Maintenance.h"
#include "engine/tools/editors/ImportExportDialogs.h"
#include "engine/tools/editors/ImportExportEditors.h"
#include "engine/util/resources/IndexedStrings.h"
#include "framework/foundation/StringObject.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/ColorIcon.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/views/controls/Command.h"
#include "framework/views/controls/EditControl.h"
#include "framework/views/controls/EventRecord.h"
#include "framework/views/controls/HelpTips.h"
#include "framework/views/controls/KeyEvent.h"
#include "framework/views/tables/TableView.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/MenuItemText.h"
#include "platform/toolbox/PopUpMenus.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int16_t kTypeIconBase = 1150, kFormatIcon = 806, kChooserMenu = 430, kColumnTypeNames = 1101;
constexpr int16_t kNoFieldItem = 10, kDefaultFormatItem = 11;
constexpr int16_t kResizeCursor = 9008;
constexpr uint16_t kDeleteKey = 150;
constexpr int32_t kTrackBegin = -972, kTrackEnd = -971, kScrollHorizontally = -989;
constexpr int32_t kMinimumWidth = 25;
constexpr uint8_t kSubtableField = 7, kPictureField = 3, kBlobField = 30;

// A column of no characters has no width at all.
int32_t PixelWidth(double characterWidth, int32_t characters) {
    return characters <= 0 ? 0 : FixedWidthPanePixels(characterWidth, characters);
}

// A command's value as characters: its text when the width field wrote one.
int32_t CommandCharacters(Command* command) {
    if (!command) return 0;
    if (StringObject* text = command->GetStringValue()) {
        uint8_t p[256];
        text->GetPascal(p, 255, kMacKind);
        // Text that does not start with a number gives 0, as does a null command. An import pane
        // takes 0 as a request to delete its column, so this fallback has an effect there.
        return std::atoi(std::string(reinterpret_cast<char*>(p + 1), p[0]).c_str());
    }
    return command->GetValueLong();
}

std::string FromPascal(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// Wraps a C string for the dialog calls that take a StringObject pointer. As a temporary in an
// argument list it lives until that call's full expression ends, so the converted pointer must not
// be kept beyond it.
struct Name {
    explicit Name(const char* text) { string.SetFromMacText(text); }
    operator StringObject*() { return &string; }
    UnicodeString255 string;
};

// The pop-up of a column kind by the item's type (none: no format).
const char* FormatPopupOf(uint8_t type) {
    switch (type) {
    case 0:
    case 2: return "a_FormAlpha";
    case 1:
    case 8:
    case 9:
    case 25: return "a_FormNum";
    case 4: return "a_FormDate";
    case 6: return "a_FormBool";
    case 11: return "a_FormTime";
    default: return nullptr;
    }
}
// Date and time formats are stored as the entry's number in dateFormat. The other kinds store the
// entry's text in displayFormat, so the callers branch on this before they write or compare a
// format.
bool FormatByNumber(const char* popup) {
    return std::strcmp(popup, "a_FormDate") == 0 || std::strcmp(popup, "a_FormTime") == 0;
}

// A pop-up menu of texts at the screen point; the item chosen (0 none).
int32_t PopUpTexts(const std::vector<std::string>& texts, int32_t h, int32_t v, int16_t marked) {
    static const uint8_t kNoTitle[1] = {0};
    Handle menu = TbxNewMenu(kChooserMenu, kNoTitle);
    if (!menu) return 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        // The item is appended as a single space and its text set afterwards, because the
        // Macintosh AppendMenu reads characters such as ; ( and / as item markup, while
        // SetMenuItemText takes them as they are. Field names and formats can contain them.
        TbxAppendMenu(menu, reinterpret_cast<const uint8_t*>("\x01 "));
        uint8_t p[256];
        p[0] = uint8_t(std::min<size_t>(texts[i].size(), 80));
        std::memcpy(p + 1, texts[i].data(), p[0]);
        TbxSetMenuItemText(menu, int16_t(i + 1), p);
    }
    if (marked > 0) TbxSetItemMark(menu, marked, 0x12);
    TbxInsertMenu(menu, kHierarchicalMenu);
    // The Toolbox call takes the vertical coordinate before the horizontal one. The marked item,
    // or the first without a mark, is the one placed at the point. The result packs the menu's id
    // in the high word and the item in the low word, hence the mask on return.
    const int32_t choice = TbxPopUpMenuSelect(menu, v - 10, h - 20, marked > 0 ? marked : 1);
    TbxDeleteMenu(kChooserMenu);
    TbxDisposeMenu(menu);
    return choice & 0xFFFF;
}

} // namespace

// --- Field chooser ---

bool ChooseFieldFromMenu(HierList* list, int32_t h, int32_t v, Handle* definition, int16_t* field, bool noFieldItem) {
    // texts and references run in parallel, so the menu's 1-based item n is entry n - 1 of both.
    // Every push into one needs a push into the other, and the separator therefore gets a
    // reference of its own, 0.
    std::vector<std::string> texts;
    std::vector<int32_t> references;
    int16_t marked = 0;
    if (noFieldItem) {
        uint8_t none[256];
        GetIndexedString(none, kRunTextList, kNoFieldItem);
        texts.push_back(FromPascal(none));
        texts.push_back("-");
        references.push_back(0);
        references.push_back(0);
    }
    if (list) {
        RebuildHierListLines(list);
        for (int16_t line = 2; line <= list->lineCount; ++line) {
            HierItem item = GetHierListLineItem(list, line);
            if (!item) continue;
            const int32_t reference = HierItemPtr(item)->reference;
            // A reference is the table number times 1000 plus the field number: 3007 is field 7 of
            // table 3. Values below 1000 name no table and are left out of the menu.
            if (reference < 1000) continue;
            texts.push_back(FromPascal(HierItemPtr(item)->text));
            references.push_back(reference);
            if (*definition && *field && GetTableDefinition(int16_t(reference / 1000)) == *definition &&
                reference % 1000 == *field)
                marked = int16_t(texts.size());
        }
    }
    const int32_t choice = PopUpTexts(texts, h, v, marked);
    // Dismissing the menu, the no-field item and the separator end alike: both outputs are cleared
    // and the answer is false. A caller that wants to keep the old field must hold its own copy,
    // as the export pane does by passing local variables.
    if (choice < 1 || choice > int32_t(references.size()) || !references[size_t(choice - 1)]) {
        *definition = 0;
        *field = 0;
        return false;
    }
    const int32_t reference = references[size_t(choice - 1)];
    *definition = GetTableDefinition(int16_t(reference / 1000));
    *field = int16_t(reference % 1000);
    return *definition != 0;
}

// --- Header and preview ---

ImportExportHeader::ImportExportHeader(View* superview, ImportExportView* owner) : Scroller(superview), view(owner) {
    SetImageSize(1500, 48, false, false);
}

void ImportExportHeader::DrawContent(GraphicsPort* port) {
    port->SetFillPattern(6);
    port->DrawStandardElement(1, 0, scrollX, height - 1, width, 0, nullptr, 0);
}

ImportExportPreview::ImportExportPreview(View* superview, ImportExportView* owner) : Scroller(superview), view(owner) {
    SetImageSize(1500, 1000, false, false);
    uint8_t name[256];
    int16_t size = 12, style = 0;
    GetImportExportListFont(name, &size, &style);
    fontName.SetFromPascal(name);
    fontSize = size;
    fontStyle = uint8_t(style);
}

// Sizes the preview for at most 50 records. The count is taken without its sign because a count
// still being estimated is negative: with -200 records and a font height of 12, the height is 13 *
// 50 = 650.
void ImportExportPreview::RecomputeHeight() {
    GraphicsPort* port = PreparePort();
    int32_t h = 12;
    if (port) {
        port->SetFontName(&fontName);
        port->SetTextSize(fontSize);
        h = port->GetFontHeight();
        ReleasePort();
    }
    const int32_t records = view->settings->handler ? std::abs(view->settings->handler->recordCount) : 0;
    const int32_t rows = std::min(records, 50);
    const int32_t wanted = (h + 1) * rows;
    if (wanted != imageHeight) SetImageHeight(wanted, false, true);
}

void ImportExportPreview::DrawContent(GraphicsPort* port) {
    port->SetFillColor(0);
    port->SetFillPattern(6);
    port->PaintRect(scrollX, scrollY, width, height);
    port->SetFontName(&fontName);
    port->SetTextSize(fontSize);
    port->SetTextStyle(fontStyle);
    const int32_t line = std::max<int32_t>(1, port->GetFontHeight());
    ImportExportFormat* handler = view->settings->handler;
    if (handler) {
        // The first row is the one cut by the top edge, and two extra rows cover the partial ones
        // at both ends. With lines of 12, scrollY 125 and height 100, i is 10, drawing starts at y
        // 120 and 10 rows are asked for.
        int32_t i = scrollY / line;
        const int32_t visible = height / line + 2;
        lastFirstRow = i;
        lastRowCount = visible;
        // The block must be loaded before the count and the base are read, since loading can
        // change both. The column arrays count from the block's first record, so record i is
        // element i - base.
        handler->LoadBlock(i, visible);
        const int32_t count = std::abs(handler->recordCount);
        const int32_t base = handler->BlockBase();
        for (int32_t y = line * i; y < scrollY + height && i < count; ++i, y += line) {
            // DrawCell answers false for a pane that starts right of the visible part. The panes
            // run from left to right, so the rest of the row can be skipped.
            for (ImportExportPane* pane = view->firstPane; pane; pane = pane->nextPane)
                if (!pane->DrawCell(port, i - base, line, y, scrollX, scrollX + width)) break;
        }
    }
    port->SetStandardFont(5);
}

bool ImportExportPreview::HandleMouseDown(EventRecord*) {
    view->SelectAllPanes(false);
    return true;
}

// --- Panes ---

ImportExportPane::ImportExportPane(View* header, ImportExportView* owner, ImportExportPane* after)
    : View(header), view(owner) {
    // A new pane starts 100 pixels wide and is linked behind the given pane, or at the head of the
    // list without one. Its followers are then moved right by that width. The view's paneCount is
    // not touched here: whoever makes the pane raises it, and DestroyPane lowers it.
    SetSize(100, header->height - 2, false);
    if (after) {
        previousPane = after;
        nextPane = after->nextPane;
        if (nextPane) nextPane->previousPane = this;
        after->nextPane = this;
        MoveTo(after->locationH + after->width, 1, false);
    } else {
        nextPane = owner->firstPane;
        if (nextPane) nextPane->previousPane = this;
        owner->firstPane = this;
        MoveTo(0, 1, false);
    }
    for (ImportExportPane* p = nextPane; p; p = p->nextPane) p->MoveTo(p->locationH + width, 1, false);
    if (GraphicsPort* port = PreparePort()) {
        port->SetStandardFont(5);
        port->SetTextSize(9);
        titleHeight = int16_t(port->GetFontHeight());
        ReleasePort();
    }
}

ImportExportPane::~ImportExportPane() {
    HideTip();
    delete typeIcon;
    RemoveWidthField();
    // Moving firstPane on is what ends the view's loops that destroy the first pane until none is
    // left. The followers close up by this pane's width, which has to happen before the links are
    // cleared.
    if (previousPane) previousPane->nextPane = nextPane;
    else if (view->firstPane == this) view->firstPane = nextPane;
    if (nextPane) nextPane->previousPane = previousPane;
    for (ImportExportPane* p = nextPane; p; p = p->nextPane) p->MoveTo(p->locationH - width, 1, false);
    nextPane = previousPane = nullptr;
}

// Takes the item out of the settings' list before freeing it, so that the list keeps no pointer to
// it. Without an item, as after ReleaseColumnItems, nothing happens.
void ImportExportPane::DeleteItemFrom(ExportColumn** list) {
    if (!item) return;
    for (ExportColumn** c = list; *c; c = &(*c)->next)
        if (*c == item) {
            *c = item->next;
            break;
        }
    item->next = nullptr;
    delete item;
    item = nullptr;
}

// An import pane has a source of its own, and that wins over the item's. An export pane leaves
// source null and answers with its item's, so callers need not know the kind of pane.
ColumnSource* ImportExportPane::Source() const { return source ? source : item ? item->source : nullptr; }

int32_t ImportExportPane::Characters() const { return item ? item->width : 10; }

// Divides the pane into 0 the left edge, 1 the right edge, 2 the title, 3 the button at the top
// right and 4 the rest. In a pane 100 wide, h 0 to 3 gives 0, h above 96 gives 1, and h 80 to 95
// with v 4 to 19 gives 3. The edges are tested first, so they stay reachable in a narrow pane.
int16_t ImportExportPane::HitPart(int32_t h, int32_t v) const {
    if (h < 4) return 0;
    if (h > width - 4) return 1;
    if (h >= 20 && h < width - 20 && v >= 4 && v < 4 + titleHeight) return 2;
    if (h >= width - 20 && h < width - 4 && v >= 4 && v < 20) return 3;
    return 4;
}

void ImportExportPane::BindItem(ExportColumn* newItem) {
    item = newItem;
    PushSource();
}

// A pane without a field keeps the no-field label as its source's name for display. A source with
// a name and no field stands for a variable, so the item gets an empty source instead. Otherwise
// the import would store into a variable called like the label.
void ImportExportPane::PushSource() {
    if (!item || !source) return;
    ColumnSource nothing;
    item->SetSource(noField ? &nothing : source, true);
}

void ImportExportPane::SetNoField() {
    if (!source) return;
    uint8_t none[256];
    GetIndexedString(none, kRunTextList, kNoFieldItem);
    source->Set(0, 0, none);
    noField = true;
}

void ImportExportPane::SetIcon(int16_t id) {
    delete typeIcon;
    typeIcon = nullptr;
    typeIconId = id;
    ToolboxResourceFile engineFile(EngineResourceFileRef());
    GraphicsPort* port = PreparePort();
    typeIcon = new ColorIcon(port, &engineFile, id);
    if (port) ReleasePort();
    typeIcon->x = 4;
    typeIcon->y = 4;
    typeIcon->width = typeIcon->height = 16;
    Refresh(false);
}

// Keeps four things in step: the item's width in characters, the pane's pixels, the edit field's
// pixels and the number in the command behind it. The panes to the right are not moved, so a
// caller follows with LayoutFrom.
void ImportExportPane::SetCharacters(int32_t characters) {
    if (item) item->width = int16_t(std::max(0, characters));
    SetSize(PixelWidth(view->characterWidth, characters), height, false);
    if (widthField)
        widthField->SetSize(characters <= 0 ? 0 : FixedWidthFieldPixels(characters), widthField->height, false);
    if (widthCommand)
        if (Command* command = view->FindCommand(widthCommand)) command->SetLongValue(this, characters, false);
}

// Ties an edit control to a command of its own. HandleMessage later finds the pane by that command
// number. The field is made at most once per pane, and the command is reused when the view already
// has one of that number.
void ImportExportPane::CreateWidthField() {
    if (widthField) return;
    const int32_t characters = Characters();
    const int32_t id = view->nextCommand++;
    Command* command = view->FindCommand(id);
    if (!command) {
        UnicodeString255 empty;
        command = view->AddCommand(id, &empty);
    }
    widthCommand = id;
    if (command) command->SetLongValue(this, characters, false);
    const int32_t oldWidth = width;
    SetSize(PixelWidth(view->characterWidth, characters), height, false);
    const int16_t h = view->SmallLineHeight();
    GraphicsPort* port = PreparePort();
    widthField = new EditControl(this, port, nullptr, 0, id);
    if (port) ReleasePort();
    widthField->MoveTo(2, h + 10, false);
    widthField->SetSize(FixedWidthFieldPixels(characters), h + 4, false);
    // Going from a free pixel width to one measured in characters can change the pane's width, and
    // the panes after it then have to move up to its new edge.
    if (width != oldWidth) view->LayoutFrom(this);
    view->FitPreviewWidth();
}

void ImportExportPane::RemoveWidthField() {
    if (widthCommand) view->RemoveCommand(widthCommand);
    widthCommand = 0;
    delete widthField;
    widthField = nullptr;
}

void ImportExportPane::FitTextToWidth(GraphicsPort* port, uint8_t* text, int32_t width) {
    FitTextToWidthBy(text, width, [port](const std::string& s) {
        return port ? port->MeasureText(s.data(), int32_t(s.size()), 0) : 7.0 * double(s.size());
    });
}

void ImportExportPane::DrawContent(GraphicsPort* port) {
    port->SetFillColor(selected ? 21 : 19);
    port->SetFillPattern(6);
    port->PaintRect(0, 0, width, height);
    port->DrawStandardElement(16, 0, 0, 0, width, height, nullptr, 0);
    if (typeIcon) port->DrawColorIcon(typeIcon, 0);
    // One icon object serves every pane, so its place is set again just before each draw. It marks
    // the button that opens the field menu. With a form giving the columns there is nothing to
    // choose, and it is left out.
    if (view->formatIcon && !view->settings->useForm) {
        view->formatIcon->x = width - 20;
        view->formatIcon->y = 4;
        view->formatIcon->width = view->formatIcon->height = 16;
        port->DrawColorIcon(view->formatIcon, 0);
    }
    uint8_t title[256] = {0};
    if (ColumnSource* s = Source()) {
        // The table's title is put in front only for a field of a table other than the one being
        // imported or exported, where the field name alone could mislead.
        const bool qualified = s->tableDefinition && s->tableDefinition != GetTableDefinition(view->settings->table);
        s->Title(title, qualified, false);
    }
    port->SetStandardFont(5);
    port->SetTextSize(9);
    // 20 pixels on each side belong to the two icons, so a pane 100 wide has 60 for its title. A
    // title that fits and one that was shortened are drawn with different alignments.
    const int32_t room = width - 40;
    const bool fits = port->MeasureText(title + 1, title[0], 0) <= room;
    if (!fits) FitTextToWidth(port, title, room);
    UnicodeString255 text;
    text.SetFromPascal(title);
    if (room > 0) port->DrawTextInRect(&text, fits ? 1 : 0, 0, 20, 4, room, titleHeight, false);
}

// Draws one value and tells the caller whether to go on along the row: true also for a pane that
// lies wholly left of the visible part, false once a pane starts beyond its right side. The row is
// an element of the loaded block, not a record number.
bool ImportExportPane::DrawCell(GraphicsPort* port, int32_t row, int32_t lineHeight, int32_t y, int32_t left,
                                int32_t right) {
    const int32_t paneLeft = locationH, paneRight = locationH + width;
    if (paneLeft > right) return false;
    if (paneRight < left) return true;
    // A text can take a length byte, 255 characters and the zero byte after them, 257 bytes in
    // all, so the buffer must not shrink to the usual 256.
    uint8_t text[260] = {0};
    if (item) {
        Handle handle = 0;
        int32_t length = 0;
        const bool asAlpha = true;
        if (view->fixedWidth) item->PaddedValueText(text, row, &handle, &length);
        else item->ValueText(text, row, &handle, &length, asAlpha, true);
    }
    port->SaveClip(false);
    RectShape clip(paneLeft, y, std::max(0, width - 8), lineHeight);
    port->SetClipRectShape(clip, true);
    port->MoveTo(paneLeft + 4, y + lineHeight - port->GetFontDescent(), true);
    port->DrawText(text + 1, text[0], 0);
    port->RestoreClip();
    port->SetPenPattern(3);
    port->DrawLine(paneLeft, y + lineHeight - 1, paneRight - 1, y + lineHeight - 1);
    port->SetPenPattern(nextPane ? 3 : 5);
    port->DrawLine(paneRight - 1, y + lineHeight - 1, paneRight - 1, y);
    port->SetPenPattern(5);
    return true;
}

bool ImportExportPane::HandleMouseDown(EventRecord* event) {
    const int16_t part = HitPart(event->x, event->y);
    if (part == 0 || part == 1) {
        StartDrag(event, part);
    } else if (part == 3) {
        ChooseFromButton(event->whereX, event->whereY);
    } else if (event->command || event->shift) {
        // With the command key the pane is toggled and becomes the anchor. With shift alone the
        // range from the existing anchor is added, and the anchor stays, so that further shift
        // clicks measure from the same pane.
        if (event->command) {
            view->anchorPane = this;
            view->SelectPane(this, !selected, true);
        } else {
            view->ExtendSelection(this);
        }
    } else {
        view->SelectAllPanes(false);
        view->anchorPane = this;
        view->SelectPane(this, true, true);
        // Held down a while: the button's menu. In a fixed-width import a
        // drag inside the column splits it instead.
        const bool fixedImport = view->fixedWidth && view->IsFixedWidthFormat() && view->settings->HandlerReads();
        // Waits up to 20 ticks, a third of a second, to tell a click from a press. Moving more
        // than 2 pixels sideways in that time starts a split in a fixed-width import. A button
        // still held at the end opens the menu, and a release before that leaves just the
        // selection.
        const uint32_t start = TbxTickCount();
        Point first{};
        TbxGetMouse(&first);
        bool dragged = false;
        while (!dragged && TbxStillDown() && TbxTickCount() - start < 20) {
            Point now{};
            TbxGetMouse(&now);
            if (fixedImport && std::abs(now.h - first.h) > 2) {
                StartDrag(event, part);
                dragged = true;
            }
        }
        if (!dragged && TbxStillDown()) ChooseFromButton(event->whereX, event->whereY);
    }
    if (ImportExportDialog* dialog = view->Dialog()) dialog->UpdateOkButton();
    return true;
}

void ImportExportPane::StartDrag(EventRecord* event, int16_t part) {
    if (!TbxStillDown()) return;
    ImportExportPane* tracked = nullptr;
    const bool fixedImport = view->fixedWidth && view->IsFixedWidthFormat() && view->settings->HandlerReads();
    const bool fixedWidth = view->IsFixedWidthFormat();
    // The left edge is the boundary of the pane before it, so that pane is the one resized. The
    // first pane has none, and the drag ends there.
    if (part == 0) {
        tracked = previousPane;
    } else if (part == 1) {
        tracked = this;
        // In a fixed-width import a boundary moves characters between two neighbours. The last
        // pane has no right neighbour, so an empty column is appended to take part in the drag. If
        // it is still empty at the end, ColumnBoundaryTracker::End removes it.
        if (fixedImport && !nextPane) view->AppendColumn(0, 0, nullptr);
    } else if (fixedImport) {
        // InsertColumn splits the current pane, so this pane has to be made current first. A null
        // answer means that the column could not be split and no drag starts. The new pane lies to
        // the right, and the boundary between the two is this pane's right edge.
        view->currentPane = this;
        if (!view->InsertColumn(0, 0, nullptr)) return;
        tracked = this;
    }
    if (!tracked) return;
    // The press in the preview's column coordinates; a split tracks the
    // new boundary from the split column's right edge, so that it jumps to
    // the mouse.
    EventRecord start(*event);
    start.x = locationH + event->x - view->header->scrollX + view->preview->scrollX;
    start.y = event->y + locationV - view->header->height;
    if (part != 0 && part != 1) start.x = tracked->locationH + tracked->width;
    ListCellTracker* tracker;
    // Three ways to drag: without fixed widths the pane changes by pixels, in a fixed-width import
    // characters pass between two neighbours, and in a fixed-width export the one column changes
    // while those after it shift.
    if (!fixedWidth) tracker = new ListCellTracker(tracked, view->preview, start);
    else if (fixedImport) tracker = new ColumnBoundaryTracker(tracked, view->preview, start);
    else tracker = new ColumnWidthTracker(tracked, view->preview, start);
    tracker->SetScrollPane(view->preview, false, true);
    tracker->Track();
    delete tracker;
    if (ImportExportDialog* dialog = view->Dialog()) dialog->UpdateOkButton();
}

void ImportExportPane::MouseEntered(EventRecord* event) { MouseMovedWithin(event); }

void ImportExportPane::MouseMovedWithin(EventRecord* event) {
    const int16_t part = HitPart(event->x, event->y);
    // The left edge of the first pane moves nothing, so it does not get the resize cursor. The tip
    // is held back over the button and, once shown, is not requested again until the mouse leaves
    // the pane.
    if ((part == 0 && previousPane) || part == 1) {
        SetCursor(kResizeCursor);
    } else {
        if (part != 3 && !tipShown) ShowTip();
        SetCursor(0);
    }
}

void ImportExportPane::MouseExited(EventRecord*) { HideTip(); }

void ImportExportPane::ShowTip() {
    if (!tipsEnabled) return;
    ColumnSource* s = Source();
    if (!s) return;
    uint8_t title[256];
    s->Title(title, true, true);
    UnicodeString255 text;
    text.SetFromPascal(title);
    if (TipManager* tips = GetTipManager()) tips->ShowTip(&text, this, nullptr);
    tipShown = true;
}

void ImportExportPane::HideTip() {
    if (!tipShown) return;
    if (TipManager* tips = GetTipManager()) tips->SetTipFlag(0);
    tipShown = false;
}

bool ImportExportPane::HandleMessage(Pane* sender, int32_t code, intptr_t argument) {
    if (code < 1000 || code > 1000 + view->paneCount) return View::HandleMessage(sender, code, argument);
    ImportExportPane* owner = nullptr;
    // The message's code is the command number of a width field. The typed width goes to the pane
    // that owns that command, which need not be the pane the message reached.
    for (ImportExportPane* p = view->firstPane; p && !owner; p = p->nextPane)
        if (p->widthCommand == code) owner = p;
    if (!owner) return View::HandleMessage(sender, code, argument);
    owner->TypedWidth(CommandCharacters(view->FindCommand(code)));
    return true;
}

// --- Export panes ---

ExportColumnPane::ExportColumnPane(View* header, ImportExportView* owner, ImportExportPane* after, Handle definition,
                                   int16_t field, const uint8_t* name)
    : ImportExportPane(header, owner, after) {
    // A non-empty name makes the column a variable, even if a definition is passed with it;
    // otherwise it captures a table field.
    auto* newSource = new ColumnSource();
    newSource->Set(definition, field, name);
    ImportExportSettings* s = owner->settings;
    ExportColumn* column = name && name[0] ? static_cast<ExportColumn*>(new VariableColumn(newSource, s->handler))
                                           : static_cast<ExportColumn*>(new FieldColumn(newSource, s->handler));
    // Linked at the pane's place: after the previous pane's item.
    ExportColumn** at = &s->exportColumns;
    // The base constructor has already linked the pane, so previousPane is the neighbour to
    // follow. Putting the item behind that neighbour's keeps the list in the order of the panes.
    // Without a previous pane, or when that pane has no item, the column goes to the head.
    if (previousPane && previousPane->item)
        for (ExportColumn** c = &s->exportColumns; *c; c = &(*c)->next)
            if (*c == previousPane->item) {
                at = &(*c)->next;
                break;
            }
    column->next = *at;
    *at = column;
    item = column;
    SetIcon(int16_t(kTypeIconBase + column->valueType));
    if (owner->fixedWidth) CreateWidthField();
}

ExportColumnPane::ExportColumnPane(View* header, ImportExportView* owner, ImportExportPane* after,
                                   ExportColumn* existing)
    : ImportExportPane(header, owner, after) {
    // The item is already in the settings' list and is not linked again. From here on the pane's
    // destructor unlinks and frees it.
    item = existing;
    SetIcon(int16_t(kTypeIconBase + (existing ? existing->valueType : 0)));
    if (owner->fixedWidth) CreateWidthField();
}

ExportColumnPane::~ExportColumnPane() { DeleteItemFrom(&view->settings->exportColumns); }

bool ExportColumnPane::HandleContextMouseDown(EventRecord* event) {
    ChooseFormat(event->whereX, event->whereY);
    return true;
}

// Works on copies of the item's table and field, so a dismissed menu changes nothing in the item.
// AssignField does the actual change, and the icon follows the type of the chosen field.
void ExportColumnPane::ChooseFromButton(int32_t h, int32_t v) {
    ImportExportDialog* dialog = view->Dialog();
    if (!dialog || view->settings->useForm) return;
    Handle definition = item && item->source ? item->source->tableDefinition : 0;
    int16_t field = item && item->source ? item->source->field : 0;
    if (ChooseFieldFromMenu(dialog->FieldList(), h, v, &definition, &field, false)) {
        dialog->AssignField(definition, field, this);
        SetIcon(int16_t(kTypeIconBase + FieldDescriptorOf(definition, field)[kFieldType]));
        if (!view->IsFixedWidthFormat()) view->ReloadColumns();
    }
    view->Redraw();
}

void ExportColumnPane::ChooseFormat(int32_t h, int32_t v) {
    ImportExportDialog* dialog = view->Dialog();
    if (!dialog || view->settings->useForm || !item) return;
    const char* popup = FormatPopupOf(item->valueType);
    std::vector<std::string> texts;
    // Alpha and number formats get a default entry and a separator in front of the dialog's list.
    // Date, boolean and time menus start directly with the list, and a type without formats gives
    // an empty menu that is not shown.
    const bool withDefault = popup && (std::strcmp(popup, "a_FormAlpha") == 0 || std::strcmp(popup, "a_FormNum") == 0);
    if (withDefault) {
        uint8_t text[256];
        GetIndexedString(text, kRunTextList, kDefaultFormatItem);
        texts.push_back(FromPascal(text));
        texts.push_back("-");
    }
    const int32_t count = popup ? dialog->GetArraySize(Name(popup)) : 0;
    for (int32_t n = 1; n <= count; ++n) {
        UnicodeString255 element;
        dialog->GetArrayText(Name(popup), n, &element);
        uint8_t p[256];
        element.GetPascal(p, 255, kMacKind);
        texts.push_back(FromPascal(p));
    }
    const int32_t choice = texts.empty() ? 0 : PopUpTexts(texts, h, v, 0);
    if (choice >= 1 && popup) {
        // Turns the menu item into the number of the format. With the two leading entries, item 3
        // is format 1; item 2, the separator, becomes 0 and sets nothing, and item 1 clears the
        // display format.
        const int32_t element = withDefault ? choice - 2 : choice;
        if (FormatByNumber(popup)) {
            if (element >= 1) item->dateFormat = int16_t(element);
        } else if (withDefault && choice == 1) {
            item->displayFormat.SetFromPascal(reinterpret_cast<const uint8_t*>(""));
        } else if (element >= 1) {
            uint8_t p[256];
            p[0] = uint8_t(std::min<size_t>(texts[size_t(choice - 1)].size(), 80));
            std::memcpy(p + 1, texts[size_t(choice - 1)].data(), p[0]);
            item->displayFormat.SetFromPascal(p);
        }
        view->UpdateFormatPopups();
        dialog->EndUpdate();
        view->Redraw();
    }
    dialog->UpdateOkButton();
}

void ExportColumnPane::TypedWidth(int32_t characters) {
    SetCharacters(std::max(0, characters));
    view->LayoutFrom(this);
    view->FitPreviewWidth();
    if (view->settings->handler) view->settings->handler->Rewind();
    if (ImportExportDialog* dialog = view->Dialog()) dialog->UpdateOkButton();
}

// --- Import panes ---

namespace {
// The import column after the item (the first without one).
ExportColumn* ImportItemAfter(ImportExportSettings* s, ImportExportPane* previous) {
    // Pairs panes with the document's columns by position. When the pane before it has no column,
    // the document has run out of them and this pane gets none either.
    if (!previous) return s->importColumns;
    return previous->item ? previous->item->next : nullptr;
}
} // namespace

ImportColumnPane::ImportColumnPane(View* header, ImportExportView* owner, ImportExportPane* after, Handle definition,
                                   int16_t field, const uint8_t* name)
    : ImportExportPane(header, owner, after) {
    source = new ColumnSource();
    if (definition || field || (name && name[0])) source->Set(definition, field, name);
    else SetNoField();
    // The columns stand for the document's fields and keep their places, so an inserted pane
    // shifts the pairing. With panes A and B on columns 1 and 2, a new pane between them takes
    // column 2, and B moves on to column 3 or, if there is none, to nothing.
    BindItem(ImportItemAfter(owner->settings, previousPane));
    // The panes after it show the next items in turn.
    for (ImportExportPane* p = nextPane; p; p = p->nextPane) p->BindItem(ImportItemAfter(owner->settings, p->previousPane));
    const uint8_t type =
        definition && field ? FieldDescriptorOf(definition, field)[kFieldType] : item ? item->valueType : 0;
    SetIcon(int16_t(kTypeIconBase + type));
    if (owner->fixedWidth && owner->IsFixedWidthFormat()) CreateWidthField();
}

ImportColumnPane::ImportColumnPane(View* header, ImportExportView* owner, ImportExportPane* after,
                                   ExportColumn* existing)
    : ImportExportPane(header, owner, after) {
    // The pane works on its own copy of the source. The item is assigned directly rather than
    // through BindItem, because it already has this source and nothing needs to be pushed back.
    source = existing && existing->source ? existing->source->Clone() : new ColumnSource();
    if (!existing || !existing->source) SetNoField();
    item = existing;
    SetIcon(int16_t(kTypeIconBase + (existing ? existing->valueType : 0)));
    if (owner->fixedWidth && owner->IsFixedWidthFormat()) CreateWidthField();
}

ImportColumnPane::~ImportColumnPane() {
    ImportExportSettings* s = view->settings;
    if (view->fixedWidth && view->IsFixedWidthFormat()) {
        const int32_t characters = item ? item->width : 0;
        // In a fixed-width import the removed column's characters go to the next pane, or to the
        // previous one for the last column: removing 8 characters in front of a column of 12
        // leaves one of 20. The pane is set to width 0 first, so that LayoutFrom closes the gap
        // and the base destructor's shift by the width moves nothing more.
        SetSize(0, height, false);
        if (ImportExportPane* heir = nextPane ? nextPane : previousPane)
            if (heir->item) heir->SetCharacters(heir->Characters() + characters);
        view->LayoutFrom(view->firstPane);
        DeleteItemFrom(&s->importColumns);
    } else {
        // The document's columns stay: the bindings shift back by one.
        ExportColumn* handed = item;
        // With panes A, B and C on columns 1, 2 and 3, deleting A binds B to 1 and C to 2, and
        // column 3 is left in handed. The old binding is saved before BindItem overwrites it.
        for (ImportExportPane* p = nextPane; p; p = p->nextPane) {
            ExportColumn* mine = p->item;
            p->BindItem(handed);
            handed = mine;
        }
        // The column no pane shows any more stores nothing: it would
        // otherwise still fill the field of the pane that moved away.
        ColumnSource nothing;
        if (handed) handed->SetSource(&nothing, true);
    }
    delete source;
    source = nullptr;
}

void ImportColumnPane::ChooseFromButton(int32_t h, int32_t v) {
    ImportExportDialog* dialog = view->Dialog();
    if (!dialog || view->settings->useForm) return;
    ImportExportSettings* s = view->settings;
    // With a table to be made there are no fields to choose from yet, so the menu offers column
    // types, and the choice is stored straight in the item's valueType.
    if (s->createTable) {
        // The column types but the subtable (item 10): menu item m stands
        // for the external type m, the last (BLOB) for 11. The item of the
        // column's present type is marked.
        std::vector<std::string> texts;
        int16_t marked = 0;
        for (int16_t k = 1; k <= 11; ++k) {
            if (k == 10) continue;
            uint8_t text[256];
            GetIndexedString(text, kColumnTypeNames, k);
            texts.push_back(FromPascal(text));
            if (item && MapExternalTypeToFieldType(uint8_t(k)) == item->valueType && !marked)
                marked = int16_t(texts.size());
        }
        const int32_t m = PopUpTexts(texts, h, v, marked);
        if (m < 1 || m > int32_t(texts.size())) return;
        const int16_t type = MapExternalTypeToFieldType(uint8_t(m == 10 ? 11 : m));
        if (item) item->valueType = uint8_t(type);
        SetIcon(int16_t(kTypeIconBase + type));
        dialog->RefreshFieldList();
        return;
    }
    Handle definition = source ? source->tableDefinition : 0;
    int16_t field = source ? source->field : 0;
    if (ChooseFieldFromMenu(dialog->FieldList(), h, v, &definition, &field, true)) {
        dialog->AssignField(definition, field, this);
        const uint8_t type = FieldDescriptorOf(definition, field)[kFieldType];
        if (item) item->valueType = type;
        SetIcon(int16_t(kTypeIconBase + type));
    } else {
        // Besides the pane's label, the bound column has to lose its source. PushSource does that,
        // and without it the import would go on filling the former field.
        SetNoField();
        PushSource();
    }
    view->Redraw();
    view->UpdateFormatPopups();
    dialog->EndUpdate();
}

void ImportColumnPane::TypedWidth(int32_t e) {
    // The dialog is fetched before anything else, because a width of 0 can destroy this pane
    // below. After that the method may use its local variables but no members, and changed is
    // false on that path for the same reason.
    ImportExportDialog* dialog = view->Dialog();
    const int32_t d = Characters();
    bool changed = true;
    if (e == 0) {
        view->SelectAllPanes(false);
        view->SelectPane(this, true, false);
        view->DeleteSelectedColumns();
        changed = false;
    } else if (nextPane && e < d + nextPane->Characters()) {
        // The boundary moves between this column and the next, and their sum stays the same: from
        // 8 and 12, typing 15 leaves 5 for the next. A width that would use up the next column
        // completely does not come here but is refused below.
        const int32_t rest = d + nextPane->Characters() - e;
        SetCharacters(e);
        nextPane->SetCharacters(rest);
    } else if (!nextPane && e < d) {
        // Narrowing the last column must not drop the characters behind it, so it is split and the
        // rest goes to a new last column: 20 narrowed to 12 leaves a new one of 8. InsertColumn
        // splits the current pane, hence the selection first.
        view->SelectAllPanes(false);
        view->SelectPane(this, true, false);
        if (view->InsertColumn(0, 0, nullptr) && nextPane) {
            nextPane->SetCharacters(0);
            nextPane->SetCharacters(d - e);
        }
        SetCharacters(e);
    } else {
        // There are no characters to take for this width. Setting the old width again also puts
        // the old number back into the edit field.
        TbxSysBeep(5);
        SetCharacters(d);
        changed = false;
    }
    if (changed) {
        view->LayoutFrom(this);
        if (view->settings->handler) view->settings->handler->Rewind();
        view->FitPreviewWidth();
        view->Redraw();
    }
    if (dialog) dialog->UpdateOkButton();
}

// --- The view ---

ImportExportView::ImportExportView(ImportExportDialog* owner, ImportExportSettings* s, AreaCreationRecord* record)
    : DockingView(owner, nullptr, record), settings(s) {
    if (GraphicsPort* port = PreparePort()) {
        port->SetStandardFont(5);
        port->SetTextSize(9);
        lineHeight = int16_t(port->GetFontHeight());
        uint8_t name[256];
        int16_t size = 12, style = 0;
        GetImportExportListFont(name, &size, &style);
        UnicodeString255 font;
        font.SetFromPascal(name);
        port->SetFontName(&font);
        port->SetTextSize(size);
        // One character of the preview's own font gives the unit for converting widths between
        // characters and pixels, so pane edges line up with the text below. If the measurement
        // gives nothing, the member's initial value stays.
        const double m = port->GetCharWidth(u'm', 1);
        if (m > 0) characterWidth = m;
        port->SetStandardFont(5);
        ToolboxResourceFile engineFile(EngineResourceFileRef());
        formatIcon = new ColorIcon(port, &engineFile, kFormatIcon);
        ReleasePort();
    }
    table = new TableView(this, true, true, false, false);
    SetContentPane(table);
    // The preview is the scrolled part of the table and the header is its top strip, so the titles
    // stay in view while the records scroll under them.
    preview = new ImportExportPreview(table, this);
    table->SetScrolledPane(preview, true);
    header = new ImportExportHeader(table, this);
    header->SetSize(table->width, lineHeight + 8, false);
    table->SetTopStrip(header, true);
}

// The panes go first, while the view's settings and list can still be reached, because their
// destructors change both. After Close the list is already empty and the loop does nothing.
ImportExportView::~ImportExportView() {
    while (firstPane) DestroyPane(firstPane);
    delete formatIcon;
    if (ImportExportDialog* dialog = Dialog()) dialog->ViewClosing(this);
}

void ImportExportView::Close() {
    while (firstPane) DestroyPane(firstPane);
    DockingView::Close();
}

ImportExportDialog* ImportExportView::Dialog() const { return static_cast<ImportExportDialog*>(ownerDialog); }

int32_t ImportExportView::HandleKeyDown(void* keyEvent) {
    auto* key = static_cast<KeyEvent*>(keyEvent);
    if (key && HandleKey(key->keyCode)) return 0;
    return DockingView::HandleKeyDown(keyEvent);
}

bool ImportExportView::HandleKey(uint16_t keyCode) {
    if (keyCode != kDeleteKey) return false;
    DeleteSelectedColumns();
    if (ImportExportDialog* dialog = Dialog()) dialog->UpdateOkButton();
    Redraw();
    return true;
}

void ImportExportView::Redraw() {
    if (table) table->Refresh(false);
}

ImportExportPane* ImportExportView::LastPane() const {
    ImportExportPane* p = firstPane;
    while (p && p->nextPane) p = p->nextPane;
    return p;
}

// Counts from 1. Any number below 2 gives the first pane, and a number past the end gives null.
ImportExportPane* ImportExportView::PaneAt(int32_t n) const {
    ImportExportPane* p = firstPane;
    while (p && --n > 0) p = p->nextPane;
    return p;
}

// Places the panes after the given one edge to edge. The given pane itself stays where it is
// unless it is the first, which goes to 0. This has to follow any change of a pane's width, or the
// columns overlap or leave gaps.
void ImportExportView::LayoutFrom(ImportExportPane* from) {
    if (!from) return;
    if (!from->previousPane) from->MoveTo(0, 1, false);
    for (ImportExportPane* p = from; p && p->nextPane; p = p->nextPane)
        p->nextPane->MoveTo(p->locationH + p->width, 1, false);
}

void ImportExportView::FitPreviewWidth() {
    ImportExportPane* last = LastPane();
    const int32_t right = last ? last->locationH + last->width : 0;
    if (preview && right != preview->imageWidth) preview->SetImageWidth(right, false, true);
}

// The way to remove a pane: it clears the current and the anchor pane when they are this one, so
// neither is left pointing at freed memory, and keeps paneCount right. A bare delete would do
// neither.
void ImportExportView::DestroyPane(ImportExportPane* pane) {
    if (pane == currentPane) currentPane = nullptr;
    if (pane == anchorPane) anchorPane = nullptr;
    delete pane;
    --paneCount;
}

void ImportExportView::SelectPane(ImportExportPane* pane, bool on, bool update) {
    if (!pane) return;
    pane->selected = on;
    // Deselecting any pane clears currentPane, even when another pane was the current one. Callers
    // therefore deselect first and select the wanted pane last.
    currentPane = on ? pane : nullptr;
    pane->Refresh(false);
    if (update) {
        UpdateFormatPopups();
        if (ImportExportDialog* dialog = Dialog()) dialog->EndUpdate();
        Redraw();
    }
}

void ImportExportView::SelectAllPanes(bool on) {
    for (ImportExportPane* p = firstPane; p; p = p->nextPane) SelectPane(p, on, false);
    if (on) {
        UpdateFormatPopups();
        if (ImportExportDialog* dialog = Dialog()) dialog->EndUpdate();
        Redraw();
    }
}

// Adds the panes from the anchor to the clicked one in either direction, leaving other selected
// panes as they are. With the anchor on pane 4 and a click on pane 2, pane 2 switches inside on, 3
// is taken in passing and 4 switches it off again.
void ImportExportView::ExtendSelection(ImportExportPane* pane) {
    if (!anchorPane) {
        SelectPane(pane, true, true);
        return;
    }
    bool inside = false;
    for (ImportExportPane* p = firstPane; p; p = p->nextPane) {
        const bool end = p == anchorPane || p == pane;
        if (end || inside) SelectPane(p, true, false);
        // When the anchor itself is clicked there is one end instead of two. Switching inside on
        // there would select everything up to the last pane.
        if (end && anchorPane != pane) inside = !inside;
    }
    // Selected once more so that the clicked pane, not the last one of the range, becomes the
    // current pane, and so that the pop-ups are updated once for the whole range.
    SelectPane(pane, true, true);
}

void ImportExportView::DeleteSelectedColumns() {
    for (ImportExportPane* p = firstPane; p;) {
        // The next pane is read before this one is destroyed, since the destructor clears its
        // links.
        ImportExportPane* next = p->nextPane;
        if (p->selected) {
            SelectPane(p, false, true);
            DestroyPane(p);
        }
        p = next;
    }
    FitPreviewWidth();
}

void ImportExportView::DeleteAllColumns() {
    while (firstPane) DestroyPane(firstPane);
    // With no width fields left, the command numbers can start again at 1000.
    nextCommand = 1000;
    currentPane = anchorPane = nullptr;
    paneCount = 0;
}

// Makes the panes forget their items without freeing them, for use when the column list is
// released elsewhere. Otherwise an export pane's destructor would free its item a second time.
void ImportExportView::ReleaseColumnItems() {
    for (ImportExportPane* p = firstPane; p; p = p->nextPane) p->item = nullptr;
}

void ImportExportView::SortPanes() {
    std::vector<ImportExportPane*> panes;
    for (ImportExportPane* p = firstPane; p; p = p->nextPane) panes.push_back(p);
    // The sort has to be stable: a pane of width 0 has the same position as its right neighbour,
    // and the two must keep their list order.
    std::stable_sort(panes.begin(), panes.end(),
                     [](ImportExportPane* a, ImportExportPane* b) { return a->locationH < b->locationH; });
    // The header draws its subviews in list order: re-adding them in
    // column order puts them in that order.
    for (ImportExportPane* p : panes) {
        header->RemoveSubview(p);
        header->AddSubview(p);
    }
}

void ImportExportView::SetFixedWidthMode(bool on) {
    if (on && !fixedWidth) {
        // Makes room for a second line with the edit fields. With a line height of 11 the header
        // grows to 46 pixels, and leaving the mode sets it to 23.
        header->SetSize(header->width, 2 * lineHeight + 24, false);
        nextCommand = 1000;
        int32_t x = 0;
        for (ImportExportPane* p = firstPane; p; p = p->nextPane) {
            p->SetSize(p->width, header->height - 2, false);
            p->MoveTo(x, 1, false);
            p->CreateWidthField();
            // Read back after CreateWidthField, which can change the pane's width; the next pane
            // starts at the edge as it is now.
            x = p->locationH + p->width;
        }
        fixedWidth = true;
        table->Layout(false);
    } else if (!on && fixedWidth) {
        header->SetSize(header->width, lineHeight + 12, false);
        for (ImportExportPane* p = firstPane; p; p = p->nextPane) {
            p->SetSize(p->width, header->height - 2, false);
            p->RemoveWidthField();
        }
        fixedWidth = false;
        table->Layout(false);
    }
    Redraw();
}

// --- Import view ---

ExportColumn* ImportColumnView::AddColumn(Handle definition, int16_t field, const uint8_t* name, bool redraw) {
    // No column is added to the document here. The new pane takes an existing one by position, so
    // the returned item is null when there are more panes than columns.
    auto* pane = new ImportColumnPane(header, this, currentPane, definition, field, name);
    SelectAllPanes(false);
    SelectPane(pane, true, redraw);
    ++paneCount;
    return pane->item;
}

ImportExportPane* ImportColumnView::AddPaneForItem(ExportColumn* item, bool redraw) {
    auto* pane = new ImportColumnPane(header, this, currentPane, item);
    SelectAllPanes(false);
    SelectPane(pane, true, redraw);
    ++paneCount;
    return pane;
}

ExportColumn* ImportColumnView::AppendColumn(Handle definition, int16_t field, const uint8_t* name) {
    ImportExportPane* last = LastPane();
    // The column is linked before the pane is made, because the pane looks for the item after its
    // neighbour's. BindItem below still sets it explicitly, for the case that the last pane has no
    // item and the search finds nothing. The width stays 0 until a drag gives it characters.
    ExportColumn* column = settings->AppendImportColumn(0, nullptr, 0, last ? last->item : nullptr);
    auto* pane = new ImportColumnPane(header, this, last, definition, field, name);
    ++paneCount;
    pane->BindItem(column);
    pane->SetCharacters(0);
    return column;
}

ExportColumn* ImportColumnView::InsertColumn(Handle definition, int16_t field, const uint8_t* name) {
    ImportExportPane* old = currentPane ? currentPane : firstPane;
    const int32_t w = old ? old->Characters() : 10;
    int32_t kept = 0, created = 0;
    // Settles how many characters stay in the old column and how many go to the new one. On
    // failure nothing has been created yet, so the method can simply leave.
    if (!SplitFixedWidthColumn(w, &kept, &created)) return nullptr;
    // At the head of the list when no pane is current.
    ExportColumn* after = old && old->item ? old->item : nullptr;
    // Linked directly behind the old pane's column and before the new pane exists. The pane's
    // constructor pairs by position, so it finds this column and the panes after it keep the ones
    // they had.
    ExportColumn* column = settings->AppendImportColumn(0, nullptr, 10, after);
    // AppendImportColumn puts a column without a predecessor at the end of the list. Here it
    // belongs in front, so it is unlinked and made the new head, unless it is the head already.
    if (!after && column != settings->importColumns) {
        for (ExportColumn** c = &settings->importColumns; *c; c = &(*c)->next)
            if (*c == column) {
                *c = column->next;
                break;
            }
        column->next = settings->importColumns;
        settings->importColumns = column;
    }
    auto* pane = new ImportColumnPane(header, this, old, definition, field, name);
    SelectAllPanes(false);
    SelectPane(pane, true, true);
    ++paneCount;
    if (old) old->SetCharacters(kept);
    pane->SetCharacters(created);
    // The positions have to be right before SortPanes runs, since that orders the header's
    // subviews by position.
    LayoutFrom(firstPane);
    if (settings->handler) settings->handler->Rewind();
    SortPanes();
    return column;
}

// In a fixed-width import the last remaining pane is kept even if it is selected, because its
// characters would have no neighbour to go to. The pane count falls with each removal, so
// selecting everything leaves the last pane.
void ImportColumnView::DeleteSelectedColumns() {
    if (!IsFixedWidthFormat()) {
        ImportExportView::DeleteSelectedColumns();
        return;
    }
    for (ImportExportPane* p = firstPane; p;) {
        ImportExportPane* next = p->nextPane;
        if (p->selected && paneCount > 1) {
            SelectPane(p, false, true);
            DestroyPane(p);
        }
        if (settings->handler) settings->handler->Rewind();
        p = next;
    }
    FitPreviewWidth();
}

void ImportColumnView::ReloadColumns() {
    // From here until the loop below, the panes point at freed items, so nothing in between may
    // draw or query a pane. BindItem replaces the pointer without reading it and pushes the pane's
    // source into the new column, which is how the chosen fields survive the reload. Panes beyond
    // the last column get none.
    settings->ReleaseImportColumns();
    if (settings->handler) settings->handler->ReadHeader();
    ExportColumn* column = settings->importColumns;
    for (ImportExportPane* p = firstPane; p; p = p->nextPane) {
        p->BindItem(column);
        if (column) column = column->next;
    }
}

namespace {
// Applies a pop-up's choice to the selected panes of its kind.
void ApplyFormatToSelection(ImportExportView* view, const char* popup) {
    ImportExportDialog* dialog = view->Dialog();
    if (!dialog) return;
    const int32_t number = dialog->Number(popup);
    UnicodeString255 element;
    if (number >= 1) dialog->GetArrayText(Name(popup), number, &element);
    uint8_t text[256];
    // Cut to 80 characters, as in the panes' own format menu. With no entry chosen the text is
    // empty, which clears the display format of the selected panes of this kind.
    element.GetPascal(text, 80, kMacKind);
    for (ImportExportPane* p = view->firstPane; p; p = p->nextPane) {
        if (!p->selected || !p->item) continue;
        const char* kind = FormatPopupOf(p->item->valueType);
        if (!kind || std::strcmp(kind, popup) != 0) continue;
        if (FormatByNumber(popup)) p->item->dateFormat = int16_t(number);
        else p->item->displayFormat.SetFromPascal(text);
    }
    view->Redraw();
}

// Shows in the pop-ups what the selected panes of each kind share.
void ShowSelectionFormats(ImportExportView* view, bool booleanOnly) {
    ImportExportDialog* dialog = view->Dialog();
    if (!dialog) return;
    for (const char* popup : {"a_FormAlpha", "a_FormNum", "a_FormDate", "a_FormBool", "a_FormTime"}) {
        const bool isBool = std::strcmp(popup, "a_FormBool") == 0;
        bool any = false, mixed = false;
        std::string text;
        int16_t number = 0;
        // An import view passes booleanOnly, so the other four pop-ups find no pane, are disabled
        // and show nothing.
        if (!booleanOnly || isBool) {
            for (ImportExportPane* p = view->firstPane; p; p = p->nextPane) {
                if (!p->selected || !p->item) continue;
                const char* kind = FormatPopupOf(p->item->valueType);
                if (!kind || std::strcmp(kind, popup) != 0) continue;
                uint8_t own[256];
                p->item->displayFormat.GetPascal(own, 255, kMacKind);
                const std::string ownText = FromPascal(own);
                if (!any) {
                    text = ownText;
                    // The first matching pane sets the values the others are compared with. Any
                    // difference in text or number makes the kind mixed, and its pop-up then shows
                    // an empty text or number 0 while staying enabled.
                    number = p->item->dateFormat;
                } else if (ownText != text || p->item->dateFormat != number) {
                    mixed = true;
                }
                any = true;
            }
        }
        if (mixed) {
            text.clear();
            number = 0;
        }
        dialog->Enable(popup, any);
        if (FormatByNumber(popup)) {
            dialog->SetNumber(popup, number);
        } else {
            uint8_t p[256];
            p[0] = uint8_t(std::min<size_t>(text.size(), 255));
            std::memcpy(p + 1, text.data(), p[0]);
            dialog->SetArrayPString(Name(popup), 0, p);
        }
    }
}
} // namespace

void ImportColumnView::ApplyFormat(const char* popup) {
    // Of the display formats, an import lets the user change just the boolean one, so a choice in
    // another pop-up has no effect here.
    if (std::strcmp(popup, "a_FormBool") == 0) ApplyFormatToSelection(this, popup);
}

void ImportColumnView::UpdateFormatPopups() { ShowSelectionFormats(this, true); }

// --- Export view ---

ExportColumn* ExportColumnView::AddColumn(Handle definition, int16_t field, const uint8_t* name, bool redraw) {
    // A subtable field cannot be an export column. Callers have to expect null and no new pane.
    if (definition && field && FieldDescriptorOf(definition, field)[kFieldType] == kSubtableField) return nullptr;
    auto* pane = new ExportColumnPane(header, this, currentPane, definition, field, name);
    ReloadColumns();
    SelectAllPanes(false);
    SelectPane(pane, true, redraw);
    ++paneCount;
    return pane->item;
}

ImportExportPane* ExportColumnView::AddPaneForItem(ExportColumn* item, bool redraw) {
    auto* pane = new ExportColumnPane(header, this, currentPane, item);
    ReloadColumns();
    SelectAllPanes(false);
    SelectPane(pane, true, redraw);
    ++paneCount;
    return pane;
}

void ExportColumnView::RemovePictureColumns() {
    for (ImportExportPane* p = firstPane; p;) {
        ImportExportPane* next = p->nextPane;
        ColumnSource* s = p->Source();
        const uint8_t type = s ? s->FieldType() : 0;
        if (type == kBlobField || type == kPictureField) DestroyPane(p);
        p = next;
    }
    ReloadColumns();
}

void ExportColumnView::DeleteSelectedColumns() {
    ImportExportView::DeleteSelectedColumns();
    ReloadColumns();
}

void ExportColumnView::DeleteAllColumns() {
    ImportExportView::DeleteAllColumns();
    ReloadColumns();
}

void ExportColumnView::ReloadColumns() {
    // Unlike the import view, this one keeps its column items, which belong to the panes. The
    // handler just goes over its header again with the changed list.
    if (settings->handler) settings->handler->ReadHeader();
}

void ExportColumnView::ApplyFormat(const char* popup) { ApplyFormatToSelection(this, popup); }

void ExportColumnView::UpdateFormatPopups() { ShowSelectionFormats(this, false); }

// --- Trackers ---

ListCellTracker::ListCellTracker(ImportExportPane* tracked, Pane* target, const EventRecord& event)
    : MouseTracker(target, event), pane(tracked), tableView(tracked->view->table) {}

void ListCellTracker::Begin(GraphicsPort*) {
    if (tableView) tableView->HandleMessage(nullptr, kTrackBegin, 0);
}

void ListCellTracker::Finish(GraphicsPort*, Pane*) {
    // End runs before the closing message and can destroy the dragged pane. The table was
    // therefore stored when the tracker was made and is not looked up through the pane here.
    End();
    if (tableView) tableView->HandleMessage(nullptr, kTrackEnd, 0);
}

void ListCellTracker::TrackMove(GraphicsPort*, Pane*, Pane*, int32_t dh, int32_t) {
    if (dh) MoveBy(dh);
}

void ListCellTracker::Resize(int32_t change) {
    if (!change) return;
    pane->SetSize(pane->width + change, pane->height, false);
    ImportExportView* view = pane->view;
    view->LayoutFrom(pane);
    view->Redraw();
    const int32_t before = view->preview->scrollX;
    view->FitPreviewWidth();
    // Shrinking the image can pull the scroll position back, for instance from 200 to 180. The 20
    // pixels go into accumulated, and the next move takes them into account.
    accumulated += before - view->preview->scrollX;
}

// accumulated holds mouse travel that the pane could not follow. From width 40, a move of -30
// gives -15 down to the minimum of 25 and keeps -15. Moving back by 10 changes nothing, and
// another 10 gives width 30, so the edge waits until the mouse is over it again.
void ListCellTracker::MoveBy(int32_t d) {
    const int32_t requested = d + accumulated;
    int32_t change = requested;
    if (pane->width + requested < kMinimumWidth + 1) {
        change = pane->width > kMinimumWidth ? kMinimumWidth - pane->width : 0;
        // Set before Resize is called, because Resize adds its scroll correction to the same
        // member.
        accumulated = requested - change;
    } else {
        accumulated = 0;
    }
    Resize(change);
}

void ListCellTracker::AutoScroll(GraphicsPort*, int32_t dh, int32_t) {
    // While travel is pending, the mouse is not at the edge and scrolling would separate them
    // further. The pane is then resized by the distance the preview really scrolled, which can be
    // less than asked for at the end of the image.
    if (accumulated || !dh || pane->width + dh < kMinimumWidth + 1) return;
    Scroller* preview = pane->view->preview;
    const int32_t before = preview->scrollX;
    if (tableView) tableView->HandleMessage(preview, kScrollHorizontally, dh);
    const int32_t scrolled = preview->scrollX - before;
    if (scrolled) Resize(scrolled);
}

void ColumnWidthTracker::MoveBy(int32_t d) {
    ImportExportView* view = pane->view;
    const int32_t oldCharacters = pane->Characters();
    ListCellTracker::MoveBy(d);
    // The pane moves by pixels first, then snaps to whole characters after taking off 8 pixels of
    // margin: 95 pixels at 7 per character give 87 / 7, so 12 characters. As long as the number is
    // unchanged, the pane keeps its pixel width.
    const int32_t characters = std::max<int32_t>(0, int32_t((pane->width - 8) / view->characterWidth));
    if (characters == oldCharacters) return;
    const int32_t unsnapped = pane->width;
    pane->SetCharacters(characters);
    // The pixels lost or gained by snapping are kept as travel, so that slow movements add up and
    // the edge does not drift away from the mouse.
    accumulated += unsnapped - pane->width;
    view->LayoutFrom(pane);
    if (view->settings->handler) view->settings->handler->Rewind();
    view->Redraw();
    view->FitPreviewWidth();
}

void ColumnWidthTracker::End() {
    ImportExportView* view = pane->view;
    // The last move can leave a pixel width between two characters; setting the same number again
    // snaps it.
    pane->SetCharacters(pane->Characters());
    view->LayoutFrom(pane);
    if (view->settings->handler) view->settings->handler->Rewind();
}

void ColumnBoundaryTracker::MoveBy(int32_t d) {
    ImportExportView* view = pane->view;
    ImportExportPane* next = pane->nextPane;
    // The width of a column of one character with its margins; a side that would get no wider than
    // this collapses to nothing.
    const int32_t m = int32_t(view->characterWidth + 8);
    accumulated += d;
    const int32_t p = pane->width, n = next ? next->width : 0;
    int32_t wanted;
    // While both sides stay wider than m, the boundary follows the mouse. If the right side gets
    // too narrow, this pane takes its whole width, and if this pane does, it goes to 0. At 7
    // pixels per character, panes of 78 and 78 and a move of 14, wanted is 92, which is 12
    // characters.
    if (p + accumulated > m && (next ? n - accumulated > m : true)) wanted = p + accumulated;
    else if (next && n - accumulated <= m) wanted = p + n;
    else wanted = 0;
    const int32_t characters = std::max<int32_t>(0, int32_t((wanted - 8) / view->characterWidth));
    const int32_t k = characters - pane->Characters();
    // A move of less than a character ends here with its travel still in accumulated, where the
    // next move adds to it.
    if (!k) return;
    const int32_t target = p + accumulated;
    pane->SetCharacters(characters);
    // The neighbour gives up the characters this pane gains, and takes those it loses, without
    // going below 0.
    if (next) next->SetCharacters(std::max<int32_t>(0, next->Characters() - k));
    accumulated = target - pane->width;
    view->LayoutFrom(pane);
    if (view->settings->handler) view->settings->handler->Rewind();
    view->Redraw();
    view->FitPreviewWidth();
}

void ColumnBoundaryTracker::End() {
    ImportExportView* view = pane->view;
    ImportExportPane* next = pane->nextPane;
    // A column dragged to nothing is removed, whichever side it is on. DestroyPane already lays
    // out the remaining panes of a fixed-width import, so LayoutFrom is needed just when both
    // stay. After the first branch the pane is gone, and the lines below use the view from its
    // local variable.
    if (pane->width == 0) {
        view->DestroyPane(pane);
    } else {
        pane->SetCharacters(pane->Characters());
        if (next && next->width == 0) view->DestroyPane(next);
        else view->LayoutFrom(pane);
    }
    view->FitPreviewWidth();
    if (view->settings->handler) view->settings->handler->Rewind();
}
