// Toolbar customisation: the dialog the engine form "ToolbarsUser" shows,
// one check box per customisable bar of a dock host, and the run that
// applies the checks to the bars when the dialog is accepted.
#pragma once

#include "framework/views/FormDialog.h"

class BitArray;
class DockHostView;
class ObjectArray;

class ToolbarEditorDialog : public FormDialog {
public:
    // Keeps the two arrays (the caller owns them).
    ToolbarEditorDialog(Pane* owner, BitArray* visibility, ObjectArray* titles);
    // Registers the object callback of the check list area.
    bool PrepareDialog() override;
    // The check list area "vCheckList": a docking view owned by the dialog
    // whose content is a scrolling view of a check list showing the titles
    // and toggling the visibility bits. Any other area: none.
    Pane* CreateAreaPane(StringObject* name, AreaCreationRecord* record) override;

    BitArray* visibility;
    ObjectArray* titles;
};

// Collects the host's customisable bars (top, left, right, bottom,
// floating), runs the dialog and, when it ends accepted, shows each bar by
// its check, lays the host out and tells the chain the toolbars changed
// (-970). Answers true.
bool RunToolbarCustomisation(DockHostView* host);
