// The small runtime helpers: tolerant comparisons, handle lists, handles in
// archive streams, array elements, and forms stored for plug-ins in a
// structure's container (with its resource companion).
#include "engine/util/Runtime.h"

#include "engine/db/DatabaseOpen.h"
#include "engine/db/Structure.h"
#include "engine/lang/Interpreter.h"
#include "engine/util/memory/BufferByteStream.h"
#include "engine/util/resources/tests/ResourceTestSupport.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Two kinds of comparison are told apart here. The first three allow for the tolerance: 5e-7 apart
// counts as equal, 2e-6 apart does not. The two "or equal" forms compare exactly: 1 against
// 1.0000005 is nearly equal, yet greater-or-equal answers false, and -1 against -1.0000009 is not
// less-or-equal.
TEST(RuntimeHelpers, RealsCompareUnderTheTolerance) {
    // The expected columns hold only for the default tolerance. It is a global, so a value left
    // changed by another test stops this one here, not in the table.
    ASSERT_EQ(ComparisonTolerance, kDefaultComparisonTolerance);
    struct Case {
        double a, b;
        bool nearly, lessBeyond, greaterBeyond, lessOrEqual, greaterOrEqual;
    } cases[] = {
        {1, 1.0000005, true, false, false, true, false},
        {1, 1.000002, false, true, false, true, false},
        {1.000002, 1, false, false, true, false, true},
        {2, 2, true, false, false, true, true},
        {-1, -1.0000009, true, false, false, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RealsNearlyEqual(&c.a, &c.b), c.nearly) << c.a << " " << c.b;
        EXPECT_EQ(RealLessBeyondTolerance(&c.a, &c.b), c.lessBeyond) << c.a << " " << c.b;
        EXPECT_EQ(RealGreaterBeyondTolerance(&c.a, &c.b), c.greaterBeyond) << c.a << " " << c.b;
        EXPECT_EQ(RealLessOrEqual(&c.a, &c.b), c.lessOrEqual) << c.a << " " << c.b;
        EXPECT_EQ(RealGreaterOrEqual(&c.a, &c.b), c.greaterOrEqual) << c.a << " " << c.b;
    }
}

// A list of n fresh handles.
Handle NewList(int n, std::vector<Handle>* members) {
    // One zeroed 4-byte slot for each member, the width at which handles are stored inside blocks.
    Handle list = TbxNewHandleClear(4 * n);
    for (int i = 0; i < n; ++i) {
        Handle h = TbxNewHandle(8);
        members->push_back(h);
        // The list is dereferenced anew for each slot, after the member's allocation, so no
        // pointer into it is held across TbxNewHandle.
        std::memcpy(TbxDeref(list) + 4 * i, &h, 4);
    }
    return list;
}

// The count is taken by its magnitude and then limited to the slots the list block has: -3
// disposes 3 of 5, and 9 disposes both of 2. -32768 is the case whose magnitude does not fit in 16
// bits; it must still come out as all 3. Whatever the count was, the list and the count both end
// as zero.
TEST(RuntimeHelpers, AHandleListDisposesAsManyHandlesAsItsCountSaysAndNoMore) {
    struct Case {
        int held;
        int16_t count;
        int disposed;
    } cases[] = {{5, -3, 3}, {5, 3, 3}, {2, 9, 2}, {3, -32768, 3}, {0, 4, 0}};
    for (const Case& c : cases) {
        int32_t live = TbxLiveHandleCount();
        std::vector<Handle> members;
        Handle list = NewList(c.held, &members);
        int16_t count = c.count;
        DisposeHandleList(&list, &count);
        EXPECT_EQ(list, 0u);
        EXPECT_EQ(count, 0);
        // The baseline was taken before the list was made, so the list block itself must be gone
        // too: 5 held with a count of -3 leaves exactly 2 more live handles than before.
        EXPECT_EQ(TbxLiveHandleCount(), live + c.held - c.disposed) << c.held << " " << c.count;
        // Disposal runs from the front, so with 3 of 5 disposed, members 3 and 4 are the ones
        // still valid. Nothing refers to them any more except this vector, so the test frees them.
        for (size_t i = size_t(c.disposed); i < members.size(); ++i) {
            EXPECT_TRUE(TbxIsValidHandle(members[i])) << "beyond the count the handles stay";
            TbxDisposeHandle(members[i]);
        }
    }
    // With no list at all there is nothing to dispose, but the count is still cleared.
    Handle none = 0;
    int16_t count = 3;
    DisposeHandleList(&none, &count);
    EXPECT_EQ(count, 0);
}

