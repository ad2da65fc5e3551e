// DockHostView: the view of a window that carries toolbars. Bars dock in
// rows along the top and bottom edges and in columns along the left and
// right ones, float in tool windows of their own, and a bottom bar (the
// status strip) runs along the foot; the content pane takes the space left.
//
// Every docked bar is both a subview of the host and an entry of its area's
// list: the list is the layout order, the subview list the stacking order,
// which LayoutDocks rebuilds (left, right, top, bottom, then the bottom bar
// on top of everything).
//
// A floating bar exists twice: the docked bar itself, hidden, and a copy of
// it in a FloatingToolbarWindow owned by the host's framework process.
// Closing that window docks the bar back where it was.
#pragma once

#include "framework/views/View.h"
#include "framework/views/controls/EventRecord.h"

#include <vector>

class DockBar;
class EngineProcessVariant;
class ResourceFile;
class ToolBarControl;

// A bar placed at this point is appended to its area.
constexpr int32_t kAppendToArea = -10000;

class DockHostView : public View {
public:
    explicit DockHostView(View* superview);
    ~DockHostView() override;

    // The type a host answers; a docking view answers 'PLUG'.
    static constexpr int32_t kClassCode = int32_t(MakeFourCharCode("DOCK"));
    // The host the view is, or null (no type information at run time: the
    // class codes of the host kinds tell).
    static DockHostView* From(View* view);

    // Items of types the framework does not know; none here.
    virtual Pane* CreateCustomItem(View* bar, GraphicsPort* port, ResourceFile* file, ResType type, int16_t id);
    // The host process when it exists, without making it.
    virtual EngineProcessVariant* GetProcessIfAny() { return hostProcess; }

    int32_t GetClassCode() override { return kClassCode; }
    void SetSize(int32_t newWidth, int32_t newHeight, bool redraw) override;
    void DrawContent(GraphicsPort* port) override;
    void SetVisible(bool flag) override;
    bool HandleMessage(Pane* sender, int32_t code, intptr_t argument) override;
    void Idle(bool flag) override;
    void PropagateIdle(bool flag) override;
    void RemoveSubview(Pane* pane) override;

    // The previous content pane (bottom bar) is closed and deleted.
    void SetContentPane(Pane* pane);
    void SetBottomBar(DockBar* bar);
    Pane* GetContentPane() { return contentPane; }
    DockBar* GetBottomBar() { return bottomBar; }
    ToolBarControl* GetButtonMenuBar() { return buttonMenuBar; }
    void SetButtonMenuBar(ToolBarControl* bar) { buttonMenuBar = bar; }

    ToolBarControl* FindBarById(int32_t id);
    bool IsBarVisibleById(int32_t id);
    void DockView(ToolBarControl* bar, uint8_t area, int32_t h, int32_t v, bool layoutNow);
    void RemoveBarFromArea(ToolBarControl* bar, bool layoutNow);
    int32_t HasDockedItems();
    int32_t CountCustomisableItems();
    void SetBarsPlain(bool flag);

    // The framework process that owns the floating windows: made and
    // started on first use.
    EngineProcessVariant* GetProcess();
    // Stops the host process, handing its queued messages to the superview.
    void EndProcess();

    void LayoutDocks();
    void LayoutContent();
    // The drag of a bar by its grip, to another edge or out to float.
    void TrackDockDrag(ToolBarControl* bar, const EventRecord& event);
    // Toolbar customisation (message 33); answers true once run.
    virtual bool CustomiseToolbars();

    // The list of an area (1 left, 2 top, 3 right, 4 bottom, 0 floating).
    std::vector<ToolBarControl*>& AreaList(uint8_t area);

    EngineProcessVariant* hostProcess = nullptr;
    std::vector<ToolBarControl*> topBars, bottomBars, leftBars, rightBars, floatingBars;
    int32_t bottomBarHeight = 0;
    int32_t topExtent = 0, bottomExtent = 0, leftExtent = 0, rightExtent = 0;
    ToolBarControl* buttonMenuBar = nullptr;
    DockBar* bottomBar = nullptr;
    Pane* contentPane = nullptr;
    uint8_t plainDrawing = 0;
    uint8_t layoutPending = 0;
    uint8_t layoutDeferred = 0;

private:
    // A bar's place as LayoutDocks works it out, before the bar is moved.
    struct PlacedBox {
        ToolBarControl* bar;
        int32_t h, v, width, height;
        bool Touches(const PlacedBox& other) const {
            return h <= other.h + other.width && other.h <= h + width && v <= other.v + other.height &&
                   other.v <= v + height;
        }
    };
    // Whether the subview list ends with the docked bars in stacking order.
    bool BarsStackedInOrder(Pane* foot);

    // LayoutDocks' boxes, kept so that a layout allocates nothing.
    std::vector<PlacedBox> placed_;
    // Set while LayoutDocks takes bars out of the subview list and puts them
    // back, so that they stay in their areas.
    uint8_t restacking_ = 0;
};
