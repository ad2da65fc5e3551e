// Chart documents: an area of every kind of object, a chart and a hot link
// written and read back through a memory block and a file; the bytes of
// the header, the reals and the lengths; damaged and foreign documents;
// and the chart data's own rules (old heads, real blocks, the type's saved
// data, version 7 legends).
#include "engine/chart/document/ChartDocument.h"

#include "engine/chart/charts/ChartRecord.h"
#include "engine/chart/charts/ChartTypes.h"
#include "engine/chart/charts/tests/ChartData.h"
#include "engine/chart/component/ChartHandles.h"
#include "engine/chart/component/ChartUtilities.h"
#include "engine/chart/component/HotLinks.h"
#include "engine/chart/document/ChartData.h"
#include "engine/chart/document/tests/ChartFuzzInputs.h"
#include "engine/chart/drawing/PictureObjects.h"
#include "engine/chart/objects/DrawingObjects.h"
#include "engine/chart/objects/ObjectFlags.h"
#include "engine/chart/objects/ShapeGeometry.h"
#include "engine/chart/tests/ChartTestSupport.h"
#include "engine/chart/tests/TestArea.h"
#include "engine/util/memory/ExtendedReals.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Pins down the document format by its bytes: a test builds an area, saves it, rereads or damages
// the bytes, and compares a second save with the first instead of comparing areas field by field.
// The chart data tests go one layer lower and set the area's stream fields by hand before they
// call the chart data reader or writer. Offsets are added up from an 18-byte header, 762 settings
// bytes, a 2-byte print record length and the record itself, so a change of layout has to be
// followed in them. P is 1024 drawing units.
constexpr int32_t P = 1024;

// The copy stays valid after the handle is disposed of, which the callers rely on.
std::vector<uint8_t> Bytes(Handle h) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(TbxDeref(h));
    return std::vector<uint8_t>(p, p + TbxGetHandleSize(h));
}
// The caller disposes of the handle. The copy is skipped for no bytes, since the data pointer of
// an empty vector may be null.
Handle HandleOf(const std::vector<uint8_t>& bytes) {
    Handle h = TbxNewHandle(int32_t(bytes.size()));
    if (!bytes.empty()) std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
    return h;
}

// The oval is recorded into the picture because it is painted between opening and closing. The
// tests hand the picture to an object and do not dispose of it themselves.
Handle SmallPicture() {
    const Rect bounds{0, 0, 20, 30};
    Handle picture = TbxOpenPicture(&bounds);
    TbxPaintOval(&bounds);
    TbxClosePicture();
    return picture;
}

// Gives the object a fixed id and appends it straight to the list, so that the tests can look for
// known ids such as 5 and 11 afterwards.
Handle Add(ChartArea* area, Handle object, int32_t id) {
    SetObjectId(object, id);
    EXPECT_EQ(AppendObjectToList(object, area->objectList), noErr);
    return object;
}

// An area holding one object of every kind (a group of two rectangles
// among them), a column chart of reals and a hot link over the rectangle
// and a member of the group.
class ChartDocuments : public ::testing::Test {
protected:
    void SetUp() override {
        area = NewArea();
        ASSERT_EQ(NewObjectList(0, &area->objectList), noErr);
    }
    void TearDown() override { Clear(area.get()); }
    // Static, so that it also clears the areas the tests read into. A cleared area can be read
    // into again.
    static void Clear(ChartArea* a) {
        DisposeObjectList(a, &a->objectList);
        FreeHotLinkList(&a->hotLinkList);
        DisposeChartHandle(Handle(a->Get<int32_t>(kSetPrintRecord)));
        a->Put<int32_t>(kSetPrintRecord, 0);
    }
    // Objects are added in the order of their kind numbers, so list position i holds kind i + 1
    // and id i + 1. The group's members take ids 10 and 11, and the last id is set to 20, above
    // all of them. A test that counts on these positions, ids or the 120-byte print record has to
    // change along with this method.
    void Populate() {
        ChartArea* a = area.get();
        a->Put<int32_t>(kSetGridStep, 1024);
        a->Put<int32_t>(kSetLastObjectId, 20);
        // The bytes 0 to 119 all differ, so a record that is shifted or cut shows up in the
        // comparison. The settings keep the handle as a 32-bit number.
        Handle record = NewChartHandle(120);
        for (int i = 0; i < 120; ++i) TbxDeref(record)[i] = uint8_t(i);
        a->Put<int32_t>(kSetPrintRecord, int32_t(record));
        Add(a, NewTestTextObject(a, "Revenue", UnitsRect{100 * P, 0, 80 * P, 200 * P}), 1);
        Handle object = 0;
        const UnitsRect box{50 * P, 10 * P, 10 * P, 60 * P};
        ASSERT_EQ(CreatePictureObject(a, SmallPicture(), &box, &object), noErr);
        Add(a, object, 2);
        // The values are chosen to betray a loss: 0.1 and 2.0 / 3 have no exact binary form, and
        // 1e300 does not fit a single-precision real.
        chart = NewTestChart(a, kValueReal, {{1.5, 0.1, -3.125}, {1e300, 7, 2.0 / 3}}, Rect{0, 0, 100, 200});
        ASSERT_TRUE(chart);
        SetChartReal(chart, kChCategoryCross, 0.3);
        ASSERT_EQ(CreateChartObject(a, &box, chart, &object), noErr);
        Add(a, object, 3);
        CachedBitmap bitmap{};
        const Rect bits{0, 0, 8, 16};
        ASSERT_EQ(NewCachedBitmap(a, false, 1, &bits, &bitmap), noErr);
        ASSERT_EQ(CreateBitmapObject(a, &box, &bitmap, &bits, &object), noErr);
        Add(a, object, 4);
        ASSERT_EQ(CreateShapeObject(a, &box, 3 * P, &object), noErr);
        rectangle = Add(a, object, 5);
        Handle points = 0;
        ASSERT_EQ(NewPointList(3, &points), noErr);
        // Points are numbered from 1, while list positions start at 0.
        SetPointXY(points, 1, 0, 0);
        SetPointXY(points, 2, 10 * P, 20 * P);
        SetPointXY(points, 3, 30 * P, -5 * P);
        ASSERT_EQ(CreatePolygonObject(a, points, true, &object), noErr);
        Add(a, object, 6);
        ASSERT_EQ(CreateArcObject(a, &box, 30, 120, &object), noErr);
        Add(a, object, 7);
        ASSERT_EQ(CreateLineObject(a, UnitsPoint{0, 0}, UnitsPoint{5 * P, 9 * P}, &object), noErr);
        Add(a, object, 8);
        Handle members = 0, first = 0, second = 0;
        ASSERT_EQ(NewObjectList(0, &members), noErr);
        ASSERT_EQ(CreateShapeObject(a, &box, 0, &first), noErr);
        ASSERT_EQ(CreateShapeObject(a, &box, 0, &second), noErr);
        SetObjectId(first, 10);
        SetObjectId(second, 11);
        AppendObjectToList(first, members);
        AppendObjectToList(second, members);
        ASSERT_EQ(CreateGroupObject(a, members, &object), noErr);
        Add(a, object, 9);
        Handle covered = 0;
        ASSERT_EQ(NewObjectList(0, &covered), noErr);
        // One covered object stands in the area's own list and the other only inside the group, so
        // reading must find ids among group members as well.
        AppendObjectToList(rectangle, covered);
        AppendObjectToList(second, covered);
        // The name is a Pascal string: octal 010 is the length, the 8 characters of "Sales Q1".
        AppendHotLink(a, NewHotLinkNode(reinterpret_cast<const uint8_t*>("\010Sales Q1"), MakeFourCharCode("PICT"),
                                        covered));
    }
    // A file number of 0 with a memory handle sends the document to memory. The handle starts
    // empty and its size afterwards is the document's.
    std::vector<uint8_t> Save(ChartArea* a) {
        Handle memory = TbxNewHandle(0);
        EXPECT_EQ(WriteChartDocument(a, memory, 0), noErr);
        std::vector<uint8_t> bytes = Bytes(memory);
        TbxDisposeHandle(memory);
        return bytes;
    }
    // The error is returned and not checked here, because tests also load documents that must be
    // refused.
    OSErr Load(ChartArea* a, const std::vector<uint8_t>& bytes) {
        Handle memory = HandleOf(bytes);
        const OSErr err = ReadChartDocument(a, memory, 0);
        TbxDisposeHandle(memory);
        return err;
    }
    std::unique_ptr<ChartArea> area;
    Handle chart = 0, rectangle = 0;
};

} // namespace

