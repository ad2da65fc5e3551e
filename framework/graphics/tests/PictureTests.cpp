/*
 * Builds small PICT pictures in memory and checks that picture objects keep, copy, write and read
 * back their bytes exactly. In memory the ten-byte header is in host order, while streams and
 * QuickTime handles hold it big-endian, so many checks compare the header apart from the rest.
 * PictBuilder makes the input with known opcode offsets, and helpers turn handles and written
 * streams into byte vectors that can be compared. The fixture compares the count of live toolbox
 * handles before and after a test, so a test must dispose of what it detaches or receives. The
 * last test feeds cut and damaged forms of the same data to the fuzz target.
 */
#include "framework/foundation/Clipboard.h"
#include "framework/foundation/FilesAndFolders.h"
#include "framework/foundation/HandleStream.h"
#include "framework/foundation/Stream.h"
#include "framework/foundation/StringObject.h"
#include "framework/graphics/Pictures.h"
#include "platform/quicktime/ImageCodecs.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// PICT data in memory: the size word and frame in host order, then the
// version-2 opening and the given big-endian opcodes, then the end opcode.
class PictBuilder {
public:
    // The first word holds the place of the size that End fills in. With the eight frame bytes the
    // header is 10 bytes long, and the version-2 opening adds 30, so the first opcode a caller
    // appends is at offset 40. Tests rely on that number.
    explicit PictBuilder(Rect frame = Rect{0, 0, 20, 30}, bool version2 = true) {
        Host(0);
        Host(frame.top), Host(frame.left), Host(frame.bottom), Host(frame.right);
        if (version2) Word(0x0011), Word(0x02FF), Word(0x0C00), Zeros(24);
    }
    // Shifting puts the high byte first on any host, as opcodes and their data need. Only the size
    // and the frame go through Host.
    PictBuilder& Word(uint16_t w) {
        bytes.push_back(uint8_t(w >> 8));
        bytes.push_back(uint8_t(w));
        return *this;
    }
    PictBuilder& Long(uint32_t v) { return Word(uint16_t(v >> 16)).Word(uint16_t(v)); }
    PictBuilder& Byte(uint8_t b) {
        bytes.push_back(b);
        return *this;
    }
    PictBuilder& Zeros(size_t n) {
        bytes.insert(bytes.end(), n, 0);
        return *this;
    }
    PictBuilder& Text(const char* s) {
        for (; *s; ++s) bytes.push_back(uint8_t(*s));
        return *this;
    }
    // The size can be set only now that all bytes are present. It is the low 16 bits of the
    // length, in host order. The end opcode is appended to the builder itself, so a second call
    // would add another one.
    Bytes End() {
        Word(0x00FF);
        int16_t size = int16_t(bytes.size());
        std::memcpy(bytes.data(), &size, 2);
        return bytes;
    }
    // Open to callers because PixelPattern appends raw row data and needs the length to decide on
    // padding.
    Bytes bytes;

private:
    void Host(int16_t w) {
        uint8_t b[2];
        std::memcpy(b, &w, 2);
        bytes.insert(bytes.end(), b, b + 2);
    }
};

// Gives a copy, so a test can keep the bytes from before an operation and compare them after the
// handle has changed or gone.
Bytes HandleBytes(Handle h) {
    const uint8_t* p = TbxDeref(h);
    return Bytes(p, p + TbxGetHandleSize(h));
}

// What an object writes to a big-endian stream.
Bytes Written(RootObject* object, int32_t tag) {
    // The stream fills in this handle. The inner block ends the stream's life before the handle is
    // read and disposed of, which keeps the fixture's handle count even.
    Handle h = 0;
    {
        HandleStream stream(&h);
        stream.SetByteOrder(kMsbFirst, -3);
        stream.OpenForWriting();
        EXPECT_EQ(object->WriteToStream(&stream, tag), 0);
        stream.CloseAfterWriting(true);
    }
    Bytes bytes = HandleBytes(h);
    TbxDisposeHandle(h);
    return bytes;
}

// Reads a picture from big-endian bytes; the stream's error.
int32_t ReadInto(Picture* picture, const Bytes& bytes) {
    // The error is returned and not checked here, because tests with damaged sizes expect one. The
    // stream reads from the caller's vector, which has to live until the close.
    MemoryStream stream(bytes.data(), int32_t(bytes.size()));
    stream.SetByteOrder(kMsbFirst, -3);
    stream.OpenForReading();
    int32_t error = picture->ReadFromStream(&stream, 0);
    stream.Close();
    return error;
}

// Nothing is drawn between opening and closing, so the result is the smallest recorded picture: 42
// bytes, made of the header, the version-2 opening and the end opcode. The caller owns the handle.
Handle RecordedPicture(Rect frame) {
    Handle h = TbxOpenPicture(&frame);
    TbxClosePicture();
    return h;
}

// Objects local to a test body are destroyed before TearDown runs, so their handles are already
// released when the count is compared. What a test still holds as a bare handle must be disposed
// of by hand.
class PictureTest : public ::testing::Test {
protected:
    void SetUp() override { handles_ = TbxLiveHandleCount(); }
    void TearDown() override { EXPECT_EQ(TbxLiveHandleCount(), handles_) << "a handle was left behind"; }
    int32_t handles_ = 0;
};

