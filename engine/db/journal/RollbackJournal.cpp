// The data file's rollback journal: before-images of overwritten bytes,
// kept from one completed flush to the next, and their replay at open.
#include "engine/db/RollbackJournal.h"

#include "engine/db/FileLocations.h"
#include "engine/util/resources/IndexedStrings.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Random.h"
#include "platform/toolbox/Swaps.h"
#include "platform/screen/TickClock.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <string>

namespace {

// Before bytes that the last completed flush recorded are overwritten, JournalBeforeWrite and
// JournalRanges copy them into a side file next to segment 1 and sync it, so the old state can be
// put back. The first such copy starts a session; CompleteJournalSession ends it by deleting the
// side file, and from then on the new bytes count as the recorded state. ReplayRollbackJournal,
// run at open, finds a side file that outlived its session, checks it against the segments and
// writes the old bytes back. The running session lives in the one journal object, whose recorded
// ends decide what is copied.
constexpr uint32_t kJournalMagic = 0x314A5A51; // "QZJ1" read as a host long
constexpr FourCharCode kJournalType = MakeFourCharCode("QZJR");
constexpr int32_t kPathBytes = 256;
// A segment's record in the header is its 4-byte recorded end and a 256-byte path field with a
// length byte in front, 260 bytes. With 12 bytes before the records and a 4-byte checksum after
// them, a header for two segments takes 12 + 520 + 4 = 536 bytes.
constexpr int32_t kSegmentRecord = 4 + kPathBytes;
constexpr int32_t kEntryHead = 16;
constexpr int16_t kJournalMessages = 170;

FaultPointHook faultHook = nullptr;

struct JournalState {
    bool active = false;
    int16_t fileRef = 0;
    uint32_t session = 0;
    int32_t end = 0; // where the next entry goes
    FSSpec location{};
    // Per segment (index n - 1): the allocated end the file recorded when
    // the session began, and the byte ranges already journaled.
    std::vector<int32_t> recordedEnds;
    // Maps the start of a journaled range to its end, exclusive. Cover merges ranges that overlap
    // or touch, so those in a map stay apart and Uncovered can walk them in order.
    std::vector<std::map<int32_t, int32_t>> covered;
    bool replaying = false;
};
JournalState journal;

// 32-bit FNV-1a over the bytes, with the seed mixed into the starting hash. Passing an earlier
// result as hash chains two buffers into one sum, as EntryChecksum does.
uint32_t Checksum(uint32_t seed, const void* data, size_t size, uint32_t hash = 2166136261u) {
    hash ^= seed;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 16777619u;
    return hash;
}

// The head fields are hashed first and their sum becomes the start for the bytes, so damage to the
// segment, offset or length shows up just as damage to the bytes does. The session is the seed,
// which ties an entry to the header it was written under.
uint32_t EntryChecksum(uint32_t session, int32_t segment, int32_t offset, int32_t length, const uint8_t* bytes) {
    int32_t head[3] = {segment, offset, length};
    return Checksum(session, bytes, size_t(length), Checksum(session, head, sizeof head));
}

int16_t SegmentOfFile(int16_t fileRef) {
    for (int16_t n = 1; n <= DataSegmentCount(); ++n) {
        const SegmentState* runtime = SegmentRuntime(n);
        if (runtime && runtime->open && runtime->fileRef == fileRef) return n;
    }
    return 0;
}

OSErr WriteAt(int16_t ref, int32_t position, const void* data, int32_t size) {
    OSErr err = TbxSetFPos(ref, fsFromStart, position);
    // A position past the end of the file cannot be set directly, so the file is first extended to
    // it. Replay needs this when a segment has become shorter than the place an old range goes
    // back to.
    if (err == eofErr) {
        int32_t length = 0;
        TbxGetEOF(ref, &length);
        if (length < position) err = TbxSetEOF(ref, position);
        if (err == noErr || err == eofErr) err = TbxSetFPos(ref, fsFromStart, position);
    }
    if (err) return err;
    int32_t count = size;
    return TbxFSWrite(ref, &count, data);
}

OSErr ReadAt(int16_t ref, int32_t position, void* data, int32_t* size) {
    OSErr err = TbxSetFPos(ref, fsFromStart, position);
    if (err) return err;
    return TbxFSRead(ref, size, data);
}

OSErr SyncFile(int16_t ref) {
    IOParamBlock block{0, ref};
    return TbxPBVolumeCall(&block, true);
}

// Takes the ends from the segment table in memory, so it has to run while that table matches what
// the file holds. A segment without an entry gets 0, which leaves nothing of it to journal.
void RecordedEndsFromSegments() {
    journal.recordedEnds.clear();
    for (int16_t n = 1; n <= DataSegmentCount(); ++n)
        journal.recordedEnds.push_back(SegmentEntry(n) ? SegmentEntry(n)->allocatedEnd : 0);
}

// Segment 1's file location: the open's, else its entry's path.
FSSpec SegmentOneLocation() {
    FSSpec location = gDataFile.segment1Location;
    if (!location.name[0] && SegmentEntry(1)) {
        const uint8_t* path = SegmentEntry(1)->path;
        TbxPathToFSSpec(std::string(reinterpret_cast<const char*>(path + 1), path[0]).c_str(), &location);
    }
    return location;
}

// Creates the side file and syncs its header before the session counts as active, so no old bytes
// are entrusted to a header that might not be on the disk. With no segments it returns noErr and
// starts nothing.
OSErr StartSession() {
    if (!DataSegmentCount()) return noErr;
    if (journal.recordedEnds.empty()) RecordedEndsFromSegments();
    FSSpec segment1 = SegmentOneLocation();
    JournalLocation(&segment1, &journal.location);
    TbxFSpDelete(&journal.location);
    OSErr err = TbxFSpCreate(&journal.location, EngineCreatorCode, kJournalType, 0);
    if (err == noErr) err = TbxFSpOpenDF(&journal.location, fsRdWrPerm, &journal.fileRef);
    if (err) return err;
    // Multiplying by 65537 copies a 16-bit random value into both halves of the word: 3 becomes
    // 0x00030003. The tick count is then mixed in.
    journal.session = uint32_t(TbxRandom()) * 65537u ^ TbxTickCount() ^ 0x5A5A0000u;
    // The segments the file recorded at the last completed flush.
    int32_t count = int32_t(std::min<size_t>(journal.recordedEnds.size(), size_t(DataSegmentCount())));
    std::vector<uint8_t> header(size_t(12 + kSegmentRecord * count + 4), 0);
    uint32_t magic = kJournalMagic;
    std::memcpy(header.data(), &magic, 4);
    std::memcpy(header.data() + 4, &journal.session, 4);
    std::memcpy(header.data() + 8, &count, 4);
    for (int32_t n = 1; n <= count; ++n) {
        uint8_t* record = header.data() + 12 + kSegmentRecord * (n - 1);
        std::memcpy(record, &journal.recordedEnds[size_t(n - 1)], 4);
        if (n == 1) {
            std::string path = TbxFSpPath(&segment1);
            record[4] = uint8_t(std::min<size_t>(path.size(), 255));
            std::memcpy(record + 5, path.data(), record[4]);
        } else {
            std::memcpy(record + 4, SegmentEntry(int16_t(n))->path, kPathBytes);
        }
    }
    uint32_t sum = Checksum(journal.session, header.data(), header.size() - 4);
    std::memcpy(header.data() + header.size() - 4, &sum, 4);
    err = WriteAt(journal.fileRef, 0, header.data(), int32_t(header.size()));
    // The file is synced first and its folder entry second. A synced file whose folder entry was
    // lost could not be found at the next open.
    if (err == noErr) err = SyncFile(journal.fileRef);
    if (err == noErr) err = TbxSyncFolder(&journal.location);
    if (err) {
        TbxFSClose(journal.fileRef);
        TbxFSpDelete(&journal.location);
        journal.fileRef = 0;
        return err;
    }
    journal.end = int32_t(header.size());
    journal.covered.assign(size_t(count), {});
    journal.active = true;
    return noErr;
}

// The parts of [start, stop) of segment n not journaled yet.
std::vector<std::pair<int32_t, int32_t>> Uncovered(int16_t n, int32_t start, int32_t stop) {
    std::vector<std::pair<int32_t, int32_t>> pieces;
    auto& covered = journal.covered[size_t(n - 1)];
    // upper_bound gives the first range that begins after start, so just the one before it can
    // already hold start. With 100-200 and 300-400 covered, a request for 150-350 moves start to
    // 200, yields 200-300 and then jumps to 400, past the stop.
    auto it = covered.upper_bound(start);
    if (it != covered.begin()) {
        auto before = std::prev(it);
        if (before->second > start) start = before->second;
    }
    while (start < stop) {
        if (it == covered.end() || it->first >= stop) {
            pieces.push_back({start, stop});
            break;
        }
        if (it->first > start) pieces.push_back({start, it->first});
        start = std::max(start, it->second);
        ++it;
    }
    return pieces;
}

// Merges the new range with those it overlaps or touches. Adding 200-300 to 100-200 and 300-400
// takes in the left neighbour, then the right one, and leaves the single range 100-400.
void Cover(int16_t n, int32_t start, int32_t stop) {
    auto& covered = journal.covered[size_t(n - 1)];
    auto it = covered.upper_bound(start);
    if (it != covered.begin() && std::prev(it)->second >= start) {
        --it;
        start = it->first;
        stop = std::max(stop, it->second);
        it = covered.erase(it);
    }
    while (it != covered.end() && it->first <= stop) {
        stop = std::max(stop, it->second);
        it = covered.erase(it);
    }
    covered[start] = stop;
}

// Appends the before-images of [start, stop) of segment n (clipped to the
// recorded end and to what is not covered yet); *appended set when any.
OSErr Append(int16_t n, int32_t start, int32_t stop, bool* appended) {
    if (n < 1 || size_t(n) > journal.recordedEnds.size()) return noErr;
    // Bytes past the recorded end are no part of the state to restore. With a recorded end of
    // 1000, a write to 900-1200 journals 900-1000, and one to 1000-1200 does not even start a
    // session.
    stop = std::min(stop, journal.recordedEnds[size_t(n - 1)]);
    if (start >= stop) return noErr;
    if (!journal.active) {
        if (OSErr err = StartSession()) return err;
    }
    const SegmentState* runtime = SegmentRuntime(n);
    if (!runtime || !runtime->fileRef) return noErr;
    // The reads below move the segment's file mark. The caller's write goes to the present mark,
    // so it is put back at the end, after errors as well.
    int32_t mark = 0;
    TbxGetFPos(runtime->fileRef, &mark);
    OSErr err = noErr;
    for (auto [from, to] : Uncovered(n, start, stop)) {
        std::vector<uint8_t> entry(size_t(kEntryHead + (to - from)));
        int32_t got = to - from;
        OSErr read = ReadAt(runtime->fileRef, from, entry.data() + kEntryHead, &got);
        if (read != noErr && read != eofErr) {
            err = read;
            break;
        }
        // Bytes past the file's end held nothing to restore.
        if (got > 0) {
            int32_t segment = n;
            uint32_t sum = EntryChecksum(journal.session, segment, from, got, entry.data() + kEntryHead);
            std::memcpy(entry.data(), &segment, 4);
            std::memcpy(entry.data() + 4, &from, 4);
            std::memcpy(entry.data() + 8, &got, 4);
            std::memcpy(entry.data() + 12, &sum, 4);
            // The end advances after a complete write and Cover runs later still, so a failed
            // entry stays uncovered and the next attempt writes over it at the same place.
            err = WriteAt(journal.fileRef, journal.end, entry.data(), kEntryHead + got);
            if (err) break;
            journal.end += kEntryHead + got;
            *appended = true;
        }
        // The whole piece is marked even if the read came up short, since a second look would find
        // the bytes the caller is about to write, not old ones.
        Cover(n, from, to);
    }
    TbxSetFPos(runtime->fileRef, fsFromStart, mark);
    return err;
}

OSErr SyncJournal() {
    OSErr err = SyncFile(journal.fileRef);
    FaultPoint("journal synced");
    return err;
}

} // namespace

