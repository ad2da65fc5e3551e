#include "engine/db/tests/DataFileFixture.h"

#include "engine/db/AddressTables.h"
#include "engine/db/FlushState.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "platform/screen/TickClock.h"
#include "platform/toolbox/Resources.h"

#include <cstring>
#include <fstream>
#include <iterator>

void DataFileTest::SetUp() {
    ClockUseManual(1000);
    ResetDataFileState();
    ResetFlushState();
    int16_t engine = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
    ASSERT_GE(engine, 1);
    if (!gUtil.byteSwap) ASSERT_EQ(LoadByteSwapDescriptions(""), 0);
}

void DataFileTest::TearDown() {
    CloseAllSegments();
    CloseSegmentsAndDiscardTable(int16_t(gDataFile.segments.size()));
    ResetDataFileState();
    TbxFailNextFileTransfers(0);
    ClockUseReal();
    // What the engine's resource file gave goes with it.
    DisposeByteSwapDescriptions();
    gUtil.indexCache = IndexedStringCache{0, 0, 0, 0, 2};
    TbxResetResources();
}

int16_t DataFileTest::AddOpenSegment(const std::string& name, int32_t allocatedEnd, int32_t unit) {
    FSSpec location;
    EXPECT_EQ(TbxPathToFSSpec((folder / name).c_str(), &location), noErr);
    SegmentState runtime;
    EXPECT_EQ(TbxFSpOpenDF(&location, fsRdWrPerm, &runtime.fileRef), noErr);
    runtime.open = 1;
    TbxGetFolderVolumeRef(location.vRefNum, location.parID, &runtime.volumeRef);
    std::memcpy(runtime.fileName, location.name, std::min<size_t>(location.name[0], 33) + 1);
    DataSegment entry{};
    entry.allocatedEnd = allocatedEnd;
    entry.unit = unit;
    entry.unitShift = unit == 64 ? 6 : 7;
    std::string path = folder / name;
    entry.path[0] = uint8_t(path.size());
    std::memcpy(entry.path + 1, path.data(), path.size());
    EXPECT_TRUE(AppendSegmentEntry(entry, runtime));
    return runtime.fileRef;
}

void DataFileTest::WriteFile(const std::string& name, const Bytes& bytes) const {
    folder.Write(name, std::string(bytes.begin(), bytes.end()));
}

Bytes DataFileTest::ReadFile(const std::string& name) const {
    std::string text = folder.Read(name);
    return Bytes(text.begin(), text.end());
}

std::string DataFileTest::SegmentName(int16_t n) {
    return n == 1 ? "Base.QZD" : n == 2 ? "Base.QZS" : "Base" + std::to_string(n - 1) + ".QZS";
}

void LayOutTestDataFile(DataFileTest& test, int16_t segments, int32_t unit, bool native) {
    DataFileHeader& header = gDataFile.header;
    header = DataFileHeader{};
    header.byteOrderMark = kByteOrderMark;
    header.operationNumber = -1;
    header.directoryAddress = kNoDataAddress;
    header.segmentTableAddress = kNoDataAddress;
    header.revision = 1;
    header.version = 2;
    gDataFile.native = native;
    gDataFile.tableDirectory = NewTableDirectory();
    for (int16_t n = 1; n <= segments; ++n) {
        test.WriteFile(DataFileTest::SegmentName(n), Bytes(18432, 0));
        test.AddOpenSegment(DataFileTest::SegmentName(n), n == 1 ? -1 : 16896, n == 1 ? unit : 128);
    }
    ASSERT_EQ(LayOutFirstSegment(), noErr);
    for (int16_t n = 2; n <= segments; ++n)
        ASSERT_EQ(LayOutFurtherSegment(n), noErr);
}
