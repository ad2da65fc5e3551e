// The picture editor's views: PictureEditorView, a docking view holding the
// canvas in a scrolling view with the editor's dock bars (commands 'XCOM'
// 550, keys 'XKEY' 550, bars 'XDOK' 551 of the engine's resource file), and
// PictureCanvas, the scroller that shows a picture document magnified by a
// whole zoom factor (every picture pixel a zoom × zoom square, with grid
// lines between them when asked) and lets the tools draw on it.
//
// The canvas tells its owner what happens through messages that climb the
// view chain to the editor view, which hands them to its supervisor (the
// window that hosts the editor):
//
//   311 the picture changed (after every press and drag on it)
//   328 a double-click inside a text selection
//   920 before the first change; the argument points to an int16_t that the
//       supervisor sets to 1 when editing is allowed
//   923 the document was opened for editing
//   924 (to the editor view) the canvas became the target
//   925 the user refused to edit
//
// and shows its state in commands: 320 the mouse position, 321 the size
// being drawn, 324 the picture's size (two numbers as "x,y", empty when
// none), 322 1 when the picture cannot be edited; 900 + n is the button of
// tool n, 900 holds 900 + the current tool.
#pragma once

#include "framework/graphics/Shapes.h"
#include "framework/views/docking/DockingView.h"
#include "framework/views/scrolling/Scroller.h"

#include <memory>
#include <vector>

class FramedPictureDocument;
class PictureCanvas;
class PictureEditorView;
class ScrollingView;

// The tools of the canvas (the value of command 100, or command 900 + n).
enum : int16_t {
    kToolNone = 0,
    kToolPencil = 1,
    kToolLine = 2,
    kToolRectangle = 3,
    kToolFilledRectangle = 4,
    kToolOval = 5,
    kToolFilledOval = 6,
    kToolTextBox = 7,
    kToolEraser = 8,
    kToolPenDropper = 9,
    kToolBucket = 10,
    kToolRectSelection = 11,
    kToolOvalSelection = 12,
    kToolLasso = 13,
    kToolZoom = 14,
    kToolFillDropper = 50,
};

// The canvas's messages to its supervisor.
enum : int32_t {
    kCanvasChangedMessage = 311,
    kCanvasTextDoubleClickMessage = 328,
    kCanvasMayEditMessage = 920,
    kCanvasOpenedMessage = 923,
    kCanvasBecameTargetMessage = 924,
    kCanvasRefusedMessage = 925,
};

// The editor's resources in the engine's resource file.
constexpr int16_t kPictureEditorCommands = 550;
constexpr int16_t kPictureEditorKeys = 550;
constexpr int16_t kPictureEditorDocks = 551;
constexpr int16_t kPictureEditorMenu = 555;
constexpr int16_t kPictureEditorStrings = 551;

// The cursors of the tools and states.
int32_t CursorOfTool(int16_t tool);

// Asks the user item `item` of the editor's questions ('STR#' 551): true
// for yes. The engine's confirmation alert asks, unless another way to ask
// was set (tests answer themselves); setting null puts the alert back.
using PictureEditorAsk = bool (*)(const uint8_t* question);
void SetPictureEditorAsk(PictureEditorAsk ask);
bool AskPictureEditorQuestion(int16_t item);

// Whoever hosts an editor view hears the canvas's messages. For 920 the
// argument points to the int16_t flag to set; 0 otherwise.
class PictureEditorSupervisor {
public:
    virtual ~PictureEditorSupervisor() = default;
    virtual void CanvasMessage(PictureCanvas* canvas, int32_t code, intptr_t argument) = 0;
    // The view is being destroyed.
    virtual void EditorViewClosing(PictureEditorView*) {}
};

class PictureCanvas : public Scroller {
public:
    // All canvases on one document share the sibling list; the last one to
    // go releases it.
    using SiblingList = std::shared_ptr<std::vector<PictureCanvas*>>;
    PictureCanvas(View* superview, const Shape* frame, SiblingList list);
    ~PictureCanvas() override;

