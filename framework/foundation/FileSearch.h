// Folder searches: the entries of one folder, one at a time, as new
// FolderSpec and DiskFile objects that pass the search's criteria and type
// filter.
//
// Criteria (bits of the criteria word): 2 include folders, 4 include files,
// 8 include hidden entries, 16 resolve shell links (a link is replaced by its
// target; a link that does not resolve is skipped). Names starting with "."
// are never returned. A file passes the type filter when there is none, when
// its list is empty, when its type is in the list, or when the list holds
// "????".
//
// Every object a search returns is new and belongs to the caller.
#pragma once

#include "framework/foundation/RootObject.h"
#include "framework/foundation/StringObject.h"
#include "platform/win32/Types.h"

#include <cstdint>

class FileSpec;
class FileTypeFilter;
class FolderSpec;

enum : int32_t {
    kSearchFolders = 2,
    kSearchFiles = 4,
    kSearchHidden = 8,
    kSearchResolveLinks = 16,
};

class FileSearch : public RootObject {
public:
    explicit FileSearch(int32_t criteria);
    ~FileSearch() override;

    virtual void Begin() {}
    // The next match; null at the end and for a search not yet restarted.
    virtual FileSpec* Next() = 0;
    // A new object for the entry last read; null before the first.
    virtual FileSpec* Current() = 0;
    // Starts again when exactly one entry has been read.
    virtual void RewindIfAtFirst() = 0;
    // Starts the search and answers the first match.
    virtual FileSpec* Restart() = 0;
    // Runs the whole search and answers its last match (the ones before are
    // destroyed); null when nothing matches.
    virtual FileSpec* Last();
    // Matches returned since the last restart.
    virtual int32_t GetCount() = 0;
    // Whether the search is not running.
    virtual bool AtEnd() = 0;

    // Replaces (and destroys) the filter; the search owns the new one.
    void SetTypeFilter(FileTypeFilter* filter);
    FileTypeFilter* GetTypeFilter() { return filter_; }

protected:
    FileTypeFilter* filter_ = nullptr;
    uint8_t resolveLinks_;
    uint8_t includeHidden_;
    uint8_t includeFolders_;
    uint8_t includeFiles_;
};

// A search over the file system's directory calls.
class Win32FileSearch : public FileSearch {
public:
    // With a non-zero type the filter holds that one type.
    Win32FileSearch(FolderSpec* folder, int32_t criteria, uint32_t type);
    ~Win32FileSearch() override;

    FileSpec* Next() override;
    FileSpec* Current() override;
    void RewindIfAtFirst() override;
    FileSpec* Restart() override;
    int32_t GetCount() override { return count_; }
    bool AtEnd() override { return index_ == -1; }

private:
    // Reads the next directory entry into the current path, with its
    // attributes and whether its name starts with "."; false when the folder
    // is exhausted.
    bool ReadEntry(win32::DWORD* attributes, bool* dotted);
    // The object for the current entry, or null when the criteria skip it.
    FileSpec* Match(win32::DWORD attributes);
    void CloseFind();

    UnicodeHandleString pattern_;
    UnicodeHandleString folderPath_;
    UnicodeHandleString currentPath_;
    uint8_t currentIsFolder_ = 0;
    win32::HANDLE find_ = win32::INVALID_HANDLE_VALUE;
    // -1 not running, 0 restart pending, n > 0 entries read from the folder.
    int32_t index_ = -1;
    int32_t count_ = 0;
};
