/*
 * Finds help files and help tips and hands them to the menu, the tip display and the desktop.
 * BuildHelpMenu records where the structure's help file lies and fills a table of menu entries;
 * HandleHelpMenuChoice maps a chosen item back to that table, and ShowContextHelp reuses the
 * recorded place, so the menu has to be built first. OpenHelpFile does the search for these three.
 * Tip texts come from two tip sets, one for the structure and one for the engine, which
 * GetHelpTipText chooses between and backs with string lists and object resources. The menu table,
 * item texts and tip sets share one state object that ResetHelp empties.
 */
#include "engine/services/Help.h"

#include "engine/services/FrameWindow.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/TableContext.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/services/platform/WindowHelpers.h"
#include "engine/plugins/PluginHost.h"
#include "engine/util/resources/IndexedStrings.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/lang/resources/StructureResources.h"
#include "framework/foundation/FilesAndFolders.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Scrap.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Menus.h"
#include "platform/win32/Paths.h"
#include "platform/win32/ShellExecute.h"
#include "platform/win32/Libraries.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

constexpr int16_t kHelpStrings = 13;
constexpr int16_t kDesignHelpName = 9;
constexpr int16_t kUserHelpName = 10;
constexpr int16_t kHelpItemText = 12;
constexpr int16_t kUserProcessNumber = 1;
constexpr int16_t kHelpMenuId = 16490;
constexpr FourCharCode kTipListType = 0x4C694865;  // 'LiHe'
constexpr FourCharCode kTipTextType = 0x48455A51;  // 'HEQZ'
constexpr FourCharCode kPluginFolderCode = 0x57515A58; // 'WQZX'

// The shared state behind the free functions below. Either tip set may be null, so callers test
// the pointer before use.
struct HelpState {
    std::vector<HelpMenuEntry> entries;
    // Where the structure's help file was found when the menu was built.
    int32_t structurePlace = 0;
    // Zero here and in structurePlace means that no help file was found for the structure;
    // ShowContextHelp then declines.
    int32_t structureFileKind = 0;
    std::unique_ptr<HelpTipSet> structureTips;
    std::unique_ptr<HelpTipSet> engineTips;
    // The menu item texts, alive as long as the items.
    std::vector<std::string> itemTexts;
};

// The state is built on first use, so it is ready no matter which function is called first.
HelpState& H() {
    static HelpState state;
    return state;
}

