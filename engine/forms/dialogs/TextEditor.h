// The styled-text editors: the text editor view that edits an entry of a
// resource file inside a docking view, and the window-less text engine that
// plug-ins use to load such a text, expand its placeholders and store it
// back. Both keep the text in a TextEditField and write it as one "HECO"
// stream (written here, read back by EditField::LoadTextResource):
//
//   "HECO" (32-bit), 128 (32-bit), the style scrap (its 32-bit length, then
//   its bytes; a 32-bit 0 without styles), the text (likewise), 0, 0, the
//   selection start and end (32-bit each).
//
// Values go in the stream's byte order (least significant byte first), the
// order the reader takes them in.
//
// The placeholders "#N", "#D" and "#H" stand for the name the engine gives
// through the host bridge, the current date (date format 3) and the current
// time.
#pragma once

#include "framework/views/docking/DockingView.h"
#include "platform/toolbox/MacTypes.h"

class ResourceFile;
class TextEditField;

// Where an edited text lives: an entry (type, id) of a resource file. Opening
// an entry tells whether it may only be read; every open is paired with a
// release. Subclasses keep entries that others may not change read-only.
class TextEntrySource {
public:
    explicit TextEntrySource(ResourceFile* file) : file(file) {}
    virtual ~TextEntrySource() = default;
    // False when the entry cannot be opened; *readOnly tells whether it may
    // only be read.
    virtual bool OpenEntry(ResType type, int16_t id, bool* readOnly);
    virtual void ReleaseEntry(ResType type, int16_t id);

    ResourceFile* file;
};

// The largest stream an entry takes: the stored format's readers keep
// lengths below it.
constexpr int32_t kTextStreamLimit = 32767;
// The entry a source gives as the text read ahead of the edited one.
constexpr ResType kHeaderTextType = 0x49484845; // 'IHHE'
constexpr int16_t kHeaderTextId = -2;
// The command table, key table and dock bars of the editor view.
constexpr int16_t kTextEditorCommands = 540;
constexpr int16_t kTextEditorKeys = 550;
constexpr int16_t kTextEditorDocks = 540;
// The editor's commands beyond the edit commands 1 to 7.
enum : int32_t {
    kTextEditorLockCommand = 100,
    kInsertNameCommand = 551,
    kInsertDateCommand = 552,
    kInsertTimeCommand = 553,
};

// Stores the bytes of the handle as the entry (type, id) of the file: an
// existing entry is resized and rewritten, else a new one with an empty name
// is added and the file updated. A handle of kTextStreamLimit bytes or more
// is not stored (false), and the entry keeps its previous data.
bool StoreTextResource(ResourceFile* file, ResType type, int16_t id, Handle data);
// A new handle holding the field's text as a "HECO" stream that ends with the
// selection given; 0 when memory runs out.
Handle BuildTextStream(TextEditField* field, int32_t selectionStart, int32_t selectionEnd);

// What SaveText answers.
enum class TextSaveResult { Written, Unchanged, NotWritten };

class TextEditorView : public DockingView {
public:
    // A standalone view over the record's area (owner null) or an area of
    // the owner's form. Its commands, keys and bars come from `resources`
    // (the engine's own resource file when null).
    TextEditorView(FormDialog* owner, AreaCreationRecord* record, ResourceFile* resources = nullptr);
    ~TextEditorView() override;

    int32_t HandleAreaEvent(AreaEventRecord* record) override;
    bool ResignTarget(Pane* next) override;
    bool BecomeTarget() override;
    bool HandleMessage(Pane* sender, int32_t code, intptr_t argument) override;