TEST_F(PictureTest, OnlyTheKindsWithAStorageArePicturesMadeByKind) {
    struct {
        int32_t kind;
        int32_t made; // 0: none
    } cases[] = {{1, kPictKind}, {2, kEnhMetafileKind}, {105, kStreamPictureKind}, {106, kPlaceholderKind}, {3, 0}, {0, 0}, {4, 0}, {100, 0}, {107, 0}, {-1, 0}};
    // A kind without a class must give a null pointer and not a default picture. The others start
    // out empty, and even a comparison with itself yields no order.
    for (auto& c : cases) {
        DataObject* value = CreatePictureOfKind(c.kind);
        if (!c.made) {
            EXPECT_EQ(value, nullptr) << c.kind;
            continue;
        }
        ASSERT_NE(value, nullptr) << c.kind;
        auto* picture = static_cast<Picture*>(value);
        EXPECT_EQ(picture->GetKind(), c.made);
        EXPECT_EQ(picture->GetTypeCode(), kPictureType);
        EXPECT_FALSE(picture->IsValue());
        EXPECT_FALSE(picture->HasData());
        EXPECT_EQ(picture->Compare(picture, 0, -1), kNotComparable);
        delete value;
    }
}

TEST_F(PictureTest, APictPictureWritesItsHeaderBigEndianAndReadsBackTheSameBytes) {
    // The negative top shows that coordinates are signed: the width is 300 - 3 = 297 and the
    // height 40 - (-2) = 42.
    PictPicture picture(RecordedPicture(Rect{-2, 3, 40, 300}), true);
    EXPECT_EQ(picture.GetPixelWidth(), 297);
    EXPECT_EQ(picture.GetPixelHeight(), 42);
    Bytes memory = HandleBytes(picture.GetHandle());
    Bytes stream = Written(&picture, kTaggedValue);
    // The tagged form puts three four-byte numbers before the picture: type, kind and size.
    ASSERT_EQ(stream.size(), 12 + memory.size());
    // Twelve prefix bytes and the ten-byte header. In the header 0xFF, 0xFE is the top of -2 and
    // 1, 44 is the right edge of 300.
    Bytes prefix(stream.begin(), stream.begin() + 22);
    EXPECT_EQ(prefix, (Bytes{0, 0, 0, 10, 0, 0, 0, 1, 0, 0, 0, 42, // type, kind, size
                             0, 42, 0xFF, 0xFE, 0, 3, 0, 40, 1, 44}));
    // Past the header both forms agree byte for byte, since opcodes are big-endian in memory too.
    // Swapping anything beyond the first ten bytes would break this.
    EXPECT_TRUE(std::equal(memory.begin() + 10, memory.end(), stream.begin() + 22));
    // The writer's own bytes are back in host order.
    EXPECT_EQ(HandleBytes(picture.GetHandle()), memory);

    // Through 'VVAL': the kind picks the class, which reads the rest.
    MemoryStream in(stream.data(), int32_t(stream.size()));
    in.SetByteOrder(kMsbFirst, -3);
    in.OpenForReading();
    DataObject* value = in.ReadTypedValue();
    in.Close();
    ASSERT_NE(value, nullptr);
    // The cast relies on the type code having been a picture's, which the kind check below bears
    // out.
    auto* read = static_cast<Picture*>(value);
    EXPECT_EQ(read->GetKind(), kPictKind);
    EXPECT_EQ(HandleBytes(read->GetHandle()), memory);
    EXPECT_EQ(read->GetPixelWidth(), 297);
    delete value;

    // Hex text is the big-endian bytes without length.
    Handle hex = 0;
    {
        HandleStream out(&hex);
        out.OpenForWriting();
        picture.WriteAsHex(&out);
        out.CloseAfterWriting(true);
    }
    Bytes text = HandleBytes(hex);
    // Twenty digits are the ten header bytes: 002A is the size 42, FFFE the top -2, and 012C the
    // right edge 300.
    EXPECT_EQ(std::string(text.begin(), text.begin() + 20), "002AFFFE00030028012C");
    EXPECT_EQ(text.size(), memory.size() * 2);
    TbxDisposeHandle(hex);
}