// Reads a length-prefixed text: byte 0 is the count and the characters start at byte 1. The count
// is believed as it stands, so the memory behind p must really hold that many bytes.
std::string Text(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// Keeps at most the first 31 bytes, so with the length byte a name takes up to 32. A text of 40
// bytes is stored with length 31.
void SetName(uint8_t* name, const std::string& text) {
    name[0] = uint8_t(std::min<size_t>(text.size(), 31));
    std::memcpy(name + 1, text.data(), name[0]);
}

// The structure's file name without its extension (host text); empty
// without a structure.
std::string StructureBaseName() {
    if (!StructureFileLocation) return {};
    return std::filesystem::path(TbxFSpPath(StructureFileLocation)).stem().string();
}

// A name without its extension (the part before the last ".").
std::string WithoutExtension(const std::string& name) {
    // The last dot counts: "Sales.v2.hlp" gives "Sales.v2".
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

bool EndsWithIgnoringCase(const std::string& text, const char* tail) {
    size_t n = std::strlen(tail);
    // The size test comes first because text.size() - n is unsigned and would wrap for a text
    // shorter than the tail.
    return text.size() >= n && win32::SameNameIgnoringCase(text.substr(text.size() - n), tail);
}

// The existing file of the folder, name and kind, found without regard to
// case as the system would; empty when there is none.
std::string ExistingHelpFile(const std::string& folder, const std::string& name, int32_t fileKind) {
    if (folder.empty() || name.empty()) return {};
    // A kind other than kHlpHelpFile is looked up as ".htm", so callers pass a definite kind here,
    // not 0 for "either".
    std::string path = win32::ResolvePath(folder + "/" + name + (fileKind == kHlpHelpFile ? ".hlp" : ".htm"));
    // With an error object the test reports an unreadable or absent path as false instead of
    // throwing.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) ? path : std::string();
}

// Turns a plug-in kind of 0 to 2 into a place. HelpPlaceFolder subtracts the same base again, so
// the three plug-in places must stay consecutive and in the order of the kinds.
int32_t PlaceOfPluginKind(int16_t kind) { return kHelpStructurePlugins + kind; }

// The help files of a plug-in folder named like the structure, appended to
// the table when one is given; their count.
int32_t FindHelpFilesInPluginFolder(std::vector<HelpMenuEntry>* table, int16_t kind) {
    const std::string folder = HelpPlaceFolder(PlaceOfPluginKind(kind));
    const std::string structure = StructureBaseName();
    if (folder.empty() || structure.empty()) return 0;
    std::error_code error;
    std::vector<std::string> names;
    // If the folder can't be opened, the iterator starts at its end and the result is a count of
    // zero.
    for (const auto& item : std::filesystem::directory_iterator(folder, error))
        if (!item.is_directory(error)) names.push_back(item.path().filename().string());
    // A directory is listed in no particular order; sorting keeps the menu items in the same order
    // from one build to the next.
    std::sort(names.begin(), names.end());
    int32_t count = 0;
    for (const std::string& name : names) {
        const bool hlp = EndsWithIgnoringCase(name, ".HLP"), htm = EndsWithIgnoringCase(name, ".HTM");
        if ((!hlp && !htm) || !win32::SameNameIgnoringCase(WithoutExtension(name), structure)) continue;
        ++count;
        if (!table) continue;
        HelpMenuEntry entry{kPluginHelp, hlp ? kHlpHelpFile : kHtmHelpFile, PlaceOfPluginKind(kind), {}};
        SetName(entry.name, WithoutExtension(name));
        table->push_back(entry);
    }
    return count;
}

// Item 12 of the help strings with the name in place of "^0" (after it
// when the item has none).
std::string HelpItemText(const std::string& name) {
    // 256 bytes take the longest length-prefixed string: one length byte and 255 characters.
    uint8_t pattern[256];
    GetIndexedString(pattern, kHelpStrings, kHelpItemText);
    std::string text = MacTextToUtf8Lines(pattern + 1, pattern[0]);
    // Just the first "^0" is replaced. A pattern "About ^0" and the name "Sales" would give "About
    // Sales"; a pattern without the mark gets a space and the name added, and an empty pattern
    // gives the name alone.
    size_t at = text.find("^0");
    if (at == std::string::npos) text += (text.empty() ? "" : " ") + name;
    else text.replace(at, 2, name);
    return text;
}

// A help file opened at the context: ".hlp" through the system help call,
// ".htm" through the desktop's opener (with a context, the program the
// desktop associates with the page, given the page's address and anchor).
void OpenFoundHelpFile(const std::string& path, int32_t fileKind, int32_t context) {
    // The calls below are the "A" variants, which take text in the system code page, while paths
    // are held as UTF-8 up to here.
    const std::string ansi = win32::AnsiFromUtf8(path);
    win32::HWND top = FrameWindowHandle();
    if (fileKind == kHlpHelpFile) {
        // Context 0 means no particular topic. If the help program refuses the context number, the
        // file is still opened at its finder, so the user gets the help file in either case.
        if (context == 0 || !win32::WinHelpA(top, ansi.c_str(), win32::HELP_CONTEXT, uintptr_t(context)))
            win32::WinHelpA(top, ansi.c_str(), win32::HELP_FINDER, 0);
        return;
    }
    if (context == 0) {
        win32::ShellExecuteA(top, "open", ansi.c_str(), nullptr, nullptr, win32::SW_SHOWNORMAL);
        return;
    }
    char program[260] = {0};
    // FindExecutable reports success with a value above 32; anything lower is an error code, and
    // nothing is opened then.
    if (win32::FindExecutableA(ansi.c_str(), nullptr, program) <= 32) return;
    std::string address = ansi;
    std::replace(address.begin(), address.end(), '\\', '/');
    // "file:///" and an absolute path share the first separator.
    if (!address.empty() && address[0] == '/') address.erase(0, 1);
    char parameter[600];
    std::snprintf(parameter, sizeof parameter, "file:///%s#%ld", address.c_str(), long(context));
    win32::ShellExecuteA(top, "open", program, parameter, nullptr, win32::SW_SHOWNORMAL);
}

// The text of the Help menu's item at the position (the last menu of the
// frame's bar).
void SetHelpItemText(int16_t position, std::string& text) {
    win32::HWND frame = FrameWindowHandle();
    win32::HMENU bar = frame ? win32::GetMenu(frame) : nullptr;
    const int count = bar ? win32::GetMenuItemCount(bar) : 0;
    if (count <= 0) return;
    win32::MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = win32::MIIM_SUBMENU;
    // The "true" makes the number a position and not a command id; the last menu of the bar sits
    // at count - 1.
    if (!win32::GetMenuItemInfoA(bar, win32::UINT(count - 1), true, &info) || !info.hSubMenu) return;
    win32::MENUITEMINFOA item{};
    item.cbSize = sizeof item;
    item.fMask = win32::MIIM_TYPE;
    item.fType = win32::MFT_STRING;
    item.dwTypeData = text.data();
    win32::SetMenuItemInfoA(info.hSubMenu, win32::UINT(position), true, &item);
}

// The context number a form item carries: the help tip number of a field or
// an active object.
int32_t ItemContext(Handle item) {
    const FormObjectRecord* header = item ? FormObjectOf(item) : nullptr;
    if (!header) return 0;
    if (header->type == kFieldObjectType) return FormObjectAs<FieldObjectRecord>(item)->helpTip;
    if (header->type == kActiveObjectType) return FormObjectAs<ActiveObjectRecord>(item)->helpTip;
    return 0;
}

// Without a current process the answer is false, and callers then take the structure's side.
bool InEngineDialog() {
    const ProcessRecord* process = CurrentProcessRecord();
    return process && process->inDialog;
}

// Copies a resource's bytes as a length-prefixed text of at most 255.
void CopyTipBytes(const uint8_t* bytes, int32_t size, uint8_t* text) {
    text[0] = uint8_t(std::clamp<int32_t>(size, 0, 255));
    std::memcpy(text + 1, bytes, text[0]);
}

// Tips of the structure. A tip id leads either to a string list, through a reference such as
// ":5,12" in its entry, or to a text resource numbered like the id.
class StructureTips : public HelpTipSet {
public:
    using HelpTipSet::HelpTipSet;
    // The second number is unused here. The length is applied after a whole string has been
    // written, so the buffer must hold 256 bytes whatever length says; the return value tells
    // whether any text is left.
    bool GetTipText(int16_t id, int16_t, uint8_t* text, int16_t length) override {
        text[0] = 0;
        if (!open_) Open();
        int16_t list = 0, index = 0;
        // False also comes back when the entry exists but its text is no list reference. The next
        // branch then looks for the entry again and loads the text resource of that id; an id
        // without an entry gets no text.
        if (LookUpEntry(id, &list, &index)) {
            GetIndexedString(text, list, index);
        } else if (FindEntry(id)) {
            Handle copy = 0;
            if (LoadResourceCopy(kTipTextType, id, &copy, 1) == 0 && copy) {
                // The resource is a length-prefixed text; its length byte is
                // believed only as far as the resource goes.
                const auto* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(copy));
                const int32_t size = TbxGetHandleSize(copy);
                // For a resource of 10 bytes whose length byte says 40, min(40, 9) copies the 9
                // characters that are there.
                if (size > 0) CopyTipBytes(bytes + 1, std::min<int32_t>(bytes[0], size - 1), text);
                TbxDisposeHandle(copy);
            }
        }
        // One byte of the length is set aside for the prefix: a length of 32 leaves at most 31
        // characters, and a length of 0 or less leaves none.
        text[0] = uint8_t(std::min<int32_t>(text[0], std::max<int32_t>(length - 1, 0)));
        return text[0] != 0;
    }

protected:
    void LoadEntries() override {
        entries_.clear();
        Handle copy = 0;
        if (LoadResourceCopy(kTipListType, 0, &copy, 1) != 0 || !copy) return;
        const int32_t size = TbxGetHandleSize(copy);
        const auto* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(copy));
        // Whole entries are kept and a partial one at the end is dropped. The bytes are copied
        // before the handle is disposed, since the pointer is no use after that.
        entries_.assign(bytes, bytes + size - size % int32_t(kEntrySize));
        TbxDisposeHandle(copy);
    }
};

