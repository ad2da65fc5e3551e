/*
 * Runs a picture editor as a modal form around one FramedPictureDocument, and a small form that
 * asks for a new picture size. The document is made in the constructor, the view when the form
 * asks for its area pane, and the two are joined once the form has opened. Accepting, or
 * cancelling with a yes to the save question, closes the document and keeps its encoded result in
 * the form until TakeResult moves it out. The plug-in entry at the end wraps this in handle
 * copies, so the plug-in's own picture is not edited.
 */
#include "engine/tools/pictures/editor/StandaloneEditor.h"

#include "framework/foundation/BufferStrings.h"
#include "framework/foundation/PluginInterface.h"
#include "framework/foundation/StringObject.h"
#include "framework/graphics/PictPicture.h"
#include "framework/graphics/PictureShape.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

namespace {

// The question asked when the stand-alone editor is closed.
constexpr int16_t kSaveChangesItem = 1;

void SetNamed(FormDialog* dialog, const char* name, int32_t value) {
    MacString255 text;
    text.SetFromAnsiText(name);
    dialog->SetObjectNumber(&text, value);
}

int32_t GetNamed(FormDialog* dialog, const char* name) {
    MacString255 text;
    text.SetFromAnsiText(name);
    return dialog->GetObjectNumber(&text);
}

} // namespace

// --- ResizePictureDialog ---

ResizePictureDialog::ResizePictureDialog(Pane* owner, int32_t width, int32_t height)
    : FormDialog(owner, "ice_ResizePict"), width(width), height(height) {
    SetWindowType(2, false, false);
}

bool ResizePictureDialog::PrepareDialog() {
    for (const char* name : {"sizeH", "sizeV", "bOK", "bCancel"}) SetNamed(this, name, 0);
    SetNamed(this, "bAjust", 1);
    return true;
}

bool ResizePictureDialog::DialogOpened() {
    SetNamed(this, "sizeH", width);
    SetNamed(this, "sizeV", height);
    SetNamed(this, "bAjust", 1);
    return true;
}

bool ResizePictureDialog::CanAccept(StringObject*, int16_t) {
    newWidth = GetNamed(this, "sizeH");
    newHeight = GetNamed(this, "sizeV");
    // The flag becomes the type given to Resize: with 0, going from 100 by 80 to 200 by 80 adds
    // 100 pixels at the right; with 1 the picture is stretched to that width.
    scale = int16_t(GetNamed(this, "bAjust") != 0 ? 1 : 0);
    changed = newWidth != width || newHeight != height;
    // Stays false when the dialog is cancelled, which is how ResizePicture tells the two endings
    // apart after the modal run. The sizes are not checked here; the caller turns down 0 and
    // negative values.
    accepted = true;
    return true;
}

// --- StandalonePictureEditor ---

StandalonePictureEditor::StandalonePictureEditor(Pane* owner, FourCharCode kind, Handle pict, void* object,
                                                 StringObject* title)
    : FormDialog(owner, "ice_EditorAlone") {
    SetWindowType(5, true, true, 1);
    if (title) SetTitle(title);
    switch (kind) {
    case kEditPictKind: document = new FramedPictureDocument(pict, 1); break;
    case kEditPictureKind: document = new FramedPictureDocument(static_cast<Picture*>(object), 1); break;
    case kEditShapeKind: document = new FramedPictureDocument(static_cast<PictureShape*>(object), 1); break;
    default:
        // No document exists to take over the handle, so it is released here.
        if (pict) TbxDisposeHandle(pict);
        break;
    }
}

StandalonePictureEditor::~StandalonePictureEditor() {
    // The form may destroy the view after this: it must not keep the
    // document, nor call back.
    if (view) {
        for (PictureCanvas* canvas : *view->canvas->siblings) canvas->document = nullptr;
        view->SetSupervisor(nullptr);
    }
    delete document;
    delete result.object;
    if (result.handle) TbxDisposeHandle(result.handle);
}

bool StandalonePictureEditor::PrepareDialog() {
    MacString255 area;
    area.SetFromAnsiText("ext");
    SetObjectCallback(&area, nullptr, 0);
    return true;
}

Pane* StandalonePictureEditor::CreateAreaPane(StringObject* name, AreaCreationRecord* record) {
    // One view per form: a second request while the first view lives gets null.
    if (!name || !name->EqualsText("ext") || view) return nullptr;
    view = new PictureEditorView(this, record);
    view->SetSupervisor(this);
    return view;
}

