/*
 * Converts a query between two in-memory handles, one of criteria lines and one of their paths,
 * and a flat document in file byte order. The document is a two-byte line count, then every line,
 * then every path, so its size follows from the count alone. Writing builds the whole document
 * with QueryDocumentBytes before the data fork is opened; reading loads the whole file and has
 * ReadQueryDocumentBytes check it before the caller's handles are touched. The file functions show
 * an error message on failure, while the byte functions just return 0 or false.
 */
#include "engine/tools/editors/Queries.h"

#include "engine/db/DataFile.h"
#include "engine/db/FileLocations.h"
#include "engine/core/Errors.h"
#include "engine/util/memory/HandleLock.h"
#include "engine/lang/memory/QueryLines.h"
#include "framework/foundation/EngineTypeCodes.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Swaps.h"

#include <cstring>
#include <vector>

namespace {

constexpr int32_t kCountSize = 2;
constexpr int32_t kBytesPerLine = kQueryLineFileSize + kQueryPathSize;

// Messages of query files that cannot be read or written.
constexpr int16_t kQueryFileUnreadable = 37;
constexpr int16_t kQueryFileUnwritable = 38;
// The largest document: 32767 lines.
constexpr int32_t kLargestDocument = 2 + 32767 * (96 + 12);

// High byte first whatever the machine's order: 01 2C gives 300, and FF FF gives -1, which callers
// refuse as a count or a path length.
int16_t BigWord(const uint8_t* p) { return int16_t(uint16_t(p[0] << 8 | p[1])); }

// Whether a file-form line and its path can be taken as they are: a path
// of 0 to 5 steps and, for an alpha or text value, at most 80 characters.
bool LineAcceptable(const uint8_t* line, const uint8_t* path) {
    // The path is still in file order here, so its length goes through BigWord; the field type and
    // the text's length byte are single bytes and read the same in either order.
    int16_t length = BigWord(path);
    if (length < 0 || length > kQueryMaxPathLength) return false;
    uint8_t type = line[6];
    if ((type == kFieldAlpha || type == kFieldText) && line[8] > kQueryValueTextMax) return false;
    return true;
}

} // namespace

Handle QueryDocumentBytes(Handle lines, Handle paths, int16_t count, int16_t queryTable) {
    if (count < 0) count = 0;
    int32_t lineBytes = int32_t(count) * kQueryLineFileSize, pathBytes = int32_t(count) * kQueryPathSize;
    // Handles shorter than the count calls for are refused, so the copies below cannot read past
    // their ends. With a count of 0 both handles may be null.
    if (count > 0 && (!lines || !paths || TbxGetHandleSize(lines) < lineBytes || TbxGetHandleSize(paths) < pathBytes))
        return 0;
    Handle out = TbxNewHandle(kCountSize + lineBytes + pathBytes);
    if (!out) return 0;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(TbxDeref(out));
    bytes[0] = uint8_t(uint16_t(count) >> 8);
    bytes[1] = uint8_t(count);
    if (count == 0) return out;
    // The lines are converted in a copy, so the caller's stay in memory order.
    Handle copy = TbxNewHandle(lineBytes);
    if (!copy) {
        TbxDisposeHandle(out);
        return 0;
    }
    std::memcpy(TbxDeref(copy), TbxDeref(lines), lineBytes);
    // The last argument gives the direction: 0 turns memory order into file order, 1 in
    // ReadQueryDocumentBytes turns it back.
    SwapQueryLines(copy, count, queryTable, 0);
    // The pointer is taken again because allocating the copy may have moved the block behind out.
    bytes = reinterpret_cast<uint8_t*>(TbxDeref(out));
    std::memcpy(bytes + kCountSize, TbxDeref(copy), lineBytes);
    TbxDisposeHandle(copy);
    uint8_t* pathOut = bytes + kCountSize + lineBytes;
    std::memcpy(pathOut, TbxDeref(paths), pathBytes);
    TbxSwapWordArray(pathOut, pathBytes / 2);
    return out;
}

