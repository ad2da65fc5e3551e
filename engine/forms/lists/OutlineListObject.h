// The list object the engine draws itself: an outline of items with
// triangles, optional icons, one or two text columns, selection, in-place
// editing, type-ahead, a vertical scroll bar and a drag outline.
//
// Items are entries of `items`; an item's identifier is its entry's index.
// A deleted entry is marked free (parent -2) and the next insertion takes
// the lowest free entry, so identifiers are reused. Each entry keeps the
// keys of its texts in `texts`; texts missing there are asked of the owner.
//
// Two looks: plain (triangles in the left margin, 16 points a level) and
// the tree look (triangles indented with the items, 20 points a level, grey
// connector lines, system highlight colours).
#pragma once

#include "engine/forms/lists/ListObjects.h"
#include "engine/util/memory/HandleArray.h"
#include "engine/util/memory/KeyedPairArray.h"
#include "platform/toolbox/TextEdit.h"

// One item. entryFlags: kEntry... below.
struct OutlineEntry {
    int32_t parent;      // -1 top level, -2 free entry
    int32_t textIndex;   // key in texts, -1 none
    int32_t text2Index;  // second column's key, -1 none
    int32_t nextSibling; // -1 none
    int32_t firstChild;  // -1 none
    uint32_t entryFlags;
    intptr_t data; // the owner's value
    int32_t selectedImage;
    int32_t image;
};

enum : uint32_t {
    kEntryExpanded = 0x01,
    kEntrySelected = 0x02,
    kEntryVisible = 0x04, // every ancestor is expanded
    kEntryExpandable = 0x08,
    kEntryNoSecondText = 0x10,
    kEntrySecondColumn = 0x20, // the second column is the selected one
};

class OutlineListObject : public HierarchicalList {
public:
    explicit OutlineListObject(bool treeLook);
    ~OutlineListObject() override;

    int32_t InsertItem(int32_t parent, int32_t after, ListItemData* data) override;
    void SetBounds(const Rect* rect) override;
    void Draw(bool skipScrollBar) override;
    void RevealItem(int32_t item, bool edit) override;
    int32_t GetItemCount() override;
    bool HandleClick(Point point, uint16_t modifiers, bool* dragStarted) override;
    int32_t GetRelatedItem(int32_t item, int16_t relation) override;
    int32_t HitTestItem(Point point, int16_t* part) override;
    bool GetItemData(int32_t item, ListItemData* data) override;
    void SetItemAttributes(int32_t item, ListItemData* data) override;
    bool HandleKey(int16_t character, uint16_t modifiers) override;
    void Idle() override;
    void DeleteItem(int32_t item) override;
    bool AdjustCursor(Point point, uint16_t modifiers) override;
    void SetFocus(bool focused, uint16_t modifiers) override;
    void Activate(bool active) override;
    bool EditCommand(int16_t command) override;
    void ApplyToItem(int32_t item, int16_t operation) override;
    bool GetItemRegion(int32_t item, Handle region) override;
    void GetColumnLayout(int16_t* textLeft, int16_t* divider, int16_t* text2Left, int16_t* right) override;
    Handle GetScrollBar() override;
    bool Create(WindowPtr window) override;

    // Selects the item (in the second column when asked); with several
    // selections allowed and Command held, toggles it. Whether it is now
    // the only selected item.
    bool SelectItem(int32_t item, uint16_t modifiers, bool secondColumn);
    void Expand(int32_t item);
    void Collapse(int32_t item);
    // In-place editing: begin (answers whether it began), end giving the
    // text to the owner, cancel without telling it.
    bool BeginEditItem(int32_t item, bool secondColumn);
    void EndEditing();
    void CancelEditing();
    bool IsEditing() const { return editRecord != 0; }

    // Tests and the tools read these.
    int16_t LineHeight() const { return lineHeight; }
    int16_t DividerX() const { return dividerRect.left; }
    int32_t ScrollOffset() const { return scrollOffset; }
    int32_t VisibleCount() const { return visibleCount; }
    const uint8_t* TypedText() const { return typedText; }
    TEHandle EditRecord() const { return editRecord; }
    // The rectangle of the item's line (empty when it is not shown).
    bool LineRect(int32_t item, Rect* line);

    // The list area: bounds inset by 2, top and left even, less the scroll bar.
    void GetArea(Rect* area);

private:
    OutlineEntry* Entry(int32_t item);
    bool Exists(int32_t item);
    int32_t Depth(int32_t item);
    // The line number (0-based) of a visible item in the list, -1 otherwise.
    int32_t LineOf(int32_t item);
    // The visible item on a line, -1 none.
    int32_t ItemOnLine(int32_t line);
    int32_t NextVisible(int32_t item);
    int32_t PreviousVisible(int32_t item);
    int32_t NextInDocument(int32_t item, bool visibleOnly);
    void MarkDescendants(int32_t item, bool visible);
    void RecountVisible();
    void AdjustScrollBar();
    void ScrollTo(int32_t offset);
    int32_t WholeLines();
    void InvalidateList();
    void InvalidateItem(int32_t item);
    void TextOf(int32_t item, bool second, uint8_t* text);
    void FillNotice(int32_t item, ListNotice* notice, uint8_t* text, uint8_t* text2);
    void StoreText(int32_t* index, const uint8_t* text, int16_t length);
    // Geometry of a line.
    void TriangleRect(int32_t item, const Rect& line, Rect* box);
    int16_t TextLeft(int32_t item, const Rect& line);
    void TextRect(int32_t item, const Rect& line, Rect* text);
    void SecondTextRect(const Rect& line, Rect* text);
    void IconRect(int32_t item, const Rect& line, Rect* icon);
    bool ShowsTriangle(int32_t item);
    void DrawLine(int32_t item, const Rect& line);
    void DrawConnectors(int32_t item, const Rect& line);
    void TypeAhead(uint8_t character);
    void DeleteSelected();
    void DragDivider(Point start);
    void TrackScrollBar(Point point);

public:
    // Picture handles of the triangles (from the picture library).
    Handle collapsedTriangle = 0;
    Handle expandedTriangle = 0;
    KeyedPairTable texts;
    HandleArray items;
    Handle scrollBar = 0;
    Rect dividerRect{};
    uint8_t typedText[16] = {};
    uint32_t lastTypedTicks = 0;
    TEHandle editRecord = 0;
    int32_t editItem = -1;
    int32_t visibleCount = 0;
    int32_t firstTopItem = -1;
    int32_t lastClickItem = -1;
    uint32_t lastClickTicks = 0;
    int32_t scrollOffset = 0;
    int16_t fontNumber = 0;
    int16_t fontSize = 0;
    int16_t lineHeight = 16;
    int16_t aboveAscent = 0;
    int16_t descent = 0;
    int16_t indent = 16;
    uint8_t treeLook = 0;
    uint8_t editingSecondColumn = 0;
    // Lowest entry that may be free (a hint that keeps insertion quick).
    int32_t firstFreeHint = 0;
    int32_t freeCount = 0;
};