// --- Fault points ---

void SetFaultPointHook(FaultPointHook hook) { faultHook = hook; }

void FaultPoint(const char* name) {
    if (faultHook) faultHook(name);
}

// --- Sessions ---

void JournalLocation(const FSSpec* segment1, FSSpec* location) {
    uint8_t name[64];
    // Cut at 59 so that the four added characters fit in the 63 that the name buffer holds after
    // its length byte. An 8-character name gives one of 12; a 62-character name loses its last
    // three.
    int n = std::min<int>(segment1->name[0], 59);
    std::memcpy(name + 1, segment1->name + 1, size_t(n));
    std::memcpy(name + 1 + n, ".QZJ", 4);
    name[0] = uint8_t(n + 4);
    TbxFSMakeFSSpec(segment1->vRefNum, segment1->parID, name, location);
}

// Must be called before the write, with the file mark where the write will start, as the range is
// taken from that mark. After an error the old bytes may not be on the disk, so the write must not
// go ahead.
OSErr JournalBeforeWrite(int16_t fileRef, int32_t count) {
    if (journal.replaying || count <= 0) return noErr;
    int16_t n = SegmentOfFile(fileRef);
    if (!n) return noErr;
    if (journal.recordedEnds.empty()) RecordedEndsFromSegments();
    // A segment the last flush did not know: all of it is new.
    if (size_t(n) > journal.recordedEnds.size()) return noErr;
    int32_t position = 0;
    if (TbxGetFPos(fileRef, &position) != noErr) return noErr;
    bool appended = false;
    OSErr err = Append(n, position, int32_t(std::min<int64_t>(int64_t(position) + count, INT32_MAX)), &appended);
    if (err == noErr && appended) err = SyncJournal();
    return err;
}

