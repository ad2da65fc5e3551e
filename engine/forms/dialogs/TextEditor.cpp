/*
 * Edits styled texts kept as resources, both in an editor view with docks and commands and in an
 * engine without a window that expands the markers #N, #D and #H. In both, a text enters its field
 * through LoadTextResource and goes back through BuildTextStream, which packs styles, text and
 * selection, and StoreTextResource, which writes that stream under a type and id. A view holds its
 * entry from AttachSource to ReleaseSource and has to save before releasing, since SaveIfChanged
 * does nothing once detached. The field's modified flag decides whether a view writes its text or
 * reads it again. Open views stand in one shared list, through which reverts reach them.
 */
#include "engine/forms/dialogs/TextEditor.h"

#include "engine/services/Alerts.h"
#include "engine/services/EngineResources.h"
#include "framework/foundation/BufferStrings.h"
#include "framework/foundation/HandleStream.h"
#include "framework/foundation/HostBridge.h"
#include "framework/foundation/ResourceFile.h"
#include "framework/foundation/SystemEnvironment.h"
#include "framework/foundation/ToolboxResourceFile.h"
#include "framework/graphics/Shapes.h"
#include "framework/views/controls/Command.h"
#include "framework/views/text/TextEditField.h"
#include "platform/toolbox/Dates.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kStreamTag = 0x4845434F; // "HECO"
constexpr int32_t kStreamVersion = 128;
// The alert shown when a text is too long to be stored.
constexpr int16_t kTextEditorMessages = 540;
constexpr int16_t kTooLongMessage = 1;

// The open editor views, in the order they were made.
struct TextEditorState {
    // Pointers that are not owned: the view's constructor adds itself and its destructor takes
    // itself out.
    std::vector<TextEditorView*> editors;
};
TextEditorState& EditorState() {
    static TextEditorState state;
    return state;
}

// The length-prefixed text as a string object of the field's kind.
void SetString(StringObject* string, const uint8_t* text) { string->SetFromPascal(text); }

} // namespace

// The search goes on behind each inserted replacement, so that a
// replacement holding the placeholder's characters is not expanded again.
bool ReplaceMarkers(TextEditField* field, const char* marker, const uint8_t* replacement) {
    MacString255 pattern, with;
    pattern.SetFromMacText(marker);
    SetString(&with, replacement);
    int32_t at = field->FindText(0, &pattern, false);
    while (at >= 0) {
        // The 2 is the marker's length, so only markers of two characters may be passed. With "#N"
        // found at 10 and a replacement of three characters, the next search starts at 13; an
        // empty replacement just removes the marker and searches on from 10. Finding no marker at
        // all counts as success.
        if (!field->ReplaceText(at, 2, &with)) return false;
        at = field->FindText(at + replacement[0], &pattern, false);
    }
    return true;
}

namespace {

// The header text of the source, read at the start of the field.
void ReadHeaderText(TextEditField* field, TextEntrySource* source) {
    // The selection is put aside because the load needs an insertion point at 0, and is brought
    // back afterwards.
    field->PushSelection();
    field->SetSelection(0, 0);
    field->LoadTextResource(source->file, kHeaderTextType, kHeaderTextId, false);
    field->PopSelection();
}

// The engine's own resource file, over the toolbox file opened at start.
ResourceFile* EngineResources() {
    // Callers only borrow the wrapper. It is kept between calls and replaced when the engine's
    // resource file has another reference number.
    static std::unique_ptr<ToolboxResourceFile> file;
    static int16_t reference = -1;
    int16_t now = EngineResourceFileRef();
    if (!file || reference != now) {
        file = std::make_unique<ToolboxResourceFile>(now);
        reference = now;
    }
    return file.get();
}

} // namespace

bool TextEntrySource::OpenEntry(ResType, int16_t, bool* readOnly) {
    if (readOnly) *readOnly = false;
    if (!file || !file->IsOpen()) return false;
    // Balanced by EndUse in ReleaseEntry. A failed open returns before this and has not begun a
    // use.
    file->BeginUse();
    return true;
}

