// The item kinds of the dialog library: items over toolbox controls (check
// box, push and radio button, scroll bar), the two text items, the items
// that show resources and shapes, the splitter, the picture button, the
// look-drawn item and three list kinds. Each replaces what it draws or takes
// of DialogItem; what is not declared here keeps the base behaviour. Tools
// derive their own list items from ColumnListItem and TreeListItem.
//
// Included by DialogItems.h; not meant to be included on its own.
#pragma once

#include "engine/forms/lists/ListObjects.h"
#include "framework/foundation/PluginInterface.h"

struct HierList;
using HierItem = Handle;
class ByteStream;

// The drawing state items save around their drawing.
struct PortState {
    int16_t font;
    int16_t size;
    int16_t mode;
    uint8_t face;
    RGBColor foreColor;
    RGBColor backColor;
    void* procs;
};
void SavePortState(PortState* state);
void RestorePortState(const PortState* state);

// --- Items over a toolbox control ---

// Control definition ids in the window's font.
enum : int16_t {
    kPushButtonWindowFontProc = 8,
    kCheckBoxWindowFontProc = 9,
    kRadioButtonWindowFontProc = 10,
};

class ValueItem : public DialogItem {
public:
    ValueItem();
    ~ValueItem() override;

    bool Create(const uint8_t* title, const ItemStyle* style) override;
    void DrawContent() override;
    void TrackClick(Point* point, uint16_t modifiers, bool released) override;
    void SetEnabled(bool flag, bool redraw) override;
    void SetBounds(const Rect* rect, bool redraw) override;
    bool GetOpaqueRegion(Handle region) override;
    void SetValue(int32_t value) override;
    int32_t GetValue() override;
    void SetCommand(int32_t code) override;
    int32_t GetCommand() override;
    Handle GetControl() override;
    bool Hit(Point point, uint16_t modifiers) override;

    virtual int32_t GetMin();
    virtual int32_t GetMax();
    virtual void SaveDrawState(PortState* state);
    virtual void RestoreDrawState(const PortState* state);
    virtual int16_t GetProcID() = 0;

    Handle control = 0;
    int32_t command = 0;
    int16_t lastPart = 0;
};

class CheckBoxItem : public ValueItem {
public:
    CheckBoxItem();
    void SetValue(int32_t value) override;
    bool Hit(Point point, uint16_t modifiers) override;
    int16_t GetProcID() override;
};

class PushButtonItem : public ValueItem {
public:
    PushButtonItem();
    int16_t GetProcID() override;
};

class RadioButtonItem : public ValueItem {
public:
    RadioButtonItem();
    bool Hit(Point point, uint16_t modifiers) override;
    int16_t GetProcID() override;
};

// A bar taller than (or as tall as) wide is coded "hScr", a wider one
// "vScr"; callers compare these codes, and the registry maps both here.
class ScrollBarItem : public ValueItem {
public:
    ScrollBarItem();
    bool Create(const uint8_t* title, const ItemStyle* style) override;
    void TrackClick(Point* point, uint16_t modifiers, bool released) override;
    void Activate(bool active) override;
    int32_t GetMin() override;
    int32_t GetMax() override;
    int16_t GetProcID() override;
    void SetScrollTarget(DialogItem* item) override;
    // Scrolls by a part: 1 to the minimum and 2 to the maximum (both told to
    // the target as the thumb, 129), 20 and 21 one step, 22 and 23 a page
    // (the target computes it). Nothing without a target.
    void ScrollByPart(int16_t part) override;

    virtual void SetRangeAndPage(int32_t minimum, int32_t maximum, int32_t visible);
    virtual void SetRange(int32_t minimum, int32_t maximum);

    DialogItem* target = nullptr;
};

// --- Text items ---

class StaticTextItem : public DialogItem {
public:
    StaticTextItem();
    ~StaticTextItem() override;
    bool Create(const uint8_t* text, const ItemStyle* style) override;
    void SetText(const uint8_t* text) override;
    void DrawContent() override;

    // Fits the bounds to the text: one line high, 5 wider than the text.
    virtual void FitToText();

    Handle text = 0; // 256 bytes, a length-prefixed string
    RGBColor textColor{0, 0, 0};
    RGBColor backColor{0xFFFF, 0xFFFF, 0xFFFF};
};