    // Shows the entry: a different entry, or a modified text, is read anew
    // (the old one saved first when asked). Answers whether it was read.
    virtual bool OpenText(TextEntrySource* source, ResType type, int16_t id, bool saveFirst);
    // Written only for an editable, modified text; a stream too long to
    // store is not written: the text stays modified and an alert says why.
    virtual TextSaveResult SaveText(TextEntrySource* source, ResType type, int16_t id);
    // Reads the source's header text into the field, then saves it as the
    // entry (type, id).
    virtual bool LoadText(TextEntrySource* source, ResType type, int16_t id);
    virtual TextSaveResult SaveIfChanged(bool releaseAfter);
    virtual bool ReleaseSource();
    // Reads the attached entry again, dropping the changes.
    virtual void Revert();
    virtual void SetTextBounds(Point topLeft, Point bottomRight);
    // True when the source is the attached one (or none is given) and type
    // and id are the attached entry's.
    virtual bool IsShowingSource(TextEntrySource* source, ResType type, int16_t id);
    // With insertValue the name, date or time itself, else its placeholder,
    // at the selection.
    virtual void InsertName(bool insertValue);
    virtual void InsertDate(bool insertValue);
    virtual void InsertTime(bool insertValue);
    virtual void SetInsertValues(bool flag) { insertValues = flag ? 1 : 0; }
    virtual bool GetInsertValues() { return insertValues != 0; }
    virtual void SetTextModified(bool flag);
    virtual bool IsTextModified();
    virtual void SetReadOnly(bool flag);
    virtual bool IsReadOnly();
    // Opens the entry in the source; answers whether it is read-only.
    virtual bool AttachSource(TextEntrySource* source, ResType type, int16_t id);

    TextEditField* GetTextField() const { return textField; }

    TextEditField* textField = nullptr;
    TextEntrySource* source = nullptr;
    ResType entryType = 0;
    int16_t entryId = 0;
    uint8_t insertValues = 1;
    uint8_t sourceAttached = 0;

private:
    void InsertAtSelection(const uint8_t* text);
    void SetCommandValue(int32_t id, int32_t value);

    // Where the view's commands, keys, bars and messages come from.
    ResourceFile* resources_ = nullptr;
};

// The text engine of plug-ins: a TextEditField with no window, hidden and
// disabled.
class PluginTextEngine {
public:
    PluginTextEngine();
    virtual ~PluginTextEngine();
    virtual bool LoadText(TextEntrySource* source, ResType type, int16_t id);
    // The stream ends with a zero selection. False when it is not stored.
    virtual bool SaveText(TextEntrySource* source, ResType type, int16_t id);
    // Loads the entry, reads the source's header text in front of it,
    // replaces the placeholders and stores it back; true when every step
    // succeeded.
    virtual bool ExpandMarkers(TextEntrySource* source, ResType type, int16_t id);
    // A new handle with the text (the caller's); 0 when there is none.
    virtual Handle GetText();
    virtual bool ReplaceNameMarkers();
    virtual bool ReplaceDateMarkers();
    virtual bool ReplaceTimeMarkers();

    TextEditField* field;
};

// A method's stored text (a "HECO" stream, as 'CCHE' and 'FOHE' hold it) as
// plain text in a new handle; 0 when the stream cannot be read.
Handle ConvertMethodResourceToText(Handle resource);
// Plain text of that length as such a stream in a new handle (no styles, the
// selection at the start); 0 when it cannot be made.
Handle ConvertTextToMethodResource(Handle text, int32_t length);

// The engine's name as the placeholder "#N" gives it, the current date in
// date format 3 ("#D") and the current time ("#H"), each length-prefixed.
void GetMarkerName(uint8_t* out);
void GetMarkerDate(uint8_t* out);
void GetMarkerTime(uint8_t* out);

// Replaces every two-character placeholder of the field by the
// length-prefixed replacement; false when a replacement fails.
bool ReplaceMarkers(TextEditField* field, const char* marker, const uint8_t* replacement);

// Every open editor view reads its text again; the second only those
// showing the entry.
void RevertAllTextEditors();
void RevertTextEditorsShowing(TextEntrySource* source, ResType type, int16_t id);
// The number of open editor views (tests).
int32_t CountTextEditors();