TEST_F(PictureTest, AnEmptyPictureWritesASizeOfZero) {
    // Without data there is no header to write. The plain form is only the zero size, and the
    // tagged form still names type and kind so that a reader can make the right class.
    PictPicture picture;
    EXPECT_EQ(Written(&picture, 0), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(Written(&picture, kTaggedValue), (Bytes{0, 0, 0, 10, 0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(picture.GetPixelWidth(), 0);
    EXPECT_EQ(picture.GetDataSize(), 0);
}

TEST_F(PictureTest, ReadingIntoAnUnownedHandleLeavesThatHandleAlone) {
    Handle theirs = RecordedPicture(Rect{0, 0, 5, 5});
    Bytes before = HandleBytes(theirs);
    PictPicture source(RecordedPicture(Rect{1, 2, 3, 4}), true);
    PictPicture picture(theirs, false);
    // The read must put its data in a new handle and take ownership of that one. Filling the old
    // handle would change data that belongs to someone else.
    ASSERT_EQ(ReadInto(&picture, Written(&source, 0)), 0);
    EXPECT_NE(picture.GetHandle(), theirs);
    EXPECT_TRUE(picture.IsOwned());
    EXPECT_EQ(HandleBytes(theirs), before);
    EXPECT_EQ(HandleBytes(picture.GetHandle()), HandleBytes(source.GetHandle()));
    // The picture no longer refers to this handle and never owned it, so the test has to dispose
    // of it.
    TbxDisposeHandle(theirs);
}

TEST_F(PictureTest, DataShorterThanAHeaderReadsAsAnEmptyPicture) {
    for (int n = 0; n < 10; ++n) {
        // The picture starts with data, so finding it empty afterwards shows that the short read
        // replaced the old content.
        PictPicture picture(RecordedPicture(Rect{0, 0, 5, 5}), true);
        Bytes bytes = {0, 0, 0, uint8_t(n)};
        bytes.insert(bytes.end(), size_t(n), 0xAB);
        bytes.push_back(0x77); // what follows the picture in the stream
        MemoryStream stream(bytes.data(), int32_t(bytes.size()));
        stream.SetByteOrder(kMsbFirst, -3);
        stream.OpenForReading();
        EXPECT_EQ(picture.ReadFromStream(&stream, 0), 0) << n;
        EXPECT_FALSE(picture.HasData()) << n;
        // The short data must still be consumed. With n = 3 the reader takes the size and three
        // 0xAB bytes, and the next byte is 0x77. Stopping early would leave 0xAB here.
        EXPECT_EQ(stream.ReadByte(), 0x77) << n;
        stream.Close();
    }
}

// The counterpart of HandleBytes for QuickTime handles. The pointer is used only between lock and
// unlock, and the bytes are copied out before the unlock.
Bytes QuickTimeBytes(QtHandle h) {
    const uint8_t* p = QtLockHandle(h);
    Bytes bytes(p, p + QtGetHandleSize(h));
    QtUnlockHandle(h);
    return bytes;
}

TEST_F(PictureTest, AStreamPictureHoldsPictDataInFileOrder) {
    PictPicture pict(RecordedPicture(Rect{-2, 3, 40, 300}), true);
    Bytes memory = HandleBytes(pict.GetHandle());
    StreamPicture picture(&pict);
    ASSERT_TRUE(picture.HasData());
    EXPECT_TRUE(picture.IsOwned());
    EXPECT_EQ(picture.GetKind(), kStreamPictureKind);
    Bytes held = QuickTimeBytes(picture.GetHandle());
    // Here the size word is swapped as well as the frame. Taking memory[1] before memory[0] holds
    // on a little-endian host.
    EXPECT_EQ(Bytes(held.begin(), held.begin() + 10), (Bytes{memory[1], memory[0], 0xFF, 0xFE, 0, 3, 0, 40, 1, 44}));
    EXPECT_TRUE(std::equal(memory.begin() + 10, memory.end(), held.begin() + 10));
    int32_t width = 0, height = 0;
    picture.GetPixelSize(&width, &height);
    EXPECT_EQ(width, 297);
    EXPECT_EQ(height, 42);
    EXPECT_EQ(picture.GetDataSize(), int32_t(memory.size()));

    // A copy, a clone and a PICT taken back from it hold the same bytes.
    StreamPicture copy(&picture);
    EXPECT_NE(copy.GetHandle(), picture.GetHandle());
    EXPECT_EQ(QuickTimeBytes(copy.GetHandle()), held);
    DataObject* clone = picture.Clone();
    EXPECT_EQ(QuickTimeBytes(static_cast<Picture*>(clone)->GetHandle()), held);
    delete clone;
    // A copy is handed over, so the picture keeps its own handle. The way back must restore the
    // host-order header, or the bytes would differ from those first recorded.
    Handle back = MoveHandleData(QtCopyHandle(picture.GetHandle()));
    EXPECT_EQ(HandleBytes(back), memory);
    TbxDisposeHandle(back);

    // Other kinds give nothing; the picture is then empty and not owning.
    PlaceholderPicture placeholder;
    copy.AssignFrom(&placeholder);
    EXPECT_FALSE(copy.HasData());
    EXPECT_FALSE(copy.IsOwned());
    EXPECT_FALSE(StreamPicture(0).HasData());
}

TEST_F(PictureTest, AStreamPictureTravelsInVvalAndLeavesTheStreamAtTheNextValue) {
    PictPicture pict(RecordedPicture(Rect{0, 0, 7, 9}), true);
    StreamPicture picture(&pict);
    Bytes held = QuickTimeBytes(picture.GetHandle());
    Bytes stream = Written(&picture, kTaggedValue);
    // The layout is the same as for a PICT picture. Only the kind, 105, tells the reader to make a
    // stream picture.
    EXPECT_EQ(Bytes(stream.begin(), stream.begin() + 12),
              (Bytes{0, 0, 0, 10, 0, 0, 0, 105, 0, 0, 0, uint8_t(held.size())}));
    EXPECT_TRUE(std::equal(held.begin(), held.end(), stream.begin() + 12));
    // A second value after the picture, and data shorter than a header.
    Bytes two = stream;
    // The stream now holds five values in a row: two whole pictures, then three with 0, 1 and 9
    // bytes of data. A value that takes too few or too many bytes would spoil the one after it.
    two.insert(two.end(), stream.begin(), stream.end());
    for (int n : {0, 1, 9}) {
        Bytes shortForm = {0, 0, 0, 10, 0, 0, 0, 105, 0, 0, 0, uint8_t(n)};
        shortForm.insert(shortForm.end(), size_t(n), 0x5A);
        two.insert(two.end(), shortForm.begin(), shortForm.end());
    }
    MemoryStream in(two.data(), int32_t(two.size()));
    in.SetByteOrder(kMsbFirst, -3);
    in.OpenForReading();
    for (int k = 0; k < 5; ++k) {
        DataObject* value = in.ReadTypedValue();
        ASSERT_NE(value, nullptr) << k;
        auto* read = static_cast<Picture*>(value);
        EXPECT_EQ(read->GetKind(), kStreamPictureKind);
        // The first two values are the whole pictures. The rest are shorter than a header and come
        // back as empty pictures, not as null.
        if (k < 2) {
            EXPECT_EQ(QuickTimeBytes(read->GetHandle()), held) << k;
            EXPECT_EQ(read->GetPixelWidth(), 9);
        } else {
            EXPECT_FALSE(read->HasData()) << k;
            EXPECT_EQ(read->GetPixelWidth(), 0);
        }
        delete value;
    }
    // Nothing left over shows that the last value's nine bytes were consumed although they made no
    // picture.
    EXPECT_EQ(in.GetRemaining(), 0);
    in.Close();
}

TEST_F(PictureTest, StreamPictureDataShorterThanAHeaderIsNoPicture) {
    // A bare big-endian header: size 10, top 1, left 2, bottom 5, right 9. That gives a width of 9
    // - 2 = 7 and a height of 5 - 1 = 4, but only when all ten bytes are there.
    const uint8_t bytes[10] = {0, 10, 0, 1, 0, 2, 0, 5, 0, 9};
    for (int32_t n = 0; n < 10; ++n) {
        StreamPicture picture(bytes, n);
        EXPECT_FALSE(picture.HasData()) << n;
        EXPECT_EQ(picture.GetPixelWidth(), 0) << n;
        EXPECT_EQ(picture.GetPixelHeight(), 0) << n;
        EXPECT_FALSE(picture.ContainsQuickTimeImage()) << n;
    }
    StreamPicture whole(bytes, 10);
    EXPECT_EQ(whole.GetPixelWidth(), 7);
    EXPECT_EQ(whole.GetPixelHeight(), 4);
    // An unowned handle given to the picture stays the giver's.
    QtHandle theirs = QtCopyHandle(whole.GetHandle());
    {
        StreamPicture borrowed(theirs, false);
        EXPECT_EQ(borrowed.GetDataSize(), 10);
    }
    // The handle still has its size after the borrowing picture was destroyed, so the destructor
    // left it alone.
    EXPECT_EQ(QtGetHandleSize(theirs), 10);
    QtDisposeHandle(theirs);
}

TEST_F(PictureTest, ADamagedSizeLeavesThePictureAsItWas) {
    // The largest positive size, two that are negative as signed numbers, and 60, which is
    // plausible but more than the 50 bytes that follow. All must fail before the old data is given
    // up.
    for (uint32_t size : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 60u}) {
        PictPicture picture(RecordedPicture(Rect{0, 0, 5, 5}), true);
        Bytes before = HandleBytes(picture.GetHandle());
        Bytes bytes = {uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size)};
        bytes.insert(bytes.end(), 50, 0);
        EXPECT_EQ(ReadInto(&picture, bytes), kStreamEndOfData) << size;
        EXPECT_EQ(HandleBytes(picture.GetHandle()), before) << size;
    }
}

TEST_F(PictureTest, HandlesAreCopiedDetachedAndReleasedOnlyWhenOwned) {
    PictPicture original(RecordedPicture(Rect{0, 0, 8, 9}), true);
    auto* clone = static_cast<PictPicture*>(original.Clone());
    // A clone has to own separate memory. If both shared one handle, deleting the clone would take
    // the original's data with it.
    EXPECT_NE(clone->GetHandle(), original.GetHandle());
    EXPECT_EQ(HandleBytes(clone->GetHandle()), HandleBytes(original.GetHandle()));
    PictPicture assigned(static_cast<Picture*>(clone));
    EXPECT_EQ(HandleBytes(assigned.GetHandle()), HandleBytes(original.GetHandle()));
    // Detaching passes the handle to the caller and leaves the clone empty, so the delete below
    // must not release it. The size check after the delete relies on that.
    Handle detached = clone->DetachHandle();
    EXPECT_FALSE(clone->HasData());
    EXPECT_FALSE(clone->IsOwned());
    delete clone;
    EXPECT_EQ(TbxGetHandleSize(detached), kEmptyPictureSize);
    PlaceholderPicture placeholder(detached, true);
    // A placeholder's data is not taken over, even though it holds a handle to a real PICT.
    PictPicture fromPlaceholder(static_cast<Picture*>(&placeholder));
    EXPECT_FALSE(fromPlaceholder.HasData());
    EXPECT_EQ(placeholder.DetachHandle(), detached);
    // Unlike the detached PICT picture above, a placeholder still reports ownership after giving
    // up its handle.
    EXPECT_TRUE(placeholder.IsOwned());
    TbxDisposeHandle(detached);

    PictPicture errors;
    // Zero means no error and is not recorded, before or after real ones. The first error stays
    // 600, while the last follows to 100 and survives the final zero.
    errors.SetError(0);
    errors.SetError(600);
    errors.SetError(100);
    errors.SetError(0);
    EXPECT_EQ(errors.GetFirstError(), 600);
    EXPECT_EQ(errors.GetLastError(), 100);
}

TEST_F(PictureTest, PicturesGoToTheClipboardAndComeBackWithTheSameBytes) {
    ClearClipboard();
    // Text goes on the clipboard first, so that the picture read fails on a clipboard that is
    // filled but holds no picture, and the text is still there after the failed read.
    StringObject* text = new MacHandleString;
    text->SetFromChars(reinterpret_cast<const uint8_t*>("words"), 0, 5, kMacKind);
    CopyTextToClipboard(text);
    delete text;
    EXPECT_EQ(ReadClipboardPicture(), nullptr);
    EXPECT_TRUE(IsOnClipboard(kClipboardText));

    PictPicture picture(RecordedPicture(Rect{3, 4, 30, 40}), true);
    ASSERT_TRUE(CopyPictureToClipboard(&picture));
    Picture* read = ReadClipboardPicture();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetKind(), kPictKind);
    EXPECT_EQ(HandleBytes(read->GetHandle()), HandleBytes(picture.GetHandle()));
    // The picture read from the clipboard belongs to the caller.
    delete read;
    PictPicture empty;
    // An empty picture is refused, as there are no bytes to offer.
    EXPECT_FALSE(CopyPictureToClipboard(&empty));
    ClearClipboard();
    EXPECT_FALSE(IsOnClipboard(kClipboardPicture));
}

TEST_F(PictureTest, APictureFileIsReadThroughQuickTimeOrNotAtAll) {
    DecodedImage image;
    image.width = 6, image.height = 4;
    // Six by four pixels make 24. The first 12 are the two upper rows in red, the rest are blue,
    // so swapped rows or colour channels would show in the comparison.
    for (int i = 0; i < 24; ++i) image.pixels.push_back(i < 12 ? 0xFF0000u : 0x0000FFu);
    Bytes png;
    ASSERT_TRUE(EncodePng(image, &png));
    auto folder = std::filesystem::path(::testing::TempDir()) / "qz_picture_files";
    std::filesystem::create_directories(folder);
    std::string path = (folder / "stripes.png").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), long(png.size()));
    // The services must be started before a picture file is read. They are started again further
    // down, after QuickTime is switched off, before the reads that expect no import.
    InitPictureServices();
    {
        DiskFile file(path.c_str(), 0, 0);
        PictPicture picture(&file);
        ASSERT_TRUE(picture.HasData());
        EXPECT_EQ(picture.GetPixelWidth(), 6);
        EXPECT_EQ(picture.GetPixelHeight(), 4);
        EXPECT_EQ(picture.GetFirstError(), 0);
        // Moved to QuickTime and back, the bytes in memory are the same.
        Handle back = MoveHandleData(CopyPictToQuickTimeHandle(picture.GetHandle()));
        EXPECT_EQ(HandleBytes(back), HandleBytes(picture.GetHandle()));
        TbxDisposeHandle(back);
        // Exported to PNG, the file reads back as the image.
        Handle exported = ExportPictureWithQuickTime(picture.GetHandle(), kQtPngSubtype);
        ASSERT_NE(exported, 0u);
        DecodedImage read;
        ASSERT_TRUE(DecodePng(TbxDeref(exported), size_t(TbxGetHandleSize(exported)), &read));
        EXPECT_EQ(read.pixels, image.pixels);
        TbxDisposeHandle(exported);
        DiskFile missing((folder / "none.png").string().c_str(), 0, 0);
        // A file that is not there gives an empty picture with an error recorded, so a caller has
        // to look at HasData or the first error.
        PictPicture none(&missing);
        EXPECT_FALSE(none.HasData());
        EXPECT_EQ(none.GetFirstError(), kImportFailed);
    }
    // A machine without QuickTime reads no picture file.
    QtSetInstalled(false);
    InitPictureServices();
    {
        DiskFile file(path.c_str(), 0, 0);
        PictPicture picture(&file);
        EXPECT_FALSE(picture.HasData());
        EXPECT_EQ(GetQuickTimeVersion(), 0);
        PictPicture recorded(RecordedPicture(Rect{0, 0, 5, 5}), true);
        EXPECT_EQ(ExportPictureWithQuickTime(recorded.GetHandle(), kQtPngSubtype), 0u);
    }
    // The switch is global. Left off, it would make later tests that import or export through
    // QuickTime fail.
    QtSetInstalled(true);
    ShutdownPictureServices();
    std::filesystem::remove_all(folder);
}