void TextEntrySource::ReleaseEntry(ResType, int16_t) {
    if (file) file->EndUse();
}

// Writes over an existing resource or adds a new one. The data handle stays the caller's in both
// cases, and a stream that has reached the size limit is refused before the file is touched.
bool StoreTextResource(ResourceFile* file, ResType type, int16_t id, Handle data) {
    if (!file || !data) return false;
    int32_t size = TbxGetHandleSize(data);
    if (size >= kTextStreamLimit) return false;
    uint8_t isRecord = 0;
    if (Handle entry = file->GetResource(type, id, &isRecord)) {
        if (!file->SetResourceSize(entry, size)) {
            file->ReleaseResource(entry);
            return false;
        }
        void* bytes = file->LockResource(entry);
        // The source is dereferenced only here, after the resize and the lock, so that a block
        // moved by either is not read through an old pointer.
        if (bytes) std::memcpy(bytes, TbxDeref(data), size_t(size));
        file->UnlockResource(entry);
        bool written = bytes && file->WriteResource(entry);
        file->ReleaseResource(entry);
        return written;
    }
    MacString255 empty;
    // AddResource gets a bare pointer into the block, so the block must not move during the call.
    TbxLockHandle(data);
    int16_t added = file->AddResource(type, id, &empty, TbxDeref(data), size);
    TbxUnlockHandle(data);
    file->Update();
    // The resource counts as stored only if it was added under the very id asked for.
    return added == id;
}

// Builds a new handle that the caller must dispose of, or returns 0. The order is tag, version,
// styles, text, two zeros, then the selection's start and end. The selection is passed in and not
// taken from the field: the editor gives its current one, the window-less engine 0 and 0.
Handle BuildTextStream(TextEditField* field, int32_t selectionStart, int32_t selectionEnd) {
    Handle stream = 0;
    HandleStream out(&stream);
    out.OpenForWriting();
    out.WriteLong(kStreamTag);
    out.WriteLong(kStreamVersion);
    // The style scrap is that of the selection: take it over the whole text.
    int32_t start = 0, end = 0;
    field->GetSelection(&start, &end);
    // The largest 32-bit number as the end takes in a text of any length. The user's own selection
    // is put back right after the styles are read.
    field->SetSelection(0, 0x7FFFFFFF);
    Handle styles = field->GetStyleHandle();
    field->SetSelection(start, end);
    for (Handle part : {styles, field->CopyTextHandle(true)}) {
        if (part) {
            out.WriteHandle(part);
            TbxDisposeHandle(part);
        } else {
            // A missing part still takes up one zero long, so that what follows keeps its place in
            // the order.
            out.WriteLong(0);
        }
    }
    for (int32_t value : {0, 0, selectionStart, selectionEnd}) out.WriteLong(value);
    if (out.CloseAfterWriting(true) != 0) {
        // A failed close leaves an incomplete stream, which is thrown away and never reaches the
        // resource file.
        TbxDisposeHandle(stream);
        return 0;
    }
    return stream;
}

// Needs a buffer of 256 bytes. Without a host bridge or a user name the result is an empty string,
// so a name marker is then replaced by nothing.
void GetMarkerName(uint8_t* out) {
    out[0] = 0;
    HostBridge* bridge = GetHostBridge();
    if (StringObject* name = bridge ? bridge->GetCurrentUserName() : nullptr) {
        name->GetPascal(out, 255, kMacKind);
        // The string object handed over by the bridge belongs to the caller.
        delete name;
    }
}

void GetMarkerDate(uint8_t* out) {
    LocalDateTime now{};
    GetLocalDateTime(&now);
    MacString255 text;
    text.SetFromDate(DateTriple{now.day, now.month, now.year}, 3);
    text.GetPascal(out, 255, kMacKind);
}

void GetMarkerTime(uint8_t* out) {
    uint32_t seconds = 0;
    TbxGetDateTime(&seconds);
    TbxIUDatePString(seconds, 0, out, 0);
}

// --- The editor view ---