// Tips for the engine's own dialogs. Unlike the structure's set, the caller passes the list and
// index directly, so GetTipText doesn't need the entries opened.
class EngineTips : public HelpTipSet {
public:
    using HelpTipSet::HelpTipSet;
    // Reads from whichever resource file is current, so GetHelpTipText switches to the dialog's
    // file around this call. As in the structure's set, the buffer must hold 256 bytes.
    bool GetTipText(int16_t list, int16_t index, uint8_t* text, int16_t length) override {
        text[0] = 0;
        if (list == 0 || index <= 0) return false;
        GetIndexedString(text, list, index);
        text[0] = uint8_t(std::min<int32_t>(text[0], std::max<int32_t>(length - 1, 0)));
        return text[0] != 0;
    }

protected:
    // The engine file's "LiHe" 0, its ids stored most significant byte
    // first.
    void LoadEntries() override {
        entries_.clear();
        const int16_t saved = TbxCurResFile();
        // The one-file resource lookup searches the current file, hence the switch. The saved file
        // is put back before the null test, so that the early return leaves it restored too.
        TbxUseResFile(resourceFile_);
        Handle list = TbxGet1Resource(kTipListType, 0);
        TbxUseResFile(saved);
        if (!list) return;
        const int32_t size = TbxGetHandleSize(list);
        const auto* bytes = reinterpret_cast<const uint8_t*>(TbxDeref(list));
        entries_.assign(bytes, bytes + size - size % int32_t(kEntrySize));
        for (size_t at = 0; at + kEntrySize <= entries_.size(); at += kEntrySize) {
            // Bytes 0x01 and 0x2C make 300. The value goes back in the machine's own byte order,
            // which is how FindEntry reads it; the 16 text bytes before it need no change.
            const int16_t id = int16_t(entries_[at + 16] << 8 | entries_[at + 17]);
            std::memcpy(&entries_[at + 16], &id, 2);
        }
    }
};

} // namespace