// --- The opcode scanner ----------------------------------------------------

bool HasImage(const Bytes& pict) { return PictDataContainsQuickTimeImage(pict.data(), int32_t(pict.size())); }

TEST_F(PictureTest, TheScannerFindsImagesOnlyPastOpcodesItCanSkip) {
    // The length word of opcode 0x0001 counts itself: 10 stands for its own two bytes and the
    // eight that follow. Skipping ten more bytes after the word would miss the image.
    Bytes image = PictBuilder().Word(0x0001).Word(10).Zeros(8).Word(0x8200).Long(6).Zeros(6).End();
    EXPECT_TRUE(HasImage(image));
    EXPECT_TRUE(HasImage(PictBuilder().Word(0x8201).Long(0).End()));
    // Packed bits cannot be skipped: the scan ends before the image.
    EXPECT_FALSE(HasImage(PictBuilder().Word(0x0098).Zeros(40).Word(0x8200).Long(0).End()));
    // A version-1 picture's first word is no opcode.
    Bytes v1 = PictBuilder(Rect{0, 0, 10, 10}, false).Word(0x1101).Word(0x8200).Long(0).End();
    EXPECT_FALSE(HasImage(v1));
    // Three data bytes are followed by one of padding. The scan reaches the end opcode without
    // meeting an image.
    EXPECT_FALSE(HasImage(PictBuilder().Word(0x00A1).Word(1).Word(3).Zeros(4).End()));
    // Lengths past the data end the scan.
    EXPECT_FALSE(HasImage(PictBuilder().Word(0x00D0).Long(0x7FFFFFFF).Word(0x8200).Long(0).End()));
    // A length that counts its own two bytes cannot be 0. The scan ends there, although an image
    // opcode comes next.
    EXPECT_FALSE(HasImage(PictBuilder().Word(0x0001).Word(0).Word(0x8200).Long(0).End()));
    // One byte less than a header, so there is no place where a first opcode could be.
    EXPECT_FALSE(HasImage(Bytes(9, 0)));
}