TEST_F(ChartDocuments, AnAreaOfEveryKindReadsBackToTheSameBytes) {
    Populate();
    const std::vector<uint8_t> saved = Save(area.get());
    // Fatal, because single bytes are looked up by position right after it.
    ASSERT_GT(saved.size(), 800u);
    EXPECT_EQ((std::vector<uint8_t>(saved.begin(), saved.begin() + 8)),
              (std::vector<uint8_t>{0x43, 0x44, 0x54, 0x43, 9, 0, 0, 0}))
        << "the magic and the version, low byte first";
    // The settings length follows 14 bytes: the magic (4), the version (4) and three 16-bit values
    // (6). 762 is 0x02FA, so with the low byte first 0xFA stands at 14 and 0x02 at 15.
    EXPECT_EQ(saved[14], 0xFA) << "762 settings bytes";
    EXPECT_EQ(saved[15], 0x02);

    auto copy = NewArea();
    // The copy is given no object list beforehand, so the read has to supply one.
    ASSERT_EQ(Load(copy.get(), saved), noErr);
    ASSERT_EQ(ObjectListCount(copy->objectList), 9);
    for (int16_t i = 0; i < 9; ++i) EXPECT_EQ(ObjectKind(ObjectListAt(copy->objectList, i)), i + 1);
    // The chart's reals, bit for bit.
    Handle read = Handle(ObjectGet<int32_t>(ObjectListAt(copy->objectList, 2), kChartRecordHandle));
    ASSERT_TRUE(read);
    Handle series = ChartHandleAt(read, kChSeriesList);
    ASSERT_EQ(SeriesCount(series), 2);
    // Series values are stored as 8-byte doubles, so the comparisons that follow ask for exact
    // equality and allow no tolerance.
    EXPECT_EQ(SeriesEntrySize(SeriesValues(series, 2)), 8);
    EXPECT_EQ(GetSeriesValue(copy.get(), 0, 1, SeriesValues(series, 2)), 1e300);
    EXPECT_EQ(GetSeriesValue(copy.get(), 0, 3, SeriesValues(series, 2)), 2.0 / 3);
    EXPECT_EQ(ChartReal(read, kChCategoryCross), 0.3);
    // The hot link covers the rectangle and the group's second member.
    ASSERT_EQ(CountHotLinks(copy->hotLinkList), 1);
    Handle covered = HotLinkObjects(copy->hotLinkList);
    ASSERT_EQ(ObjectListCount(covered), 2);
    EXPECT_EQ(ObjectGet<int32_t>(ObjectListAt(covered, 0), kObjId), 5);
    EXPECT_EQ(ObjectGet<int32_t>(ObjectListAt(covered, 1), kObjId), 11);
    EXPECT_TRUE(FindHotLink(copy.get(), MakeFourCharCode("PICT"), reinterpret_cast<const uint8_t*>("\010sales q1")))
        << "names compare without case";
    EXPECT_EQ(Save(copy.get()), saved) << "written again, the same document";
    // Compares the source with its own earlier save. A writer that left reals or handles in their
    // stored form inside the live area would fail here.
    EXPECT_EQ(Save(area.get()), saved) << "saving leaves the area as it was";
    Clear(copy.get());

    // Through a file: the same bytes, cut when the next document is shorter.
    const std::string path = ::testing::TempDir() + "/Chart " + std::to_string(::getpid()) + ".QCT";
    FSSpec location{};
    const std::string name = path;
    // The first byte is the length of the Pascal string, so the path may have at most 255 bytes.
    uint8_t pname[256] = {uint8_t(name.size())};
    std::memcpy(pname + 1, name.data(), name.size());
    // A file that does not exist yet is fine: the location is filled in all the same and is used
    // to create it.
    const OSErr made = TbxFSMakeFSSpec(0, 0, pname, &location);
    ASSERT_TRUE(made == noErr || made == fnfErr) << made;
    // Clears away a file left by an earlier run, so that creating it cannot fail on a duplicate.
    // Usually there is none, and the result is ignored.
    TbxFSpDelete(&location);
    ASSERT_EQ(TbxFSpCreate(&location, MakeFourCharCode("QZ06"), MakeFourCharCode("CTDC"), 0), noErr);
    int16_t file = 0;
    ASSERT_EQ(TbxFSpOpenDF(&location, fsRdWrPerm, &file), noErr);
    EXPECT_EQ(WriteChartDocument(area.get(), 0, file), noErr);
    EXPECT_EQ(std::filesystem::file_size(path), saved.size());
    auto fromFile = NewArea();
    // The write has moved the file's position, so it is set back to the start before reading.
    ASSERT_EQ(TbxSetFPos(file, fsFromStart, 0), noErr);
    EXPECT_EQ(ReadChartDocument(fromFile.get(), 0, file), noErr);
    EXPECT_EQ(Save(fromFile.get()), saved);
    Clear(fromFile.get());
    // Empties the area of objects and hot links but keeps its settings and print record, which
    // makes the next document shorter. A new list is needed before the area is written again.
    DisposeObjectList(area.get(), &area->objectList);
    FreeHotLinkList(&area->hotLinkList);
    ASSERT_EQ(NewObjectList(0, &area->objectList), noErr);
    // No position is set before this write. The size comes out right only if the writer starts at
    // the front of the file and cuts what lies beyond the new end.
    EXPECT_EQ(WriteChartDocument(area.get(), 0, file), noErr);
    EXPECT_EQ(std::filesystem::file_size(path), Save(area.get()).size()) << "the file is cut to the new document";
    TbxFSClose(file);
    std::filesystem::remove(path);
}

