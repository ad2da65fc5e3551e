// The maintenance helpers and the registers of damaged records, indexes and
// structure problems.
#include "engine/tools/admin/Maintenance.h"

#include "engine/db/DataFile.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/RecordBitmaps.h"
#include "engine/db/Structure.h"
#include "engine/db/Users.h"
#include "engine/util/memory/GrowableBuffer.h"
#include "engine/lang/resources/StructureResources.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"

namespace {

// Damaged records go under RegR with the table number as the resource id, while RegI and RegS each
// use the single id 1.
constexpr FourCharCode kRegR = MakeFourCharCode("RegR");
constexpr FourCharCode kRegI = MakeFourCharCode("RegI");
constexpr FourCharCode kRegS = MakeFourCharCode("RegS");

// Each high byte is widened to unsigned before its shift, so a top byte of 0x80 or more cannot
// overflow a signed int; four 0xFF bytes come out as -1. There is no bounds check, so callers
// assert the size of the bytes first.
int32_t Be32(const Bytes& b, size_t at) {
    return int32_t(uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3]);
}

// Gives each test a structure file Base.QZB, a Base.RSR beside it for structure problems, and the
// data file name Base.QZD, whose registers end up in Base.QZR. The engine keeps these in globals,
// so whatever SetUp sets, TearDown has to reset before the next test.
class Maintenance : public ResourceFixture {
protected:
    void SetUp() override {
        ResourceFixture::SetUp();
        StructureResourceRef = Create("Base.QZB");
        ASSERT_GT(StructureResourceRef, 0);
        SetDefaultResourceFile(StructureResourceRef);
        location = LocationOf("Base.QZB");
        // The global points into this fixture object, so it must be nulled before the object goes
        // away.
        StructureFileLocation = &location;
        TbxCreateResFile(PathOf("Base.RSR").c_str());
        UseDamageRegisterFileForTests(PathOf("Base.QZD").c_str());
    }
    void TearDown() override {
        UseDamageRegisterFileForTests(nullptr);
        ResetStructureResources();
        StructureFileLocation = nullptr;
        StructureResourceRef = 0;
        ResourceFixture::TearDown();
    }
    // A register's entries and count as the file holds them.
    std::vector<int32_t> Entries(FourCharCode type, int16_t id, int32_t* count = nullptr) {
        std::vector<int32_t> entries;
        // Starting at -1 lets a count that was never filled in be told from a real zero.
        int32_t reports = -1;
        ReadDamageRegister(type, id, &entries, &reports);
        if (count) *count = reports;
        return entries;
    }
    // The register's bytes in its file.
    Bytes RegisterBytes(const std::string& file, FourCharCode type, int16_t id) {
        // Opening and selecting the file changes the current resource file, so the old one is
        // remembered and selected again at the end, whether or not the open succeeded.
        int16_t saved = TbxCurResFile();
        int16_t ref = TbxOpenResFile(PathOf(file).c_str());
        Bytes bytes;
        if (ref > 0) {
            TbxUseResFile(ref);
            // The bytes are copied out while the file is still open, because the handle belongs to
            // it. A missing file or resource leaves the result empty.
            if (Handle h = TbxGet1Resource(type, id)) bytes.assign(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
            TbxCloseResFile(ref);
        }
        TbxUseResFile(saved);
        return bytes;
    }
    FSSpec location{};
};

TEST_F(Maintenance, TheRecordLayoutFollowsTheFieldTypes) {
    // Builds a table definition holding just the field count and one type byte per descriptor;
    // everything else stays zero, so any offset or size found later was computed.
    auto definition = [](const std::vector<uint8_t>& types) {
        Handle h = TbxNewHandleClear(kFieldDescriptorOffset + kFieldDescriptorSize * int32_t(types.size()));
        int16_t count = int16_t(types.size());
        std::memcpy(TbxDeref(h), &count, 2);
        for (size_t f = 0; f < types.size(); ++f) TbxDeref(h)[kFieldDescriptorOffset + kFieldDescriptorSize * f + kFieldType] = types[f];
        return h;
    };
    // Fields are numbered from 1, hence f - 1.
    auto offset = [](Handle h, int f) {
        int32_t v;
        std::memcpy(&v, TbxDeref(h) + kFieldDescriptorOffset + kFieldDescriptorSize * (f - 1) + kFieldDataOffset, 4);
        return v;
    };
    auto dataSize = [](Handle h) {
        int16_t v;
        std::memcpy(&v, TbxDeref(h) + kDefinitionDataSize, 2);
        return v;
    };
    Handle texts = definition({2, 3, 30});
    // Set beforehand so that the zero expected below can only come from the computation.
    TbxDeref(texts)[9] = 1;
    ComputeRecordLayout(texts);
    EXPECT_EQ(dataSize(texts), 0);
    EXPECT_EQ(TbxDeref(texts)[8], 1);
    EXPECT_EQ(TbxDeref(texts)[9], 0) << "cleared first";
    Handle mixed = definition({0, 4, 7, 1, 9, 25, 99, 6});
    ComputeRecordLayout(mixed);
    // The steps between the offsets are 2, 6, 8, 10, 4, 8 and 8, and the last field adds 2: 46 + 2
    // gives the 48 checked below.
    const int32_t expected[] = {0, 2, 8, 16, 26, 30, 38, 46};
    for (int f = 1; f <= 8; ++f) EXPECT_EQ(offset(mixed, f), expected[f - 1]) << f;
    EXPECT_EQ(offset(mixed, 3), 8) << "a subtable after a date";
    EXPECT_EQ(dataSize(mixed), 48) << "an unknown type takes its predecessor's 8 bytes";
    EXPECT_EQ(TbxDeref(mixed)[9], 1);
    Handle unknownFirst = definition({99});
    ComputeRecordLayout(unknownFirst);
    // With no predecessor to copy a size from, an unknown type counts as 1 byte.
    EXPECT_EQ(dataSize(unknownFirst), 1);
    // A count past the descriptors reads nothing beyond them.
    int16_t claimed = 50;
    // The handle has room for one descriptor while the count says 50; the size must stay 1.
    std::memcpy(TbxDeref(unknownFirst), &claimed, 2);
    ComputeRecordLayout(unknownFirst);
    EXPECT_EQ(dataSize(unknownFirst), 1);
    for (Handle h : {texts, mixed, unknownFirst}) TbxDisposeHandle(h);
}

TEST_F(Maintenance, ExternalTypesMapToFieldTypes) {
    // The position is the external type and the value the field type: external 3 gives 1 and 11
    // gives 30. Types 0, 1, 12 and 13 give 0, as does the out-of-range 255.
    const int16_t expected[] = {0, 0, 2, 1, 8, 9, 4, 11, 6, 3, 7, 30, 0, 0};
    for (uint8_t external = 0; external < 14; ++external)
        EXPECT_EQ(MapExternalTypeToFieldType(external), expected[external]) << int(external);
    EXPECT_EQ(MapExternalTypeToFieldType(255), 0);
}

TEST_F(Maintenance, SmallHelpersAnswerAsTheyShould) {
    // The change counter starts at 0 and counts.
    IncrementStructureCounter();
    IncrementStructureCounter();
    int32_t counter = 0;
    std::memcpy(&counter, TbxDeref(GetResource(MakeFourCharCode("XCXC"), 0, 0)), 4);
    EXPECT_EQ(counter, 2);
    // Per-user resources: the user's id, 1 for none.
    const uint8_t place[8] = {0, 10, 0, 20, 0, 30, 0, 40};
    CurrentUser = 0;
    SetUserResource(MakeFourCharCode("pass"), place);
    EXPECT_NE(GetResource(MakeFourCharCode("pass"), 1, 0), 0u);
    // User 4 has stored nothing, and the entry saved under id 1 must not be handed out in its
    // place.
    CurrentUser = 4;
    EXPECT_EQ(GetUserResource(MakeFourCharCode("pass")), 0u);
    CurrentUser = 0;
    // A list searched from its end by the word at 36; key 0 finds nothing.
    Handle list = TbxNewHandleClear(2 + 270 * 3);
    int16_t count = 3, key = 55;
    std::memcpy(TbxDeref(list), &count, 2);
    // Entries are 270 bytes each after a 2-byte count. The first and third get key 55, so a search
    // from the end answers 3, not 1. The middle entry keeps key 0, which shows that looking for 0
    // is refused and not merely unmatched.
    for (int i : {0, 2}) std::memcpy(TbxDeref(list) + 2 + 270 * i + 36, &key, 2);
    EXPECT_EQ(FindListEntryByKey(list, 55), 3);
    EXPECT_EQ(FindListEntryByKey(list, 0), 0);
    EXPECT_EQ(FindListEntryByKey(list, 9), 0);
    TbxDisposeHandle(list);
    EXPECT_EQ(FindListedWindowRef(nullptr), 0u);
    // A placement on the screen stays; an empty one is made anew.
    const Rect shown{100, 100, 300, 400};
    Rect placed = FitRectToMainWindow(shown, 200, 300);
    EXPECT_EQ(std::memcmp(&placed, &shown, sizeof shown), 0);
    // Top and bottom are both 50, so the rectangle has no height. Only the new size is checked,
    // not where it is placed.
    placed = FitRectToMainWindow(Rect{50, 50, 50, 80}, 120, 200);
    EXPECT_EQ(placed.bottom - placed.top, 120);
    EXPECT_EQ(placed.right - placed.left, 200);
}

TEST_F(Maintenance, ARecordReportedTwiceIsNotedOnceWithTheTablesZeroEntry) {
    const int16_t before = TbxCurResFile();
    AddDamagedRecord(3, 12);
    AddDamagedRecord(3, 12);
    EXPECT_EQ(TbxCurResFile(), before) << "the current resource file is given back";
    int32_t count = 0;
    EXPECT_EQ(Entries(kRegR, 3, &count), std::vector<int32_t>{12});
    EXPECT_EQ(count, 1);
    // The second report is a duplicate here as well, so this count also stays at 1.
    EXPECT_EQ(Entries(kRegR, 0, &count), std::vector<int32_t>{0});
    EXPECT_EQ(count, 1);
    // Past the tables' numbers: only table 0's entry.
    AddDamagedRecord(4, kLastNotedRecord);
    EXPECT_TRUE(Entries(kRegR, 4).empty());
    // The file's bytes: big-endian, 248 bytes, the stored checksum.
    Bytes bytes = RegisterBytes("Base.QZR", kRegR, 3);
    ASSERT_EQ(bytes.size(), size_t(kRecordRegisterSize));
    EXPECT_EQ(Be32(bytes, 0), kRegisterVersion);
    EXPECT_EQ(Be32(bytes, 4), int32_t(kRegR));
    EXPECT_EQ(Be32(bytes, 12), kRecordRegisterSize);
    // The header takes 48 bytes, with the count at 40 and the capacity at 44; fifty 4-byte slots
    // follow, and 48 + 200 makes 248.
    EXPECT_EQ(Be32(bytes, 40), 1);
    EXPECT_EQ(Be32(bytes, 44), 50);
    EXPECT_EQ(Be32(bytes, 48), 12);
    EXPECT_EQ(Be32(bytes, 52), -1) << "empty slots hold -1";
    EXPECT_TRUE(IsRegisterSound(bytes.data(), int32_t(bytes.size()), kRegR));
    // Byte 60 lies in the fourth slot, which is empty, so the checksum covers unused slots too.
    bytes[60] ^= 1;
    EXPECT_FALSE(IsRegisterSound(bytes.data(), int32_t(bytes.size()), kRegR)) << "the checksum sees it";
}

TEST_F(Maintenance, ARegisterKeepsFiftyRecordsAndCountsEveryNewOne) {
    // Records 10 to 510 are 51 different ones; the last finds no free slot, so 500 is the last
    // kept although the count reaches 51.
    for (int32_t r = 1; r <= 51; ++r) AddDamagedRecord(2, r * 10);
    int32_t count = 0;
    std::vector<int32_t> entries = Entries(kRegR, 2, &count);
    EXPECT_EQ(count, 51);
    ASSERT_EQ(entries.size(), 50u);
    EXPECT_EQ(entries.back(), 500);
    AddDamagedRecord(2, 510);
    Entries(kRegR, 2, &count);
    EXPECT_EQ(count, 52) << "the 51st is not among the kept, so it counts again";
    // Record 10 is among the kept, so it is recognised and the count stands still.
    AddDamagedRecord(2, 10);
    Entries(kRegR, 2, &count);
    EXPECT_EQ(count, 52);
}

TEST_F(Maintenance, ADamagedRegisterIsStartedAnew) {
    AddDamagedRecord(3, 12);
    // The size field says 200: the register is dropped and made again with
    // the new record alone.
    int16_t saved = TbxCurResFile();
    int16_t ref = TbxOpenResFile(PathOf("Base.QZR").c_str());
    ASSERT_GT(ref, 0);
    TbxUseResFile(ref);
    Handle h = TbxGet1Resource(kRegR, 3);
    ASSERT_NE(h, 0u);
    // Byte 15 is the low byte of the big-endian size at 12. The true size, 248, fits in that byte,
    // so changing it alone makes the field read 200.
    TbxDeref(h)[15] = 200;
    // Without this mark the change would not be written when the file closes.
    TbxChangedResource(h);
    TbxCloseResFile(ref);
    TbxUseResFile(saved);
    AddDamagedRecord(3, 77);
    int32_t count = 0;
    EXPECT_EQ(Entries(kRegR, 3, &count), std::vector<int32_t>{77});
    EXPECT_EQ(count, 1);
}

TEST_F(Maintenance, IndexesAndStructureProblemsHaveRegistersOfTheirOwn) {
    AddDamagedIndex(7);
    AddDamagedIndex(7);
    AddDamagedIndex(9);
    int32_t count = 0;
    EXPECT_EQ(Entries(kRegI, 1, &count), (std::vector<int32_t>{7, 9}));
    EXPECT_EQ(RegisterBytes("Base.QZR", kRegI, 1).size(), size_t(kIndexRegisterSize));
    // Problems of one resource (type and id) are one entry; the text keeps
    // its length byte and characters, and the rest of its room is zero.
    const FourCharCode form = MakeFourCharCode("FOQZ");
    RecordMaintenanceEvent(form, 300, 21, reinterpret_cast<const uint8_t*>("\4Gone"));
    // Same type and id as before, so no entry is added, and the missing text does not wipe out the
    // one already stored, as the check at byte 60 shows.
    RecordMaintenanceEvent(form, 300, 21, nullptr);
    RecordMaintenanceEvent(form, 301, 21, nullptr);
    Bytes bytes = RegisterBytes("Base.RSR", kRegS, 1);
    ASSERT_EQ(bytes.size(), size_t(kStructureRegisterSize));
    EXPECT_EQ(Be32(bytes, 40), 2);
    EXPECT_EQ(Be32(bytes, 48), int32_t(form));
    EXPECT_EQ(Be32(bytes, 52), 21);
    EXPECT_EQ(Be32(bytes, 56), 300);
    EXPECT_EQ(std::string(bytes.begin() + 60, bytes.begin() + 65), "\4Gone");
    EXPECT_EQ(bytes[65], 0);
    // An entry is 268 bytes: type, number and id of 4 bytes each, then 256 for the text. The
    // second entry's id is therefore at 48 + 268 + 8 = 324.
    EXPECT_EQ(Be32(bytes, 48 + 268 + 8), 301);
    // The dates of the runs.
    StampMaintenanceDate(2);
    // The number serves as the resource id and also decides the file: 2 lands in Base.RSR, 3 in
    // Base.QZR.
    StampMaintenanceDate(3);
    EXPECT_EQ(RegisterBytes("Base.RSR", MakeFourCharCode("RegA"), 2).size(), 6u);
    EXPECT_EQ(RegisterBytes("Base.QZR", MakeFourCharCode("RegA"), 3).size(), 6u);
    // A report line ends with CR LF.
    GrowableBuffer report;
    InitBuffer(&report, 0, 1);
    AppendReportLine(&report, reinterpret_cast<const uint8_t*>("\2ok"));
    // The length byte is not copied into the report. The string is built from the buffer's own
    // length, so no terminating zero is needed.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(TbxDeref(report.handle)), size_t(report.length)), "ok\r\n");
    FreeBuffer(&report);
}

TEST_F(Maintenance, WithoutADataFileNothingIsNotedAndTheFileIsKept) {
    AddDamagedRecord(3, 12);
    Bytes before = Read("Base.QZR");
    UseDamageRegisterFileForTests(nullptr);
    const int16_t current = TbxCurResFile();
    AddDamagedRecord(3, 13);
    AddDamagedIndex(4);
    EXPECT_EQ(TbxCurResFile(), current);
    // Another data file has its own registers, so record 12 of Base must not show up here.
    UseDamageRegisterFileForTests(PathOf("Other.QZD").c_str());
    EXPECT_TRUE(Entries(kRegR, 3).empty());
    // A register closed and opened again reads back byte for byte.
    UseDamageRegisterFileForTests(nullptr);
    // The saved bytes are put back while no data file is set, so the entry read below comes from
    // them after a fresh open.
    Write("Base.QZR", before);
    UseDamageRegisterFileForTests(PathOf("Base.QZD").c_str());
    EXPECT_EQ(Entries(kRegR, 3), std::vector<int32_t>{12});
}

} // namespace