bool StandalonePictureEditor::DialogOpened() {
    opened = true;
    if (view && view->canvas) {
        view->canvas->SetDocument(document);
        if (document) view->canvas->EnsureOpen();
    }
    return true;
}

void StandalonePictureEditor::EditorViewClosing(PictureEditorView* closing) {
    // Forgetting the view here keeps later commands and the destructor from using a destroyed
    // pane.
    if (closing == view) view = nullptr;
}

void StandalonePictureEditor::CanvasMessage(PictureCanvas*, int32_t code, intptr_t argument) {
    // The plug-in asked for this picture to be edited: editing is allowed.
    if (code == kCanvasMayEditMessage && argument) *reinterpret_cast<int16_t*>(argument) = 1;
}

bool StandalonePictureEditor::QueryCommand(int32_t command, int32_t, int32_t) {
    if (command == kResizePictureCommand) return ResizePicture();
    switch (command) {
    case 200:
    case 201:
    case 301:
    case 302:
    case 310:
    case 350: return view && view->HandleMessage(nullptr, command, 0);
    default:
        // Tool commands start at 901; 900 itself is refused.
        if (command > 900 && command <= 900 + kToolFillDropper) return view && view->HandleMessage(nullptr, command, 0);
        return false;
    }
}

bool StandalonePictureEditor::ResizePicture() {
    PictureCanvas* canvas = view ? view->canvas : nullptr;
    // The document must be open before its width and height are offered as the starting values.
    if (!document || !canvas || canvas->EnsureOpen() == 0) return false;
    ResizePictureDialog dialog(view, document->width, document->height);
    dialog.RunModal(0);
    if (!dialog.accepted || dialog.newWidth <= 0 || dialog.newHeight <= 0) return false;
    if (!document->Resize(dialog.newWidth, dialog.newHeight, dialog.scale)) return false;
    canvas->UpdateSizeDisplay();
    canvas->Refresh(false);
    return true;
}

void StandalonePictureEditor::CloseDocument(bool save) {
    if (!document) return;
    // An unopened document is opened first, so that Close also works when the canvas never opened
    // it.
    if (!document->IsOpen()) document->Open();
    document->Close(save, false);
    // Without saving, the result held so far stays as it is.
    if (!save) return;
    // Must follow Close, since the document gives an empty result while it is open.
    PictureResult taken = document->TakeResult();
    // The form owns the result it holds, so the former one is released before it is overwritten.
    delete result.object;
    if (result.handle) TbxDisposeHandle(result.handle);
    result = taken;
}

bool StandalonePictureEditor::CanAccept(StringObject*, int16_t) {
    CloseDocument(true);
    return true;
}

bool StandalonePictureEditor::CanCancel(StringObject*, int16_t) {
    if (!document) return true;
    // The answer is the save flag, so a cancelled form can still leave a result.
    CloseDocument(AskPictureEditorQuestion(kSaveChangesItem));
    return true;
}

PictureResult StandalonePictureEditor::TakeResult() {
    PictureResult taken = result;
    // Emptied so that the destructor does not release what the caller now owns.
    result = PictureResult{};
    return taken;
}

void PluginEditPicture(EngineCallbackBlock* block) {
    // Only a live handle can be a picture.
    Handle original = block->handle.GetHandle();
    if (original && !TbxIsValidHandle(original)) original = 0;
    Handle picture = original;
    // TbxHandToHand replaces the variable with a new copy. The document owns and disposes of that
    // copy, while `original` stays the plug-in's. If copying fails, the editor runs without a
    // picture.
    if (picture && TbxHandToHand(&picture) != 0) picture = 0;
    UnicodeString255 title;
    title.SetFromPascal(block->text);
    PictureResult edited;
    {
        StandalonePictureEditor editor(nullptr, kEditPictKind, picture, nullptr, &title);
        editor.RunModal(0);
        // Taken before the editor goes out of scope, as its destructor disposes of any handle
        // still held.
        edited = editor.TakeResult();
    }
    Handle answer = edited.handle;
    // Nothing was saved: the answer is a fresh copy, so the plug-in does not get its own handle
    // back as a second owner.
    if (!answer && original) {
        answer = original;
        if (TbxHandToHand(&answer) != 0) answer = 0;
    }
    block->long1.SetHandle(answer);
}
