// Printing labels: the label-printing command (with the table's output
// form, its detail printed once per record across and down the page, or
// with the label document loaded, chosen or laid out in the editor) and the
// sheet loop that places the document's labels on pages.
#include "engine/tools/reports/LabelsInternal.h"
#include "engine/services/Printing.h"
#include "engine/tools/reports/PrintingInternal.h"

#include "engine/services/DocumentDialogs.h"
#include "engine/services/Progress.h"
#include "engine/db/AddressTables.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/DataFile.h"
#include "engine/db/FileLocations.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/TableTitles.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/model/RecordLists.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/services/platform/SystemInfo.h"
#include "engine/core/DebuggerState.h"
#include "engine/util/Drawing.h"
#include "engine/util/Runtime.h"
#include "engine/util/UtilState.h"
#include "engine/util/memory/HandleLock.h"
#include "engine/lang/memory/ToolboxWrappers.h"
#include "engine/util/resources/IndexedStrings.h"
#include "platform/screen/Regions.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Printing.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstring>

namespace {

// Prints labels for the records selected in a table. PrintLabelsCommand sets up the process and
// print state, decides between the output form and a label document, and runs the dialogs or the
// editor. It then hands over to PrintFormLabels or PrintLabelsForSelection, which walk the
// selection, load a record, draw it at the next place and change pages when one is full.
// InterruptedFlag is the shared stop signal: errors and refusals set it, the loops test it, and
// the command turns it into a result of 0. The layout travels between gPrint and a record kept per
// table.
constexpr int16_t kPrintErrorText = 45;
constexpr int16_t kReadErrorText = 71;
// Record numbers from here up are loaded without first looking up a stored address.
constexpr int32_t kFirstUnstoredRecord = 18000000;
// Serves as the right edge of the drawing rectangle when the form gives no positive label width.
constexpr int16_t kWideBand = 30000;
// Byte offsets into a form list entry, where the label width and two margins are read as 16-bit
// numbers.
constexpr int32_t kFormLabelWidthOffset = 54;
constexpr int32_t kFormLabelMarginOffsets[2] = {42, 44};

// The command's document: its name, whether a document was loaded, and the
// command's result word.
struct LabelNameRecord {
    // A length byte and up to 80 characters, which is why the command cuts the name at 80.
    uint8_t name[81];
    bool loaded = false;
    // Starts as success; ReportPrintError clears it.
    int16_t ok = 1;
};

struct LabelPrintState {
    // 1 while labels print with the form.
    uint8_t formLabels = 0;
    // Filled from and written back to the table's label record; the form loop takes its left
    // margin from here.
    LabelLayoutValues layout{};
    int16_t lastPrintError = 0;
};
LabelPrintState gPrint;

bool Cancelled() { return InterruptedFlag != 0; }
ProcessRecord* P() { return CurrentProcessRecord(); }
// The print job's owner may be held as a negative process number, so it is compared by magnitude.
int16_t Magnitude(int16_t v) { return v < 0 ? int16_t(-v) : v; }

// The type must be tested first, as kind can be read only from an active object's record.
bool IsPluginAreaObject(Handle object) {
    return FormObjectOf(object)->type == kActiveObjectType &&
           FormObjectAs<ActiveObjectRecord>(object)->kind == kPluginAreaKind;
}

// Gives 0 when the table has no loaded record, which both loops take as a reason to skip the
// record.
Handle CurrentRecordBuffer(int16_t table) {
    TableContext* context = GetTableContext(table);
    return context && context->loaded ? context->recordBuffer : 0;
}

// Remembers the latest error in any case, but shows it only if nothing has stopped the job yet and
// the process is not previewing.
void ReportPrintError(LabelNameRecord* name) {
    const int16_t error = GetPrintError();
    gPrint.lastPrintError = error;
    if (error != 0 && !Cancelled() && !ProcessPreviews()) {
        // Set before the message, so later errors of the same job stay silent and the loops end.
        InterruptedFlag = 1;
        ShowErrorText(kPrintErrorText, error);
        name->ok = 0;
    }
}

// The table's old label record, made with its defaults on first use.
Handle TableLabelRecord(int16_t table) {
    TableContext* context = GetTableContext(table);
    if (!context) return 0;
    // Made once and then kept by the table's context, so callers share this handle and must not
    // dispose of it.
    if (!context->oldLabelRecord) {
        // Cleared memory gives zero to the fields not set below, the margins among them.
        Handle h = TbxNewHandleClear(int32_t(sizeof(OldLabelRecord)));
        if (!h) return 0;
        OldLabelRecord* r = TbxDerefAs<OldLabelRecord>(h);
        r->ownPrintRecord = 1;
        r->header = -1;
        r->labelsDown = 7;
        r->labelsAcross = 3;
        r->fontNumber = 1;
        r->fontSize = 9;
        r->labelsPerRecord = 1;
        // The size check keeps the copy from reading past a shorter print record.
        if (Handle global = GlobalPrintRecord(); global && TbxGetHandleSize(global) >= kPrintRecordBytes)
            std::memcpy(r->printRecord, TbxDeref(global), kPrintRecordBytes);
        if ((context = GetTableContext(table))) context->oldLabelRecord = h;
    }
    return context->oldLabelRecord;
}

// The values fill LabelLayoutValues in the order its members are declared, so reordering them
// would mix up margins and counts. Without a record the earlier layout stays.
void LayoutFromRecord(Handle h) {
    if (!h) return;
    const OldLabelRecord* r = TbxDerefAs<OldLabelRecord>(h);
    gPrint.layout = LabelLayoutValues{r->margins[0], r->margins[1], r->margins[2], r->margins[3],
                                      r->labelsAcross, r->labelsDown, r->fontNumber, r->fontSize,
                                      r->style,        r->labelsPerRecord};
}

// The reverse of LayoutFromRecord. The margins are stored as left, right, bottom, top; both
// functions must agree on this.
void LayoutIntoRecord(Handle h) {
    if (!h) return;
    OldLabelRecord* r = TbxDerefAs<OldLabelRecord>(h);
    const LabelLayoutValues& v = gPrint.layout;
    r->margins[0] = v.leftMargin;
    r->margins[1] = v.rightMargin;
    r->margins[2] = v.bottomMargin;
    r->margins[3] = v.topMargin;
    r->labelsAcross = v.across;
    r->labelsDown = v.down;
    r->fontNumber = v.font;
    r->fontSize = v.size;
    r->style = uint8_t(v.style);
    r->labelsPerRecord = v.perRecord;
}

// Opens a label document file of that name (a full path, or a name in the
// structure's folder); 0 and the file's reference, or the error.
OSErr OpenNamedLabelFile(const uint8_t* name, int16_t* ref) {
    uint8_t copy[256];
    std::memcpy(copy, name, size_t(name[0]) + 1);
    DocumentReply reply{};
    OpenDocumentDialog(copy, kLabelDocumentType, 0, &reply, reinterpret_cast<const uint8_t*>("\0"));
    // The call works on a writable copy of the name; a name left empty there means no file was
    // found.
    if (!copy[0]) return fnfErr;
    return TbxFSpOpenDF(&reply.location, fsRdPerm, ref);
}

// Reads an open label file by its length into the document.
void ReadLabelFileForPrinting(int16_t ref, int16_t table, LabelNameRecord* record) {
    int32_t size = 0;
    OSErr error = GetFileLength(ref, &size);
    // The length alone tells the formats apart: two exact sizes mean an old fixed record, any
    // other positive size a document.
    if (error == noErr && (size == kOldLabelRecordShort || size == kOldLabelRecordLong)) {
        uint8_t bytes[kOldLabelRecordLong];
        TbxSetFPos(ref, fsFromStart, 0);
        error = ReadFileAt(bytes, size, ref);
        OldLabelRecord old;
        if (error == noErr && !ReadOldLabelRecord(bytes, size, &old)) error = -1;
        if (error == noErr) {
            ConvertOldLabelDocument(&old);
            if (old.ownPrintRecord) {
                Handle global = GlobalPrintRecord();
                if (global && TbxGetHandleSize(global) >= kPrintRecordBytes) {
                    Handle previous = global;
                    // Makes previous a separate copy of the current settings, so they can be
                    // brought back; without that copy the file's settings are not tried.
                    if (TbxHandToHand(&previous) == noErr) {
                        std::memcpy(TbxDeref(global), old.printRecord, kPrintRecordBytes);
                        // Validation returns true when it had to alter the record, so the file's
                        // settings do not suit the printer and the earlier ones return.
                        if (TbxPrValidate(global))
                            std::memcpy(TbxDeref(global), TbxDeref(previous), kPrintRecordBytes);
                        TbxDisposeHandle(previous);
                    }
                }
            }
            // The table's record takes over the old file's values; the command later reads
            // ownPrintRecord from it.
            if (Handle kept = TableLabelRecord(table)) std::memcpy(TbxDeref(kept), &old, sizeof old);
            record->loaded = true;
        }
    } else if (error == noErr && size > 0) {
        LabelDocument* d = LabelDocumentPtr();
        if (!d && !NewLabelDocument(true)) {
            gUtil.LastToolboxError = -108;
            TbxSysBeep(5);
            return;
        }
        d = LabelDocumentPtr();
        Handle bytes = d->loadedBytes;
        // A buffer left from an earlier load is resized and used again.
        if (bytes) TbxSetHandleSize(bytes, size);
        else bytes = TbxNewHandle(size);
        if (!bytes || TbxMemError() != noErr) {
            gUtil.LastToolboxError = -108;
            TbxSysBeep(5);
            return;
        }
        // From here the document owns the buffer, so after a failed read it stays attached for the
        // next load.
        LabelDocumentPtr()->loadedBytes = bytes;
        TbxSetFPos(ref, fsFromStart, 0);
        {
            // The read writes through a raw pointer, so the block must not move; the lock ends
            // with this scope, before the bytes are parsed.
            HandleLock lock(bytes);
            error = ReadFileAt(TbxDeref(bytes), size, ref);
        }
        if (error == noErr) {
            const int32_t result = LoadLabelDocumentFromHandle(bytes);
            // A document whose print record had to change still counts as loaded. Other negative
            // results only beep, since error is still noErr.
            if (result >= 0 || result == kLabelLoadPrintRecordChanged) {
                if (LabelDocument* loaded = LabelDocumentPtr(); loaded && loaded->loadedBytes) {
                    // The document has been built from the bytes, so the raw copy is released.
                    TbxDisposeHandle(loaded->loadedBytes);
                    loaded->loadedBytes = 0;
                }
                record->loaded = true;
            } else {
                TbxSysBeep(5);
            }
        }
    } else if (error == noErr) {
        // An empty file is no label document.
        error = -1;
    }
    if (error != noErr) ShowErrorText(kReadErrorText, error);
}

// False means the user left the file dialog, and the command then prints nothing. A file that
// cannot be opened or read still gives true with loaded false, so the command goes on to its other
// choices.
bool LoadLabelDocumentForPrinting(LabelNameRecord* record, int16_t table) {
    // The name ::: asks for no file: loaded stays false and the name is not empty, which leads the
    // command to the editor.
    if (record->name[0] == 3 && std::memcmp(record->name + 1, ":::", 3) == 0) {
        record->loaded = false;
        return true;
    }
    int16_t ref = 0;
    OSErr error = noErr;
    if (record->name[0] > 0) {
        error = OpenNamedLabelFile(record->name, &ref);
        if (error != noErr) {
            uint8_t retry[256];
            // The second try works on a copy, so the name the command was given stays unchanged.
            std::memcpy(retry, record->name, size_t(record->name[0]) + 1);
            if (ReplaceFileExtension(retry, "QLB")) error = OpenNamedLabelFile(retry, &ref);
        }
        if (error != noErr) {
            record->loaded = false;
            return true;
        }
    } else {
        uint8_t name[256] = {0};
        DocumentReply reply{};
        OpenDocumentDialog(name, kLabelDocumentType, 0, &reply, reinterpret_cast<const uint8_t*>("\0"));
        if (!reply.good) return false;
        error = TbxFSpOpenDF(&reply.location, fsRdPerm, &ref);
        if (error != noErr) {
            // A missing file is passed over without a message; other errors are shown.
            if (error != fnfErr) ShowErrorText(kReadErrorText, error);
            record->loaded = false;
            return true;
        }
    }
    ReadLabelFileForPrinting(ref, table, record);
    TbxFSClose(ref);
    return true;
}

} // namespace

