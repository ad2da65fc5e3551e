// Page files of the web folder: the page cache that keeps recently read
// pages in memory, ordered by how often they are asked for.
//
// The cache is one global list of entries, each a fixed memory block
// outside the handle heap holding the file's identity, its hit count and
// the page's bytes. The list stays in descending order of hits (older
// entries first among equals), so lookups find the most asked-for pages
// first and eviction takes the least asked-for from the end. Against the
// limit an entry counts its data size plus a fixed 290 bytes, rounded up to
// a multiple of 4. A limit of 0 turns the cache off.
#pragma once

#include <cstdint>
#include <sys/stat.h>

#include "platform/toolbox/MacTypes.h"

// Which file a page came from and when it was last changed: the folder
// (device and inode of the directory, so two spellings of one folder are
// the same) and the name, compared without regard to case.
struct PageFileIdentity {
    uint32_t modificationDate = 0;  // toolbox seconds; 0 when unknown
    uint64_t volume = 0;
    uint64_t directory = 0;
    uint8_t name[256] = {};  // length-prefixed
};

// The bytes an entry of `size` data bytes counts against the limit.
int32_t PageCacheEntryCost(int32_t size);

// Starts an empty cache with the limit in bytes (0: off).
void InitPageCache(int32_t limit);
// Frees every entry and turns the cache off until it is reset; the bytes
// freed (the memory-shortage step counts them).
int32_t ClearPageCache();
// Drops the kept codes of the value tags' expressions (with the page cache).
void ClearKeptExpressions();
// Clears, then starts again with the limit of the web settings.
void ResetPageCache();
// A copy of the cached page in a new handle (null when not cached or when
// the copy cannot be made). A hit copies the stored identity back into
// *identity (so the caller sees the cached modification date), counts the
// hit and moves the entry towards the front.
Handle LookupPageCache(PageFileIdentity* identity);
// Caches a page (replacing an entry of the same file, keeping its count);
// nothing happens when the cache is off, the name is empty, the page does
// not fit the limit or no memory is left.
void StorePageCache(const PageFileIdentity& identity, const void* data, int32_t size);
// Drops the entry of a file (a stale copy).
void RemovePageCacheEntry(const PageFileIdentity& identity);
// Copies a new identity (a new modification date) into the file's entry.
void RefreshPageCacheEntry(const PageFileIdentity& identity);
// The number of entries and the percentage of the limit in use (0 and 0
// when the cache is off).
void GetPageCacheUsage(int32_t* entries, int32_t* percent);
// The name (length-prefixed) and hit count of the n-th entry from the
// front (1-based); false past the end.
bool GetPageCacheEntryInfo(int32_t n, uint8_t* name, int32_t* hits);
// The limit and the bytes in use.
int32_t PageCacheLimit();
int32_t PageCacheBytesInUse();
// For tests: sets the hit count of the n-th entry from the front.
void SetPageCacheEntryHits(int32_t n, int32_t hits);

#include <string>

// The one resolver of URLs to files of the web folder, used for static
// files, pages, includes, PATH_TRANSLATED and the extensions' path
// mapping. The URL path (without its query) is decoded from URL escapes,
// then walked segment by segment from `startFolder` (a real folder inside
// the web folder; null or empty for the web folder itself): '/' and '\' are
// separators, ".." and "__" go to the parent folder but never above the
// web folder, other names step into sub-folders. The file found must lie
// inside the web folder by its canonical path (links leading out are
// refused) and must not be one of the engine's own files (structure, data,
// segments, logs, keys); it must be a plain file. 0 with the canonical
// path in *resolved, -43 when refused or missing.
int32_t ResolveWebPath(const char* urlPath, int32_t length, const char* startFolder, std::string* resolved);
// A resolved file opened for reading on the way (fd -1 when it was not:
// the caller opens it by its path), with its status.
struct OpenedWebFile {
    int fd = -1;
    struct stat info {};
};
// The same walk under another folder than the server's web folder; with
// `opened`, the file found is also opened for reading when that costs the
// walk nothing (the caller closes it).
int32_t ResolveWebPathUnder(const char* rootFolder, const char* urlPath, int32_t length, const char* startFolder,
                            std::string* resolved, OpenedWebFile* opened = nullptr);
// Forgets the folder the last folder step started from (tests).
void ForgetLastFolderStep();

// The folders of the running request: the web folder it may serve from (the
// folder the application gave its process or its context, else the
// server's) and the folder relative URLs start from (the folder of the last
// page the context sent; empty for the web folder). A URL's first segment
// "_" always starts from the web folder.
struct WebFolders {
    std::string root;
    std::string start;
};
WebFolders CurrentWebFolders();
// Resolves a URL of the running request through ResolveWebPathUnder.
int32_t ResolveRequestPath(const char* urlPath, int32_t length, std::string* resolved,
                           OpenedWebFile* opened = nullptr);
// The context's page folder becomes the folder of a page file it sends.
void SetPageFolder(const std::string& filePath);
// Sets the running process's web folder from a "/"-separated path relative
// to its current web folder (else the structure's folder): ".." and "__" go
// one folder up. The application chooses this folder, so it is not confined
// to the server's web folder; files are then served only from inside it.
// 0, or -120 when a folder is missing.
int32_t ResolveUrlToFile(Handle path);
// The toolbox file layer's id of a folder, and back (canonical; 0 and
// empty when unknown).
int32_t FolderIdForPath(const std::string& folder);
std::string PathForFolderId(int32_t id);
// True when a path names one of the files the server never sends.
bool IsEngineFilePath(const char* path, size_t length);

// Static files of these kinds and sizes go through the page cache.
constexpr int32_t kCachedStaticFileLimit = 131072;
// Reads a resolved file of the web folder whole into a new handle, through
// the page cache when `cacheUpTo` is positive and the file is no larger:
// a cached copy serves only while its modification date equals the file's,
// a stale one is dropped and the file read again. *modified receives the
// file's date (toolbox seconds, GMT). Null with *error set (-43 missing or
// not a plain file, -108 no memory, an I/O error).
Handle ReadWebFile(const std::string& path, int32_t cacheUpTo, uint32_t* modified, int32_t* error);

struct GrowableBuffer;

// Pages are read through the page cache whatever their size (the cache's
// own limit decides).
constexpr int32_t kCachedPageLimit = 0x7FFFFFFF;

// What the tag processor knows of the page it works on: whether it is being
// inserted into another page (its own includes are then refused) and its
// file (empty for a page that is no file).
struct IncludeContext {
    bool embedded = false;
    std::string path;
};
// Expands the tags of a page text (in the engine's characters) in place:
// values, methods, includes, conditions and loops, with the running
// request's context current for each evaluation. The output of value tags
// is never read as tags again.
void ProcessPageText(Handle page, const IncludeContext& include);
// The page pipeline: the resolved page file (or, when given, the page text
// in ISO-8859-1) is translated into the engine's characters, its tags
// expanded and, in context mode, its links rewritten to keep the context;
// the result goes to `out`. An embedded page (fullPage false) gives only
// its body, with its FORM tags turned into FONT tags. A full page read in
// a context makes its folder the context's page folder. The error of the
// read (-43, -108), or 0.
int32_t LoadAndProcessPage(GrowableBuffer* out, const std::string& path, bool fullPage, Handle pageText);
