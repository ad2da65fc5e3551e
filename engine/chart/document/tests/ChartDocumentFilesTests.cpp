// Chart documents in files: a save and a load through a file of type
// "CTDC", a save into the area's own open file that is shorter, and a save
// that fails midway leaving the old document whole.
#include "engine/chart/document/ChartDocumentFiles.h"

#include "engine/chart/component/AreaContent.h"
#include "engine/chart/document/ChartDocument.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ShapeGeometry.h"
#include "engine/chart/tests/TestArea.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int32_t P = 1024;

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class ChartDocumentFiles : public ::testing::Test {
protected:
    void SetUp() override {
        InitAreaContentObjects(area.get(), nullptr);
        path = ::testing::TempDir() + "/Revenue " + std::to_string(::getpid()) + ".QCT";
        std::filesystem::remove(path);
        name[0] = uint8_t(path.size());
        std::memcpy(name + 1, path.data(), path.size());
    }
    void TearDown() override {
        if (area->documentFile) TbxFSClose(area->documentFile);
        ClearAreaContent(area.get());
        std::filesystem::remove(path);
    }
    void AddRectangles(ChartArea* a, int n) {
        for (int i = 0; i < n; ++i) {
            Handle object = 0;
            const UnitsRect box{(10 + i) * P, 0, 0, 20 * P};
            ASSERT_EQ(CreateShapeObject(a, &box, 0, &object), noErr);
            ASSERT_EQ(AddObjectToArea(a, object), noErr);
        }
    }
    std::vector<uint8_t> Memory(ChartArea* a) {
        Handle h = TbxNewHandle(0);
        EXPECT_EQ(WriteChartDocument(a, h, 0), noErr);
        std::vector<uint8_t> bytes(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
        TbxDisposeHandle(h);
        return bytes;
    }
    std::unique_ptr<ChartArea> area = NewArea();
    std::string path;
    uint8_t name[256] = {0};
};

} // namespace

TEST_F(ChartDocumentFiles, ASavedFileLoadsIntoAnotherArea) {
    AddRectangles(area.get(), 3);
    int16_t file = 0;
    ASSERT_EQ(SaveChartDocumentFile(area.get(), name, 0, &file), noErr);
    ASSERT_NE(file, 0);
    TbxFSClose(file);
    EXPECT_EQ(FileBytes(path), Memory(area.get()));
    auto other = NewArea();
    InitAreaContentObjects(other.get(), nullptr);
    ASSERT_EQ(LoadChartDocumentIntoArea(other.get(), true, 0, 0, name), noErr);
    EXPECT_EQ(ObjectListCount(other->objectList), 3);
    EXPECT_NE(other->documentFile, 0) << "kept open when asked";
    EXPECT_EQ(other->modified, 0);
    TbxFSClose(other->documentFile);
    other->documentFile = 0;
    // A document that cannot be read leaves the area empty but usable.
    Handle junk = TbxNewHandle(10);
    std::memset(TbxDeref(junk), 0x55, 10);
    EXPECT_EQ(LoadChartDocumentIntoArea(other.get(), false, junk, 0, name), kErrNotAChartDocument);
    TbxDisposeHandle(junk);
    ASSERT_TRUE(other->objectList);
    EXPECT_EQ(ObjectListCount(other->objectList), 0);
    AddRectangles(other.get(), 1);
    ClearAreaContent(other.get());
}

TEST_F(ChartDocumentFiles, TheAreasOwnFileIsRewrittenAndAFailedSaveKeepsTheOldOne) {
    AddRectangles(area.get(), 4);
    int16_t file = 0;
    ASSERT_EQ(SaveChartDocumentFile(area.get(), name, 0, &file), noErr);
    area->documentFile = file;
    area->documentVolume = 0;
    std::memcpy(area->documentName, name, size_t(name[0]) + 1);
    const std::vector<uint8_t> four = FileBytes(path);
    // Two objects fewer: the same file, cut to the shorter document, still
    // the area's open file.
    DisposeObjectList(area.get(), &area->objectList);
    InitAreaContentObjects(area.get(), nullptr);
    AddRectangles(area.get(), 2);
    int16_t again = 0;
    ASSERT_EQ(SaveChartDocumentFile(area.get(), name, 0, &again), noErr);
    EXPECT_EQ(again, area->documentFile);
    const std::vector<uint8_t> two = FileBytes(path);
    EXPECT_EQ(two, Memory(area.get()));
    EXPECT_LT(two.size(), four.size());
    // A write that fails midway: the file keeps the document it had, and
    // the area keeps it open.
    AddRectangles(area.get(), 3);
    TbxFailNextFileTransfers(3);
    int16_t failed = 0;
    EXPECT_NE(SaveChartDocumentFile(area.get(), name, 0, &failed), noErr);
    TbxFailNextFileTransfers(0);
    EXPECT_EQ(FileBytes(path), two);
    EXPECT_NE(area->documentFile, 0);
    int32_t length = 0;
    EXPECT_EQ(TbxGetEOF(area->documentFile, &length), noErr);
    EXPECT_EQ(size_t(length), two.size());
}