// --- Tip sets ---

void HelpTipSet::Open() {
    if (open_) return;
    LoadEntries();
    open_ = true;
    ++changes_;
}

void HelpTipSet::Close() {
    if (!open_) return;
    UnloadEntries();
    open_ = false;
    ++changes_;
}

// Ids are kept without duplicates, in the order they were added.
void HelpTipSet::AddId(int16_t id) {
    if (!HasId(id)) ids_.push_back(id);
}
bool HelpTipSet::HasId(int16_t id) const { return std::find(ids_.begin(), ids_.end(), id) != ids_.end(); }
void HelpTipSet::RemoveId(int16_t id) { ids_.erase(std::remove(ids_.begin(), ids_.end(), id), ids_.end()); }

// An entry starts with 16 bytes of text, followed by its id in bytes 16 and 17. The id is copied
// out because the byte table promises no alignment. The result points into entries_ and is good
// only until that table is reloaded or emptied.
const uint8_t* HelpTipSet::FindEntry(int16_t id) const {
    for (size_t at = 0; at + kEntrySize <= entries_.size(); at += kEntrySize) {
        int16_t entryId;
        std::memcpy(&entryId, &entries_[at + 16], 2);
        if (entryId == id) return &entries_[at];
    }
    return nullptr;
}

// Opens the set if needed, which is why it can't be const. Both results are 0 whenever it returns
// false.
bool HelpTipSet::LookUpEntry(int16_t id, int16_t* list, int16_t* index) {
    *list = *index = 0;
    if (!open_) Open();
    const uint8_t* entry = FindEntry(id);
    if (!entry) return false;
    uint8_t text[16];
    std::memcpy(text, entry, 16);
    // The text field has 16 bytes, so the length byte is held to 15; a larger one would make the
    // parser read past the local copy.
    text[0] = std::min<uint8_t>(text[0], 15);
    return ParseTipReference(text, list, index);
}