TEST(RuntimeHelpers, AnArrayElementWordIsSetOnlyWithinTheArray) {
    std::vector<Handle> members;
    Handle array = NewList(3, &members);
    // TbxNewHandle is not the clearing call, so the members are zeroed to make an element that was
    // not written read as 0.
    for (Handle h : members) std::memset(TbxDeref(h), 0, 8);
    // Indexes count from 1. Of these five, only 1 and 3 lie within three elements and store 101
    // and 103; 0, -1 and 4 must change nothing, and element 2, never addressed, stays 0.
    for (int32_t index : {0, -1, 4, 1, 3}) SetArrayElementWord(array, int16_t(100 + index), index);
    int16_t words[3];
    for (int i = 0; i < 3; ++i) std::memcpy(&words[i], TbxDeref(members[size_t(i)]), 2);
    EXPECT_EQ((std::vector<int16_t>(words, words + 3)), (std::vector<int16_t>{101, 0, 103}));
    int16_t count = 3;
    DisposeHandleList(&array, &count);
}

// The bytes a stream holds.
std::vector<uint8_t> StreamBytes(BufferByteStream& stream) {
    // TakeBuffer hands the stream's block to the caller, so it is disposed here once its bytes are
    // copied.
    Handle h = 0;
    stream.TakeBuffer(&h);
    std::vector<uint8_t> bytes(size_t(TbxGetHandleSize(h)));
    if (!bytes.empty()) std::memcpy(bytes.data(), TbxDeref(h), bytes.size());
    TbxDisposeHandle(h);
    return bytes;
}

void AttachBytes(BufferByteStream& stream, const std::vector<uint8_t>& bytes) {
    Handle h = TbxNewHandle(int32_t(bytes.size()));
    // An empty vector may have a null data pointer, so the copy is skipped for it.
    if (!bytes.empty()) std::memcpy(TbxDeref(h), bytes.data(), bytes.size());
    stream.AttachBuffer(h);
}

// The form in the stream is a 4-byte size followed by the contents: the 22 characters of the first
// text make 26 bytes. The empty text goes in as a null handle, which is written as a size of 0
// alone and reads back as null, not as an empty block.
TEST(RuntimeHelpers, AHandleWrittenToAStreamReadsBackTheSame) {
    for (const std::string& text : {std::string("some bytes of a handle"), std::string()}) {
        BufferByteStream out;
        Handle h = text.empty() ? 0 : TbxNewHandle(int32_t(text.size()));
        if (h) std::memcpy(TbxDeref(h), text.data(), text.size());
        ASSERT_EQ(WriteHandleToStream(&out, h), 0);
        std::vector<uint8_t> bytes = StreamBytes(out);
        ASSERT_EQ(bytes.size(), 4 + text.size());
        int32_t size;
        std::memcpy(&size, bytes.data(), 4);
        EXPECT_EQ(size, int32_t(text.size())) << "the size first, in this engine's order";

        BufferByteStream in;
        AttachBytes(in, bytes);
        Handle read = 0;
        ASSERT_EQ(ReadHandleFromStream(&in, &read), 0);
        if (text.empty()) {
            EXPECT_EQ(read, 0u) << "no handle written, none read";
        } else {
            ASSERT_NE(read, 0u);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(TbxDeref(read)), size_t(TbxGetHandleSize(read))), text);
            TbxDisposeHandle(read);
            TbxDisposeHandle(h);
        }
    }
}

// The size is checked against the bytes left in the stream. 9 with 8 left and 5 with 4 left are
// one too many; the negative sizes must not pass as small ones; and INT32_MAX would overflow 32
// bits if the 4 bytes already read were added to it.
TEST(RuntimeHelpers, AStoredSizeBeyondTheStreamIsRefusedBeforeAnythingIsMade) {
    struct Case {
        int32_t size;
        size_t bytesAfter;
    } cases[] = {{-1, 8}, {INT32_MIN, 8}, {9, 8}, {INT32_MAX, 8}, {0x7FFFFFF0, 100}, {5, 4}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(4 + c.bytesAfter, 0xAB);
        std::memcpy(bytes.data(), &c.size, 4);
        BufferByteStream in;
        AttachBytes(in, bytes);
        // Counted after the stream has its buffer, so any difference can come only from the read.
        int32_t live = TbxLiveHandleCount();
        // A non-zero start value shows that a refused read clears the caller's handle instead of
        // leaving it as it was.
        Handle read = Handle(0x1234);
        EXPECT_NE(ReadHandleFromStream(&in, &read), 0) << c.size;
        EXPECT_EQ(read, 0u);
        EXPECT_EQ(TbxLiveHandleCount(), live) << "nothing allocated for " << c.size;
    }
}

