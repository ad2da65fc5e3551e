/*
 * Builds the description of an open or save dialog, from a resource or from a caller's parallel
 * lists, and answers questions about its filters. Both ways end in AddFilter, which fills the
 * owned filters_ list; selected_ is a 1-based index into it, so the order of adding matters to the
 * selection and to BuildFilterText. List entries pass through TypeForEntry, which may register
 * types in the environment's file-type table. The derived destructors take those out again through
 * RemoveRegistered, so such registrations last as long as the dialog object.
 */
#include "framework/foundation/FileDialog.h"

#include "framework/foundation/ElementArrays.h"
#include "framework/foundation/FileTypeFilter.h"
#include "framework/foundation/ObjectArray.h"
#include "framework/foundation/ResourceFile.h"
#include "framework/foundation/SystemEnvironment.h"

#include <cstring>

namespace {

constexpr int32_t kHeaderSize = 42;
constexpr int32_t kReferenceSize = 32;
constexpr int32_t kSaveFilterSize = 44;

int16_t Short(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Copies the bytes because a field need not be aligned: in a save resource the first filter's
// primary code lies at 42 + 32 = 74, which is not a multiple of 4.
uint32_t Long(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A 32-byte reference field resolved to its text; a length byte that lies
// is held to the 31 characters the field has room for.
void ResolveReference(ResourceFile* file, const uint8_t* field, StringObject* out) {
    uint8_t reference[kReferenceSize];
    // The length byte is corrected in a copy, since field points into the locked resource, which
    // must stay as loaded.
    std::memcpy(reference, field, kReferenceSize);
    if (reference[0] > kReferenceSize - 1) reference[0] = kReferenceSize - 1;
    file->GetStringByReference(out, reference);
}

std::string LowerCase(const std::string& text) {
    AnsiString255 string;
    string.SetFromAnsiText(text.c_str());
    string.ToLowerCase(false);
    char buffer[256];
    string.GetCString(buffer, sizeof buffer, kAnsiKind);
    return buffer;
}

// An empty slot of a caller's name list names its filter with nothing.
StringObject* NameOrEmpty(ObjectArray* names, int32_t index, StringObject* empty) {
    StringObject* name = names->GetItem(index);
    return name ? name : empty;
}

std::string AnsiText(StringObject* string) {
    char buffer[256];
    string->GetCString(buffer, sizeof buffer, kAnsiKind);
    return buffer;
}

} // namespace

// --- FileDialog ---

FileDialog::FileDialog() : acceptedTypes_(new LongArray) {}

FileDialog::~FileDialog() {
    for (FileTypeFilter* filter : filters_)
        delete filter;
    delete label_;
    delete text2_;
    delete acceptedTypes_;
}

void FileDialog::AddFilter(FileTypeFilter* filter) {
    if (filter) filters_.push_back(filter);
}

FileTypeFilter* FileDialog::GetFilter(int32_t index) {
    return index >= 1 && index <= CountFilters() ? filters_[size_t(index - 1)] : nullptr;
}

// Answers null for an empty list as well as for a bad index, so a caller with a non-null list may
// read item 1 without checking the count.
LongArray* FileDialog::GetFilterTypes(int32_t index) {
    FileTypeFilter* filter = GetFilter(index);
    return filter && filter->GetTypes()->GetCount() > 0 ? filter->GetTypes() : nullptr;
}

LongArray* FileDialog::GetFilterCreators(int32_t index) {
    return GetFilterTypes(index) ? GetFilter(index)->GetCreators() : nullptr;
}

uint32_t FileDialog::GetSelectedPrimaryType() {
    FileTypeFilter* filter = GetFilter(selected_);
    return filter ? filter->GetPrimaryType() : 0;
}

uint32_t FileDialog::GetSelectedFirstType() {
    LongArray* types = GetFilterTypes(selected_);
    return types ? uint32_t(types->GetLong(1)) : 0;
}

uint32_t FileDialog::GetSelectedFirstCreator() {
    LongArray* creators = GetFilterCreators(selected_);
    return creators && creators->GetCount() > 0 ? uint32_t(creators->GetLong(1)) : 0;
}

void FileDialog::SelectFilterForType(uint32_t type) {
    auto holds = [type](LongArray* types) {
        for (int32_t i = 1; types && i <= types->GetCount(); ++i)
            if (uint32_t(types->GetLong(i)) == type) return true;
        return false;
    };
    if (holds(GetFilterTypes(selected_))) return;
    // The passes go from the closest match to the loosest. With filters 1 {A, B} and 2 {A} and
    // selection 0, type A selects 2 here although filter 1 also holds it; had filter 1 been
    // selected, the test above would have kept it.
    for (int32_t i = 1; i <= CountFilters(); ++i) {
        LongArray* types = GetFilterTypes(i);
        if (types && types->GetCount() == 1 && uint32_t(types->GetLong(1)) == type) {
            selected_ = int16_t(i);
            return;
        }
    }
    for (int32_t i = 1; i <= CountFilters(); ++i) {
        LongArray* types = GetFilterTypes(i);
        LongArray* creators = GetFilterCreators(i);
        if (types && creators && creators->GetCount() > 0 && uint32_t(types->GetLong(1)) == type) {
            selected_ = int16_t(i);
            return;
        }
    }
    for (int32_t i = 1; i <= CountFilters(); ++i) {
        if (holds(GetFilterTypes(i))) {
            selected_ = int16_t(i);
            return;
        }
    }
    selected_ = 0;
}

void FileDialog::SetTexts(StringObject* label, StringObject* text2) {
    auto replace = [](UnicodeString80*& field, StringObject* text) {
        delete field;
        field = nullptr;
        if (text && text->GetLength() > 0) {
            field = new UnicodeString80;
            field->CopyFrom(text);
        }
    };
    replace(label_, label);
    replace(text2_, text2);
}

bool FileDialog::GetText(int32_t which, StringObject* out) {
    UnicodeString80* text = which == 1 ? label_ : which == 2 ? text2_ : nullptr;
    if (!text) return false;
    if (out) out->CopyFrom(text);
    return true;
}

void FileDialog::AddAcceptedType(uint32_t type) {
    acceptedTypes_->AppendLong(int32_t(type), false);
}

bool FileDialog::AcceptsType(uint32_t type) {
    if (GetOption(kAcceptEveryTypeOption)) return true;
    for (int32_t i = 1; i <= acceptedTypes_->GetCount(); ++i)
        if (uint32_t(acceptedTypes_->GetLong(i)) == type) return true;
    return false;
}

bool FileDialog::HasAcceptedTypes() {
    return acceptedTypes_->GetCount() > 0;
}

std::string FileDialog::TypeExtension(uint32_t type) {
    SystemEnvironment* environment = GetSystemEnvironment();
    uint32_t code = environment && type != 0 && type != kAnyFileType
                        ? environment->GetExtensionForType(type)
                        : 0;
    std::string text = ".";
    // The code holds its characters lowest byte first, at most four, and a zero byte ends it
    // early: 0x00545854 yields T, X, T and so ".TXT".
    for (int i = 0; i < 4 && char(code >> (8 * i)) != 0; ++i)
        text += char(code >> (8 * i));
    return code ? text : ".*";
}

// Adds one entry per filter in list order, so the common dialog's 1-based filter index and
// selected_ name the same filter. An open filter described as Text with the extensions TXT and DOC
// yields "Text (*.txt;*.doc)", a zero, "*.txt;*.doc" and a zero. The zeros are part of the string,
// so copying it as a C string would lose all after the first.
std::string FileDialog::BuildFilterText(bool save) {
    std::string text;
    for (FileTypeFilter* filter : filters_) {
        LongArray* types = filter->GetTypes();
        int32_t count = types->GetCount();
        std::string pattern;
        if (save || count == 0) {
            pattern.assign(1, '*').append(TypeExtension(count ? uint32_t(types->GetLong(1)) : 0));
        } else {
            for (int32_t i = 1; i <= count; ++i) {
                auto type = uint32_t(types->GetLong(i));
                if (type == kAnyFileType && count > 1) continue;
                if (!pattern.empty()) pattern += ';';
                pattern.append(1, '*').append(TypeExtension(type));
            }
        }
        pattern = LowerCase(pattern);
        text += AnsiText(filter->GetDescription()) + " (" + pattern + ")";
        text += '\0';
        text += pattern;
        text += '\0';
    }
    text += '\0';
    return text;
}

int32_t FileDialog::ParseHeader(ResourceFile* file, const uint8_t* data, int32_t size) {
    // A short resource changes no field, and the -1 keeps the callers' filter loops from running,
    // as they go on only while i < count.
    if (size < kHeaderSize) return -1;
    for (int bit = 0; bit < 8; ++bit)
        options_[bit] = (data[0] >> bit) & 1;
    h_ = Short(data + 2);
    v_ = Short(data + 4);
    ResolveReference(file, data + 6, &title_);
    selected_ = Short(data + 38);
    // Read as unsigned, so a count of 0x8000 or more stays positive and cannot be mistaken for the
    // -1 above.
    return uint16_t(Short(data + 40));
}

void FileDialog::CheckSelection() {
    if (selected_ < 1 || selected_ > CountFilters()) selected_ = 1;
}

uint32_t FileDialog::TypeForEntry(uint32_t entry, int32_t mode, LongArray* registered) {
    SystemEnvironment* environment = GetSystemEnvironment();
    if (mode == 2 || environment == nullptr) return entry;
    uint32_t type = 0;
    if (mode == 0) {
        if (environment->IsKnownFileType(entry)) return entry;
        type = environment->FindFileTypeEntry(entry, false, nullptr);
        if (type == 0) {
            type = environment->RegisterFileType(entry);
            // Only types registered by this call are noted, so RemoveRegistered leaves alone those
            // the table already held.
            registered->AppendLong(int32_t(type), false);
        }
    } else {
        // Comes before the lookup so that the search and the registration use the same form of the
        // code.
        SystemEnvironment::NormalizeExtension(&entry);
        type = environment->GetFileTypeForExtension(entry);
        if (type == 0) {
            type = environment->RegisterExtension(entry);
            registered->AppendLong(int32_t(type), false);
        }
    }
    return type;
}

// Takes over the list as well: it is deleted even when there is no environment to remove the types
// from.
void FileDialog::RemoveRegistered(LongArray* registered) {
    SystemEnvironment* environment = GetSystemEnvironment();
    for (int32_t i = 1; environment && i <= registered->GetCount(); ++i)
        environment->RemoveFileType(uint32_t(registered->GetLong(i)));
    delete registered;
}

namespace {

// Loads the resource, hands its host-order bytes to parse, and lets it go.
template <typename Parse>
void WithDialogResource(ResourceFile* file, ResType type, int16_t id, Parse parse) {
    if (file == nullptr) return;
    Handle resource = file->GetResource(type, id, nullptr);
    if (!resource) return;
    auto* data = static_cast<const uint8_t*>(file->LockResource(resource));
    // The pointer is good only until the unlock below, so parse must copy what it wants to keep.
    // When the resource is absent parse does not run, and the dialog keeps its defaults: selection
    // 1, position -1, -1 and no filters.
    if (data) parse(data, file->GetResourceSize(resource));
    file->UnlockResource(resource);
    file->ReleaseResource(resource);
}

} // namespace

// --- GetFileDialog ---

GetFileDialog::GetFileDialog(ResourceFile* file, int16_t id) : registered_(new LongArray) {
    WithDialogResource(file, kResTypeOpenDialog, id,
                       [&](const uint8_t* data, int32_t size) { Parse(file, data, size); });
}

void GetFileDialog::Parse(ResourceFile* file, const uint8_t* data, int32_t size) {
    int32_t count = ParseHeader(file, data, size);
    int32_t at = kHeaderSize;
    // The 38 fixed bytes (reference 32, primary type 4, count 2) must fit before the filter is
    // read.
    for (int32_t i = 0; i < count && at + kReferenceSize + 6 <= size; ++i) {
        const uint8_t* filter = data + at;
        int32_t further = uint16_t(Short(filter + 36));
        // With 8 bytes left after the fixed part there is room for 2 further types; a filter
        // claiming 3 is dropped whole, and the parse stops because no next filter can be located.
        if (further > (size - at - 38) / 4) break;
        UnicodeString255 description;
        ResolveReference(file, filter, &description);
        auto* made = new FileTypeFilter(&description, Long(filter + 32), 0);
        for (int32_t k = 0; k < further; ++k)
            made->AddType(Long(filter + 38 + 4 * k), 0);
        AddFilter(made);
        // A filter at 42 with 2 further types puts the next one at 42 + 38 + 8 = 88.
        at += 38 + 4 * further;
    }
    CheckSelection();
}

GetFileDialog::GetFileDialog(LongArray* types, ObjectArray* names, int32_t mode)
    : registered_(new LongArray) {
    // Stops at the end of the shorter list: three names with two types make two filters. A null
    // list makes none.
    for (int32_t i = 1; names && types && i <= names->GetCount() && i <= types->GetCount(); ++i) {
        uint32_t type = TypeForEntry(uint32_t(types->GetLong(i)), mode, registered_);
        UnicodeString4 empty;
        AddFilter(new FileTypeFilter(NameOrEmpty(names, i, &empty), type, 0));
    }
}

GetFileDialog::~GetFileDialog() {
    RemoveRegistered(registered_);
}

// --- PutFileDialog ---

PutFileDialog::PutFileDialog(ResourceFile* file, int16_t id) : registered_(new LongArray) {
    WithDialogResource(file, kResTypeSaveDialog, id,
                       [&](const uint8_t* data, int32_t size) { Parse(file, data, size); });
}

void PutFileDialog::Parse(ResourceFile* file, const uint8_t* data, int32_t size) {
    int32_t count = ParseHeader(file, data, size);
    // Demands the whole filter: two of them need 42 + 2 * 44 = 130 bytes, so a resource of 129
    // gives one.
    for (int32_t i = 0; i < count && kHeaderSize + (i + 1) * kSaveFilterSize <= size; ++i) {
        const uint8_t* filter = data + kHeaderSize + i * kSaveFilterSize;
        UnicodeString255 description;
        ResolveReference(file, filter, &description);
        auto* made = new FileTypeFilter(&description, 0, 0);
        made->AddType(Long(filter + 36), Long(filter + 40));
        // A zero code leaves the primary type as it stands after AddType.
        if (uint32_t primary = Long(filter + 32)) made->SetPrimaryType(primary);
        AddFilter(made);
    }
    CheckSelection();
}

PutFileDialog::PutFileDialog(LongArray* types, ObjectArray* names, int32_t mode, uint32_t creator)
    : registered_(new LongArray) {
    for (int32_t i = 1; names && types && i <= names->GetCount() && i <= types->GetCount(); ++i) {
        uint32_t type = TypeForEntry(uint32_t(types->GetLong(i)), mode, registered_);
        UnicodeString4 empty;
        AddFilter(new FileTypeFilter(NameOrEmpty(names, i, &empty), type, creator));
    }
}

// This body runs before the base destructor, so the types leave the table while the filters still
// exist. The base class has no registered_, so each derived class must do this itself.
PutFileDialog::~PutFileDialog() {
    RemoveRegistered(registered_);
}

void InitFileDialogModule() {}
