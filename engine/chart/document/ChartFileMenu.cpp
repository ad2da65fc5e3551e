/*
 * Carries out the File menu of a chart area: new, open, import, save, picture export, named copy,
 * printing and the change of editor window. HandleChartFileMenu gets the item number; the dialog
 * functions supply a type, volume and name, and OpenChartDocument or SaveChartDocument picks the
 * document or the picture path by that type. Before content is replaced from the menu,
 * AskSaveChanges offers to save it and closes the area's document file. The steps share the area's
 * documentFile, documentVolume, documentName and modified fields, which must change together after
 * a save. A cancelled dialog travels as kChartCancelled, which is not shown as an error.
 */
#include "engine/chart/document/ChartFileMenu.h"

#include "engine/chart/component/AreaContent.h"
#include "engine/chart/component/ChartErrors.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/component/EngineCalls.h"
#include "engine/chart/component/HotLinks.h"
#include "engine/chart/document/ChartClipboard.h"
#include "engine/chart/document/ChartDocument.h"
#include "engine/chart/document/ChartDocumentFiles.h"
#include "engine/chart/document/ChartPrinting.h"
#include "engine/chart/editor/EditorDialogs.h"
#include "engine/chart/editor/ChartEditor.h"
#include "engine/chart/editor/ChartMenus.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/Selection.h"
#include "engine/chart/objects/Undo.h"
#include "platform/toolbox/Dialogs.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Numerics.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/StandardFile.h"
#include "platform/toolbox/Windows.h"

#include <cstring>