TEST_F(PictureTest, LongTextIsPaddedToAnEvenLength) {
    // 4-byte point, count, characters: 5 + 4 is odd, padded; 5 + 3 is even.
    Bytes even = PictBuilder().Word(0x0028).Zeros(4).Byte(4).Text("abcd").Byte(0).Word(0x8200).Long(0).End();
    Bytes odd = PictBuilder().Word(0x0028).Zeros(4).Byte(3).Text("abc").Word(0x8200).Long(0).End();
    EXPECT_TRUE(HasImage(even));
    EXPECT_TRUE(HasImage(odd));
    // Offset 42 is just past the opcode at 40. The ten bytes are the point, the count, four
    // characters and one of padding.
    MemoryStream stream(even.data() + 42, 10);
    stream.SetByteOrder(kMsbFirst, -3);
    stream.OpenForReading();
    // The result covers the characters and their padding, not the point and the count: 4 + 1 = 5
    // here, and 3 for the text that needs no padding.
    EXPECT_EQ(SkipPictOpcodeData(&stream, 0x0028), 5);
    stream.Close();
    MemoryStream stream2(odd.data() + 42, 8);
    stream2.SetByteOrder(kMsbFirst, -3);
    stream2.OpenForReading();
    EXPECT_EQ(SkipPictOpcodeData(&stream2, 0x0028), 3);
    stream2.Close();
}