// Decides by what the user may see: a visible table with at least one visible field, with custom
// titles taking precedence over both.
bool CanUseLabelEditor(int16_t table) {
    Handle definition = GetTableDefinition(table);
    if (!definition) return false;
    // With custom titles on this table, the visibility of the table they name settles the answer
    // and the fields are not examined.
    if (Handle titles = FindCustomTitles(definition)) {
        const int16_t named = TableNumberOf(CustomTitlesDefinition(titles));
        return !IsTableInvisible(named);
    }
    // If this table has no custom titles but another one has, the editor is refused.
    bool others = false;
    for (int16_t t = 1; t <= GetTableCount() && !others; ++t)
        if (Handle d = GetTableDefinition(t); d && FindCustomTitles(d)) others = true;
    if (others) return false;
    if (IsTableInvisible(table)) return false;
    for (int16_t f = 1; f <= FieldCountOf(definition); ++f)
        if (!(FieldFlagsOf(definition, f) & kFieldInvisible)) return true;
    return false;
}

namespace {

// A document that is already loaded needs no editor. Otherwise true means the user accepted both
// the layout and the print job dialog.
bool RunLabelEditorForPrinting(LabelNameRecord* record, int16_t table) {
    if (record->loaded) return true;
    if (!CanUseLabelEditor(table)) return false;
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    Handle kept = TableLabelRecord(table);
    // These two fields are carried across the editor session and put back, whatever happens to the
    // record meanwhile.
    int16_t header = 0;
    uint8_t own = 1;
    if (kept) {
        header = TbxDerefAs<OldLabelRecord>(kept)->header;
        own = TbxDerefAs<OldLabelRecord>(kept)->ownPrintRecord;
    }
    Handle document = CurrentLabelDocument();
    const bool accepted = OpenLabelEditor(table, 0, &document);
    // Fetched again because the editor may have moved or replaced the record; this runs even when
    // the layout was not accepted.
    if ((kept = TableLabelRecord(table))) {
        LayoutIntoRecord(kept);
        TbxDerefAs<OldLabelRecord>(kept)->header = header;
        TbxDerefAs<OldLabelRecord>(kept)->ownPrintRecord = own;
    }
    TbxSetPort(saved);
    if (!accepted) return false;
    // The print manager must be open before the job dialog, and is opened only if no process owns
    // a job.
    if (PrintJobOwner == 0) OpenPrintManager();
    if (!RunPrintJobDialog(GlobalPrintRecord(), true)) {
        record->loaded = false;
        return false;
    }
    return true;
}

// The form-label loop: the output form's detail once per record, labels
// across the page and rows down it.
void PrintFormLabels(int16_t table, const uint8_t* entry, int16_t formNumber, int16_t formIndex, LabelNameRecord* name) {
    // Copies the bytes out, since the entry is a plain byte array with no promise of alignment.
    auto word = [entry](int32_t offset) {
        int16_t v;
        std::memcpy(&v, entry + offset, 2);
        return v;
    };
    // A label is the form's band between the header and detail markers: markers at 40 and 112 make
    // it 72 high.
    const int16_t a0 = word(kFormListHeaderMarkerOffset), a1 = word(kFormListDetailMarkerOffset);
    const int16_t labelHeight = int16_t(a1 - a0);
    const int16_t footerHeight = std::max<int16_t>(0, int16_t(word(kFormListFooterBottomOffset) - a1));
    const int16_t labelWidth = word(kFormLabelWidthOffset);
    const Rect page = TbxPrintRecordPage(GlobalPrintRecord());
    // Counts the whole labels that fit between the margins, at least one. A right edge of 576,
    // margins of 18 and a width of 180 give 540 / 180 = 3.
    const int16_t across =
        labelWidth > 0
            ? std::max<int16_t>(1, int16_t((page.right - word(kFormLabelMarginOffsets[0]) - word(kFormLabelMarginOffsets[1])) /
                                           labelWidth))
            : 1;
    // Loading leaves the form in gForms.currentForm. Taking it out and clearing that field makes
    // this function its owner, so it is disposed of at the end.
    LoadFormByNumber(formNumber, nullptr, true);
    Handle form = gForms.currentForm;
    gForms.currentForm = 0;
    if (!form) return;
    Handle definition = GetTableDefinition(table);
    // The top of the current row on the page; each page starts again at the header marker.
    PagePosition = a0;
    if (ProcessRecord* p = P()) p->printedTable = table;
    UnloadCurrentRecord(table);
    int16_t column = 0;
    for (int32_t pos = 0;; ++pos) {
        TableContext* context = GetTableContext(table);
        // The count is read again in each pass, so the loop follows a selection that a method
        // changes while printing.
        if (!context || pos >= context->count || Cancelled()) break;
        const int32_t recordNumber = GetSelectedRecordNumber(pos, table);
        int32_t length = 0;
        // A record without a stored address is passed over and takes up no place on the page.
        const bool stored = recordNumber >= kFirstUnstoredRecord || GetRecordAddress(recordNumber, table, &length) > 0;
        if (stored) LoadCurrentRecord(recordNumber, table, 1, 0);
        Handle record = CurrentRecordBuffer(table);
        if (stored && record) {
            if ((context = GetTableContext(table))) context->position = pos;
            // Plug-in areas get their event and the objects' methods run before drawing, so that
            // what they set can appear on the label.
            for (Handle object = GetPageObjectList(form, 1); object; object = FormObjectOf(object)->next)
                if (IsPluginAreaObject(object)) CallFormObjectEvent(object, 0, 0, table, 0);
            RunFormObjectMethodsForEvent1(definition, record, formIndex, GetPageObjectList(form, 1), table, nullptr);
            if (ProcessRecord* p = P()) ShowPendingDebugWindow(p->currentLanguageWindow);
            if (GrafPtr port = PrinterPort()) {
                // Chosen here because the events and methods above may have switched to another
                // port.
                TbxSetPort(port);
                // With left margin 18 and width 180, column 2, the third one, starts at 378.
                const int16_t h = int16_t(gPrint.layout.leftMargin + column * labelWidth);
                ProcessRecord* p = P();
                const Rect drawing = p ? p->drawingRect : Rect{};
                const int16_t scroll[2] = {FormScroll[0], FormScroll[1]};
                if (p)
                    p->drawingRect = Rect{PagePosition, h, int16_t(PagePosition + labelHeight),
                                          int16_t(labelWidth > 0 ? h + labelWidth : kWideBand)};
                FormScroll[0] = int16_t(a0 - PagePosition);
                FormScroll[1] = int16_t(-h);
                const FormPreparation preparation{table, record, true, 0};
                PrepareFormObjects(&preparation, form, kPrepareAll);
                DrawFormObjectsClipped(definition, record, GetPageObjectList(form, 1), true, false, nullptr, false);
                ReportPrintError(name);
                RestoreFormObjects(form);
                // The scroll and the drawing rectangle are shared with other form drawing, so both
                // return to their values before the label.
                FormScroll[0] = scroll[0];
                FormScroll[1] = scroll[1];
                if ((p = P())) p->drawingRect = drawing;
            }
            if (++column >= across) {
                column = 0;
                PagePosition = int16_t(PagePosition + labelHeight);
                // Changes page when another row and the footer would reach the bottom edge. With
                // bottom 720, height 72 and footer 20, a row at 627 still fits and one at 628
                // starts a new page.
                if (PagePosition + footerHeight + labelHeight >= page.bottom) {
                    FinishPrintDocument(nullptr, PrinterPortSlot());
                    ReportPrintError(name);
                    BeginPrintDocument(PrinterPortSlot());
                    ReportPrintError(name);
                    PagePosition = a0;
                }
            }
        }
        UpdatePrintProgressIfShown();
    }
    DisposeFormObject(form);
}

} // namespace