namespace {

constexpr FourCharCode kCreator = 0x515A3036; // 'QZ06'
// Picture data starts after this many bytes: ReadPictureFile skips them and WritePictureFile fills
// them with zeros.
constexpr int32_t kPictureHeader = 512;
// A missing object list gives 15, and a list without objects gives 16.
constexpr int16_t kErrNoSelection = 15;
constexpr int16_t kErrNoObjects = 16;
constexpr int16_t kErrUnknownType = 17;
// Strings of 'STR#' 14512: the default document name, the save prompts and
// the save-changes question.
constexpr int16_t kUntitledName = 1;
constexpr int16_t kSaveDocumentPrompt = 5;
constexpr int16_t kSaveDrawingPrompt = 6;
constexpr int16_t kSaveSelectionPrompt = 7;
constexpr int16_t kSaveChangesQuestion = 12;
constexpr int16_t kCopyExistsNote = 3;

constexpr Point kCentred{-1, -1};

// Copies the length byte and the text without any cut, so the target needs room for up to 256
// bytes.
void Copy(const uint8_t* from, uint8_t* to) { std::memcpy(to, from, size_t(from[0]) + 1); }

// The index of a type in the importable (0) or exportable (1) list: 0 for
// 'PICT', -1 for any other.
int16_t PictureTypeIndex(int list, FourCharCode type) {
    const ChartGlobals* chart = ChartState();
    return chart && chart->importFileTypes[list] == type ? 0 : -1;
}

// On a cancel the type, volume and name are left as the caller set them, so they may be used only
// after a true answer.
bool ChooseFile(FourCharCode shown, FourCharCode* type, int16_t* volume, uint8_t* name) {
    TbxSetFileDialogTypes(1, 0, shown);
    SFReply reply{};
    TbxSFGetFile(kCentred, nullptr, &reply);
    if (!reply.good) return false;
    // The dialog offered files of one type: a file it showed without a
    // stored type of its own is taken as one.
    *type = reply.fType == MakeFourCharCode("????") ? shown : reply.fType;
    *volume = reply.vRefNum;
    Copy(reply.fName, name);
    return true;
}

// The name works both ways: on entry it holds the name the dialog proposes, so it must be a valid
// string with its length byte, and after a true answer it holds the chosen one. The type handed
// back is the one asked for, whatever the dialog replies.
bool AskSaveName(FourCharCode saved, int16_t promptIndex, FourCharCode* type, int16_t* volume, uint8_t* name) {
    uint8_t prompt[256] = {0};
    TbxGetIndString(prompt, kChartMenuTextList, promptIndex);
    TbxSetFileDialogTypes(1, 0, saved);
    SFReply reply{};
    TbxSFPutFile(kCentred, prompt, name, &reply);
    if (!reply.good) return false;
    *type = saved;
    *volume = reply.vRefNum;
    Copy(reply.fName, name);
    return true;
}

void ShowUnlessCancelled(ChartArea* area, OSErr err) {
    if (err != noErr && err != kChartCancelled) ShowChartError(area, err);
}

// Swaps the picture's size and frame (five words) between file order and
// the machine's.
void SwapPictureHeader(uint8_t* bytes) {
    // The swap is its own inverse, so the same call serves reading and writing: the bytes 01 2C
    // become 2C 01, and a second call restores them. It touches the first 10 bytes, so the block
    // must be at least that long.
    for (int i = 0; i < 5; ++i) std::swap(bytes[2 * i], bytes[2 * i + 1]);
}

OSErr SaveAsPicture(ChartArea* area, bool selectionOnly) {
    FourCharCode type = 0;
    int16_t volume = 0;
    uint8_t name[256];
    Copy(area->documentName, name);
    if (!AskPictureSaveFile(area, &type, &volume, name, selectionOnly)) return kChartCancelled;
    // The undo state is given up only after a file was chosen; a cancelled dialog leaves it
    // usable.
    DiscardChartUndo(area);
    const OSErr err = SaveChartDocument(area, false, selectionOnly, type, volume, name);
    ShowUnlessCancelled(area, err);
    return err;
}

// The copy is named after the area, in the default folder; a name never
// leads out of it.
OSErr SaveNamedCopy(ChartArea* area) {
    // An area without a name gets no copy, and this counts as success.
    if (area->areaName[0] == 0) return noErr;
    uint8_t name[256];
    CopyPStringMax(area->areaName, name, 254);
    AppendCharToPString(name, '_');
    // The octal-like first byte is the string's length, 4, for the four characters after it. An
    // area named Sales thus gets the file name Sales_.QCT.
    AppendPStringRaw(reinterpret_cast<const uint8_t*>("\x04.QCT"), name);
    for (int i = 1; i <= name[0]; ++i)
        if (name[i] == '/' || name[i] == '\\') name[i] = '_';
    FSSpec location{};
    // Here noErr means that the file already exists, so the user is asked; any answer but 1 ends
    // the command without an error. A new name gives an error from this call and goes straight on
    // to the save.
    if (TbxFSMakeFSSpec(0, 0, name, &location) == noErr &&
        ShowStringAlert(area, kChartConfirmAlert, kCopyExistsNote) != 1)
        return noErr;
    int16_t file = 0;
    const OSErr err = SaveChartDocumentFile(area, name, 0, &file);
    if (err == noErr && file) TbxFSClose(file);
    ShowUnlessCancelled(area, err);
    return err;
}

// Item 10 only sets up the page. Item 12 first asks for the table to merge and stops if that is
// refused; otherwise the table stays 0 and printing goes on without one. The job dialog comes last
// before printing, and its error or cancel prevents the print.
void PrintItems(ChartArea* area, int16_t item) {
    const Handle record = Handle(area->Get<int32_t>(kSetPrintRecord));
    if (!record) return;
    if (item == 10) {
        ChartPageSetup(area, record);
        return;
    }
    int16_t table = 0;
    if (item == 12 && !RunMergeSelectionDialog(area, &table)) return;
    OSErr err = RunPrintJobDialog(area, record);
    if (err == noErr) err = PrintChartDocument(area, true, table, area->objectList);
    ShowUnlessCancelled(area, err);
}

// The two tests are independent, so an area may have its editor window, its external window, both
// or neither renamed.
void RetitleArea(ChartArea* area, const uint8_t* name) {
    if (area->kind == kAreaInEditorWindow && area->editorWindow) TbxSetWTitle(area->editorWindow, name);
    if (area->inExternalWindow) SetEngineWindowTitle(area, name);
}

} // namespace

bool OpenChartDocumentDialog(ChartArea*, FourCharCode* type, int16_t* volume, uint8_t* name) {
    return ChooseFile(kChartDocumentType, type, volume, name);
}

bool OpenPictureFileDialog(ChartArea*, FourCharCode* type, int16_t* volume, uint8_t* name) {
    return ChooseFile(kChartPictureType, type, volume, name);
}

int16_t AskChartSaveFile(ChartArea* area, FourCharCode* type, int16_t* volume, uint8_t* name) {
    Copy(area->documentName, name);
    return AskSaveName(kChartDocumentType, kSaveDocumentPrompt, type, volume, name) ? int16_t(0) : int16_t(kChartCancelled);
}

// The caller must put the proposed name into the name buffer first; AskChartSaveFile does this
// itself, this function does not.
bool AskPictureSaveFile(ChartArea*, FourCharCode* type, int16_t* volume, uint8_t* name, bool selectionOnly) {
    return AskSaveName(kChartPictureType, selectionOnly ? kSaveSelectionPrompt : kSaveDrawingPrompt, type, volume,
                       name);
}