TEST_F(ChartDocuments, DamagedDocumentsAreRefusedAndLeaveTheAreaAsItWas) {
    Populate();
    const std::vector<uint8_t> saved = Save(area.get());
    // Offsets: the object list's count follows the header, the settings and
    // the print record; the first object's length follows the count.
    const size_t count = 18 + 762 + 2 + 120, firstLength = count + 2;
    // The count stands at 18 + 762 + 2 + 120 = 902 and the first length at 904. The cut at 944
    // keeps that length and 36 bytes of the object, so the length promises more than is left.
    auto cut = saved;
    cut.resize(firstLength + 40);
    auto zero = saved;
    std::memset(&zero[firstLength], 0, 4);
    auto magic = saved;
    magic[0] = 'X';
    // Byte 4 is the low byte of the version. Documents are written as 9, and a version 8 document
    // is read in another test, so 6 and 10 lie outside what is accepted on either side.
    auto old = saved;
    old[4] = 6;
    auto young = saved;
    young[4] = 10;
    // Turns the length 0x02FA into 0x02FB, which is 763. Any length but the expected one must be
    // refused, even when enough bytes follow.
    auto settings = saved;
    settings[14] = 0xFB;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        OSErr error;
    } cases[] = {
        {"cut inside an object", cut, kErrDocumentPastEnd},
        {"a record length of 0", zero, kErrDocumentBadLength},
        {"another magic", magic, kErrNotAChartDocument},
        {"version 6", old, kErrDocumentTooOld},
        {"version 10", young, kErrDocumentTooNew},
        {"settings of 763 bytes", settings, kErrDocumentBadLength},
    };
    auto target = NewArea();
    ASSERT_EQ(NewObjectList(0, &target->objectList), noErr);
    // Taken after the target's own list is made, so the count must come back to exactly this after
    // each refusal.
    const int32_t live = TbxLiveHandleCount();
    for (const auto& c : cases) {
        EXPECT_EQ(Load(target.get(), c.bytes), c.error) << c.name;
        EXPECT_EQ(ObjectListCount(target->objectList), 0) << c.name;
        EXPECT_EQ(TbxLiveHandleCount(), live) << c.name;
    }
    // Still usable: the whole document reads into it.
    EXPECT_EQ(Load(target.get(), saved), noErr);
    EXPECT_EQ(ObjectListCount(target->objectList), 9);
    Clear(target.get());
}