// A structure's container "Form.QZB" (current) with its resource companion
// "Form.RSR", and a table definition whose forms list is its 'TFQZ' 1.
class FormsList : public ResourceFixture {
protected:
    void SetUp() override {
        ResourceFixture::SetUp();
        // The container has to be open and current before the list is added below, because
        // AddResource is given no file to put it in.
        StructureResourceRef = Create("Form.QZB");
        ASSERT_GT(StructureResourceRef, 0);
        SetDefaultResourceFile(StructureResourceRef);
        TbxCreateResFile(PathOf("Form.RSR").c_str());
        ASSERT_EQ(TbxResError(), noErr);
        list = TbxNewHandleClear(kFormListHeaderSize);
        AddResource(list, MakeFourCharCode("TFQZ"), 1);
        definition = TbxNewHandleClear(64);
        // The list functions are given only the definition and reach the list through the handle
        // stored at this offset, so it must be in place before any of them is called.
        std::memcpy(TbxDeref(definition) + kDefinitionTFQZHandle, &list, 4);
        FormsListChanged = 0;
    }
    // Only the definition is disposed: the list became a resource in SetUp and belongs to its
    // file.
    void TearDown() override {
        TbxDisposeHandle(definition);
        StructureResourceRef = 0;
        ResourceFixture::TearDown();
    }
    // The name is stored with its length byte first. The id field stays zero, since the id is
    // passed separately to the function that adds the entry.
    static std::vector<uint8_t> Entry(const char* name) {
        std::vector<uint8_t> entry(kFormListEntrySize, 0);
        entry[kFormListNameOffset] = uint8_t(std::strlen(name));
        std::memcpy(entry.data() + kFormListNameOffset + 1, name, std::strlen(name));
        return entry;
    }
    Handle list = 0, definition = 0;
};

// Appending answers the new entry's position, counted from 1, and a search by id answers the same
// position, which shows that the id given was stored in the entry. A miss answers -1 and clears
// the entry pointer, so the pointer of an earlier hit does not survive it.
TEST_F(FormsList, EntriesAreAppendedAndFoundByTheirId) {
    EXPECT_EQ(AppendFormListEntry(definition, Entry("Input").data(), 300), 1);
    EXPECT_EQ(AppendFormListEntry(definition, Entry("Output").data(), 301), 2);
    EXPECT_EQ(FormsListChanged, 1);
    uint8_t* entry = nullptr;
    EXPECT_EQ(FindFormListEntry(definition, 301, &entry), 2);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(entry + kFormListNameOffset + 1), entry[kFormListNameOffset]),
              "Output");
    EXPECT_EQ(FindFormListEntry(definition, 302, &entry), -1);
    EXPECT_EQ(entry, nullptr);
    // A count beyond the entries the block holds finds nothing past them.
    int16_t lie = 40;
    std::memcpy(TbxDeref(list), &lie, 2);
    // The block still holds two entries while its count says 40. The null third argument shows
    // that a caller wanting only the position may leave the entry out.
    EXPECT_EQ(FindFormListEntry(definition, 999, nullptr), -1);
}

TEST_F(FormsList, AStoredFormIsWrittenAtOnceAndItsOldLayoutGoes) {
    const FourCharCode kForm = MakeFourCharCode("FOQZ"), kLayout = MakeFourCharCode("LAYc");
    AddResource(NewData("old form"), kForm, 500);
    AddResource(NewData("layout"), kLayout, 500);
    AddResource(NewData("other layout"), kLayout, 501);
    UpdateResourceFile(StructureResourceRef);

    // A non-zero id names a form to replace, and 'FOQZ' 500 was added above, so the id comes back
    // unchanged.
    int16_t id = 500, index = 0;
    ASSERT_TRUE(StoreFormResource(definition, Entry("Kept").data(), NewData("new form"), &id, &index));
    EXPECT_EQ(id, 500);
    EXPECT_EQ(FindFormListEntry(definition, 500, nullptr), -1) << "an existing id adds no entry";

    // An id of 0 asks for a new one, which is returned through the same variable. The entry's
    // position is 1 because the store under 500 added nothing to the list.
    id = 0;
    ASSERT_TRUE(StoreFormResource(definition, Entry("Added").data(), NewData("added form"), &id, &index));
    EXPECT_GT(id, 0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(FindFormListEntry(definition, id, nullptr), 1);

    // Read back from the file as it was written.
    CloseResourceFile(StructureResourceRef);
    // No update is asked for between the stores and the closing, so what is read from here on
    // comes from the reopened file.
    StructureResourceRef = Open("Form.QZB");
    ASSERT_GT(StructureResourceRef, 0);
    EXPECT_EQ(Text(GetResource(kForm, 500, 0)), "new form");
    EXPECT_EQ(Text(GetResource(kForm, id, 0)), "added form");
    EXPECT_EQ(GetResource(kLayout, 500, 0), 0u) << "the layout of the stored form is removed";
    EXPECT_EQ(Text(GetResource(kLayout, 501, 0)), "other layout");
    // The definition's list was the closed file's resource.
    std::memset(TbxDeref(definition) + kDefinitionTFQZHandle, 0, 4);

    // A missing form of the id: failure, and the form handle is not kept.
    int32_t live = TbxLiveHandleCount();
    id = 777;
    EXPECT_FALSE(StoreFormResource(definition, Entry("Lost").data(), NewData("lost"), &id, &index));
    // The baseline was taken before NewData made the form's handle, so equal counts mean that the
    // failed store disposed of it.
    EXPECT_EQ(TbxLiveHandleCount(), live);
}

} // namespace