// A pixel pattern of two rows with the row bytes, each row's data as given.
Bytes PixelPattern(uint16_t rowBytes, const Bytes& rows) {
    PictBuilder b;
    // Opcode, pattern type 1, the eight-byte plain pattern and a base address come before the row
    // bytes. The high bit marks a pixel map and is no part of the row length, so the scanner has
    // to mask it off.
    b.Word(0x0012).Word(1).Zeros(8).Long(0).Word(uint16_t(0x8000 | rowBytes));
    b.Word(0).Word(0).Word(2).Word(8); // bounds: two rows
    b.Zeros(36);
    // The zero word is the number of entries less one, so exactly one eight-byte entry follows.
    b.Zeros(6).Word(0).Zeros(8); // colour table of one entry
    b.bytes.insert(b.bytes.end(), rows.begin(), rows.end());
    // Opcodes begin at even offsets. Seven bytes of rows, for example, get one byte of padding
    // before the image opcode.
    if (b.bytes.size() & 1) b.Byte(0);
    return b.Word(0x8200).Long(0).End();
}

TEST_F(PictureTest, PixelPatternRowsAreCountedByTheirRowBytes) {
    struct {
        uint16_t rowBytes;
        Bytes rows;
    } cases[] = {
        {7, Bytes(14, 0x55)},                      // unpacked
        {250, {3, 1, 2, 3, 2, 4, 5}},              // byte counts
        {251, {0, 3, 1, 2, 3, 0, 2, 4, 5}},        // word counts
    };
    for (auto& c : cases) EXPECT_TRUE(HasImage(PixelPattern(c.rowBytes, c.rows))) << c.rowBytes;
    // Read with the other counting, the rows do not end where the image starts.
    EXPECT_FALSE(HasImage(PixelPattern(251, {3, 1, 2, 3, 2, 4, 5})));
    // At 8 row bytes the rows already count as packed. The first 0x55 is read as a count of 85
    // bytes, which runs past the end of the data.
    EXPECT_FALSE(HasImage(PixelPattern(8, Bytes(16, 0x55))));
}

