// A data file whose free-space map is damaged: the next save must not be
// given the units of a live record. The file stays readable, the save is
// refused, and no byte of a stored record changes.
#include "engine/db/AddressTables.h"
#include "engine/db/CacheFlush.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/DataFile.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Records.h"
#include "engine/db/Structure.h"
#include "engine/db/Saving.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/CrashWorkload.h"
#include "engine/db/tests/DataFileFixture.h"
#include "engine/core/Errors.h"
#include "engine/core/interp/ValueAccess.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/tools/admin/Maintenance.h"
#include "platform/toolbox/Files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The same size serves creating and reopening the file, so both go through StartEngine in the same
// way.
constexpr int32_t kCacheBytes = 32 * 1024 * 1024;
constexpr int kRecords = 40;
// Segment 1 with 128-byte units: the page directory after the header's unit
// and 512 bytes, bitmap page 0 after the directory's 16 KB.
constexpr int32_t kDirectory = 640;
// This comes to 640 + 16384 = 17024, the file offset of the bitmap's first byte.
constexpr int32_t kFirstPage = kDirectory + 16384;

// Where a record lies is noted while the map is still whole, so that the test can find the
// record's raw bytes in the file later without asking the engine.
struct Stored {
    DataAddress address;
    int32_t length;
};

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
// The stream is a temporary, so it is closed at the end of the statement and the bytes are written
// out before the engine opens the file again.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                    std::streamsize(bytes.size()));
}

// k equals i, so a record read back tells which one it is, and the text's length differs from
// record to record. Row 3 is 3, 4.5, twenty times 'd' and 63 times 't'.
crash::Row RowOf(int i) { return crash::Row{i, i * 1.5, std::string(20, char('a' + i % 26)), std::string(size_t(60 + i), 't')}; }

class DamagedSpaceMap : public DataFileTest {
protected:
    // The base class resets the data file state first. The scheduler is needed because
    // RunInProcess runs the work in a process.
    void SetUp() override {
        DataFileTest::SetUp();
        StartTestScheduler();
    }
    // The data file closes before the base class resets the state that describes it.
    void TearDown() override {
        crash::CloseDataFile();
        ClearTestProcesses();
        DataFileTest::TearDown();
    }
    std::string Path() const { return folder / "Base.QZD"; }

    // A new data file of kRecords records, flushed and closed; where each is.
    std::vector<Stored> MakeFile() {
        EXPECT_TRUE(crash::StartEngine(kCacheBytes, true));
        EXPECT_EQ(crash::CreateDataFile(folder.path(), 32), "");
        std::vector<Stored> stored;
        // Capturing locals by reference is sound here, because RunInProcess returns only when the
        // work is done.
        crash::RunInProcess([&] {
            for (int i = 0; i < kRecords; ++i) {
                LoadCurrentRecord(-3, 1, 0, 0);
                crash::SetRecordFields(RowOf(i), nullptr);
                SaveNewRecord(1, 0);
            }
            UnloadCurrentRecord(1);
            // The flush comes before the close, since the test goes on with the bytes in the file
            // and not with the cache.
            FlushCacheNow();
            // In a new file the records get the numbers 0 to kRecords - 1 in the order they were
            // saved, so the position in the list is the record number.
            for (int i = 0; i < kRecords; ++i) {
                int32_t length = 0;
                DataAddress address = GetRecordAddress(i, 1, &length);
                stored.push_back({address, length});
            }
        });
        crash::CloseDataFile();
        return stored;
    }

    // Sets up the engine afresh, so nothing cached while the file was made can hide the damage.
    // The result is that of OpenDataFile, or memFullErr when the engine does not start.
    OSErr Reopen() {
        if (!crash::StartEngine(kCacheBytes, true)) return memFullErr;
        FSSpec location;
        TbxPathToFSSpec(Path().c_str(), &location);
        ResetDataFileState();
        uint8_t headerChanged = 0;
        int32_t indexToRebuild = 0;
        OSErr err = OpenDataFile(&location, 0, &headerChanged, &indexToRebuild);
        BuildLockMaps(0);
        return err;
    }
};