// Accepts a colon, a list number, a comma and an index, with no spaces: ":5,12" gives list 5 and
// index 12. The shortest valid form is 4 characters, as in ":1,2". The results are set only when
// both numbers are good, so a caller never sees half a reference.
bool ParseTipReference(const uint8_t* text, int16_t* list, int16_t* index) {
    *list = *index = 0;
    const std::string s = Text(text);
    if (s.size() < 4 || s[0] != ':') return false;
    size_t comma = s.find(',');
    if (comma == std::string::npos) return false;
    auto number = [](const std::string& digits, int16_t* out) {
        // Five digits at most keep the sum at 99999 or less, so it can't overflow; the range test
        // then admits what fits a positive int16_t, refusing 0 and 40000 alike.
        if (digits.empty() || digits.size() > 5) return false;
        long value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        if (value < 1 || value > 32767) return false;
        *out = int16_t(value);
        return true;
    };
    int16_t l = 0, i = 0;
    if (!number(s.substr(1, comma - 1), &l) || !number(s.substr(comma + 1), &i)) return false;
    *list = l;
    *index = i;
    return true;
}

// Binds the set to the resource file that is current at the call, so the structure's file has to
// be current then. An earlier set is destroyed, and pointers got from StructureTipSet go with it.
void StructureHelpTips() {
    H().structureTips = std::make_unique<StructureTips>(CurrentResourceFile());
    H().structureTips->Open();
}

bool CreateHelpTips(int16_t resourceFile) {
    H().engineTips = std::make_unique<EngineTips>(resourceFile);
    H().engineTips->Open();
    return true;
}

void DeleteHelpTips() { H().engineTips.reset(); }

HelpTipSet* StructureTipSet() { return H().structureTips.get(); }
HelpTipSet* EngineTipSet() { return H().engineTips.get(); }

// The table and record a tip's references read: a field object's own table,
// else the current form's; the form's record for its own table, the table's
// current record for another.
static void TipValues(Handle object, int16_t* table, Handle* record) {
    *table = 0;
    *record = 0;
    const auto* form = static_cast<const FormState*>(CurrentFormContext);
    // A field whose table is 0 falls through to the form's table on the next line.
    if (object && FormObjectOf(object)->type == kFieldObjectType) *table = FormObjectAs<FieldObjectRecord>(object)->table;
    if (!*table && form) *table = int16_t(form->tableNumber);
    if (*table <= 0) return;
    // When the form is on this table but holds no record, the table's own current record is used
    // instead. If that isn't loaded, the record stays 0 while the table is still reported.
    if (form && *table == form->tableNumber && form->record) *record = form->record;
    else if (const TableContext* context = GetTableContext(*table)) *record = context->loaded ? context->recordBuffer : 0;
}

// Tries the sources in order until one gives text: the tip set, then the list and index, then the
// object's own resource. References in the text are expanded last. Returns false with an empty
// text when nothing is found; a length of 0 or less leaves the buffer untouched.
bool GetHelpTipText(int16_t id, int16_t list, int16_t index, Handle object, int16_t number, uint8_t* text,
                    int16_t length) {
    if (length <= 0) return false;
    text[0] = 0;
    if (length == 1) return false;
    // The sources write whole length-prefixed strings: they work in a
    // buffer of their own and the caller's gets what fits.
    uint8_t work[256] = {0};
    const bool dialog = InEngineDialog();
    if (id != 0) {
        if (dialog) {
            if (HelpTipSet* tips = EngineTipSet()) {
                // The dialog's texts live in the file its form came from (the
                // engine's, a plug-in's), which need not be the current one:
                // an application file opened above it may carry lists of the
                // same numbers.
                const auto* form = static_cast<const FormState*>(CurrentFormContext);
                const int16_t saved = TbxCurResFile();
                if (form && form->dialogContext && form->dialogContext->resourceFile > 0)
                    TbxUseResFile(form->dialogContext->resourceFile);
                tips->GetTipText(list, index, work, sizeof work);
                // Restored before the fallback below, which therefore reads the string list with
                // the caller's resource file current.
                TbxUseResFile(saved);
            }
        } else if (HelpTipSet* tips = StructureTipSet()) {
            tips->GetTipText(id, 0, work, sizeof work);
        }
    }
    if (!work[0] && list != 0 && index > 0) GetIndexedString(work, list, index);
    // The object's own resource is a last resort outside engine dialogs. It is raw text without a
    // length byte, so its size gives the length.
    if (!work[0] && !dialog && object && number != 0) {
        if (Handle own = GetDerivedResource(object, number)) {
            CopyTipBytes(reinterpret_cast<const uint8_t*>(TbxDeref(own)), TbxGetHandleSize(own), work);
        }
    }
    if (!work[0]) return false;
    int16_t table = 0;
    Handle record = 0;
    if (object) TipValues(object, &table, &record);
    // Expansion runs in the full-size buffer before the cut to the caller's length, because it can
    // change how long the text is and a cut made earlier could split a reference.
    ExpandReferencesInPString(work, 255, table, record, false);
    const uint8_t kept = uint8_t(std::min<int32_t>(work[0], length - 1));
    text[0] = kept;
    std::memcpy(text + 1, work + 1, kept);
    return kept != 0;
}