// --- The sheet loop ---

void PrintLabelsForSelection(int16_t table, bool skipClipAndProgress) {
    // Only satisfies ReportPrintError. An error still reaches the command through InterruptedFlag.
    LabelNameRecord unused;
    // Fetches the pointer at each use, because methods and drawing run in between and may move the
    // document.
    auto document = [] { return LabelDocumentPtr(); };
    const LabelDocument* d = document();
    const Rect paper = d ? d->paper : Rect{};
    int16_t across = 1, down = 1;
    Rect first{};
    int16_t stepH = 0, stepV = 0;
    bool clip = false;
    if (d) {
        across = std::clamp<int16_t>(d->labelsAcross, 1, kMostLabelsAcrossOrDown);
        down = std::clamp<int16_t>(d->labelsDown, 1, kMostLabelsAcrossOrDown);
        // Page coordinates start at the page rectangle's corner.
        const Rect page = d->page;
        // Paper starting at -18, a left margin of 36 and a page corner at 0 put the first label at
        // 18.
        const int16_t left = int16_t(paper.left + d->leftMargin - page.left);
        const int16_t top = int16_t(paper.top + d->topMargin - page.top);
        first = Rect{top, left, int16_t(top + d->labelHeight), int16_t(left + d->labelWidth)};
        stepH = int16_t(d->labelWidth + d->horizontalGap);
        stepV = int16_t(d->labelHeight + d->verticalGap);
        for (int16_t i = 1; i <= d->elementCount; ++i) {
            const LabelElement& e = LabelElementsPtr()[i];
            const Rect r{int16_t(e.rect.top - d->labelFrame.top), int16_t(e.rect.left - d->labelFrame.left),
                         int16_t(e.rect.bottom - d->labelFrame.top), int16_t(e.rect.right - d->labelFrame.left)};
            // Clipping is turned on only if some element reaches beyond the label, which would
            // print into its neighbours.
            if (r.top < 0 || r.left < 0 || r.bottom > d->labelHeight || r.right > d->labelWidth) clip = true;
        }
        if (skipClipAndProgress) clip = false;
    }
    int16_t k = 1, r = 1;
    if (d && d->firstLabel > 1) {
        // Keeps the starting place on the sheet even if the document holds a larger number.
        const int16_t f = std::min<int16_t>(d->firstLabel, int16_t(across * down));
        if (d->fillOrder == 0) {
            // Undoes the numbering of PreviewLabelNumber, with k as column and r as row: label 8
            // with 3 across gives row 7 / 3 + 1 = 3 and column 8 - 6 = 2.
            r = int16_t((f - 1) / across + 1);
            k = int16_t(f - across * (r - 1));
        } else {
            k = int16_t((f - 1) / down + 1);
            r = int16_t(f - down * (k - 1));
        }
    }
    // The caller has already begun the first sheet, so the loop must not begin it again.
    bool sheetOpen = true;
    TableContext* context = GetTableContext(table);
    // Taken once before the loop, so the number of passes is fixed even if a method changes the
    // selection.
    const int32_t count = context ? context->count : 0;
    for (int32_t i = 0; i < count && !Cancelled(); ++i) {
        const int32_t recordNumber = GetSelectedRecordNumber(i, table);
        int32_t length = 0;
        // Skipped before the place moves on, so a missing record leaves no gap on the sheet.
        if (recordNumber < kFirstUnstoredRecord && GetRecordAddress(recordNumber, table, &length) <= 0) continue;
        LoadCurrentRecord(recordNumber, table, 1, 0);
        if (!CurrentRecordBuffer(table)) continue;
        if ((context = GetTableContext(table))) context->position = i;
        d = document();
        if (!d) {
            TbxSysBeep(5);
            continue;
        }
        uint8_t method[42];
        // The settings are copied because the method run below may move or change the document.
        std::memcpy(method, d->methodName, sizeof method);
        const uint8_t timing = d->methodTiming;
        const int16_t copies = std::max<int16_t>(1, d->labelsPerRecord);
        const int16_t formNumber = d->formNumber;
        uint8_t found = 0;
        // Timing 0 runs the method once per record, before its copies. Timing 1 runs it before
        // each copy, and only when no form is used.
        if (method[0] && timing == 0) RunMethodByName(method, &found);
        for (int16_t c = 0; c < copies && !Cancelled(); ++c) {
            if (!skipClipAndProgress) UpdatePrintProgressIfShown();
            if (method[0] && timing == 1 && formNumber <= 0) RunMethodByName(method, &found);
            // A new sheet begins only when a label is waiting for it, so a last label that fills
            // the sheet is not followed by a blank page.
            if (!sheetOpen) {
                BeginPrintDocument(PrinterPortSlot());
                sheetOpen = true;
            }
            Rect label = first;
            // Column 2 of row 3 lies one horizontal and two vertical steps from the first label.
            TbxOffsetRect(&label, int16_t((k - 1) * stepH), int16_t((r - 1) * stepV));
            GrafPtr port = PrinterPort();
            if (port) TbxSetPort(port);
            if (port && formNumber > 0) {
                LoadFormByNumber(formNumber, nullptr, true);
                Handle form = gForms.currentForm;
                // Takes ownership as in the form loop; here the form is loaded and disposed of
                // again for each copy.
                gForms.currentForm = 0;
                if (form) {
                    Handle definition = GetTableDefinition(table);
                    Handle record = CurrentRecordBuffer(table);
                    for (Handle object = GetPageObjectList(form, 1); object; object = FormObjectOf(object)->next)
                        if (IsPluginAreaObject(object)) CallFormObjectEvent(object, 0, 0, table, 0);
                    RunFormObjectMethodsForEvent1(definition, record, 0, GetPageObjectList(form, 1), table, nullptr);
                    // The methods may have changed the port, so the printer's is chosen again.
                    TbxSetPort(PrinterPort());
                    ProcessRecord* p = P();
                    const Rect drawing = p ? p->drawingRect : Rect{};
                    const int16_t scroll[2] = {FormScroll[0], FormScroll[1]};
                    if (p) p->drawingRect = label;
                    // Negative scroll moves the form's origin to the label's corner.
                    FormScroll[0] = int16_t(-label.top);
                    FormScroll[1] = int16_t(-label.left);
                    const FormPreparation preparation{table, record, true, 0};
                    PrepareFormObjects(&preparation, form, kPrepareAll);
                    DrawFormObjectsClipped(definition, record, GetPageObjectList(form, 1), true, false, nullptr, false);
                    RestoreFormObjects(form);
                    FormScroll[0] = scroll[0];
                    FormScroll[1] = scroll[1];
                    if ((p = P())) p->drawingRect = drawing;
                    DisposeFormObject(form);
                    ReportPrintError(&unused);
                }
            } else if (port) {
                Handle saved = 0;
                if (clip && (saved = TbxNewRgn())) {
                    TbxGetClip(saved);
                    Handle labelClip = TbxNewRgn();
                    if (labelClip) {
                        // Intersecting with the port's present clip keeps its limits in force as
                        // well as the label's.
                        WriteRegionBands(labelClip, CombineBands(ReadRegionBands(saved), RectBands(label),
                                                                 RegionOperation::Intersection));
                        TbxSetClip(labelClip);
                        // The port holds its own copy of the clip, so the region can go at once.
                        TbxDisposeRgn(labelClip);
                    }
                }
                const int16_t elements = document()->elementCount;
                for (int16_t e = 1; e <= elements; ++e) {
                    LabelElement& element = LabelElementsPtr()[e];
                    Rect placed = element.rect;
                    TbxOffsetRect(&placed, int16_t(label.left - document()->labelFrame.left),
                                  int16_t(label.top - document()->labelFrame.top));
                    Rect meet;
                    // Marks whether the element touches the label at all; one lying wholly outside
                    // gets 0. It must be set before the element is drawn.
                    element.placing = TbxSectRect(&placed, &label, &meet) ? 1 : 0;
                    DrawLabelElement(e, label.left, label.top, true);
                }
                if (saved) {
                    // Restored after every clipped label, or the next intersection would start
                    // from this label's clip and come out empty.
                    TbxSetClip(saved);
                    TbxDisposeRgn(saved);
                }
            }
            // The next place.
            if (document()->fillOrder == 0) {
                // Fill order 0 goes across the row before moving down; the other order goes down
                // the column first.
                if (++k > across) {
                    k = 1;
                    ++r;
                }
            } else if (++r > down) {
                r = 1;
                ++k;
            }
            // Past the last place: on 3 by 7 filled by rows, label 21 leaves k at 1 and r at 8, so
            // the sheet is finished and counting restarts.
            if (r > down || k > across) {
                k = r = 1;
                FinishPrintDocument(nullptr, PrinterPortSlot());
                ReportPrintError(&unused);
                sheetOpen = false;
            }
        }
    }
    // A sheet that was just filled is already finished; the port is closed in both cases, which
    // the command relies on.
    if (sheetOpen) FinishPrintDocument(nullptr, PrinterPortSlot());
    ClosePrintPort(PrinterPortSlot());
}