TEST_F(ChartDocuments, PicturesHotLinksAndFlagsKeepTheirRules) {
    Handle object = 0;
    const UnitsRect box{50 * P, 10 * P, 10 * P, 60 * P};
    ASSERT_EQ(CreatePictureObject(area.get(), SmallPicture(), &box, &object), noErr);
    Add(area.get(), object, 1);
    DisposeChartHandle(Handle(ObjectGet<int32_t>(object, kPictHandle)));
    // The field is zeroed right after the picture is freed. Left in place, the old handle would be
    // written out and later freed a second time with the object.
    ObjectPut<int32_t>(object, kPictHandle, 0);
    ASSERT_EQ(CreateShapeObject(area.get(), &box, 0, &object), noErr);
    Add(area.get(), object, 2);
    // Selected and deleted are states of the moment and must not come back from a document, while
    // closed belongs to the shape and must.
    SetObjectFlags(object, uint16_t(ObjectFlags(object) | kObjectSelected | kObjectDeleted | kObjectClosed));
    const std::vector<uint8_t> saved = Save(area.get());
    // There is no print record here, only its 2-byte length of 0, so the first object's length
    // stands at 784. Its 4 bytes and then the object's record precede the picture's length.
    const size_t firstLength = 18 + 762 + 2 + 2;
    const int32_t record = GetObjectRecordSize(kObjectPicture);
    int32_t pictureLength;
    // Copied out byte by byte, since the position in the vector need not be aligned for a 32-bit
    // read.
    std::memcpy(&pictureLength, &saved[firstLength + 4 + size_t(record)], 4);
    EXPECT_EQ(pictureLength, -1) << "no picture";
    auto copy = NewArea();
    ASSERT_EQ(Load(copy.get(), saved), noErr);
    EXPECT_FALSE(ObjectGet<int32_t>(ObjectListAt(copy->objectList, 0), kPictHandle));
    EXPECT_EQ(ObjectFlags(ObjectListAt(copy->objectList, 1)) & (kObjectSelected | kObjectDeleted), 0);
    EXPECT_NE(ObjectFlags(ObjectListAt(copy->objectList, 1)) & kObjectClosed, 0);
    Clear(copy.get());
    // An empty picture block reads back as an empty block.
    auto empty = saved;
    // Changes the length from -1 to 0. Neither value has picture bytes after it, so the rest of
    // the document stays where it is. -1 means no picture, while 0 means a picture block of no
    // bytes.
    std::memset(&empty[firstLength + 4 + size_t(record)], 0, 4);
    ASSERT_EQ(Load(copy.get(), empty), noErr);
    Handle picture = Handle(ObjectGet<int32_t>(ObjectListAt(copy->objectList, 0), kPictHandle));
    ASSERT_TRUE(picture);
    EXPECT_EQ(TbxGetHandleSize(picture), 0);
    Clear(copy.get());
    // A hot link over an id the document does not hold.
    Handle covered = 0;
    ASSERT_EQ(NewObjectList(0, &covered), noErr);
    AppendObjectToList(object, covered);
    AppendHotLink(area.get(), NewHotLinkNode(reinterpret_cast<const uint8_t*>("\1X"), MakeFourCharCode("PICT"), covered));
    // Lent only for the save, so that the id is written as 99, and put back to 2 straight
    // afterwards.
    SetObjectId(object, 99);
    auto missing = Save(area.get());
    SetObjectId(object, 2);
    // The document ends with the covered object's id in 4 bytes, low byte first. Changing 99 to 77
    // here leaves the object's own record at 99, so the link names an id that no object has.
    missing[missing.size() - 4] = 77;
    EXPECT_EQ(Load(copy.get(), missing), fnfErr);
    // A failure this late, after the objects have been read, must still leave no hot link behind.
    EXPECT_FALSE(copy->hotLinkList);
}

namespace {

// A document as a big-endian machine writes it: version 8, a grid step of
// 1024 in the settings, no print record and one rectangle (id 42, rotation
// 15, pen width 256).
std::vector<uint8_t> BigEndianDocument() {
    // The magic stands in reading order here, the reverse of what a little-endian save puts down
    // (0x43, 0x44, 0x54, 0x43). That difference is what tells the reader the byte order.
    std::vector<uint8_t> doc = {'C', 'T', 'D', 'C'};
    PutBigEndian32(doc, 8);
    PutBigEndian16(doc, 1);
    PutBigEndian16(doc, 0);
    PutBigEndian16(doc, 0);
    PutBigEndian32(doc, 762);
    std::vector<uint8_t> settings(762, 0);
    // The grid step is a 32-bit value at byte 107 of the settings. 1024 is 00 00 04 00 with the
    // high byte first, so only its third byte is set.
    settings[107 + 2] = 0x04; // grid step 1024, big-endian
    doc.insert(doc.end(), settings.begin(), settings.end());
    PutBigEndian16(doc, 0);
    PutBigEndian16(doc, 1);
    const int32_t size = GetObjectRecordSize(kObjectRectangle);
    PutBigEndian32(doc, size);
    std::vector<uint8_t> record;
    record.push_back(kObjectRectangle);
    record.push_back(0);
    PutBigEndian16(record, 0);
    PutBigEndian32(record, 42);        // id
    PutBigEndian32(record, 0);         // layer
    for (int32_t v : {50 * P, 10 * P, 10 * P, 60 * P}) PutBigEndian32(record, v);
    PutBigEndian16(record, 15);        // rotation
    // The fields above are appended in the order of the record, and the rest is then filled with
    // zeros up to the record's full size. The pen is set after this because its bytes do not exist
    // before.
    record.resize(size_t(size), 0);
    // 256 is 01 00 with the high byte first, so one byte is enough.
    record[int32_t(kShapePen) + kPenWidth] = 0x01; // width 256
    doc.insert(doc.end(), record.begin(), record.end());
    PutBigEndian16(doc, 0);
    return doc;
}

} // namespace

TEST_F(ChartDocuments, ADocumentOfTheOtherByteOrderIsConverted) {
    const std::vector<uint8_t> doc = BigEndianDocument();
    ASSERT_EQ(Load(area.get(), doc), noErr);
    EXPECT_FALSE(DocumentBytesReversed()) << "the flag holds only while reading";
    // Values are picked that change when their bytes are swapped. Left unconverted on a
    // little-endian machine, the pen width 256 would read as 1 and the rotation 15 as 3840.
    EXPECT_EQ(area->Get<int32_t>(kSetGridStep), 1024);
    ASSERT_EQ(ObjectListCount(area->objectList), 1);
    Handle object = ObjectListAt(area->objectList, 0);
    EXPECT_EQ(ObjectGet<int32_t>(object, kObjId), 42);
    EXPECT_EQ(GetObjectRect(object).top, 50 * P);
    EXPECT_EQ(ObjectGet<int16_t>(object, kObjRotation), 15);
    EXPECT_EQ(ObjectGet<int16_t>(object, int32_t(kShapePen) + kPenWidth), 256);
}