TextEditorView::TextEditorView(FormDialog* owner, AreaCreationRecord* record, ResourceFile* resources)
    : DockingView(owner, nullptr, record) {
    RectShape frame(0, 0, width, height);
    textField = new TextEditField(this, &frame);
    SetContentPane(textField);
    insertValues = 1;
    SetReadOnly(false);
    ResourceFile* file = resources ? resources : EngineResources();
    resources_ = file;
    LoadCommands(file, kTextEditorCommands);
    LoadKeyBindings(file, kTextEditorKeys);
    // Follows LoadCommands because SetCommandValue quietly does nothing for a command that cannot
    // be found.
    SetCommandValue(kTextEditorLockCommand, 0);
    // The docks are loaded only when a port could be prepared, and the port is released only in
    // that case.
    if (GraphicsPort* port = PreparePort()) {
        LoadDocks(port, file, kTextEditorDocks, file);
        ReleasePort();
    }
    textField->SetEnabled(true);
    textField->GetPane()->SetFocusMember(true);
    EditorState().editors.push_back(this);
}

TextEditorView::~TextEditorView() {
    // Lets the entry go without saving: changes that should be kept must be saved before the view
    // is destroyed.
    ReleaseSource();
    auto& editors = EditorState().editors;
    editors.erase(std::remove(editors.begin(), editors.end(), this), editors.end());
}

void TextEditorView::SetCommandValue(int32_t commandId, int32_t value) {
    if (Command* command = FindCommand(commandId)) command->SetLongValue(this, value, false);
}

// Records which entry the view shows and returns whether it is read-only. A null source is
// accepted and counts as writable.
bool TextEditorView::AttachSource(TextEntrySource* newSource, ResType type, int16_t id) {
    source = newSource;
    bool readOnly = false;
    if (source) source->OpenEntry(type, id, &readOnly);
    entryType = type;
    entryId = id;
    sourceAttached = 1;
    return readOnly;
}

// Returns false when nothing was read: no source was given, or the same entry is already shown
// without changes. When the entry is the same but modified, it is read again, and the changes are
// lost unless saveFirst is set.
bool TextEditorView::OpenText(TextEntrySource* newSource, ResType type, int16_t id, bool saveFirst) {
    if (!newSource) return false;
    bool sameEntry = sourceAttached && source == newSource && entryType == type && entryId == id;
    if (sameEntry && !IsTextModified()) return false;
    // Must come before ReleaseSource, as SaveIfChanged gives up once no source is attached.
    if (saveFirst) SaveIfChanged(false);
    ReleaseSource();
    textField->SetSelection(0, 0);
    textField->LoadTextResource(newSource->file, type, id, true);
    textField->Refresh(false);
    // The text now equals the stored entry, so it must not count as an edit that a later save
    // would write.
    SetTextModified(false);
    if (!sourceAttached) {
        bool readOnly = AttachSource(newSource, type, id);
        SetReadOnly(readOnly);
        // Set after SetReadOnly, which writes a value of its own to the lock command.
        SetCommandValue(kTextEditorLockCommand, readOnly ? 1 : 0);
        textField->SetEnabled(!readOnly);
    }
    return true;
}

TextSaveResult TextEditorView::SaveText(TextEntrySource* target, ResType type, int16_t id) {
    if (!target || IsReadOnly() || !IsTextModified()) return TextSaveResult::Unchanged;
    int32_t start = 0, end = 0;
    textField->GetSelection(&start, &end);
    Handle stream = BuildTextStream(textField, start, end);
    bool stored = stream && StoreTextResource(target->file, type, id, stream);
    // The size is taken before the stream is disposed of, because it tells a text that is too long
    // from other failures, and only the former brings up the alert.
    int32_t size = stream ? TbxGetHandleSize(stream) : 0;
    if (stream) TbxDisposeHandle(stream);
    if (!stored) {
        // The text stays modified, so that it is not lost while the user
        // believes it saved.
        if (size >= kTextStreamLimit) {
            MacString255 text;
            resources_->GetIndexedString(&text, kTextEditorMessages, kTooLongMessage);
            uint8_t message[256] = {0};
            text.GetPascal(message, 255, kMacKind);
            ShowAlert(message);
        }
        return TextSaveResult::NotWritten;
    }
    SetTextModified(false);
    return TextSaveResult::Written;
}