// --- The command ---

void PrintLabelsCommand(int16_t tableArgument, uint8_t noDialogs, uint8_t useLabelDocument, const uint8_t* name) {
    ProcessRecord* p = P();
    if (!p) return;
    LabelNameRecord record;
    bool documentUsable = true;
    // Without memory for a document only the document path is blocked; labels with the form can
    // still print.
    if (!CurrentLabelDocument() && !NewLabelDocument(true)) {
        gUtil.LastToolboxError = -108;
        documentUsable = false;
    }
    const int n = std::min<int>(name ? name[0] : 0, 80);
    record.name[0] = uint8_t(n);
    if (n) std::memcpy(record.name + 1, name + 1, size_t(n));
    // A negative table number asks to keep the current print settings: -3 means table 3 with
    // settings unchanged.
    const bool keepSettings = tableArgument < 0;
    const int16_t table = int16_t(keepSettings ? -tableArgument : tableArgument);
    // Must be matched by the decrement at the end, so no return may be put between the two.
    ++PrintNestingCount;
    const int16_t previousTable = p->currentTable;
    p->currentTable = table;
    GrafPtr window = ProcessWindowPort();
    uint8_t tableName[256];
    GetTableName(table, tableName);
    SetPrintDocumentName(tableName);
    PrintingWindowTitle printingTitle(tableName);
    // An earlier interruption must not stop this run.
    InterruptedFlag = 0;
    bool ran = false;
    Handle definition = GetTableDefinition(table);
    Handle list = TableFormList(definition);
    TableContext* context = GetTableContext(table);
    int16_t formIndex = context ? context->outputFormNumber : 0;
    if (formIndex == 0) formIndex = FormListDefaultForm(list, true);
    // This gates the document path too: without a usable form nothing prints and the result is 0.
    const bool hasForm = definition && formIndex >= 1 && formIndex <= FormListCount(list);
    if (hasForm) {
        // A private copy of the form's entry, since the list may move while dialogs, methods and
        // drawing run.
        std::vector<uint8_t> entry(TbxDeref(list) + kFormListHeaderSize + (formIndex - 1) * kFormListEntrySize,
                                   TbxDeref(list) + kFormListHeaderSize + formIndex * kFormListEntrySize);
        int16_t formNumber;
        std::memcpy(&formNumber, entry.data() + kFormListIdOffset, 2);
        // A print document this process still has open is finished and closed first, so the new
        // job starts from a clean state.
        if (!DocumentClosed && Magnitude(PrintJobOwner) == CurrentProcessNumber) {
            FinishPrintDocument(nullptr, PrinterPortSlot());
            ClosePrintPort(PrinterPortSlot());
            ClosePrintManager();
        }
        SetCursorShape(nullptr, nullptr);
        if (!useLabelDocument && !record.name[0]) {
            gPrint.formLabels = 1;
            if ((p = P())) p->printingWithBreaks = 1;
            OpenPrintManager();
            // The form's stored settings are used unless the caller keeps the current ones or the
            // process has already chosen its own.
            if (!keepSettings && !P()->printSettingsChosen) {
                SetPrintRecordData(entry.data() + kFormListPrintRecordOffset);
                TbxPrValidate(GlobalPrintRecord());
            }
        } else {
            gPrint.formLabels = 0;
        }
        Handle kept = TableLabelRecord(table);
        bool go = true;
        if (useLabelDocument) go = documentUsable && LoadLabelDocumentForPrinting(&record, table);
        if (go) {
            if (gPrint.formLabels == 0) {
                LayoutFromRecord(kept);
                // A name given without the document flag still prints with the form, but with the
                // layout just taken from the table's record.
                if (!useLabelDocument) gPrint.formLabels = 1;
            }
            if (noDialogs && !keepSettings) TbxPrValidate(GlobalPrintRecord());
            context = GetTableContext(table);
            // An empty selection prints nothing, and the tests below then show no page setup or
            // job dialog for it.
            const bool any = context && context->count > 0;
            bool print = false;
            if (useLabelDocument) {
                if (PrintJobOwner == 0) OpenPrintManager();
                // A loaded document, or the one in memory when no name was
                // given, prints after the dialogs; otherwise the user lays
                // the labels out in the editor first.
                if (record.loaded || !record.name[0])
                    print = any && (noDialogs || (RunPageSetupDialog(GlobalPrintRecord()) &&
                                                  RunPrintJobDialog(GlobalPrintRecord(), true)));
                else
                    print = RunLabelEditorForPrinting(&record, table) && any;
                if ((p = P())) p->printingWithBreaks = 1;
                // Opened again if needed, as the dialogs and the editor may have left no job
                // owner.
                if (PrintJobOwner == 0) OpenPrintManager();
            } else {
                print = any && (noDialogs || (RunPageSetupDialog(GlobalPrintRecord()) &&
                                              RunPrintJobDialog(GlobalPrintRecord(), true)));
            }
            // A refused dialog or an empty selection counts as an interruption, so the command
            // reports 0.
            if (!print) InterruptedFlag = 1;
            if (print) {
                const bool bars = ActivateListScrollBarsOnce();
                if (useLabelDocument && LabelDocumentPtr() && LabelDocumentPtr()->documentName[0])
                    SetPrintDocumentName(LabelDocumentPtr()->documentName);
                BeginPrintDocument(PrinterPortSlot());
                ReportPrintError(&record);
                // Without a printer port neither loop is started, though the cleanup below still
                // runs.
                if (!PrinterPort()) InterruptedFlag = 1;
                bool closed = false;
                if (!Cancelled()) {
                    if (useLabelDocument) {
                        // Fetched again because loading, the dialogs or the editor may have
                        // changed the table's record.
                        kept = TableLabelRecord(table);
                        // An ownPrintRecord of 2 makes the sheet loop skip both clipping and
                        // progress.
                        const bool mode2 = kept && TbxDerefAs<OldLabelRecord>(kept)->ownPrintRecord == 2;
                        PrintLabelsForSelection(table, mode2);
                        // The sheet loop finishes its last page and closes the port itself; doing
                        // so again below would close them twice.
                        closed = true;
                    } else {
                        PrintFormLabels(table, entry.data(), formNumber, formIndex, &record);
                    }
                }
                UnloadCurrentRecord(table);
                if (!closed) {
                    FinishPrintDocument(nullptr, PrinterPortSlot());
                    ClosePrintPort(PrinterPortSlot());
                }
                EndPrintProgress();
                RestoreListScrollBars(bars);
                ran = true;
            }
        }
        ClosePrintManager();
    }
    if (window) {
        TbxSetPort(window);
        // The whole window is marked for redrawing after the dialogs and printing.
        TbxInvalRect(&window->portRect);
    }
    // Fetched again since methods may have run while the labels printed.
    p = P();
    p->printingWithBreaks = 0;
    gPrint.formLabels = 0;
    // Success needs a finished print run, no interruption and no reported error, so this must come
    // before the flag is cleared.
    SetProcessOkValue(ran && !Cancelled() && record.ok ? 1 : 0);
    InterruptedFlag = 0;
    p->currentTable = previousTable;
    // Chosen settings last for one command, unless a negative table number asked to keep them.
    if (!keepSettings) p->printSettingsChosen = 0;
    --PrintNestingCount;
}

// Hands out a reference, so other code can both read and set the flag; the command resets it to 0
// when it ends.
uint8_t& FormLabels() { return gPrint.formLabels; }