bool ReadQueryDocumentBytes(const uint8_t* data, int32_t size, int16_t queryTable, Handle lines, Handle paths,
                            int16_t* count) {
    if (!data || size < kCountSize || !lines || !paths) return false;
    int16_t n = BigWord(data);
    // The size must match exactly: a count of 3 needs 2 + 3 * kBytesPerLine bytes, and a shorter
    // or longer document is refused. A bare count of 0 is a valid empty query.
    if (n < 0 || int64_t(size) != kCountSize + int64_t(n) * kBytesPerLine) return false;
    const uint8_t* fileLines = data + kCountSize;
    const uint8_t* filePaths = fileLines + int32_t(n) * kQueryLineFileSize;
    // All lines are checked before anything is allocated, so one bad line refuses the whole
    // document and the caller's handles keep their contents.
    for (int32_t i = 0; i < n; ++i)
        if (!LineAcceptable(fileLines + i * kQueryLineFileSize, filePaths + i * kQueryPathSize)) return false;
    int32_t lineBytes = int32_t(n) * kQueryLineFileSize, pathBytes = int32_t(n) * kQueryPathSize;
    // Both handles are resized on the side first, so that a memory error
    // leaves the caller's lines as they were.
    Handle newLines = TbxNewHandle(lineBytes), newPaths = TbxNewHandle(pathBytes);
    if (!newLines || !newPaths) {
        if (newLines) TbxDisposeHandle(newLines);
        if (newPaths) TbxDisposeHandle(newPaths);
        return false;
    }
    if (lineBytes) std::memcpy(TbxDeref(newLines), fileLines, lineBytes);
    if (pathBytes) std::memcpy(TbxDeref(newPaths), filePaths, pathBytes);
    SwapQueryLines(newLines, n, queryTable, 1);
    if (pathBytes) TbxSwapWordArray(TbxDeref(newPaths), pathBytes / 2);
    TbxSetHandleSize(lines, lineBytes);
    TbxSetHandleSize(paths, pathBytes);
    if (TbxGetHandleSize(lines) != lineBytes || TbxGetHandleSize(paths) != pathBytes) {
        TbxDisposeHandle(newLines);
        TbxDisposeHandle(newPaths);
        return false;
    }
    if (lineBytes) std::memcpy(TbxDeref(lines), TbxDeref(newLines), lineBytes);
    if (pathBytes) std::memcpy(TbxDeref(paths), TbxDeref(newPaths), pathBytes);
    TbxDisposeHandle(newLines);
    TbxDisposeHandle(newPaths);
    *count = n;
    return true;
}

bool ReadQueryFile(const FSSpec* file, int16_t queryTable, Handle lines, Handle paths, int16_t* count) {
    int16_t ref = 0;
    OSErr err = TbxFSpOpenDF(file, 1, &ref);
    if (err != noErr) {
        ShowErrorWithName(kQueryFileUnreadable, err, file->name);
        return false;
    }
    int32_t size = 0;
    err = TbxGetEOF(ref, &size);
    std::vector<uint8_t> bytes;
    // The size is bounded before the buffer is allocated, so a damaged or foreign file cannot ask
    // for an arbitrary amount of memory.
    if (err == noErr && (size < kCountSize || size > kLargestDocument)) err = eofErr;
    if (err == noErr) {
        bytes.resize(size_t(size));
        int32_t read = size;
        err = TbxFSRead(ref, &read, bytes.data());
        // A short read counts as a failure, because the parser is given the full size.
        if (err == noErr && read != size) err = eofErr;
    }
    TbxFSClose(ref);
    // From the open onwards failures are gathered in err, so the file is closed on each path;
    // refused contents are reported as eofErr.
    if (err == noErr && !ReadQueryDocumentBytes(bytes.data(), size, queryTable, lines, paths, count)) err = eofErr;
    if (err != noErr) ShowErrorWithName(kQueryFileUnreadable, err, file->name);
    return err == noErr;
}

bool WriteQueryFile(const FSSpec* file, Handle lines, Handle paths, int16_t count, int16_t queryTable) {
    OSErr err = TbxFSpCreate(file, EngineCreatorCode, kQueryFileType, 0);
    // An existing file is replaced, not overwritten in place, so no tail of a longer old document
    // can remain; the reader would refuse such a tail because it demands an exact size.
    if (err == dupFNErr) {
        TbxFSpDelete(file);
        err = TbxFSpCreate(file, EngineCreatorCode, kQueryFileType, 0);
    }
    if (err != noErr) {
        ShowErrorWithName(kQueryFileUnwritable, err, file->name);
        return false;
    }
    Handle document = QueryDocumentBytes(lines, paths, count, queryTable);
    if (!document) {
        ShowErrorWithName(kQueryFileUnwritable, memFullErr, file->name);
        return false;
    }
    int16_t ref = 0;
    err = TbxFSpOpenDF(file, 3, &ref);
    if (err == noErr) {
        int32_t size = TbxGetHandleSize(document);
        err = TbxSetFPos(ref, fsFromStart, 0);
        if (err == noErr) err = TbxFSWrite(ref, &size, TbxDeref(document));
        TbxFSClose(ref);
    }
    TbxDisposeHandle(document);
    if (err != noErr) ShowErrorWithName(kQueryFileUnwritable, err, file->name);
    FlushAllVolumes();
    return err == noErr;
}