// Does for a list of address ranges what JournalBeforeWrite does for one write, but with a single
// sync after the last of them. Writes to these ranges later in the session find them covered and
// need no sync of their own.
OSErr JournalRanges(const std::vector<std::pair<DataAddress, int32_t>>& ranges) {
    if (journal.replaying || !DataSegmentCount()) return noErr;
    if (journal.recordedEnds.empty()) RecordedEndsFromSegments();
    bool appended = false;
    for (auto [address, length] : ranges) {
        if (address < 0 || length <= 0) continue;
        int32_t start = OffsetOfAddress(address);
        OSErr err = Append(SegmentOfAddress(address), start, start + length, &appended);
        if (err) return err;
    }
    return appended ? SyncJournal() : OSErr(noErr);
}

// Deleting the side file is what commits the new state: until then an open would roll the segments
// back. The data files must therefore be on the disk before this is called. Without an active
// session it just takes over the present segment ends.
OSErr CompleteJournalSession() {
    OSErr err = noErr;
    if (journal.active) {
        TbxFSClose(journal.fileRef);
        journal.fileRef = 0;
        err = TbxFSpDelete(&journal.location);
        if (err == noErr) err = TbxSyncFolder(&journal.location);
        FaultPoint("journal deleted");
        journal.active = false;
        journal.covered.clear();
    }
    if (err == noErr) RecordedEndsFromSegments();
    return err;
}