void LookUpHelpTipEntry(int16_t id, int16_t* list, int16_t* index) {
    *list = *index = 0;
    if (HelpTipSet* tips = StructureTipSet()) tips->LookUpEntry(id, list, index);
}

// --- The Help menu ---

std::string HelpPlaceFolder(int32_t place) {
    switch (place) {
    case kHelpProgramFolder: return win32::GetProgramFolder();
    case kHelpStructureFolder:
        return StructureFileLocation ? std::filesystem::path(TbxFSpPath(StructureFileLocation)).parent_path().string()
                                     : std::string();
    case kHelpStructurePlugins:
    case kHelpProgramPlugins:
    case kHelpSystemPlugins: {
        OSErr error = noErr;
        // The unique_ptr takes over the returned folder object and frees it on each way out.
        std::unique_ptr<FolderSpec> folder(
            GetPluginFolderName(int16_t(place - kHelpStructurePlugins), kPluginFolderCode, &error));
        if (!folder) return {};
        std::string path = win32::PathFromAnsi(folder->AnsiName().c_str());
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        return path;
    }
    default: return {};
    }
}

// A place or kind of 0 on entry means "search them all"; on success both receive what was found,
// and on failure they keep their values. With test set, the file is located but not opened. True
// means the file exists, not that a program managed to show it.
bool OpenHelpFile(const std::string& name, int32_t* place, int32_t* fileKind, int32_t context, bool test) {
    std::vector<int32_t> places, kinds;
    if (*place) places = {*place};
    else places = {1, 2, 3, 4, 5};
    if (*fileKind) kinds = {*fileKind};
    else kinds = {kHlpHelpFile, kHtmHelpFile};
    // The kind is the outer loop, so a ".hlp" file in the last place wins over a ".htm" file in
    // the first.
    for (int32_t kind : kinds)
        for (int32_t where : places) {
            const std::string path = ExistingHelpFile(HelpPlaceFolder(where), name, kind);
            if (path.empty()) continue;
            *place = where;
            *fileKind = kind;
            if (!test) OpenFoundHelpFile(path, kind, context);
            return true;
        }
    return false;
}

void BuildHelpMenu() {
    HelpState& h = H();
    h.entries.clear();
    h.structurePlace = h.structureFileKind = 0;
    int32_t pluginFiles = 0;
    // Counted ahead of time because the separator after the structure's entry is wanted only if
    // plug-in entries will follow it.
    for (int16_t kind = 0; kind <= 2; ++kind) pluginFiles += FindHelpFilesInPluginFolder(nullptr, kind);
    const std::string structure = StructureBaseName();
    bool found = false;
    for (int32_t place : {kHelpStructureFolder, kHelpStructurePlugins}) {
        // OpenHelpFile writes to its arguments, so it gets fresh copies on each pass; kind 0 lets
        // it take either file type.
        int32_t where = place, kind = 0;
        if (!structure.empty() && OpenHelpFile(structure, &where, &kind, 0, true)) {
            h.structurePlace = where;
            h.structureFileKind = kind;
            found = true;
            break;
        }
    }
    if (found) {
        HelpMenuEntry entry{kStructureHelp, h.structureFileKind, h.structurePlace, {}};
        SetName(entry.name, structure);
        h.entries.push_back(entry);
        if (pluginFiles > 0) h.entries.push_back(HelpMenuEntry{kHelpSeparator, 0, 0, {}});
    }
    for (int16_t kind = 0; kind <= 2; ++kind) FindHelpFilesInPluginFolder(&h.entries, kind);
    if (!h.entries.empty()) h.entries.push_back(HelpMenuEntry{kHelpSeparator, 0, 0, {}});

    // The menu's own first item stays; the table's items follow it.
    while (GetLastMenuItemCount() > 1) DeleteHelpMenuItem(int16_t(GetLastMenuItemCount()));
    // The old items are gone by now, so their texts can be dropped. The vector gets its full size
    // before the loop because menu items hold pointers into these strings, and growing it later
    // could move them.
    h.itemTexts.assign(h.entries.size(), std::string());
    for (size_t i = 0; i < h.entries.size(); ++i) {
        // Position 0 belongs to the menu's own item. With a structure entry, a separator, two
        // plug-in files and the closing separator, the positions are 1 to 5 and the commands are
        // 2, 4 and 5; HandleHelpMenuChoice relies on this numbering.
        const int16_t position = int16_t(i + 1);
        const HelpMenuEntry& entry = h.entries[i];
        if (entry.kind == kHelpSeparator) {
            InsertHelpMenuItem(position, 0, 0);
            continue;
        }
        const std::string name = entry.kind == kStructureHelp ? structure : Text(entry.name);
        h.itemTexts[i] = win32::AnsiFromUtf8(HelpItemText(name));
        if (InsertHelpMenuItem(position, uint32_t(position + 1), reinterpret_cast<uintptr_t>(h.itemTexts[i].c_str())))
            SetHelpItemText(position, h.itemTexts[i]);
    }
}

