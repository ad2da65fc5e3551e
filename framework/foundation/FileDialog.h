// The standard file dialogs: an open or save dialog described by the file
// types it offers, as named filters, and run by the system environment
// (SystemEnvironment::RunOpenFileDialog / RunSaveFileDialog) as the common
// file dialog. The result is a new DiskFile whose name carries no extension
// and whose type comes from the filter or the extension the user chose.
//
// A description comes from an 'FGET' (open) or 'FPUT' (save) resource, or
// from lists the caller builds. Both resources arrive in host order (the
// framework's resource byte-order conversion turns them around on load):
//   'FGET'  0 option flags, 1 unused, 2 h, 4 v (16-bit), 6 title reference
//           (32 bytes, length-prefixed, at most 31 characters), 38 selected
//           filter (1-based), 40 count, 42 the filters one after another:
//           description reference (32), primary type (4), count n (2), n
//           further types (4 each); the next filter starts 38 + 4n further.
//   'FPUT'  as 'FGET' up to 42 (the reference at 6 is the prompt), then
//           44-byte filters: description reference (32), primary code (4;
//           when not 0 the filter's primary type), file type (4), creator (4).
// A reference is ":id,index" (item of 'STR#' id), ":id" ('STR ' id) or the
// text itself (ResourceFile::GetStringByReference). A selected filter outside
// 1..count becomes 1. A filter or field that would pass the end of the
// resource ends the parse there, keeping what was read.
//
// The extra button: with a label set (SetTexts), a push button (control
// 6702 of the dialog template 6701 of the program's resources) sits below
// the dialog's Cancel button; pressing it closes the dialog as cancelled and
// sets the dialog's extra-button flag.
#pragma once

#include "framework/foundation/RootObject.h"
#include "framework/foundation/StringObject.h"

#include <cstdint>
#include <string>
#include <vector>

class FileTypeFilter;
class LongArray;
class ObjectArray;
class ResourceFile;

constexpr ResType kResTypeOpenDialog = 0x46474554; // 'FGET'
constexpr ResType kResTypeSaveDialog = 0x46505554; // 'FPUT'

// The template of the extra button and the button's control id.
constexpr int16_t kFileDialogTemplateId = 6701;
constexpr int32_t kFileDialogExtraButtonId = 6702;

// The option flag that makes AcceptsType accept every type (bit 1 of the
// resource's first byte); the other bits are kept and not used here.
constexpr int32_t kAcceptEveryTypeOption = 1;

class FileDialog : public RootObject {
public:
    FileDialog();
    ~FileDialog() override;

    // Takes the filter (owned from now on).
    void AddFilter(FileTypeFilter* filter);
    int32_t CountFilters() const { return int32_t(filters_.size()); }
    // The filter at a 1-based index (borrowed), or null.
    FileTypeFilter* GetFilter(int32_t index);
    // The filter's type list, null when it has none; its creator list when it
    // has types, else null.
    LongArray* GetFilterTypes(int32_t index);
    LongArray* GetFilterCreators(int32_t index);

    void SetSelectedIndex(int32_t index) { selected_ = int16_t(index); }
    int32_t GetSelectedIndex() const { return selected_; }
    // Of the selected filter; 0 when there is no such filter or entry.
    uint32_t GetSelectedPrimaryType();
    uint32_t GetSelectedFirstType();
    uint32_t GetSelectedFirstCreator();
    // Keeps the selection when the selected filter holds the type; else the
    // first filter whose only type it is; else the first with creators whose
    // first type it is; else the first that holds it; else selection 0.
    void SelectFilterForType(uint32_t type);

    void SetPosition(int16_t h, int16_t v) {
        h_ = h;
        v_ = v;
    }
    void GetPosition(int16_t* h, int16_t* v) const {
        *h = h_;
        *v = v_;
    }
    void SetTitle(StringObject* title) { title_.CopyFrom(title); }
    void GetTitle(StringObject* out) { out->CopyFrom(&title_); }
    // The extra button's label and a second text; a null or empty argument
    // leaves that text absent.
    void SetTexts(StringObject* label, StringObject* text2);
    // Whether text 1 (the label) or 2 is present, copied into out.
    bool GetText(int32_t which, StringObject* out);

    void AddAcceptedType(uint32_t type);
    bool AcceptsType(uint32_t type);
    bool HasAcceptedTypes();
    bool GetOption(int32_t bit) const { return bit >= 0 && bit < 8 && options_[bit] != 0; }

    bool WasExtraButtonPressed() const { return extraPressed_ != 0; }
    void SetExtraButtonPressed(bool pressed) { extraPressed_ = pressed ? 1 : 0; }

    // The Win32 filter text: per filter the description, " (", the pattern,
    // ")", a zero, the pattern and a zero; one more zero at the end. Patterns
    // are lower case. A save dialog's pattern is "*." and the extension of
    // the filter's first type ("*.*" when it has none, or for "????"); an
    // open dialog's joins those of all its types with ";", "????" standing
    // for "*.*" only when it is the only type.
    std::string BuildFilterText(bool save);
    // "." and the extension registered for the type (as registered, upper
    // case); ".*" for 0, for "????" and for a type without an extension.
    static std::string TypeExtension(uint32_t type);

protected:
    // The header fields common to 'FGET' and 'FPUT' (options, position,
    // title); answers the filter count, or -1 when the resource is too short.
    int32_t ParseHeader(ResourceFile* file, const uint8_t* data, int32_t size);
    // The selection after parsing: outside 1..count it is 1.
    void CheckSelection();
    // The type a caller's list entry stands for: mode 0 a file type (itself
    // when the table knows it, else the type whose second code it is, else a
    // type registered for it), 1 an extension (the type registered for it,
    // registering it when absent), 2 unchanged.
    // Types registered here are kept in registered.
    static uint32_t TypeForEntry(uint32_t entry, int32_t mode, LongArray* registered);
    // Removes the registered types from the file-type table.
    static void RemoveRegistered(LongArray* registered);

    int16_t h_ = -1;
    int16_t v_ = -1;
    UnicodeString255 title_;
    std::vector<FileTypeFilter*> filters_;
    int16_t selected_ = 1;
    int16_t extraPressed_ = 0;
    UnicodeString80* label_ = nullptr;
    UnicodeString80* text2_ = nullptr;
    LongArray* acceptedTypes_;
    uint8_t options_[8] = {};
};

// The open dialog; a dialog built from lists keeps the types it registered
// in the file-type table and removes them when it goes.
class GetFileDialog final : public FileDialog {
public:
    // From the 'FGET' resource id; a missing resource leaves it empty.
    GetFileDialog(ResourceFile* file, int16_t id);
    // One filter per name, with the type (by mode, see TypeForEntry) at the
    // same index of types.
    GetFileDialog(LongArray* types, ObjectArray* names, int32_t mode);
    ~GetFileDialog() override;

private:
    void Parse(ResourceFile* file, const uint8_t* data, int32_t size);

    LongArray* registered_;
};

// The save dialog; as GetFileDialog, every filter of a list built dialog
// getting the creator.
class PutFileDialog final : public FileDialog {
public:
    PutFileDialog(ResourceFile* file, int16_t id);
    PutFileDialog(LongArray* types, ObjectArray* names, int32_t mode, uint32_t creator);
    ~PutFileDialog() override;

private:
    void Parse(ResourceFile* file, const uint8_t* data, int32_t size);

    LongArray* registered_;
};

// The file dialogs' start-up entry (framework start-up calls it); it has
// nothing to prepare.
void InitFileDialogModule();