void NoteRecordedSegmentEnds() { RecordedEndsFromSegments(); }

// Raises a recorded end to the length of the file when that is greater, so bytes past the
// allocated end are journaled too. An active session is left alone, because its header already
// carries the ends that replay checks against.
void KeepWholeSegmentFiles() {
    if (journal.active) return;
    RecordedEndsFromSegments();
    for (int16_t n = 1; n <= int16_t(journal.recordedEnds.size()); ++n) {
        const SegmentState* runtime = SegmentRuntime(n);
        int32_t length = 0;
        if (runtime && runtime->open && runtime->fileRef && TbxGetEOF(runtime->fileRef, &length) == noErr)
            journal.recordedEnds[size_t(n - 1)] = std::max(journal.recordedEnds[size_t(n - 1)], length);
    }
}

bool JournalSessionActive() { return journal.active; }

// Forgets the session but leaves its side file on the disk, where the next replay can find it.
void ResetRollbackJournal() {
    if (journal.fileRef) TbxFSClose(journal.fileRef);
    journal = JournalState{};
}

// --- Replay ---

namespace {

void SetMessage(uint8_t* message, int16_t item, const std::string& detail = "") {
    if (!message) return;
    uint8_t text[256] = {0};
    GetIndexedString(text, kJournalMessages, item);
    std::string whole(reinterpret_cast<char*>(text + 1), text[0]);
    whole += detail;
    message[0] = uint8_t(std::min<size_t>(whole.size(), 255));
    std::memcpy(message + 1, whole.data(), message[0]);
}

struct Entry {
    int32_t segment;
    int32_t offset;
    int32_t length;
    int32_t at; // of the bytes in the journal
};

// Reads size bytes of segment 1 at offset as they will be once the
// journal's entries for them are written back.
bool ReadRestored(int16_t ref, int32_t offset, int32_t size, const std::vector<Entry>& entries,
                  const std::vector<uint8_t>& journalBytes, std::vector<uint8_t>* out) {
    if (offset < 0 || size < 0 || size > (1 << 24)) return false;
    out->assign(size_t(size), 0);
    int32_t got = size;
    OSErr err = ReadAt(ref, offset, out->data(), &got);
    if (err != noErr && err != eofErr) return false;
    // Going from the last entry to the first lets the oldest copy of a byte win, the same order
    // the replay itself uses. An entry for 90-110 changes the first ten bytes of a read that
    // starts at 100.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->segment != 1) continue;
        int64_t from = std::max<int64_t>(it->offset, offset);
        int64_t to = std::min<int64_t>(int64_t(it->offset) + it->length, int64_t(offset) + size);
        for (int64_t b = from; b < to; ++b)
            (*out)[size_t(b - offset)] = journalBytes[size_t(it->at + (b - it->offset))];
    }
    return true;
}

