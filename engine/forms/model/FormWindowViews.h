// Form windows and their objects as framework panes, so that the framework's
// drag tracking can drag form objects, rows of list-like objects and plug-in
// areas and drop them on others. Views are made on demand for one drag: a
// FormWindowView over an engine window (or a part of it), a FormObjectView
// over a field or active object, a SubObjectView over an external area
// object, an ExternalAreaView over a plug-in's external window. The source
// process's DragDescription says what was dragged; the drop leaves a
// delivered copy in the target window's form state, from which the form
// runtime runs the drop.
#pragma once

#include "engine/forms/model/RecordListState.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/DragTracker.h"
#include "framework/views/Pane.h"

#include <cstdint>
#include <vector>

class FormObjectDragTracker;
class FormObjectDropTarget;
struct FormState;
struct GrafPort;

// The class code every view of this family answers.
constexpr int32_t kFormViewClassCode = 0x4652515A; // 'FRQZ'
// A view's source and target rows before a drag set them.
constexpr int32_t kNoDragRow = -1000;
// What an area answers to a drop question: "OK" it takes it (or drew its
// own highlight), "NO" it refuses.
constexpr uint16_t kAreaAnswerYes = 20299;
constexpr uint16_t kAreaAnswerNo = 20047;
// The drop events an area receives: may it take the drop, draw your
// highlight, draw your highlight from the block.
enum : int16_t { kDropQueryEvent = 80, kDropHighlightEvent = 81, kDropHighlightBlockEvent = 83 };
// The object method event asked before a drop (a non-zero answer refuses).
constexpr uint8_t kDropCheckEvent = 21;
constexpr int16_t kDragCursor = 601;

// What the form runtime hands BeginDrag: the mouse event that started the
// drag, or (code 100) the part that is dragged: a row (-1 the whole
// object), a toolbox region that is the feedback shape, or a rectangle.
struct FormDragEvent {
    int16_t code;
    int32_t row;
    Handle region;
    Rect rect;
    Point where; // the mouse event's point, window port coordinates
};
constexpr int16_t kDraggedPartEvent = 100;

// The block an area reads for event 83, by reference number.
struct DropHighlightBlock {
    Handle kinds;
    int32_t dragValue;
    Rect rect;
    Point point;
    int16_t mode;
};
// Blocks handed to areas by a 32-bit reference that lives for one call.
int32_t RegisterAreaEventBlock(void* block);
void* ResolveAreaEventBlock(int32_t reference);
void ReleaseAreaEventBlock(int32_t reference);

// The drop highlight style: while a database is open the style byte of its
// properties (bit 1 frames, bit 2 paints a row); 0, or no database, gives 1.
int16_t DropHighlightStyle();

class FormWindowView : public Pane {
public:
    // Over the window's port rectangle, or the rectangle (port coordinates).
    explicit FormWindowView(GrafPort* window, const Rect* rect = nullptr);
    ~FormWindowView() override;

    int32_t GetClassCode() override { return kFormViewClassCode; }
    WindowView* GetWindowView() override { return windowView; }
    DropTarget* GetDropTarget() override;

    virtual void BeginDrag(FormObjectDragTracker*, Handle, FormState*, const FormDragEvent*) {}
    virtual FormState* GetFormContext() { return nullptr; }
    virtual Handle GetFormObject() { return 0; }
    // Fills the running process's DragDescription for a drag from here.
    virtual void RecordDragSource(FormObjectDragTracker* tracker);
    virtual void AcceptDrop(FormObjectDragTracker*, FormWindowView*) {}
    virtual int32_t GetAreaData() { return 0; }

    GrafPort* window;
    WindowView* windowView = nullptr;
    FormObjectDropTarget* dropTarget = nullptr;
    int32_t sourceRow = kNoDragRow;
    int32_t targetRow = kNoDragRow;

protected:
    // The object's reference for the description (empty without object).
    virtual void DescribeObject(ObjectReference* reference);
    // Leaves the dragging process's description in the form state, delivered
    // and completed with this target.
    void DeliverDrop(FormObjectDragTracker* tracker, FormWindowView* source, FormState* form);
    // Before an area or plug-in is asked whether it takes the drop: the
    // process's description gets both kinds and the value; the point on the
    // screen, and the description's reference for the question.
    int32_t PrepareDropQuestion(DropTarget* drag, int32_t actions, int32_t h, int32_t v, Point* where);
    // "OK" accepts and "NO" refuses (the asked side then draws its own
    // highlight), 0 leaves the answer to whenSilent, anything else refuses.
    static bool AnswerAccepts(uint16_t answer, bool whenSilent, uint8_t* drawsHighlight);

private:
    uint8_t ownsWindowView_ = 0;
};

// The view over one field or active object of a form window.
class FormObjectView : public FormWindowView {
public:
    FormObjectView(GrafPort* window, Handle object);