// Puts the source's header text in front of the current text and stores the whole under the given
// entry. True means that it was really written; for a read-only text SaveText answers Unchanged
// and the result is false.
bool TextEditorView::LoadText(TextEntrySource* from, ResType type, int16_t id) {
    if (!from) return false;
    ReadHeaderText(textField, from);
    // Without this SaveText could take the text for unchanged and skip the write.
    SetTextModified(true);
    return SaveText(from, type, id) == TextSaveResult::Written;
}

// With releaseAfter the entry is let go whatever the save gave, so only the result tells the
// caller that a text was not written.
TextSaveResult TextEditorView::SaveIfChanged(bool releaseAfter) {
    if (!sourceAttached) return TextSaveResult::Unchanged;
    TextSaveResult result = SaveText(source, entryType, entryId);
    if (releaseAfter) ReleaseSource();
    return result;
}

bool TextEditorView::ReleaseSource() {
    // Keeps an entry from being released twice, which would upset the count of uses of the file.
    // The source, type and id are left in place, so Revert can still open the entry after a
    // release.
    if (!sourceAttached) return false;
    if (source) source->ReleaseEntry(entryType, entryId);
    sourceAttached = 0;
    return true;
}

void TextEditorView::Revert() {
    if (!source) return;
    // Marking the text modified gets past OpenText's early return for an unchanged entry. Nothing
    // is saved first, so unsaved edits are dropped.
    SetTextModified(true);
    OpenText(source, entryType, entryId, false);
}

void TextEditorView::SetTextBounds(Point topLeft, Point bottomRight) {
    textField->MoveTo(topLeft.h, topLeft.v, false);
    // Corners at h 20, v 10 and h 220, v 110 give a field 200 wide and 100 high.
    textField->SetSize(bottomRight.h - topLeft.h, bottomRight.v - topLeft.v, false);
}

bool TextEditorView::IsShowingSource(TextEntrySource* other, ResType type, int16_t id) {
    // A null source stands for any source, but the type and id must still match.
    return (!other || other == source) && type == entryType && id == entryId;
}

void TextEditorView::InsertAtSelection(const uint8_t* text) {
    textField->InsertText(text + 1, text[0], false);
    SetTextModified(true);
}

void TextEditorView::InsertName(bool insertValue) {
    // A length byte of 2 and the marker "#N". It is inserted as it stands when the value is not
    // wanted, for ExpandMarkers to replace later; otherwise GetMarkerName overwrites it.
    uint8_t text[256] = {2, '#', 'N'};
    if (insertValue) GetMarkerName(text);
    InsertAtSelection(text);
}

void TextEditorView::InsertDate(bool insertValue) {
    uint8_t text[256] = {2, '#', 'D'};
    if (insertValue) GetMarkerDate(text);
    InsertAtSelection(text);
}

void TextEditorView::InsertTime(bool insertValue) {
    // The same pair of characters that ReplaceTimeMarkers searches for; the two must be changed
    // together.
    uint8_t text[256] = {2, '#', 'H'};
    if (insertValue) GetMarkerTime(text);
    InsertAtSelection(text);
}

void TextEditorView::SetTextModified(bool flag) { textField->SetModified(flag); }

bool TextEditorView::IsTextModified() { return textField->IsModified(); }

void TextEditorView::SetReadOnly(bool flag) {
    textField->SetEditable(!flag);
    textField->SetEnabled(!flag);
    SetCommandValue(kTextEditorLockCommand, 1);
}

// Read-only is not stored in the view but read from the field, so the two cannot disagree.
bool TextEditorView::IsReadOnly() { return !textField->IsEditable(); }