// The paths of the segments that segment 1's header and segment table will
// list once replayed (segment 1's own entry first).
bool RestoredSegmentPaths(int16_t ref, const std::vector<Entry>& entries, const std::vector<uint8_t>& journalBytes,
                          std::vector<std::string>* paths, bool* native) {
    std::vector<uint8_t> head;
    if (!ReadRestored(ref, 0, int32_t(sizeof(DataFileHeader)), entries, journalBytes, &head)) return false;
    DataFileHeader header;
    std::memcpy(&header, head.data(), sizeof header);
    *native = header.byteOrderMark == kByteOrderMark;
    if (!*native) {
        if (TbxSwapLong(header.byteOrderMark) != kByteOrderMark) return false;
        header.segmentCount = int32_t(TbxSwapLong(uint32_t(header.segmentCount)));
        header.segmentTableAddress = int32_t(TbxSwapLong(uint32_t(header.segmentTableAddress)));
    }
    if (header.segmentCount < 1 || header.segmentCount > kMaxDataSegments) return false;
    std::vector<uint8_t> table;
    if (!ReadRestored(ref, header.segmentTableAddress, header.segmentCount * int32_t(sizeof(DataSegment)), entries,
                      journalBytes, &table))
        return false;
    for (int32_t n = 1; n <= header.segmentCount; ++n) {
        const uint8_t* path = table.data() + sizeof(DataSegment) * size_t(n - 1) + offsetof(DataSegment, path);
        paths->push_back(std::string(reinterpret_cast<const char*>(path + 1), path[0]));
    }
    return true;
}

// Whether the file at path is a segment file carrying segment number n.
bool IsSegmentFile(const std::string& path, int32_t n, bool native) {
    int16_t ref = 0;
    if (TbxFSOpenPath(path.c_str(), &ref) != noErr) return false;
    uint16_t number = 0;
    int32_t two = 2;
    OSErr err = ReadAt(ref, 0, &number, &two);
    TbxFSClose(ref);
    if (err != noErr || two != 2) return false;
    // In a file of the other byte order, segment 2 reads as 0x0200 and is turned back to 0x0002
    // before the comparison.
    if (!native) number = uint16_t(number >> 8 | number << 8);
    return int16_t(number) == n;
}