// --- Chart data ---

TEST_F(ChartDocuments, ChartDataKeepsItsRealsHeadsAndSavedData) {
    Populate();
    const std::vector<uint8_t> first = Save(area.get());
    // Kept from before the second save: writing puts the head's reals into another form, and the
    // live chart must not be changed by that.
    const double cross = ChartReal(chart, kChCategoryCross);
    EXPECT_EQ(Save(area.get()), first) << "saving twice gives the same bytes";
    EXPECT_EQ(ChartReal(chart, kChCategoryCross), cross);

    // The chart data alone, written where a test can read its layout.
    ChartArea* a = area.get();
    Handle memory = TbxNewHandle(0);
    // The chart data writer takes its target, position, capacity and error from the area, so all
    // four are set before the call. An error left from earlier work would otherwise be mistaken
    // for one of this write.
    a->streamHandle = memory;
    a->writePosition = a->writeCapacity = 0;
    a->writeError = noErr;
    WriteChartData(a, chart);
    ASSERT_EQ(a->writeError, noErr);
    // Only the bytes up to the write position belong to the data, since the block may have been
    // grown beyond them.
    std::vector<uint8_t> data(TbxDeref(memory), TbxDeref(memory) + a->writePosition);
    // The area lets go of the handle before it is disposed of, so that no stale stream stays
    // behind.
    a->streamHandle = 0;
    TbxDisposeHandle(memory);
    EXPECT_EQ(data[0], 1) << "a 2D chart";
    // Bytes 1 and 2 hold the length of the chart's head, low byte first. The head therefore starts
    // at byte 3, and what follows it at 3 + 226 = 229.
    EXPECT_EQ(data[1] | data[2] << 8, 226);
    // The first real of the head in its 10-byte form, most significant
    // byte first.
    uint8_t extended[10];
    DoubleToMacExtended(ChartReal(chart, kChDataMinimum), extended);
    EXPECT_EQ(0, std::memcmp(&data[3 + kChDataMinimum], extended, 10));

    // Read back through the stream: a chart of the same values; a head of
    // 126 bytes marks bytes 126 and 127 and takes default formats.
    auto readData = [&](const std::vector<uint8_t>& bytes, Handle* record, int32_t version = 9) {
        // Sets the area's read fields the way a document read would find them. The chart data
        // holds no version of its own, so the version has to be given from outside.
        Handle h = HandleOf(bytes);
        ChartArea* r = area.get();
        r->streamHandle = h;
        r->readPosition = 0;
        r->readSize = int32_t(bytes.size());
        r->readError = noErr;
        r->streamVersion = version;
        const OSErr err = ReadChartData(r, record);
        r->streamHandle = 0;
        TbxDisposeHandle(h);
        return err;
    };
    Handle record = 0;
    ASSERT_EQ(readData(data, &record), noErr);
    EXPECT_EQ(SeriesEntrySize(SeriesValues(ChartHandleAt(record, kChSeriesList), 1)), 8);
    EXPECT_TRUE(ChartMethodTrusted(record)) << "the application's own data";
    DisposeChartRecord(a, &record);
    // The area's flag has to be set before the read, because the record takes its mark while it is
    // being read. It goes back to 0 for the reads that follow.
    a->untrustedContent = 1;
    ASSERT_EQ(readData(data, &record), noErr);
    EXPECT_FALSE(ChartMethodTrusted(record)) << "a document the user opened";
    DisposeChartRecord(a, &record);
    a->untrustedContent = 0;
    // Builds the older form by hand: the first byte, a length of 126, the first 126 bytes of the
    // head, and then everything from byte 229 on. The 100 bytes in between are left out, so the
    // reader must supply those itself.
    std::vector<uint8_t> shortHead(data.begin(), data.begin() + 3);
    shortHead[1] = 126;
    shortHead[2] = 0;
    shortHead.insert(shortHead.end(), data.begin() + 3, data.begin() + 3 + 126);
    shortHead.insert(shortHead.end(), data.begin() + 3 + 226, data.end());
    ASSERT_EQ(readData(shortHead, &record), noErr);
    EXPECT_EQ(ChartBytes(record)[kChCategoryFrequency], 1);
    EXPECT_EQ(ChartBytes(record)[kChSeriesFrequency], 1);
    EXPECT_FALSE(ChartHandleAt(record, int32_t(kChTipValueFormat) + kNumberFormatText)) << "the default format";
    DisposeChartRecord(a, &record);
    // Cut anywhere inside, the chart data is refused and nothing is left.
    const int32_t live = TbxLiveHandleCount();
    // The cuts fall inside the head's length, inside the head, halfway through, and one byte
    // before the end, so that the failure comes with more and more already allocated.
    for (size_t at : {size_t(2), size_t(100), data.size() / 2, data.size() - 1}) {
        std::vector<uint8_t> cut(data.begin(), data.begin() + long(at));
        EXPECT_NE(readData(cut, &record), noErr) << at;
        // After an error the caller gets no record, so there is nothing for it to free.
        EXPECT_FALSE(record);
    }
    EXPECT_EQ(TbxLiveHandleCount(), live);
}