class EditTextItem : public DialogItem {
public:
    EditTextItem();
    ~EditTextItem() override;
    bool Create(const uint8_t* data, const ItemStyle* style) override;
    void DrawContent() override;
    void AdjustCursor(Point point, uint16_t modifiers) override;
    bool ContainsPoint(Point point) override;
    bool Idle() override;
    void TrackClick(Point* point, uint16_t modifiers, bool released) override;
    FourCharCode AcceptDrag(Point point, DialogItem* source, Handle region, DragState* state) override;
    int32_t ReceiveDrop(DialogItem* source, Point point, void* data, int32_t length, FourCharCode kind) override;
    bool HandleKey(int16_t character, uint16_t modifiers) override;
    bool CanBecomeCurrent() override;
    bool Cut() override;
    bool Copy() override;
    bool Paste() override;
    bool Clear() override;
    bool SelectAll() override;
    // The edit commands of the dialog (-2 cut ... -6 clear) reach the
    // operations above.
    bool HandleCommand(int32_t command, intptr_t value, intptr_t sender) override;
    void SetEnabled(bool flag, bool redraw) override;
    void SetBounds(const Rect* rect, bool redraw) override;
    // A zero-terminated text replaces the field's text.
    void SetText(const uint8_t* text) override;
    void FocusChanged(bool focused) override;

    virtual void SetActive(bool flag);

    uint8_t active = 0;
    Handle textEdit = 0;
    uint8_t editable = 1;
    int16_t maximumLength = -1;
    int32_t editValue1 = 0;
    int32_t editValue2 = 0;
};

// --- Items that show resources, shapes and looks ---

class IconItem : public DialogItem {
public:
    IconItem();
    // The first 16-bit value of the data (high byte first) is the icon id.
    void SetText(const uint8_t* value) override;
    void DrawContent() override;
    int16_t iconId = 0;
};

class PictureItem : public DialogItem {
public:
    PictureItem();
    // The first 16-bit value of the data (high byte first) is the picture id.
    void SetText(const uint8_t* value) override;
    void DrawContent() override;
    int16_t pictureId = 0;
};

class UserItem : public DialogItem {
public:
    UserItem();
};

class PopUpMenuItem : public DialogItem {
public:
    PopUpMenuItem() = default;
};

class ShapeItem : public DialogItem {
public:
    ShapeItem() = default;
    bool ContainsPoint(Point point) override;
    bool GetOpaqueRegion(Handle region) override;
    int16_t penWidth = 1;
    int16_t penHeight = 1;
    int16_t penMode = 8;
};

class RectItem : public ShapeItem {
public:
    RectItem();
    void DrawContent() override;
};

class LineItem : public ShapeItem {
public:
    LineItem();
    void DrawContent() override;
};

class RectFrameItem : public ShapeItem {
public:
    RectFrameItem();
    void DrawContent() override;
    RGBColor fillColor{};
};

// A splitter 5 points thick that the user drags within the window.
class SeparatorItem : public DialogItem {
public:
    SeparatorItem();
    bool Create(const uint8_t* data, const ItemStyle* style) override;
    void SetBounds(const Rect* rect, bool redraw) override;
    void DrawContent() override;
    void AdjustCursor(Point point, uint16_t modifiers) override;
    void TrackClick(Point* point, uint16_t modifiers, bool released) override;

    Rect dragLimits{};
    uint8_t horizontal = 0;
};

// A picture button; with a title it is a toggle.
class PixelBufferItem : public DialogItem {
public:
    PixelBufferItem();
    ~PixelBufferItem() override;
    bool Create(const uint8_t* title, const ItemStyle* style) override;
    void SetBounds(const Rect* rect, bool redraw) override;
    void DrawContent() override;
    void TrackClick(Point* point, uint16_t modifiers, bool released) override;
    void TrackMove(Point* point) override;
    void SetValue(int32_t value) override;
    int32_t GetValue() override;
    void SetCommand(int32_t code) override;
    int32_t GetCommand() override;
    bool Hit(Point point, uint16_t modifiers) override;
    bool PerformHit(Point point, uint16_t modifiers) override;
    void AdjustCursor(Point point, uint16_t modifiers) override;

    virtual void DrawUp();
    virtual void DrawDown();
    virtual void DrawDisabled();
    // The picture's height and width.
    virtual void GetPictureSize(int16_t* height, int16_t* width);
    virtual void FitToPicture(Rect* rect);
    virtual void SetPictureNumber(int16_t number);

    bool IsToggle() const { return title != 0; }

    int16_t pictureNumber = 0;
    int32_t command = 0;
    int16_t tipListId = -1;
    int16_t tipIndex = -1;
    uint8_t pressed = 0;
    uint8_t toggled = 0;
    Handle title = 0;
    Handle picture = 0; // the library picture, owned
};