int32_t TextEditorView::HandleAreaEvent(AreaEventRecord* record) {
    // Codes 3 and 5 are the Toolbox's key-down and auto-key events, so a key held down is filtered
    // like a single press. Other events, and events for a writable text, go straight to the
    // docking view.
    if (record && (record->eventCode == 3 || record->eventCode == 5) && IsReadOnly()) {
        // A read-only text takes only the keys that move or that carry a
        // control modifier; the others are swallowed.
        ToolboxEvent event{};
        event.kind = kKeyDown;
        // Read as the docking view reads it: the message in the result, the
        // modifiers from the keyboard.
        event.message = uint32_t(record->firstValue);
        event.modifiers = TbxCurrentModifiers();
        KeyEvent key(event);
        // Both ends of the range count: without the control modifier, key codes 140 and 145 pass
        // while 139 and 146 are swallowed.
        bool passes = (key.flags & kKeyFlagCtrl) || (key.keyCode >= 140 && key.keyCode <= 145);
        if (!passes) {
            // The answer goes into the record as well as the return value, replacing the key that
            // firstValue carried.
            record->firstValue = kAreaResultHandled;
            return kAreaResultHandled;
        }
    }
    return DockingView::HandleAreaEvent(record);
}

// Becoming the target reads a changed entry again; leaving it saves the
// text and lets the entry go.
bool TextEditorView::BecomeTarget() {
    // Read before the base class is called, as that call may change it; the entry is reopened only
    // when the view was not the target already.
    bool wasTarget = isTarget != 0;
    bool became = DockingView::BecomeTarget();
    if (!wasTarget && sourceAttached) OpenText(source, entryType, entryId, false);
    return became;
}

bool TextEditorView::ResignTarget(Pane* next) {
    if (isTarget) {
        // Saving and releasing come before the base class is asked, so they take place whatever it
        // answers.
        SaveIfChanged(true);
        LayoutDocks();
    }
    return DockingView::ResignTarget(next);
}

bool TextEditorView::HandleMessage(Pane* sender, int32_t code, intptr_t argument) {
    // May be null when no such command is loaded, so the cases below test it: a missing style
    // command turns the style off, and a missing colour command gives colour 0.
    Command* command = FindCommand(code);
    switch (code) {
    case 1:
    case 2:
    case 3:
    case 5:
    case 6:
        // False tells the sender that the message was not taken, so a read-only text is not
        // changed by these codes.
        if (IsReadOnly()) return false;
        return textField->GetPane()->HandleMessage(sender, code, argument);
    case kFontNameCommand:
        if (StringObject* name = command ? command->GetStringValue() : nullptr) textField->SetFontByName(name);
        return true;
    case kFontSizeCommand: {
        MacString255 title;
        if (command) command->GetTitle(&title);
        // The size is read from the command's title, not its value: a title of "12" sets 12
        // points.
        textField->SetFontSize(int16_t(title.GetLong(-1)));
        return true;
    }
    case kTextColorCommand: textField->SetTextColor(command ? command->GetValueLong() : 0); return true;
    case kBoldCommand: textField->SetBold(command && command->GetValueLong() != 0); return true;
    case kItalicCommand: textField->SetItalic(command && command->GetValueLong() != 0); return true;
    case kUnderlineCommand: textField->SetUnderline(command && command->GetValueLong() != 0); return true;
    // insertValues chooses between the real value and the bare marker; the constructor sets it to
    // 1, so values are inserted at first.
    case kInsertNameCommand: InsertName(insertValues != 0); return true;
    case kInsertDateCommand: InsertDate(insertValues != 0); return true;
    case kInsertTimeCommand: InsertTime(insertValues != 0); return true;
    default: return DockingView::HandleMessage(sender, code, argument);
    }
}

// --- The window-less engine ---

PluginTextEngine::PluginTextEngine() : field(new TextEditField(nullptr, nullptr)) {
    // The field has no parent or frame and serves only as a container for styled text, so it is
    // neither shown nor enabled.
    field->SetVisible(false);
    field->SetEnabled(false);
}

PluginTextEngine::~PluginTextEngine() { delete field; }