TEST_F(PictureTest, AScanStartsAt522InAFileAnd10InMemory) {
    // The comment opcode is at 40 and takes six bytes with its kind and its zero count, which puts
    // the image opcode at 46. In a file both move up by 512.
    Bytes pict = PictBuilder().Word(0x00A1).Word(5).Word(0).Word(0x8200).Long(0).End();
    Bytes file(512, 0xFF); // the application's block: nothing in it is read
    file.insert(file.end(), pict.begin(), pict.end());
    static const uint16_t kImage[] = {0x8200};
    for (bool inFile : {false, true}) {
        const Bytes& data = inFile ? file : pict;
        MemoryStream stream(data.data(), int32_t(data.size()));
        PictOpcodeScanner scanner(&stream, inFile);
        EXPECT_FALSE(scanner.FindAnyOpcode(kImage, 1)); // closed
        ASSERT_EQ(scanner.Open(), 0);
        // A second Open reports an error but leaves the scanner usable, as the searches below
        // show.
        EXPECT_EQ(scanner.Open(), kStreamAlreadyOpen);
        EXPECT_EQ(scanner.FirstOpcodeOffset(), inFile ? 522 : 10);
        EXPECT_TRUE(scanner.FindAnyOpcode(kImage, 1));
        EXPECT_FALSE(scanner.FindAnyOpcode(kImage, 0));
        EXPECT_FALSE(scanner.FindAnyOpcode(nullptr, 1));
        // The searches before this moved the stream. From position 0 the scan still begins at the
        // first opcode, so header bytes are not taken for opcodes.
        stream.SetPosition(0);
        int32_t base = inFile ? 512 : 0;
        EXPECT_EQ(scanner.FindOpcode(0x00A1), base + 40);
        EXPECT_EQ(scanner.FindOpcode(0x8200), base + 46);
        // A search goes on from where the last one ended. The only image opcode has been passed,
        // so the same question now gives -1.
        EXPECT_EQ(scanner.FindOpcode(0x8200), -1);
        scanner.Close();
        EXPECT_EQ(scanner.FindOpcode(0x00A1), -1);
    }
}

TEST_F(PictureTest, TheEnginesCommentIsAKind100CommentMarkedQZ05) {
    // Appends one comment: opcode, kind, byte count and text. The count leaves out the padding
    // byte that follows an odd length.
    auto comment = [](PictBuilder& b, uint16_t kind, const char* data) {
        uint16_t n = uint16_t(std::strlen(data));
        b.Word(0x00A1).Word(kind).Word(n).Text(data);
        if (n & 1) b.Byte(0);
    };
    PictBuilder found;
    // The first two comments each match in one respect only: the right kind with another mark,
    // then the right mark with another kind. The search has to go past both to reach the third.
    comment(found, 100, "QZ06xyz");
    comment(found, 7, "QZ05");
    comment(found, 100, "QZ05data");
    PictBuilder missing;
    comment(missing, 7, "QZ05");
    // The kind fits, but three bytes are too few for a four-character mark. A comparison must not
    // run on into the padding.
    comment(missing, 100, "QZ0");
    Bytes yes = found.End(), no = missing.End();
    EXPECT_TRUE(PictDataContainsEngineComment(yes.data(), int32_t(yes.size())));
    EXPECT_FALSE(PictDataContainsEngineComment(no.data(), int32_t(no.size())));
    PictPicture picture(yes.data(), int32_t(yes.size()));
    EXPECT_TRUE(picture.ContainsEngineComment());
    EXPECT_FALSE(picture.ContainsQuickTimeImage());
}

TEST_F(PictureTest, ReadersAreMadeForKnownFormatsOnly) {
    MemoryStream stream(nullptr, 0);
    for (int32_t format : {1, 105, 2, 3, 4, 5, 100, 101, 102, 103, 104, 106, 0, 107, 108, 6}) {
        PictReader* reader = MakePictureReader(format, &stream, false);
        // These four formats are the ones in the list that must give no reader.
        bool known = format != 0 && format != 107 && format != 108 && format != 6;
        EXPECT_EQ(reader != nullptr, known) << format;
        if (!reader) continue;
        EXPECT_EQ(reader->ReadPict(), nullptr);
        EXPECT_EQ(reader->ReadEnhMetafile(), nullptr);
        // Formats 1 and 105 are left out because their Open is not expected to give -2. The other
        // known formats have a reader that cannot be opened.
        if (format != 1 && format != 105) {
            EXPECT_EQ(reader->Open(), -2) << format;
        }
        delete reader;
    }
}

} // namespace