// The type decides the path. A chart document replaces the content whatever keepContent says; a
// picture is pasted as objects, into the present content when keepContent is set and into new
// content otherwise.
OSErr OpenChartDocument(ChartArea* area, bool keepContent, FourCharCode type, int16_t volume, const uint8_t* name) {
    if (type == kChartDocumentType) {
        const OSErr err = LoadChartDocumentIntoArea(area, true, 0, volume, name);
        area->unstored = 1;
        // A document the user chose runs nothing of its own (expression
        // references, tips methods) until the user accepts it.
        area->untrustedContent = 1;
        if (err == noErr) RetitleArea(area, name);
        return err;
    }
    if (!keepContent) NewAreaContent(area);
    if (PictureTypeIndex(0, type) < 0) return kErrUnknownType;
    // No return may come between this call and EndChartBusy, or the busy state would stay on;
    // errors are therefore carried in err to the end.
    BeginChartBusy();
    Handle picture = 0;
    OSErr err = ReadPictureFile(area, volume, name, &picture);
    // A file with nothing after its header gives noErr and no picture; the area is then left
    // unmarked and nothing is pasted.
    if (err == noErr && picture) {
        area->untrustedContent = 1;
        err = PasteFromPicture(area, true, picture);
        if (err == noErr) {
            MarkChartChanged(area);
            UpdateEditorMenus(area);
        }
    }
    EndChartBusy();
    return err;
}

// Saving as a document makes the named file the area's own document: its reference, volume and
// name are taken over and the area counts as unmodified. Saving as a picture changes none of
// these, since it is only an export.
OSErr SaveChartDocument(ChartArea* area, bool retitle, bool selectionOnly, FourCharCode type, int16_t volume,
                        const uint8_t* name) {
    if (type == kChartDocumentType) {
        int16_t file = 0;
        const OSErr err = SaveChartDocumentFile(area, name, volume, &file);
        if (err != noErr) return err;
        // When the area saved over its own file, SaveChartDocumentFile has already stored the new
        // reference in documentFile, and closing it here would close the file just opened. Under
        // another name the old file is still open and is closed now.
        if (file != area->documentFile) CloseAreaDocumentFile(area);
        area->documentFile = file;
        area->documentVolume = volume;
        CopyPStringMax(name, area->documentName, 255);
        area->modified = 0;
        if (retitle) RetitleArea(area, name);
        // The hot links' data can be read from the file from now on.
        UpdateAllHotLinksWithText(area, volume, area->documentName);
        return noErr;
    }
    Handle list = selectionOnly ? GetSelectionList(area) : area->objectList;
    if (!list) return kErrNoSelection;
    if (ObjectListCount(list) == 0) return kErrNoObjects;
    const int16_t index = PictureTypeIndex(1, type);
    if (index < 0) return kErrUnknownType;
    return WritePictureFile(area, index, volume, name, list);
}

// Needs an open document file. Passing the area's own volume and name makes SaveChartDocumentFile
// treat it as the same document and put the reopened reference into the area. The local file
// variable holds that same reference, so it must not be closed here.
OSErr SaveIntoOpenFile(ChartArea* area) {
    DiscardChartUndo(area);
    // Rewritten through a replacement, so a failed save keeps the old file.
    int16_t file = 0;
    const OSErr err = SaveChartDocumentFile(area, area->documentName, area->documentVolume, &file);
    if (err == noErr) {
        area->modified = 0;
        UpdateAllHotLinksWithText(area, area->documentVolume, area->documentName);
    } else {
        ShowChartError(area, err);
    }
    return err;
}

// Errors are shown here, so callers must not show them a second time; they use the result only to
// decide whether to go on.
OSErr SaveChartDocumentAs(ChartArea* area, bool retitle) {
    FourCharCode type = 0;
    int16_t volume = 0;
    uint8_t name[256];
    if (AskChartSaveFile(area, &type, &volume, name) != noErr) return kChartCancelled;
    DiscardChartUndo(area);
    const OSErr err = SaveChartDocument(area, retitle, false, type, volume, name);
    ShowUnlessCancelled(area, err);
    return err;
}