// An item drawn and tracked entirely by look 3 as one look part.
class LookItem : public DialogItem {
public:
    explicit LookItem(int16_t part);
    bool Create(const uint8_t* title, const ItemStyle* style) override;
    void DrawContent() override;
    void TrackClick(Point* point, uint16_t modifiers, bool released) override;
    void SetValue(int32_t value) override;
    int32_t GetValue() override;
    void SetCommand(int32_t code) override;
    int32_t GetCommand() override;
    bool PerformHit(Point point, uint16_t modifiers) override;
    bool Hit(Point point, uint16_t modifiers) override;
    bool GetOpaqueRegion(Handle region) override;

    // Sends the message code to look 3 and answers its answer.
    int32_t DoLook(int16_t code);

    LookMessage message{};
    uint8_t titleBuffer[64]{};
    int32_t command = 0;
};

// --- List items ---

class ListItem : public DialogItem {
public:
    ListItem();
};

// A list over a hierarchical list record, with the list's scroll bar.
// Owners hear of an opened row through SendMessage (this, 2, row, 0)
// from DoubleClick in subclasses; the base opens nothing itself.
class ColumnListItem : public ListItem {
public:
    ColumnListItem();
    ~ColumnListItem() override;
    bool Create(const uint8_t* data, const ItemStyle* style) override;
    void DrawContent() override;
    void SetBounds(const Rect* rect, bool redraw) override;
    void TrackClick(Point* point, uint16_t modifiers, bool released) override;
    bool HandleKey(int16_t character, uint16_t modifiers) override;
    bool GetControlRegion(Handle region) override;
    void PrepareDrag(Point* point, DragState* state) override;
    bool GetDragData(FourCharCode kind, void** data, int32_t* length) override;

    // Empties the list and redraws it.
    virtual void RemoveAllRows();

    // Makes and lays out the list record (what Create does).
    bool CreateList();
    // Refreshes the lines and draws the list.
    void Redraw();
    // The list item on a visible row (1-based); none outside the lines.
    HierItem GetRow(int16_t row);
    // The row at a point of the list (0 none) and its rectangle.
    int16_t DialogListRowAtPoint(Point point, Rect* rowRect);
    // A new block with the dragged row's text and its length ("text").
    bool GetDragText(FourCharCode kind, void** data, int32_t* length);

    HierList* list = nullptr;
    Handle scrollBar = 0;
    int16_t draggedRow = 0;
    uint8_t dragEnabled = 1;
    int16_t lastClickedRow = -1;
    uint32_t lastClickTime = 0;

private:
    void LayOut();
};

// A list over a list object (an engine-drawn outline list), with an
// optional header of two column titles.
class TreeListItem : public ListItem {
public:
    TreeListItem(ListOwnerCallback callback = nullptr, int32_t kind = 2, int32_t secondKind = 2,
                 bool header = false);
    ~TreeListItem() override;
    bool Create(const uint8_t* data, const ItemStyle* style) override;
    void DrawContent() override;
    void DrawFrame() override;
    bool IsDrawn() override;
    bool HandleCommand(int32_t command, intptr_t value, intptr_t sender) override;
    void TrackClick(Point* point, uint16_t modifiers, bool released) override;
    void AdjustCursor(Point point, uint16_t modifiers) override;
    bool Idle() override;
    bool HandleKey(int16_t character, uint16_t modifiers) override;
    void FocusChanged(bool focused) override;
    void Activate(bool active) override;
    void SetBounds(const Rect* rect, bool redraw) override;
    void PrepareDrag(Point* point, DragState* state) override;
    void DrawDragFeedback(Point* point, DragState* state, bool show) override;
    void EndDragFeedback(Point* point, DragState* state) override;
    bool GetDragData(FourCharCode kind, void** data, int32_t* length) override;
    bool DoubleClick(Point point, uint16_t modifiers) override;

    // Writes the column divider as a 16-bit percentage of the content width.
    virtual void WriteListState(ByteStream* stream);
    // Reads that value back (consumed; the divider stays where it is).
    virtual void ReadListState(ByteStream* stream);
    // The two header titles (both empty here).
    virtual void GetColumnTitles(uint8_t* first, uint8_t* second, int16_t maximum);

    void InvalidateHeader();
    // The text of the item related to a given one, length-prefixed, at most
    // size - 1 characters.
    void GetItemText(int32_t item, int16_t relation, uint8_t* text, int16_t size);
    // The list object's selected item (-1 without a list object).
    int32_t QueryListItem0();
    Rect HeaderRect() const;
    Rect ContentRect() const;

    HierarchicalList* listObject = nullptr;
    ListOwnerCallback callback = nullptr;
    int32_t listKind = 2;
    int32_t secondKind = 2;
    int16_t headerHeight = 16;
    uint8_t headerShown = 0;
    uint8_t dragEnabled = 1;
    uint8_t pendingOperation = 0;
};