// Declared outside the unnamed namespace. Inside it the name would mean a separate local function
// and not the fuzz target defined elsewhere.
int PictReaderFuzzInput(const uint8_t* data, size_t size);

namespace {

// Seeds: PICT data for the scanner, and a picture's plain and 'VVAL' forms.
std::vector<Bytes> PictSeeds() {
    // Strings together opcodes whose lengths are stored in different ways, with the image last, so
    // the scan reaches it only if every skip before it is exact. The whole is 108 bytes.
    Bytes pict = PictBuilder()
                     .Word(0x0001).Word(10).Zeros(8)
                     .Word(0x0028).Zeros(4).Byte(3).Text("abc")
                     .Word(0x00A1).Word(100).Word(4).Text("QZ05")
                     .Word(0x0070).Word(14).Zeros(12)
                     .Word(0x00D0).Long(2).Zeros(2)
                     .Word(0x8200).Long(4).Zeros(4)
                     .End();
    std::vector<Bytes> seeds;
    // The first byte of a seed picks the reader: 0 for the scanner, 1 for a plain PICT, 2 for the
    // tagged form and 3 for plain QuickTime data.
    Bytes seed = {0};
    seed.insert(seed.end(), pict.begin(), pict.end());
    seeds.push_back(seed);
    seeds.push_back(PixelPattern(250, {3, 1, 2, 3, 2, 4, 5}));
    seeds.back().insert(seeds.back().begin(), 0);
    PictPicture picture(pict.data(), int32_t(pict.size()));
    for (int32_t tag : {0, kTaggedValue}) {
        seed = {uint8_t(tag ? 2 : 1)};
        Bytes form = Written(&picture, tag);
        seed.insert(seed.end(), form.begin(), form.end());
        seeds.push_back(seed);
    }
    // QuickTime picture data, plain and inside 'VVAL' (read by the 'VVAL' reader).
    StreamPicture stream(&picture);
    for (int32_t tag : {0, kTaggedValue}) {
        // The tagged form uses 2 here as well, because the kind stored in the data picks the
        // class. Only the plain form needs a reader of its own.
        seed = {uint8_t(tag ? 2 : 3)};
        Bytes form = Written(&stream, tag);
        seed.insert(seed.end(), form.begin(), form.end());
        seeds.push_back(seed);
    }
    // The order matters: the two scanner seeds come first, and the plain PICT at index 2 is the
    // one the test below changes by hand.
    return seeds;
}

TEST_F(PictureTest, DamagedAndCutPictDataIsRefusedOrReadsBackTheSame) {
    // A fixed seed makes the same damage on each run, so a failure can be repeated.
    std::mt19937 random(44);
    int accepted = 0, refused = 0;
    for (const Bytes& seed : PictSeeds()) {
        // Cuts start at 1 to keep the byte that picks the reader, and end with the whole seed, so
        // undamaged data is fed as well.
        for (size_t cut = 1; cut <= seed.size(); ++cut)
            (PictReaderFuzzInput(seed.data(), cut) ? accepted : refused)++;
        for (int round = 0; round < 400; ++round) {
            Bytes damaged = seed;
            // One to four edits are made. Position 0 is never touched, so damaged data stays with
            // its reader, and the length check keeps something to edit after erasures.
            for (int k = 0, n = 1 + int(random() % 4); k < n && damaged.size() > 2; ++k) {
                size_t at = 1 + random() % (damaged.size() - 1);
                switch (random() % 4) {
                case 0: damaged[at] ^= uint8_t(1 << (random() % 8)); break;
                case 1: damaged[at] = std::array<uint8_t, 4>{0, 0xFF, 0x7F, 0x80}[random() % 4]; break;
                case 2: damaged.erase(damaged.begin() + long(at)); break;
                default: damaged.insert(damaged.begin() + long(at), uint8_t(random())); break;
                }
            }
            (PictReaderFuzzInput(damaged.data(), damaged.size()) ? accepted : refused)++;
        }
    }
    // Sizes near 2^31 and past the data.
    Bytes huge = PictSeeds()[2];
    // Bytes 1 to 4 are the picture's size, so 108 becomes 0x7FFF006C, far past the data. With 0x80
    // in front it becomes 0x80FF006C, which is negative as a signed number.
    huge[1] = 0x7F, huge[2] = 0xFF;
    EXPECT_EQ(PictReaderFuzzInput(huge.data(), huge.size()), 0);
    huge[1] = 0x80;
    EXPECT_EQ(PictReaderFuzzInput(huge.data(), huge.size()), 0);
    // The target aborts by itself when a rule is broken. These counts only make sure that the
    // inputs reached both outcomes, as a reader that refuses everything would otherwise pass.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

} // namespace
