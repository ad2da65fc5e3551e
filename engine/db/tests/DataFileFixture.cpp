#include "engine/db/tests/DataFileFixture.h"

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
    if (!gUtil.byteSwap) {
        int16_t saved = TbxCurResFile();
        int16_t engine = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GE(engine, 1);
        ASSERT_EQ(LoadByteSwapDescriptions(""), 0);
        TbxUseResFile(saved ? saved : engine);
    }
}

void DataFileTest::TearDown() {
    CloseAllSegments();
    CloseSegmentsAndDiscardTable(int16_t(gDataFile.segments.size()));
    ResetDataFileState();
    TbxFailNextFileTransfers(0);
    ClockUseReal();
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
