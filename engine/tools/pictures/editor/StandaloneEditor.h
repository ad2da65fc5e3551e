// The stand-alone picture editor that plug-ins open (plug-in service 402):
// the engine form "ice_EditorAlone" with a picture editor view in its area
// "ext", editing one picture given as a PICT handle ('PICT'), a Picture
// object ('VIMD') or a PictureShape ('VPIC'), and the resize dialog
// "ice_ResizePict" its resize command (2001) asks the new size with.
#pragma once

#include "engine/tools/pictures/editor/PictureCanvas.h"
#include "engine/tools/pictures/editor/PictureDocument.h"
#include "framework/views/FormDialog.h"

struct EngineCallbackBlock;

constexpr FourCharCode kEditPictKind = 0x50494354;    // 'PICT'
constexpr FourCharCode kEditPictureKind = 0x56494D44; // 'VIMD'
constexpr FourCharCode kEditShapeKind = 0x56504943;   // 'VPIC'
constexpr int32_t kResizePictureCommand = 2001;

class ResizePictureDialog : public FormDialog {
public:
    ResizePictureDialog(Pane* owner, int32_t width, int32_t height);

    bool PrepareDialog() override;
    bool DialogOpened() override;
    bool CanAccept(StringObject* name, int16_t page) override;

    int32_t width, height;
    // Read when the dialog is accepted.
    int32_t newWidth = 0, newHeight = 0;
    int16_t scale = 1;
    bool changed = false;
    bool accepted = false;
};

class StandalonePictureEditor : public FormDialog, public PictureEditorSupervisor {
public:
    // The picture by kind: 'PICT' the handle (the editor's from then on),
    // 'VIMD' a Picture object (likewise), 'VPIC' a PictureShape object (the
    // caller's). Another kind gives no document: the editor shows an empty
    // canvas.
    StandalonePictureEditor(Pane* owner, FourCharCode kind, Handle pict, void* object, StringObject* title);
    ~StandalonePictureEditor() override;

    bool PrepareDialog() override;
    Pane* CreateAreaPane(StringObject* name, AreaCreationRecord* record) override;
    bool DialogOpened() override;
    bool QueryCommand(int32_t command, int32_t, int32_t) override;
    bool CanAccept(StringObject* name, int16_t page) override;
    bool CanCancel(StringObject* name, int16_t page) override;
    void CanvasMessage(PictureCanvas* canvas, int32_t code, intptr_t argument) override;
    void EditorViewClosing(PictureEditorView* closing) override;

    // Runs the resize dialog on the document; true when the size changed.
    bool ResizePicture();
    // The edited picture kept at the end (the caller's); empty when none.
    PictureResult TakeResult();
    // Whether the form was opened by a run.
    bool WasOpened() const { return opened; }

    FramedPictureDocument* document = nullptr;
    PictureEditorView* view = nullptr;
    PictureResult result;
    bool opened = false;

private:
    // Closes the document (saving when asked) and keeps its result.
    void CloseDocument(bool save);
};

// Plug-in service 402: the editor on the PICT handle of `handle`, titled by
// the length-prefixed `text`, run modally; `long1` then holds a new handle
// with the edited picture when the user accepted, else a copy of the
// picture as it was (0 without one).
void PluginEditPicture(EngineCallbackBlock* block);
