/*
 * Lets the user choose which customisable bars of a dock host are shown. The run copies each bar's
 * visibility and title into two arrays, the dialog's check list works on those arrays, and the
 * bits go back to the bars once the dialog is accepted. Bars, bits and titles are matched by
 * position alone, so the bar list must keep its order and its pointers must stay valid while the
 * dialog runs.
 */
#include "framework/views/docking/ToolbarEditorDialog.h"

#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/StringObject.h"
#include "framework/views/docking/DockHostView.h"
#include "framework/views/docking/DockingView.h"
#include "framework/views/scrolling/ScrollingView.h"
#include "framework/views/text/ListPanes.h"
#include "framework/views/toolbars/Toolbars.h"

#include <string>
#include <vector>

ToolbarEditorDialog::ToolbarEditorDialog(Pane* owner, BitArray* checks, ObjectArray* names)
    : FormDialog(owner, "ToolbarsUser"), visibility(checks), titles(names) {}

bool ToolbarEditorDialog::PrepareDialog() {
    UnicodeString255 name;
    // Must be the same text CreateAreaPane compares with, or the list's area gets no pane.
    name.SetFromAnsiText("vCheckList");
    SetObjectCallback(&name, nullptr, 0);
    return true;
}

Pane* ToolbarEditorDialog::CreateAreaPane(StringObject* name, AreaCreationRecord* record) {
    if (!name || !name->EqualsText("vCheckList")) return nullptr;
    auto* view = new DockingView(this, name, record);
    auto* scroller = new ScrollingView(view, true, false);
    auto* list = new CheckListPane(scroller, 0, 0);
    scroller->SetScrolledPane(list, true);
    view->SetContentPane(scroller);
    list->SetColumns(visibility, titles);
    return view;
}

bool RunToolbarCustomisation(DockHostView* host) {
    std::vector<ToolBarControl*> bars;
    for (auto* list : {&host->topBars, &host->leftBars, &host->rightBars, &host->bottomBars, &host->floatingBars})
        for (ToolBarControl* bar : *list)
            if (bar->customisable) bars.push_back(bar);

    auto* visibility = new BitArray(int32_t(bars.size()));
    auto* titles = new ObjectArray(int32_t(bars.size()));
    for (size_t n = 0; n < bars.size(); ++n) {
        ToolBarControl* bar = bars[n];
        // The arrays count from 1 and the vector from 0: bars[0] has bit 1 and title 1.
        int32_t index = int32_t(n) + 1;
        visibility->SetBit(index, bar->IsVisible());
        UnicodeString255 text;
        if (StringObject* title = bar->GetTitle(); title && title->GetLength() > 0)
            text.CopyFrom(title);
        else
            text.SetFromAnsiText(std::to_string(bar->id).c_str());
        titles->SetFromString(&text, index);
    }

    auto* dialog = new ToolbarEditorDialog(host, visibility, titles);
    bool cancelled = dialog->RunModal(0);
    if (!cancelled) {
        for (size_t n = 0; n < bars.size(); ++n) {
            bool shown = visibility->GetBit(int32_t(n) + 1);
            bars[n]->SetVisible(shown);
            bars[n]->savedVisibility = shown ? 1 : 0;
        }
        // Laid out once, after the last bar has its new state, so no half-applied set is arranged.
        host->LayoutDocks();
        host->HandleMessage(host, -970, 0);
    }
    // The dialog goes first because it still points to both arrays.
    delete dialog;
    delete visibility;
    delete titles;
    return true;
}