TEST_F(ChartDocuments, AnyBytesAreReadWholeOrRefusedWithNothingChanged) {
    Populate();
    const std::vector<uint8_t> saved = Save(area.get());
    // The lengths and counts worth pushing to their limits: the settings
    // length, the print record's, the object count and each object's length
    // at the start of the object list.
    const size_t objects = 18 + 762 + 2 + 120;
    // Each seed is a document with the offsets worth attacking with extreme values. The second
    // stops right after the object count, which then promises objects that do not follow. The
    // third has no print record, so its count stands at 782 and its first object length at 784
    // instead of 902 and 904.
    const std::vector<FuzzSeed> seeds = {
        {saved, {4, 14, 780, objects, objects + 2}},
        {std::vector<uint8_t>(saved.begin(), saved.begin() + long(objects + 2)), {objects}},
        {BigEndianDocument(), {4, 14, 780, 782, 784}},
    };
    const FuzzCounts counts = RunFuzzCampaign(&ChartDocumentFuzzInput, seeds, 400, 20, 0x1130);
    // Both outcomes must occur, as a campaign that only ever refused or only ever accepted would
    // leave one half of the checks unused.
    EXPECT_GT(counts.accepted, 0);
    EXPECT_GT(counts.refused, 0);
}

// Reading a chart lays it out again in its frame: rectangles stored a point
// too large for the frame are fitted to it once, and from then on reading
// what was written changes nothing.
TEST_F(ChartDocuments, AChartReadAndWrittenAgainKeepsItsRectangles) {
    ChartArea* a = area.get();
    chart = NewTestChart(a, kValueReal, {{1.5, 0.1, -3.125}, {1e300, 7, 2.0 / 3}}, Rect{0, 0, 100, 200});
    ASSERT_TRUE(chart);
    // These bounds are 95 + 6 = 101 high and 119 + 82 = 201 wide, one more each way than the 100
    // by 200 the chart was made with. Reading keeps the top left corner and moves the far edges to
    // 94 and 118. The plot shrinks by the same one point, from 77 by 118 to 76 by 117.
    ChartPut<Rect>(chart, kChBounds, Rect{-6, -82, 95, 119});
    ChartPut<Rect>(chart, kChPlot, Rect{0, 0, 77, 118});
    Handle object = 0;
    const UnitsRect box{50 * P, 10 * P, 10 * P, 60 * P};
    ASSERT_EQ(CreateChartObject(a, &box, chart, &object), noErr);
    Add(a, object, 1);
    std::vector<uint8_t> written = Save(a);
    // Every pass reads what the pass before it wrote. The first may change the bytes, because it
    // fits the rectangles. From the second on, the output has to equal the input.
    for (int pass = 1; pass <= 3; ++pass) {
        auto copy = NewArea();
        ASSERT_EQ(Load(copy.get(), written), noErr);
        const Handle read = Handle(ObjectGet<int32_t>(ObjectListAt(copy->objectList, 0), kChartRecordHandle));
        const Rect bounds = ChartGet<Rect>(read, kChBounds), plot = ChartGet<Rect>(read, kChPlot);
        EXPECT_EQ((std::vector<int16_t>{bounds.top, bounds.left, bounds.bottom, bounds.right}),
                  (std::vector<int16_t>{-6, -82, 94, 118}))
            << "the frame's size, read " << pass << " times";
        EXPECT_EQ((std::vector<int16_t>{plot.top, plot.left, plot.bottom, plot.right}),
                  (std::vector<int16_t>{0, 0, 76, 117}));
        const std::vector<uint8_t> again = Save(copy.get());
        Clear(copy.get());
        if (pass > 1) {
            EXPECT_EQ(again, written) << "read " << pass << " times, the same document";
        }
        written = again;
    }
}

namespace {

// Global, because the chart type handler is a plain function without any context of the test. It
// has to be cleared before the messages of one call are counted.
std::vector<int16_t> gMessages;
// Answers every message with 0 and no error, so a request for the type's own data yields none.
OSErr RecordingType(ChartArea*, int16_t message, intptr_t, int32_t* answer, Handle) {
    gMessages.push_back(message);
    if (answer) *answer = 0;
    return noErr;
}

// The chart data of a record written alone, and read back from bytes.
std::vector<uint8_t> WriteData(ChartArea* area, Handle record) {
    // Starts from an empty block with the write fields reset, so successive calls cannot influence
    // each other and their results can be compared directly.
    Handle memory = TbxNewHandle(0);
    area->streamHandle = memory;
    area->writePosition = area->writeCapacity = 0;
    area->writeError = noErr;
    WriteChartData(area, record);
    EXPECT_EQ(area->writeError, noErr);
    std::vector<uint8_t> data(TbxDeref(memory), TbxDeref(memory) + area->writePosition);
    area->streamHandle = 0;
    TbxDisposeHandle(memory);
    return data;
}
// Returns the error for the caller to judge. After a successful read the caller owns the record
// and disposes of it.
OSErr ReadData(ChartArea* area, const std::vector<uint8_t>& bytes, int32_t version, Handle* record) {
    Handle h = HandleOf(bytes);
    area->streamHandle = h;
    area->readPosition = 0;
    area->readSize = int32_t(bytes.size());
    area->readError = noErr;
    area->streamVersion = version;
    const OSErr err = ReadChartData(area, record);
    area->streamHandle = 0;
    TbxDisposeHandle(h);
    return err;
}

} // namespace