TEST_F(DamagedSpaceMap, TheNextSaveIsRefusedAndNoLiveRecordIsWrittenOver) {
    // Each case edits an image of the whole file in memory: the directory that leads to the bitmap
    // pages, a bitmap page itself, or just the bits of the stored records.
    struct Case {
        const char* name;
        void (*damage)(std::vector<uint8_t>& file, const std::vector<Stored>& stored);
    } cases[] = {
        {"the page directory zeroed",
         [](std::vector<uint8_t>& file, const std::vector<Stored>&) { std::memset(file.data() + kDirectory, 0, 64); }},
        {"bitmap page 0 zeroed",
         [](std::vector<uint8_t>& file, const std::vector<Stored>&) { std::memset(file.data() + kFirstPage, 0, 512); }},
        {"the records' units given as free",
         [](std::vector<uint8_t>& file, const std::vector<Stored>& stored) {
             // A set bit means a unit in use, so clearing it offers the unit as free. A record of
             // 200 bytes at offset 20000 covers units 156 and 157, which are bits 4 and 5 of the
             // bitmap's byte 19. The - 1 keeps out the next unit when a record ends exactly on a
             // boundary.
             for (const Stored& s : stored)
                 for (int32_t u = OffsetOfAddress(s.address) >> 7; u <= (OffsetOfAddress(s.address) + s.length - 1) >> 7;
                      ++u)
                     file[size_t(kFirstPage + (u >> 3))] &= uint8_t(~(1 << (u & 7)));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The companion file of the case before is removed, so that nothing kept in it reaches
        // this case.
        std::filesystem::remove(folder / "Base.QZR");
        std::vector<Stored> stored = MakeFile();
        ASSERT_EQ(stored.size(), size_t(kRecords));
        // The damaged image is also the reference for the comparison at the end: the damage
        // changes the map only, so the records' bytes in it are still those that were saved.
        std::vector<uint8_t> file = ReadBytes(Path());
        c.damage(file, stored);
        WriteBytes(Path(), file);

        ASSERT_EQ(Reopen(), noErr) << "a damaged map still opens";
        OSErr saved = noErr;
        std::vector<int32_t> read;
        crash::RunInProcess([&] {
            // LastError is cleared in each round, and saved keeps the first error met. The keys
            // 100 to 102 lie outside 0 to 39, so a new row in an old record's place would show in
            // the list read.
            for (int round = 0; round < 3; ++round) {
                LastError = 0;
                LoadCurrentRecord(-3, 1, 0, 0);
                crash::SetRecordFields(RowOf(100 + round), nullptr);
                SaveNewRecord(1, 0);
                if (saved == noErr) saved = LastError;
                UnloadCurrentRecord(1);
            }
            // Flushing after the refused saves sends anything they left in the cache to the file,
            // where the byte comparison would find it.
            FlushCacheNow();
            for (int i = 0; i < kRecords; ++i) {
                LoadCurrentRecord(i, 1, 0, 0);
                TypedValue v;
                // Field 1 is k, so the values read must be the record numbers in order.
                GetFieldValue(GetTableDefinition(1), GetTableContext(1)->recordBuffer, 1, &v);
                read.push_back(interp::Get<int32_t>(&v, 2));
            }
            UnloadCurrentRecord(1);
        });
        // The mark belongs to the open segment's runtime state, so it is read before
        // CloseDataFile.
        EXPECT_EQ(SegmentRuntime(1)->spaceMapDamaged, 1);
        // The maintenance tools learn that the data file holds damage: the
        // file's own entry of the damaged-record registers.
        std::vector<int32_t> noted;
        int32_t reports = 0;
        EXPECT_TRUE(ReadDamageRegister(MakeFourCharCode("RegR"), 0, &noted, &reports));
        EXPECT_EQ(noted, std::vector<int32_t>{0});
        crash::CloseDataFile();
        EXPECT_NE(saved, noErr) << "the save is refused";
        std::vector<int32_t> expected;
        for (int i = 0; i < kRecords; ++i) expected.push_back(i);
        EXPECT_EQ(read, expected) << "the records still read";
        std::vector<uint8_t> after = ReadBytes(Path());
        for (const Stored& s : stored) {
            size_t at = size_t(OffsetOfAddress(s.address));
            // This has to stop the test, because the comparison below would otherwise read past
            // the end of a file that became shorter.
            ASSERT_LE(at + size_t(s.length), after.size());
            EXPECT_TRUE(std::equal(file.begin() + long(at), file.begin() + long(at + size_t(s.length)),
                                   after.begin() + long(at)))
                << "record at " << at << " changed";
        }
    }
}

} // namespace
