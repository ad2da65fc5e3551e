/*
 * Walks one folder with the Win32 find calls and turns its entries into new file or folder
 * objects. Next loops over ReadEntry, which steps the find handle and fills the current path and
 * folder flag, and Match, which makes an object from that state or answers null to skip it. A new
 * search has index_ at -1, so Next answers null until Restart sets it to 0 and the following read
 * opens the handle. When the folder is exhausted, Next closes the handle and puts index_ back to
 * -1.
 */
#include "framework/foundation/FileSearch.h"

#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/FileTypeFilter.h"
#include "platform/win32/FileFind.h"

namespace {

// A shell link is a file whatever its target is, though the directory calls
// report a link to a folder with the folder attribute.
bool IsLinkName(const char16_t* name) {
    int32_t n = 0;
    while (name[n] != 0)
        ++n;
    // The dot must sit four places from the end: "a.lnk" has n = 5 and its dot at index 1. Only
    // ASCII letters are folded to upper case before the comparison.
    if (n < 4 || name[n - 4] != u'.') return false;
    const char* link = "LNK";
    for (int i = 0; i < 3; ++i) {
        char16_t ch = name[n - 3 + i];
        if (ch >= u'a' && ch <= u'z') ch = char16_t(ch - u'a' + u'A');
        if (ch != char16_t(link[i])) return false;
    }
    return true;
}

} // namespace

// --- FileSearch ---

FileSearch::FileSearch(int32_t criteria)
    : resolveLinks_((criteria & kSearchResolveLinks) != 0),
      includeHidden_((criteria & kSearchHidden) != 0),
      includeFolders_((criteria & kSearchFolders) != 0),
      includeFiles_((criteria & kSearchFiles) != 0) {}

FileSearch::~FileSearch() {
    delete filter_;
}

FileSpec* FileSearch::Last() {
    // Leaves the search at its end, so Current answers null afterwards while GetCount still holds
    // the number of matches.
    FileSpec* last = Restart();
    while (FileSpec* next = Next()) {
        delete last;
        last = next;
    }
    return last;
}

void FileSearch::SetTypeFilter(FileTypeFilter* filter) {
    // Setting the filter already held must do nothing, or it would be deleted and then kept.
    if (filter == filter_) return;
    delete filter_;
    filter_ = filter;
}

// --- Win32FileSearch ---

Win32FileSearch::Win32FileSearch(FolderSpec* folder, int32_t criteria, uint32_t type)
    : FileSearch(criteria) {
    folder->GetNameWithExtension(&folderPath_);
    pattern_.CopyFrom(&folderPath_);
    // The pattern and the entry paths are built by plain appending, so the folder's name has to
    // end with its separator.
    pattern_.AppendChar('*', kAnsiKind);
    if (type != 0) {
        filter_ = new FileTypeFilter;
        filter_->AddType(type, 0);
    }
}

Win32FileSearch::~Win32FileSearch() {
    CloseFind();
}

void Win32FileSearch::CloseFind() {
    if (find_ != win32::INVALID_HANDLE_VALUE) win32::FindClose(find_);
    find_ = win32::INVALID_HANDLE_VALUE;
}

FileSpec* Win32FileSearch::Restart() {
    // The old find handle stays open here; ReadEntry closes it when it sees index_ at 0.
    index_ = 0;
    count_ = 0;
    return Next();
}

void Win32FileSearch::RewindIfAtFirst() {
    if (index_ != 1) return;
    index_ = 0;
    count_ = 0;
}

bool Win32FileSearch::ReadEntry(win32::DWORD* attributes, bool* dotted) {
    win32::WIN32_FIND_DATAW data;
    if (index_ == 0) {
        CloseFind();
        UnicodeHandleString wide;
        // This prefix makes Windows take the path literally and lifts the usual MAX_PATH limit.
        wide.SetFromAnsiText("\\\\?\\");
        wide.Append(&pattern_);
        auto* chars = static_cast<char16_t*>(wide.LockChars());
        find_ = win32::FindFirstFileW(chars, &data);
        wide.UnlockChars();
        if (find_ == win32::INVALID_HANDLE_VALUE) return false;
    } else if (!win32::FindNextFileW(find_, &data)) {
        return false;
    }
    // Counts skipped entries as well, so index_ can run ahead of count_.
    ++index_;
    *attributes = data.dwFileAttributes;
    *dotted = data.cFileName[0] == u'.';
    bool folder = (data.dwFileAttributes & win32::FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (folder && (data.dwFileAttributes & win32::FILE_ATTRIBUTE_REPARSE_POINT) &&
        IsLinkName(data.cFileName))
        folder = false;
    currentIsFolder_ = folder;
    currentPath_.CopyFrom(&folderPath_);
    for (const char16_t* ch = data.cFileName; *ch != 0; ++ch)
        currentPath_.AppendUnicodeChar(*ch);
    return true;
}

FileSpec* Win32FileSearch::Next() {
    if (index_ == -1) return nullptr;
    win32::DWORD attributes = 0;
    bool dotted = false;
    while (ReadEntry(&attributes, &dotted)) {
        if (dotted) continue;
        if (FileSpec* match = Match(attributes)) {
            ++count_;
            return match;
        }
    }
    CloseFind();
    index_ = -1;
    return nullptr;
}

FileSpec* Win32FileSearch::Match(win32::DWORD attributes) {
    if ((attributes & win32::FILE_ATTRIBUTE_HIDDEN) && !includeHidden_) return nullptr;
    if (currentIsFolder_) return includeFolders_ ? new FolderSpec(&currentPath_) : nullptr;
    // Links count as files here, so without includeFiles_ even a link to a folder is not followed.
    if (!includeFiles_) return nullptr;
    auto* file = new DiskFile(&currentPath_, 0, 0);
    if (resolveLinks_ && file->IsAlias()) {
        FileSpec* target = file->ResolveAlias();
        delete file;
        if (target == nullptr) return nullptr;
        // A folder reached through a link depends on includeFolders_ alone and bypasses the type
        // filter. The hidden test above looked at the link's own attributes.
        if (target->IsFolder()) {
            if (includeFolders_) return target;
            delete target;
            return nullptr;
        }
        file = static_cast<DiskFile*>(target);
    }
    if (filter_ != nullptr && !filter_->Accepts(file->GetFileType())) {
        delete file;
        return nullptr;
    }
    return file;
}

FileSpec* Win32FileSearch::Current() {
    if (index_ <= 0) return nullptr;
    // Built from the path last read, so for a resolved link this is the link itself and not its
    // target.
    if (currentIsFolder_) return new FolderSpec(&currentPath_);
    return new DiskFile(&currentPath_, 0, 0);
}