bool FileExists(const std::string& path) {
    int16_t ref = 0;
    if (TbxFSOpenPath(path.c_str(), &ref) != noErr) return false;
    TbxFSClose(ref);
    return true;
}

} // namespace

// Works in stages: read the side file whole, check its header, gather the entries, match the paths
// with the segment table, try each file for writing, and then write. A refusal before the last
// stage leaves the segments' contents as they were and the side file in place, so the open can be
// tried again. Returns noErr when there is nothing to roll back.
OSErr ReplayRollbackJournal(const FSSpec* segment1, uint8_t* message) {
    if (message) message[0] = 0;
    FSSpec location;
    JournalLocation(segment1, &location);
    int16_t ref = 0;
    OSErr err = TbxFSpOpenDF(&location, fsRdPerm, &ref);
    if (err == fnfErr) return noErr;
    if (err) {
        SetMessage(message, 8);
        return err;
    }
    int32_t size = 0;
    TbxGetEOF(ref, &size);
    std::vector<uint8_t> bytes(size_t(std::max(size, 0)));
    int32_t got = size;
    ReadAt(ref, 0, bytes.data(), &got);
    TbxFSClose(ref);
    bytes.resize(size_t(std::max(got, 0)));

    // The header: a journal that cannot even say which files it covers was
    // cut before its first sync, so nothing was overwritten yet.
    uint32_t magic = 0, session = 0;
    int32_t count = 0;
    bool complete = bytes.size() >= 12;
    if (complete) {
        std::memcpy(&magic, bytes.data(), 4);
        std::memcpy(&session, bytes.data() + 4, 4);
        std::memcpy(&count, bytes.data() + 8, 4);
    }
    if (!complete || magic != kJournalMagic || count < 1 || count > kMaxDataSegments ||
        bytes.size() < size_t(12 + kSegmentRecord * count + 4)) {
        // With the right magic, a segment count out of range is treated as damage and refused, and
        // the side file is kept. The other cases here are taken as a header that was cut short.
        if (complete && magic == kJournalMagic && (count < 1 || count > kMaxDataSegments)) {
            SetMessage(message, 7);
            return -10508;
        }
        TbxFSpDelete(&location);
        TbxSyncFolder(&location);
        return noErr;
    }
    size_t headerSize = size_t(12 + kSegmentRecord * count);
    uint32_t sum = 0;
    std::memcpy(&sum, bytes.data() + headerSize, 4);
    if (sum != Checksum(session, bytes.data(), headerSize)) {
        TbxFSpDelete(&location);
        TbxSyncFolder(&location);
        return noErr;
    }
    std::vector<int32_t> ends(static_cast<size_t>(count));
    std::vector<std::string> paths(static_cast<size_t>(count));
    for (int32_t n = 1; n <= count; ++n) {
        const uint8_t* record = bytes.data() + 12 + kSegmentRecord * (n - 1);
        std::memcpy(&ends[size_t(n - 1)], record, 4);
        paths[size_t(n - 1)] = std::string(reinterpret_cast<const char*>(record + 5), record[4]);
    }
    paths[0] = TbxFSpPath(segment1);

    // The valid entries, up to a torn tail.
    std::vector<Entry> entries;
    size_t at = headerSize + 4;
    // With a two-segment header the first entry's head is at 536 and its bytes at 552; if it holds
    // 100 bytes, the next head is at 652.
    while (at + kEntryHead <= bytes.size()) {
        Entry e;
        uint32_t entrySum;
        std::memcpy(&e.segment, bytes.data() + at, 4);
        std::memcpy(&e.offset, bytes.data() + at + 4, 4);
        std::memcpy(&e.length, bytes.data() + at + 8, 4);
        std::memcpy(&entrySum, bytes.data() + at + 12, 4);
        if (e.length <= 0 || size_t(e.length) > bytes.size() - at - kEntryHead) break;
        e.at = int32_t(at + kEntryHead);
        if (entrySum != EntryChecksum(session, e.segment, e.offset, e.length, bytes.data() + e.at)) break;
        int64_t stop = int64_t(e.offset) + e.length;
        // The checksum was right, so this is not a torn tail: an entry outside its segment's
        // recorded range refuses the whole replay. The 64-bit stop keeps offset plus length from
        // wrapping.
        if (e.segment < 1 || e.segment > count || e.offset < 0 || stop > ends[size_t(e.segment - 1)]) {
            SetMessage(message, 7);
            return -10508;
        }
        entries.push_back(e);
        at = size_t(e.at) + size_t(e.length);
    }

    // The files named must be the data file's own segments: segment 1 as
    // it will be once replayed must list them, by the same paths.
    int16_t first = 0;
    if (TbxFSOpenPath(paths[0].c_str(), &first) != noErr) {
        SetMessage(message, 8, paths[0]);
        return fnfErr;
    }
    std::vector<std::string> listed;
    bool native = true;
    bool fits = RestoredSegmentPaths(first, entries, bytes, &listed, &native);
    TbxFSClose(first);
    if (!fits || int32_t(listed.size()) != count) {
        SetMessage(message, 7, paths[0]);
        return -10508;
    }
    for (int32_t n = 2; n <= count; ++n) {
        // A segment that moved and was located at the open: its new path
        // went into the table in this session, so the table as replayed
        // lists where it was. The file there is gone and the one the journal
        // names is that segment.
        bool relocated = !FileExists(listed[size_t(n - 1)]) && IsSegmentFile(paths[size_t(n - 1)], n, native);
        if (listed[size_t(n - 1)] != paths[size_t(n - 1)] && !relocated) {
            SetMessage(message, 7, paths[size_t(n - 1)]);
            return -10508;
        }
    }

    // Every segment must be there and writable before anything is written.
    std::vector<int16_t> refs(static_cast<size_t>(count), 0);
    auto closeAll = [&] {
        for (int16_t r : refs)
            if (r) TbxFSClose(r);
    };
    // Reads the first four bytes and writes the same ones back, which finds a file that cannot be
    // written without changing its content. Finding it later, with some segments already restored,
    // would leave the segments in different states. A file shorter than four bytes is just opened
    // and measured.
    for (int32_t n = 1; n <= count; ++n) {
        if (TbxFSOpenPath(paths[size_t(n - 1)].c_str(), &refs[size_t(n - 1)]) != noErr) {
            closeAll();
            SetMessage(message, 7, paths[size_t(n - 1)]);
            return -10508;
        }
        int32_t length = 0;
        uint8_t first[4];
        int32_t four = 4;
        OSErr test = TbxGetEOF(refs[size_t(n - 1)], &length);
        if (test == noErr && length >= 4) test = ReadAt(refs[size_t(n - 1)], 0, first, &four);
        if (test == noErr && length >= 4) test = WriteAt(refs[size_t(n - 1)], 0, first, 4);
        if (test != noErr) {
            closeAll();
            SetMessage(message, 8, paths[size_t(n - 1)]);
            return test == noErr ? OSErr(permErr) : test;
        }
    }
    journal.replaying = true;
    err = noErr;
    for (auto it = entries.rbegin(); it != entries.rend() && err == noErr; ++it) {
        err = WriteAt(refs[size_t(it->segment - 1)], it->offset, bytes.data() + it->at, it->length);
    }
    // The segments are synced before the side file goes. After an error it is kept, and since
    // entries hold plain bytes for fixed places, a later replay can run over a half-finished one.
    for (int16_t r : refs)
        if (err == noErr) err = SyncFile(r);
    closeAll();
    journal.replaying = false;
    if (err) {
        SetMessage(message, 8);
        return err;
    }
    err = TbxFSpDelete(&location);
    if (err == noErr) err = TbxSyncFolder(&location);
    return err;
}