// True means that the caller may replace or drop the content, and the document file is closed by
// then. A failed save answers false with cancelled still false, while a cancel in the question
// sets it. An unmodified area, or one whose setting turns the question off, goes on without
// asking.
bool AskSaveChanges(ChartArea* area, bool cancelAllowed, bool* cancelled) {
    *cancelled = false;
    bool goOn = true;
    if (area->settings[kSetAskToSave] && area->modified) {
        switch (RunSaveChangesDialog(area, cancelAllowed)) {
        case 1: {
            // An area that has never been given a file goes through the save dialog. Cancelling
            // that dialog stops the whole action, but is reported as a cancel only if the caller
            // allows one.
            const OSErr err = area->documentFile ? SaveIntoOpenFile(area) : SaveChartDocumentAs(area, false);
            goOn = err == noErr;
            if (cancelAllowed && err == kChartCancelled) *cancelled = true;
            break;
        }
        case 2:
            *cancelled = true;
            return false;
        default: break;
        }
    }
    if (goOn) CloseAreaDocumentFile(area);
    return goOn;
}

// Answers 1 to save, 2 to cancel and 3 to discard.
int16_t RunSaveChangesDialog(ChartArea* area, bool cancelAllowed) {
    // The answer when the dialog cannot be shown must not lose changes: it is cancel where that is
    // allowed, and save otherwise.
    const int16_t unshown = cancelAllowed ? 2 : 1;
    GrafPtr port = nullptr;
    TbxGetPort(&port);
    void* context = HostDialogBegin();
    if (!context) return unshown;
    uint8_t message[256] = {0};
    TbxGetIndString(message, kChartMenuTextList, kSaveChangesQuestion);
    const ChartGlobals* chart = ChartState();
    // For a document named Budget the message ends with the name in quotes and a question mark.
    // The quote character comes from the chart globals, with a plain double quote when there are
    // none.
    const uint8_t quote = chart ? uint8_t(chart->separatorChars[4]) : uint8_t('"');
    AppendCharToPString(message, ' ');
    AppendCharToPString(message, quote);
    AppendPStringRaw(area->documentName, message);
    AppendCharToPString(message, quote);
    AppendCharToPString(message, '?');
    // The text is set between entering and leaving the context, and the value saved on entry must
    // be handed back on leaving.
    void* saved = HostEnterDialogContext(context);
    HostSetDialogText(context, "vMessage", message);
    HostLeaveDialogContext(context, saved);
    void* dialog = HostOpenDialog("ct_SaveChanges", nullptr, nullptr, 0, 1, 0, context);
    if (!dialog) {
        if (!DialogFormExists("ct_SaveChanges")) HostDisposeDialogContext(context);
        if (port) TbxSetPort(port);
        return unshown;
    }
    if (!cancelAllowed) {
        HostLoadDialogVariables(dialog);
        HostSetDialogVariableState(dialog, "vCancel", false);
        HostRedrawDialog(dialog);
    }
    DialogRunResult run{};
    do HostRunDialogModal(dialog, &run);
    while (!run.finished);
    // A dialog ended by some other object keeps this answer. With cancel not allowed, even vCancel
    // falls through to it and means save.
    int16_t answer = unshown;
    if (HostDialogNameEquals(run.object, "vOk")) answer = 1;
    else if (HostDialogNameEquals(run.object, "vCancel") && cancelAllowed) answer = 2;
    else if (HostDialogNameEquals(run.object, "vDiscard")) answer = 3;
    HostCloseDialog(dialog);
    if (port) TbxSetPort(port);
    return answer;
}

namespace {

// Offers the ways of saving that have not been tried yet. Each way is one bit: 1 for vPict, 2 for
// vData and 4 for vFile; the constructor takes the tried ones combined, and mode returns a single
// one.
class AutoSaveErrorDialog : public ChartDialog {
public:
    explicit AutoSaveErrorDialog(int16_t tried) : tried_(tried) {}
    const char* Form() const override { return "ct_AutoSaveError"; }
    void Opened(void* dialog) override {
        HostLoadDialogVariables(dialog);
        const char* chosen = !(tried_ & 1) ? "vPict" : !(tried_ & 2) ? "vData" : "vFile";
        for (const char* name : {"vPict", "vData", "vFile"}) HostSetDialogNumber(dialog, name, name == chosen);
        // Ways already tried are switched off. With tried at 5, which is 1 plus 4, only vData can
        // still be picked.
        HostSetDialogVariableState(dialog, "vPict", !(tried_ & 1));
        HostSetDialogVariableState(dialog, "vData", !(tried_ & 2));
        HostSetDialogVariableState(dialog, "vFile", !(tried_ & 4));
        HostRedrawDialog(dialog);
    }
    // The first button found on wins, in the order 1, 2, 4; with none on, mode is 0.
    void ReadBack(void* dialog) override {
        mode = HostGetDialogNumber(dialog, "vPict")   ? 1
               : HostGetDialogNumber(dialog, "vData") ? 2
               : HostGetDialogNumber(dialog, "vFile") ? 4
                                                      : 0;
    }
    int16_t mode = 0;

private:
    int16_t tried_;
};

} // namespace