TEST_F(ChartDocuments, ATypeWithoutSavedDataWritesNoneOldLegendsDropTheirPensAndTitlesTheirFormats) {
    // The handler table is shared by everything in the process, so the previous handler is kept
    // and put back at the end of the test.
    const ChartTypeHandler column = SwapChartTypeHandler(2, &RecordingType);
    ChartArea* a = area.get();
    Handle record = NewTestChart(a, kValueInteger, {{1, 2}, {3, 4}}, Rect{0, 0, 100, 200});
    ASSERT_TRUE(record);
    // Two legend entries: a key, the user-name byte and a name.
    Handle entries = 0;
    ASSERT_EQ(NewChartList20(a, 2, &entries), noErr);
    for (int16_t n = 1; n <= 2; ++n) {
        uint8_t* entry = ChartListEntry(entries, kLegendEntrySize, n);
        // Gives each entry's 14-byte key its own filling, 0x11 and 0x12, so that swapped or
        // shifted entries are noticed.
        std::memset(entry, 0x10 + n, 14);
        entry[kLegendEntryUserName] = uint8_t(n);
        Handle name = NewChartHandle(3);
        std::memcpy(TbxDeref(name), n == 1 ? "One" : "Two", 3);
        // The entry's address is asked for again instead of using the pointer from above, because
        // allocating the name may move the list's block.
        std::memcpy(ChartListEntry(entries, kLegendEntrySize, n) + kLegendEntryName, &name, 4);
    }
    // The list made with the chart is disposed of before its place is taken, as nothing else would
    // refer to it afterwards.
    Handle previous = ChartHandleAt(record, kChLegendEntries);
    DisposeChartList20(a, &previous);
    SetChartHandleAt(record, kChLegendEntries, entries);
    const std::vector<uint8_t> data = WriteData(a, record);
    // Without data of the type's own, a length of -1 is written and no bytes follow. These four
    // bytes are also the last of the chart data.
    EXPECT_EQ((std::vector<uint8_t>(data.end() - 4, data.end())), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}))
        << "no saved data";
    // Drops the messages of making and writing the chart, so that only those of the read are
    // counted. With no saved data, the type must not be asked to initialise itself.
    gMessages.clear();
    Handle read = 0;
    ASSERT_EQ(ReadData(a, data, 9, &read), noErr);
    EXPECT_EQ(std::count(gMessages.begin(), gMessages.end(), int16_t(kChartInitialise)), 0);
    EXPECT_EQ(WriteData(a, read), data);
    DisposeChartRecord(a, &read);

    // A version 7 document: 16 more bytes in each legend entry after its key.
    const int16_t count = ChartListCount(entries);
    // Takes over everything before the first legend entry: 1 + 2 + 226 + 2 + 64 + 2 = 297 bytes.
    std::vector<uint8_t> old(data.begin(), data.begin() + 1 + 2 + 226 + 2 + 64 + 2);
    size_t at = old.size();
    for (int16_t n = 0; n < count; ++n) {
        // An entry is stored as a 14-byte key, the user-name byte, a 4-byte name length and the
        // name. With "One" that makes 22 bytes, so the first entry runs from 297 to 319 and grows
        // to 38 bytes in the old form.
        old.insert(old.end(), data.begin() + long(at), data.begin() + long(at) + 14);
        old.insert(old.end(), 16, 0xAB);
        int32_t length;
        std::memcpy(&length, &data[at + 15], 4);
        // A negative length means no name, so it counts as 0 bytes when the end of the entry is
        // worked out.
        const size_t end = at + 15 + 4 + size_t(std::max(length, int32_t(0)));
        old.insert(old.end(), data.begin() + long(at) + 14, data.begin() + long(end));
        at = end;
    }
    old.insert(old.end(), data.begin() + long(at), data.end());
    ASSERT_EQ(ReadData(a, old, 7, &read), noErr);
    EXPECT_EQ(WriteData(a, read), data) << "the key, the byte and the name are kept";
    DisposeChartRecord(a, &read);

    // A title keeps no format text: one stored is dropped and nothing stays.
    const int32_t titleFormat = int32_t(kChAxisTitles2D) + kAxisLabelFormat + kNumberFormatText;
    Handle format = NewChartHandle(3);
    SetChartHandleAt(record, titleFormat, format);
    const std::vector<uint8_t> withFormat = WriteData(a, record);
    // The record forgets the format before the test frees it. Otherwise disposing of the record at
    // the end would come upon a handle already freed.
    SetChartHandleAt(record, titleFormat, 0);
    DisposeChartHandle(format);
    // Counted after the test's own format is gone, so a format read from the document and then
    // dropped without being freed would show as one handle too many.
    const int32_t live = TbxLiveHandleCount();
    ASSERT_EQ(ReadData(a, withFormat, 9, &read), noErr);
    EXPECT_FALSE(ChartHandleAt(read, titleFormat));
    DisposeChartRecord(a, &read);
    EXPECT_EQ(TbxLiveHandleCount(), live);
    DisposeChartRecord(a, &record);
    SwapChartTypeHandler(2, column);
}

TEST_F(ChartDocuments, GroupsNestedDeeperThanSixtyFourAreRefused) {
    // Wraps one rectangle in 64 groups and then in 65, the last depth that is read and the first
    // that is refused. Writing sets no such limit: both areas are saved without an error, and only
    // the read fails.
    for (int depth : {64, 65}) {
        ChartArea* a = area.get();
        Handle inner = 0;
        const UnitsRect box{10 * P, 0, 0, 20 * P};
        ASSERT_EQ(CreateShapeObject(a, &box, 0, &inner), noErr);
        for (int level = 0; level < depth; ++level) {
            Handle members = 0, group = 0;
            ASSERT_EQ(NewObjectList(0, &members), noErr);
            AppendObjectToList(inner, members);
            ASSERT_EQ(CreateGroupObject(a, members, &group), noErr);
            // The new group becomes the only member of the next one, so the rectangle ends up at
            // the innermost level.
            inner = group;
        }
        Add(a, inner, 1);
        const std::vector<uint8_t> saved = Save(a);
        auto copy = NewArea();
        EXPECT_EQ(Load(copy.get(), saved), depth == 64 ? OSErr(noErr) : kErrDocumentBadLength) << depth;
        Clear(copy.get());
        // The area is emptied between the two depths, so that the second document holds only the
        // deeper nest.
        DisposeObjectList(a, &a->objectList);
        ASSERT_EQ(NewObjectList(0, &a->objectList), noErr);
    }
}