// A null source returns false and leaves the text already in the field as it was; the selection
// goes to the start in either case.
bool PluginTextEngine::LoadText(TextEntrySource* source, ResType type, int16_t id) {
    bool read = source && field->LoadTextResource(source->file, type, id, true);
    field->SetSelection(0, 0);
    return read;
}

// Unlike the editor's save, this writes without looking at the modified flag.
bool PluginTextEngine::SaveText(TextEntrySource* source, ResType type, int16_t id) {
    if (!source) return false;
    Handle stream = BuildTextStream(field, 0, 0);
    bool stored = stream && StoreTextResource(source->file, type, id, stream);
    if (stream) TbxDisposeHandle(stream);
    return stored;
}

bool PluginTextEngine::ExpandMarkers(TextEntrySource* source, ResType type, int16_t id) {
    bool readOnly = false;
    if (!source || !source->OpenEntry(type, id, &readOnly)) return false;
    LoadText(source, type, id);
    field->SetSelection(0, 0);
    ReadHeaderText(field, source);
    // The header is already in the field, so its markers are expanded too. The first step that
    // fails stops the chain, and nothing is then stored; the entry is released in both cases.
    bool done = ReplaceNameMarkers() && ReplaceDateMarkers() && ReplaceTimeMarkers() && SaveText(source, type, id);
    source->ReleaseEntry(type, id);
    return done;
}

// The caller gets a handle of its own to dispose of, as BuildTextStream does with the same copy.
Handle PluginTextEngine::GetText() { return field->CopyTextHandle(true); }

// Keeps only the characters and drops the styles. The given resource stays the caller's; 0 means
// that it was null, could not be read, or that no memory was left for the text.
Handle ConvertMethodResourceToText(Handle resource) {
    if (!resource) return 0;
    NativeStyledText read;
    if (!ReadNativeStyledText(reinterpret_cast<const uint8_t*>(TbxDeref(resource)), TbxGetHandleSize(resource),
                              &read))
        return 0;
    Handle text = TbxNewHandle(int32_t(read.text.size()));
    if (!text) return 0;
    if (!read.text.empty()) std::memcpy(TbxDeref(text), read.text.data(), read.text.size());
    return text;
}

Handle ConvertTextToMethodResource(Handle text, int32_t length) {
    // A length of 0 is valid even with a null handle and gives the stream of an empty text. A
    // length beyond the handle's size is refused: 12 bytes asked of a handle of 10 returns 0.
    if (length < 0 || (length > 0 && (!text || TbxGetHandleSize(text) < length))) return 0;
    // The field's own allocations may move the caller's block: insert a copy.
    const std::vector<uint8_t> bytes(length ? TbxDeref(text) : nullptr, length ? TbxDeref(text) + length : nullptr);
    PluginTextEngine engine;
    // A false answer counts as failure only when there was something to insert.
    if (!engine.field->InsertText(bytes.data(), length, true) && length) return 0;
    return BuildTextStream(engine.field, 0, 0);
}

bool PluginTextEngine::ReplaceNameMarkers() {
    uint8_t name[256];
    GetMarkerName(name);
    return ReplaceMarkers(field, "#N", name);
}

bool PluginTextEngine::ReplaceDateMarkers() {
    uint8_t date[256];
    GetMarkerDate(date);
    return ReplaceMarkers(field, "#D", date);
}

bool PluginTextEngine::ReplaceTimeMarkers() {
    uint8_t time[256];
    GetMarkerTime(time);
    return ReplaceMarkers(field, "#H", time);
}

void RevertAllTextEditors() {
    // The loop runs over a copy of the list, so a change to the shared list during a revert does
    // not invalidate its iterators. Unsaved edits in each view are dropped.
    for (TextEditorView* view : std::vector<TextEditorView*>(EditorState().editors)) view->Revert();
}

void RevertTextEditorsShowing(TextEntrySource* source, ResType type, int16_t id) {
    for (TextEditorView* view : std::vector<TextEditorView*>(EditorState().editors))
        if (view->IsShowingSource(source, type, id)) view->Revert();
}

int32_t CountTextEditors() { return int32_t(EditorState().editors.size()); }