// A dialog that was not confirmed gives 0, the same answer as no choice.
int16_t RunAutoSaveErrorDialog(ChartArea*, int16_t tried) {
    AutoSaveErrorDialog dialog(tried);
    return RunChartDialog(dialog) == noErr ? dialog.mode : int16_t(0);
}

// The caller gets a new handle only with noErr, and even then it can be 0 for a file that holds no
// more than the header. On an error the picture stays 0 and the block is released here.
OSErr ReadPictureFile(ChartArea* area, int16_t volume, const uint8_t* name, Handle* picture) {
    *picture = 0;
    FSSpec location{};
    OSErr err = ChartFileLocation(volume, name, &location);
    int16_t file = 0;
    if (err == noErr) err = TbxFSpOpenDF(&location, fsRdPerm, &file);
    if (err != noErr) return err;
    // The area holds the reference only while the file is open; it is set back to 0 after the
    // close below, so nothing later reads through a stale number.
    area->readFile = file;
    int32_t length = 0;
    err = TbxGetEOF(file, &length);
    if (err == noErr) err = TbxSetFPos(file, fsFromStart, kPictureHeader);
    // A file of 512 bytes gives 0 and a shorter one a negative size; both skip the reading. A file
    // of 520 bytes gives 8, which is read but then refused as too short for the 10-byte header.
    const int32_t size = length - kPictureHeader;
    if (err == noErr && size > 0) {
        Handle block = TbxNewHandle(size);
        err = block ? OSErr(noErr) : TbxMemError();
        if (block) {
            int32_t count = size;
            err = TbxFSRead(file, &count, TbxDeref(block));
            // A picture needs at least its size and frame.
            if (err == noErr && size < 10) err = kErrUnknownType;
            if (err == noErr) {
                SwapPictureHeader(reinterpret_cast<uint8_t*>(TbxDeref(block)));
                *picture = block;
            } else {
                TbxDisposeHandle(block);
            }
        }
    }
    TbxFSClose(file);
    area->readFile = 0;
    return err;
}

// The list is only drawn from and not released here. The old file under the name stays until the
// replacement is closed.
OSErr WritePictureFile(ChartArea* area, int16_t index, int16_t volume, const uint8_t* name, Handle list) {
    const ChartGlobals* chart = ChartState();
    const FourCharCode type = chart ? chart->importFileTypes[1] : kChartPictureType;
    FSSpec location{};
    OSErr err = ChartFileLocation(volume, name, &location);
    // A name not found is fine for an export, which then creates the file.
    if (err != noErr && err != fnfErr) return err;
    // The picture goes into a replacement that takes the name only once it
    // is whole: a failed export leaves any old file as it was.
    int16_t file = 0;
    err = TbxFSpOpenReplacement(&location, kCreator, type, &file);
    if (err != noErr) return err;
    area->writeFile = file;
    area->writeError = noErr;
    if (index == 0) {
        Handle picture = 0;
        err = PictureOfObjects(area, list, &picture);
        if (err == noErr && picture) {
            static const uint8_t kZeros[kPictureHeader] = {};
            int32_t count = kPictureHeader;
            err = TbxFSWrite(file, &count, kZeros);
            if (err == noErr) {
                // The count has to be set again, because the write call uses it for the number of
                // bytes written as well.
                count = TbxGetHandleSize(picture);
                uint8_t* bytes = reinterpret_cast<uint8_t*>(TbxDeref(picture));
                // The swap changes the picture in place, which does no harm since the handle is
                // disposed right after the write.
                SwapPictureHeader(bytes);
                err = TbxFSWrite(file, &count, bytes);
            }
            TbxDisposeHandle(picture);
        }
    }
    area->writeFile = 0;
    // Closing puts the replacement in place, so its error counts as a failed export. After an
    // earlier error the replacement is thrown away instead.
    if (err == noErr) err = TbxFSClose(file);
    else TbxFSDiscard(file);
    if (err == noErr) TbxFlushVol(nullptr, volume);
    return err;
}