    bool AcceptsDrop(DropTarget* drag, int32_t actions, int32_t h, int32_t v) override;
    void TrackDrop(DropTarget* drag, int32_t actions, RectShape* highlight, int32_t h, int32_t v,
                   int32_t mode) override;
    void BeginDrag(FormObjectDragTracker* tracker, Handle object, FormState* form,
                   const FormDragEvent* event) override;
    FormState* GetFormContext() override;
    Handle GetFormObject() override { return object; }
    void AcceptDrop(FormObjectDragTracker* tracker, FormWindowView* source) override;

    Handle object;

protected:
    void DescribeObject(ObjectReference* reference) override;
    // The object's rectangle as shown: less the form's scroll offsets.
    Rect ShownRect();
};

// The view over an external area object, which may answer drops and draw
// highlights itself.
class SubObjectView : public FormObjectView {
public:
    SubObjectView(GrafPort* window, Handle object) : FormObjectView(window, object) {}

    bool AcceptsDrop(DropTarget* drag, int32_t actions, int32_t h, int32_t v) override;
    void TrackDrop(DropTarget* drag, int32_t actions, RectShape* highlight, int32_t h, int32_t v,
                   int32_t mode) override;
    int32_t GetAreaData() override;

    uint8_t areaHighlights = 0;
};

// The view over a plug-in's external window.
class ExternalAreaView : public FormWindowView {
public:
    ExternalAreaView(GrafPort* window, int32_t pluginKey);

    bool AcceptsDrop(DropTarget* drag, int32_t actions, int32_t h, int32_t v) override;
    void TrackDrop(DropTarget* drag, int32_t actions, RectShape* highlight, int32_t h, int32_t v,
                   int32_t mode) override;
    FormState* GetFormContext() override;
    void RecordDragSource(FormObjectDragTracker* tracker) override;
    void AcceptDrop(FormObjectDragTracker* tracker, FormWindowView* source) override;
    int32_t GetAreaData() override { return pluginKey; }

    int32_t pluginKey;
    uint8_t pluginHighlights = 0;
};

// Finds (or makes, over form objects and external windows) the pane that
// takes a drag at a point; owns the views it made.
class FormObjectViewFinder : public NativeWindowBinding {
public:
    ~FormObjectViewFinder() override;
    Pane* FindDropPaneAt(win32::HWND hwnd, int32_t h, int32_t v, DropTarget* drag, int32_t actions) override;
    int32_t CountViews() const { return int32_t(views_.size()); }
    // The finder deletes the view with itself.
    FormWindowView* Adopt(FormWindowView* view);
    // A view made earlier in the drag for the object (0: the window's own).
    FormWindowView* ViewFor(GrafPort* window, Handle object) const;

private:
    std::vector<FormWindowView*> views_;
};
// The finder's search: the view that takes the drag at the point of the
// native window (its port coordinates), or none.
Pane* FindOrMakeObjectViewAt(FormObjectViewFinder* finder, win32::HWND hwnd, int32_t h, int32_t v,
                             DropTarget* drag, int32_t actions);

// Drags from a form view: starts only after more than 4 pixels of travel on
// an axis, then frames the feedback region in exclusive-or and hands the
// drop to the form view under the mouse.
class FormObjectDragTracker : public DragTracker {
public:
    FormObjectDragTracker(FormWindowView* source, const EventRecord& event, int32_t dragValue);
    ~FormObjectDragTracker() override;

    void Begin(GraphicsPort* port) override;
    void TrackMove(GraphicsPort* port, Pane* previousPane, Pane* newPane, int32_t dh, int32_t dv) override;
    void Finish(GraphicsPort* port, Pane* paneUnderMouse) override;
    void DrawFeedback(GraphicsPort* port, bool erase) override;
    Pane* FindPaneAt(win32::HWND hwnd, int32_t h, int32_t v) override;

    // The feedback shape in the source view's coordinates (taken).
    void SetFeedback(RegionShape* region);
    RegionShape* GetFeedback() const { return feedback_; }
    GrafPort* GetDropWindow() const { return dropWindow_; }
    int32_t GetDropProcess() const { return dropProcess_; }
    int32_t GetDragValue() const { return dragValue_; }
    bool IsDragging() const { return dragging_ != 0; }
    FormWindowView* GetSourceView() const { return source_; }

private:
    FormWindowView* source_;
    RegionShape* feedback_ = nullptr;
    uint8_t dragging_ = 0;
    uint8_t feedbackShown_ = 0;
    GrafPort* dropWindow_ = nullptr;
    int32_t dropProcess_ = 0;
    int32_t dragValue_;
};

// Frees the kinds a description holds and empties it (the runtime does it
// to a form state's copy after running the drop, and when it frees the
// form state).
void ReleaseDragDescription(DragDescription* description);

// --- What the form runtime calls to drag ---
// Drags the object of the form window from the start point (window port
// coordinates) under the scripted or real mouse; the form state of the
// window it was dropped on (none when none).
FormState* DragFormObject(Handle object, Point start, const FormDragEvent* event, int32_t dragValue);
// The same from a plug-in's external window.
FormState* DragExternalArea(GrafPort* window, int32_t pluginKey, Point start, int32_t dragValue);