    // Attaches a document (not owned; null detaches), shown as a preview of
    // its source until editing opens it.
    void SetDocument(FramedPictureDocument* newDocument);
    FramedPictureDocument* GetDocument() const { return document; }
    void Reset();
    void SetTool(int16_t newTool, bool updateButtons);
    // 1 to 10 only.
    void SetZoom(int16_t newZoom);
    void ZoomIn();
    void ZoomOut();
    void UpdateImageSize(bool keep);
    void UpdateSizeDisplay();
    // 0 refused, 1 ready, 2 just opened (after asking the user).
    int32_t EnsureOpen();
    void Redraw(bool immediate);
    // Shows a rectangle of the picture (picture coordinates) from the work
    // image, zoomed, in the canvas's port.
    void RefreshPicture(const Shape& rect);
    // A point of the canvas (image coordinates) in picture coordinates.
    void ViewToPicture(int32_t* x, int32_t* y) const;
    // A picture rectangle where it shows in the canvas.
    RectShape PictureToView(const Shape& rect) const;
    bool PointInImage(int32_t x, int32_t y) const {
        return x >= imageArea.x && y >= imageArea.y && x < imageArea.x + imageArea.width &&
               y < imageArea.y + imageArea.height;
    }
    // Whether the picture can be changed (a document, not locked).
    bool CanEdit() const;

    // The edit commands 1 and 3 to 7.
    void Undo();
    void Cut();
    void Copy();
    void Paste();
    void Clear();
    void SelectAll();
    // The colour of the floating selection (command 306).
    void FillSelection();

    // Sends a message to the supervisor through the view chain.
    void Notify(int32_t code, intptr_t argument = 0);
    // Shows a status command: a pair as "x,y", or empty.
    void ShowStatus(int32_t commandId, int32_t first, int32_t second);
    void ClearStatus(int32_t commandId);
    void SetCanvasCursor(int32_t id);
    // The selection drawn anew on the work image over the rectangle that
    // covers the old and the new bounds, and shown.
    void ShowSelectionMove(const Shape& oldBounds);
    // A new selection lifted: its hole punched into the picture image, then
    // handed to the document and shown.
    void LiftSelection(class PaintTool* tool);

    void SetSize(int32_t newWidth, int32_t newHeight, bool redraw) override;
    void DrawContent(GraphicsPort* port) override;
    bool HandleMouseDown(EventRecord* event) override;
    bool HandleContextMouseDown(EventRecord* event) override;
    int32_t HandleKeyDown(void* keyEvent) override;
    bool BecomeTarget() override;
    bool CanBecomeTarget() override { return true; }
    bool HandleMessage(Pane* sender, int32_t code, intptr_t argument) override;
    void Idle(bool) override;
    void MouseMovedWithin(EventRecord* event) override;
    void MouseExited(EventRecord* event) override;
    int32_t GetCursorAt(EventRecord* event) override;
    Pane* Clone(View* newSuperview, GraphicsPort* port) override;
    bool AcceptsClipboardType(FourCharCode type) override;
    int32_t GetEditCommandFlags() override;

    int16_t previousTool = 1;
    int16_t tool = 1;
    int32_t centerOffsetX = 0, centerOffsetY = 0;
    int16_t zoom = 1;
    int16_t gridLines = 0;
    int16_t gridStyle = 2;
    uint32_t penColor = 0;
    uint32_t fillColor = 0x00FFFFFF;
    int32_t penSize = 1;
    int16_t modified = 0;
    uint32_t lastIdleTick = 0;
    int32_t imageHeight = 0, imageWidth = 0;
    RectShape imageArea;
    FramedPictureDocument* document = nullptr;
    int16_t editingOpen = 0;
    SiblingList siblings;

private:
    void UpdateZoomCommands();
    void UpdateEditCommands();
    void DrawGrid(GraphicsPort* port);
    // The picture rectangle the visible part of the canvas shows.
    RectShape VisiblePictureRect() const;
    void SetCommandLong(int32_t id, int32_t value);
    void EnableCommand(int32_t id, bool flag);
    // The press of Part mouse-down past focus and zoom (PaintTrackers.cpp).
    void PressOnPicture(EventRecord* event);
    bool SelectionKey(class KeyEvent* key);
};

class PictureEditorView : public DockingView {
public:
    // In an area of the owner's form; commands, keys and bars come from
    // `resources` (the engine's own resource file when null).
    PictureEditorView(FormDialog* owner, AreaCreationRecord* record, ResourceFile* resources = nullptr);
    ~PictureEditorView() override;

    bool HandleMessage(Pane* sender, int32_t code, intptr_t argument) override;
    void SetSize(int32_t newWidth, int32_t newHeight, bool redraw) override;

    PictureCanvas* GetCanvas() const { return canvas; }
    void SetSupervisor(PictureEditorSupervisor* newSupervisor) { supervisor = newSupervisor; }

    PictureCanvas* canvas = nullptr;
    int32_t reserved = 0;
    ScrollingView* scrolling = nullptr;
    PictureEditorSupervisor* supervisor = nullptr;
    // The engine's resource file the bars were built from, when no other
    // file was given.
    std::unique_ptr<ResourceFile> engineFile;
};