// Setting the reference to 0 lets this be called again without closing twice, and makes later
// saves see that no file is open.
void CloseAreaDocumentFile(ChartArea* area) {
    if (!area->documentFile) return;
    TbxFSClose(area->documentFile);
    area->documentFile = 0;
}

// Areas made by a routine keep the title they have.
void SetEngineWindowTitle(ChartArea* area, const uint8_t* name) {
    if (area->madeByRoutine) return;
    uint8_t title[256];
    CopyPStringMax(name, title, 255);
    // The window and its entry in the engine's window menu tell a chart
    // document from the application's own windows by the suffix the
    // preferences give (after a space).
    const ChartGlobals* chart = ChartState();
    const uint8_t* suffix = chart ? chart->preferences + 3 : nullptr;
    // The suffix is used only with a length of 1 to 16; a longer length byte is ignored along with
    // its text. With the suffix QC, a document named Budget is titled Budget QC.
    if (suffix && suffix[0] && suffix[0] <= 16) {
        AppendCharToPString(title, ' ');
        AppendPStringRaw(suffix, title);
    }
    HostSetExternalWindowTitle(title, AreaHandleOf(area));
}

void SetAreaTitle(ChartArea* area, bool freshName) {
    // A form area's name is its own and stays as it is.
    if (area->kind != kAreaInEditorWindow || !area->editorWindow) return;
    uint8_t untitled[256] = {0}, name[256] = {0};
    TbxGetIndString(untitled, kChartMenuTextList, kUntitledName);
    TbxGetWTitle(area->editorWindow, name);
    // The test is by prefix, so a numbered default name counts as default too: with Untitled as
    // the default, Untitled 2 matches and is numbered anew. An empty default string matches
    // nothing.
    const bool defaultName = untitled[0] && name[0] >= untitled[0] && std::memcmp(name + 1, untitled + 1, untitled[0]) == 0;
    if (freshName || defaultName || !name[0]) {
        // The default name, numbered from the second untitled document on.
        CopyPStringMax(untitled, name, 255);
        const ChartGlobals* chart = ChartState();
        // If the default is Untitled, a count of 1 gives Untitled and a count of 3 gives Untitled
        // 3.
        if (chart && chart->untitledCount > 1) {
            uint8_t number[16];
            TbxNumToString(chart->untitledCount, number);
            // The space and the digits must fit into the 255 characters a string can hold;
            // otherwise the name stays without a number.
            if (name[0] + 1 + number[0] <= 255) {
                AppendCharToPString(name, ' ');
                AppendPStringRaw(number, name);
            }
        }
        TbxSetWTitle(area->editorWindow, name);
    }
    // The area's name follows the window even when the title was kept, so the two agree after each
    // call that gets this far.
    CopyPStringMax(name, area->areaName, 255);
    SetEngineWindowTitle(area, name);
}

// Items that leave by break have their error shown at the end. Those that return have already
// shown it themselves, so a new item must follow one way or the other, not both.
void HandleChartFileMenu(ChartArea* area, int16_t item) {
    FourCharCode type = 0;
    int16_t volume = 0;
    uint8_t name[256] = {0};
    bool cancelled = false;
    OSErr err = noErr;
    switch (item) {
    case 1:
        if (AskSaveChanges(area, true, &cancelled)) NewAreaContent(area);
        break;
    case 2:
        // The file is chosen first, so cancelling that dialog asks nothing about changes and
        // leaves the present document open.
        if (OpenChartDocumentDialog(area, &type, &volume, name) && AskSaveChanges(area, true, &cancelled))
            err = OpenChartDocument(area, false, type, volume, name);
        break;
    case 3:
        if (OpenPictureFileDialog(area, &type, &volume, name)) err = OpenChartDocument(area, true, type, volume, name);
        break;
    case 4:
        if (area->documentFile) SaveIntoOpenFile(area);
        else SaveChartDocumentAs(area, true);
        return;
    case 5: SaveChartDocumentAs(area, true); return;
    case 6:
    case 7: SaveAsPicture(area, item == 7); return;
    case 8: SaveNamedCopy(area); return;
    case 10:
    case 11:
    case 12: PrintItems(area, item); return;
    case 14:
        if (!MenuItemEnabled(area, 2, 14)) return;
        // Only the wish is recorded here: an area outside the editor window asks for it, and one
        // inside asks to leave it.
        area->editorWanted = area->kind != kAreaInEditorWindow;
        return;
    default: return;
    }
    ShowUnlessCancelled(area, err);
}