namespace {

// Documents of one chart each, for every type with data of its own: read
// back to the same bytes, and the seeds of a campaign that pushes the
// type data's length and bytes (the engine's pictures make the picture
// chart's series pictures).
class TypeDataDocuments : public ResourceFixture {
protected:
    // Returns the document and, through the pointer, the offset of the length in front of the
    // type's own data. With oldSurface set, the chart is first taken back to an earlier state,
    // with 8 fills, 8 lines and a type version of 0.
    std::vector<uint8_t> Document(uint8_t type, size_t* dataLength, bool oldSurface = false) {
        auto a = NewArea();
        EXPECT_EQ(NewObjectList(0, &a->objectList), noErr);
        Handle record = NewTestChart(a.get(), kValueReal, {{1.5, 2, 3}, {40, 50, 60}, {7, 8, 9.25}, {10, 20, 30}},
                                     Rect{0, 0, 100, 200}, type);
        EXPECT_NE(record, Handle(0)) << int(type);
        if (!record) return {};
        if (oldSurface) {
            // Saved before the end faces had fills of their own.
            SetFillListCount(a.get(), 8, false, ChartHandleAt(record, kChSeriesFills));
            SetChartList16Count(a.get(), 8, ChartHandleAt(record, kChSeriesLines));
            ChartPut<int32_t>(record, kChTypeVersion, 0);
        }
        Handle object = 0;
        const UnitsRect box{50 * P, 10 * P, 10 * P, 60 * P};
        EXPECT_EQ(CreateChartObject(a.get(), &box, record, &object), noErr);
        SetObjectId(object, 1);
        AppendObjectToList(object, a->objectList);
        Handle saved = 0;
        EXPECT_EQ(GetChartTypeData(a.get(), &saved, record), noErr);
        // The length in 4 bytes followed by the data is just how the type's block stands in the
        // document, so searching for both together finds where the block begins.
        std::vector<uint8_t> pattern(4);
        const int32_t length = TbxGetHandleSize(saved);
        std::memcpy(pattern.data(), &length, 4);
        pattern.insert(pattern.end(), TbxDeref(saved), TbxDeref(saved) + length);
        DisposeChartHandle(saved);
        Handle memory = TbxNewHandle(0);
        EXPECT_EQ(WriteChartDocument(a.get(), memory, 0), noErr);
        std::vector<uint8_t> doc(TbxDeref(memory), TbxDeref(memory) + TbxGetHandleSize(memory));
        TbxDisposeHandle(memory);
        // Searches for the last match, because the type's data closes the chart data and the same
        // bytes might also turn up earlier.
        const auto at = std::find_end(doc.begin(), doc.end(), pattern.begin(), pattern.end());
        EXPECT_NE(at, doc.end()) << int(type);
        *dataLength = size_t(at - doc.begin());
        DisposeObjectList(a.get(), &a->objectList);
        return doc;
    }
    // Writes the area out even when the read was refused, so the bytes mean something only
    // together with the error. After a refusal they are those of an area without objects.
    static std::vector<uint8_t> ReadAndWrite(const std::vector<uint8_t>& doc, OSErr* err) {
        auto a = NewArea();
        NewObjectList(0, &a->objectList);
        Handle in = TbxNewHandle(int32_t(doc.size()));
        std::memcpy(TbxDeref(in), doc.data(), doc.size());
        *err = ReadChartDocument(a.get(), in, 0);
        TbxDisposeHandle(in);
        Handle out = TbxNewHandle(0);
        WriteChartDocument(a.get(), out, 0);
        std::vector<uint8_t> bytes(TbxDeref(out), TbxDeref(out) + TbxGetHandleSize(out));
        TbxDisposeHandle(out);
        DisposeObjectList(a.get(), &a->objectList);
        return bytes;
    }
    EngineRecorder engine{47};
};

TEST_F(TypeDataDocuments, EveryTypesOwnDataIsReadBackOrRefused) {
    std::vector<FuzzSeed> seeds;
    for (uint8_t type : {3, 6, 7, 8, 100, 101, 102, 103, 104, 105}) {
        size_t at = 0;
        const std::vector<uint8_t> doc = Document(type, &at);
        ASSERT_FALSE(doc.empty()) << int(type);
        OSErr err = noErr;
        EXPECT_EQ(ReadAndWrite(doc, &err), doc) << "type " << int(type) << " read back";
        EXPECT_EQ(err, noErr) << int(type);
        // The campaign gets the offset of the length before the type's data, so that its extreme
        // values strike there.
        seeds.push_back({doc, {at}});
        if (type == 6) {
            // Without its block the pie would be read from bytes it never
            // set: refused.
            int32_t length;
            std::memcpy(&length, &doc[at], 4);
            // Keeps what precedes the block, puts a length of -1 in its place and goes on behind
            // the old length and data, so the document stays well formed and lacks only the pie's
            // data.
            std::vector<uint8_t> without(doc.begin(), doc.begin() + long(at));
            without.insert(without.end(), 4, 0xFF);
            without.insert(without.end(), doc.begin() + long(at) + 4 + length, doc.end());
            ReadAndWrite(without, &err);
            EXPECT_EQ(err, 1000);
        }
    }
    // An old surface reads as a new one; from then on it stays the same.
    size_t at = 0;
    const std::vector<uint8_t> old = Document(103, &at, true);
    OSErr err = noErr;
    // Reading completes what the old surface lacks, so its first rewrite must differ. The
    // rewritten document is then read once more and must come back unchanged, which shows that the
    // conversion happens only once.
    const std::vector<uint8_t> grown = ReadAndWrite(old, &err);
    EXPECT_EQ(err, noErr);
    EXPECT_NE(grown, old);
    EXPECT_EQ(ReadAndWrite(grown, &err), grown);
    // The old form joins the seeds too, so that damaged bytes also pass through the conversion.
    seeds.push_back({old, {at}});
    const FuzzCounts counts = RunFuzzCampaign(&ChartDocumentFuzzInput, seeds, 60, 0, 0x1140);
    EXPECT_GT(counts.accepted, 0);
    EXPECT_GT(counts.refused, 0);
}

} // namespace