const std::vector<HelpMenuEntry>& HelpMenuEntries() { return H().entries; }

// The upper 16 bits hold the menu and the lower 16 the item. Item 2 gives number 1 and so
// entries[0]; item 1 is the menu's own and is refused, as are separators.
bool HandleHelpMenuChoice(int32_t menuChoice) {
    const int16_t menu = int16_t(menuChoice >> 16), item = int16_t(menuChoice & 0xFFFF);
    if (menu != kHelpMenuId && menu != -kHelpMenuId) return false;
    const int32_t number = item - 1; // entries are numbered from 1
    if (number < 1 || size_t(number) > H().entries.size()) return false;
    const HelpMenuEntry& entry = H().entries[size_t(number - 1)];
    if (entry.kind != kStructureHelp && entry.kind != kPluginHelp) return false;
    // Copies, since OpenHelpFile writes through these pointers and the table must not change. Both
    // are already definite, so only the recorded place and type are tried.
    int32_t place = entry.place, kind = entry.fileKind;
    return OpenHelpFile(Text(entry.name), &place, &kind, 0, false);
}

// Kind 2 asks for the engine's help and kind 3 for the structure's, both without a context. Any
// other kind follows the situation: the engine's help inside an engine dialog, otherwise the
// structure's, opened at the item's context number.
bool ShowContextHelp(int16_t message, int16_t kind, Handle item) {
    if (message != kHelpRequestMessage) return false;
    if (kind == 2 || (kind != 3 && InEngineDialog())) {
        uint8_t name[256];
        // Process number 1 gets the user help file, other processes the design one. The name comes
        // from the help strings and is searched in the program folder alone, as either file type.
        GetIndexedString(name, kHelpStrings, CurrentProcessNumber == kUserProcessNumber ? kUserHelpName : kDesignHelpName);
        int32_t place = kHelpProgramFolder, fileKind = 0;
        return OpenHelpFile(MacTextToUtf8Lines(name + 1, name[0]), &place, &fileKind, kind == 2 ? 0 : ItemContext(item), false);
    }
    const std::string structure = StructureBaseName();
    // The place is set by BuildHelpMenu, so this answers false until a build has found the
    // structure's help file, and again after ResetHelp.
    if (structure.empty() || !H().structurePlace) return false;
    int32_t place = H().structurePlace, fileKind = H().structureFileKind;
    return OpenHelpFile(structure, &place, &fileKind, kind == 3 ? 0 : ItemContext(item), false);
}

// Destroys both tip sets, so pointers got from StructureTipSet or EngineTipSet must not be kept
// across this call. Tips and menu entries stay empty until they are created and built again.
void ResetHelp() {
    HelpState& h = H();
    h.entries.clear();
    h.itemTexts.clear();
    h.structurePlace = h.structureFileKind = 0;
    h.structureTips.reset();
    h.engineTips.reset();
}
