// The label document: its defaults, the chunk file written and read back in
// both byte orders, what the reader keeps and frees, damaged files, the
// print record inside, the old fixed records and the undo copy.
#include "engine/tools/reports/LabelsInternal.h"
#include "engine/tools/reports/tests/LabelFiles.h"

#include "engine/services/Printing.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/util/resources/ChunkStreams.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Environment.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Printing.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

class LabelDocuments : public ::testing::Test {
protected:
    void SetUp() override {
        engineFile = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        ASSERT_GT(engineFile, 0);
        // The descriptions stay in gUtil from one test to the next, so only the first test that
        // finds none loads them.
        if (!gUtil.byteSwap) {
            ASSERT_EQ(LoadByteSwapDescriptions(""), 0);
        }
        SetUpLabelPrintSettings();
        TbxResetEnvironment();
    }
    void TearDown() override {
        // The document is dropped while the print settings and the resource file are still there.
        ResetLabelsForTests();
        TearDownLabelPrintSettings();
        TbxCloseResFile(engineFile);
    }
    int16_t engineFile = 0;
};

TEST_F(LabelDocuments, NewDocumentReadsBackWithItsLayoutAndStopsAfterTheSheet) {
    ASSERT_TRUE(NewLabelDocument(true));
    std::vector<uint8_t> file = SaveLabelFile();
    ASSERT_GE(file.size(), 12u);
    // A file begins with a four-byte id, a four-byte length and a four-byte form type. Written
    // least significant byte first, FORM appears as MROF.
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "MROF") << "ids are written least significant byte first";
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 12), "4ITE");

    // A print record after the sheet of an empty document is never read.
    std::vector<uint8_t> extra = file;
    // The print record chunk is filled with a byte pattern but keeps its size, so the file stays
    // well formed and a reader that took the chunk would give itself away.
    LabelFileChunks chunks = SplitLabelFile(file);
    for (LabelChunk& c : chunks.chunks)
        if (c.id == "PRNT") std::memset(c.data.data(), 0x5A, c.data.size());
    extra = JoinLabelFile(chunks);
    Handle before = LabelDocumentPtr()->printRecord;
    // The bytes are copied out now because the reset below drops the document, and with it the
    // handle.
    std::vector<uint8_t> recordBefore(TbxDeref(before), TbxDeref(before) + TbxGetHandleSize(before));

    ResetLabelsForTests();
    // The reader must stop after the sheet when the element count is 0, so the print record
    // compared at the end is the default one and not the filled chunk.
    ASSERT_EQ(LoadLabelFile(extra), 0);
    const LabelDocument* d = LabelDocumentPtr();
    EXPECT_EQ(d->labelsDown, 7);
    EXPECT_EQ(d->labelsAcross, 2);
    EXPECT_EQ(d->labelWidth, 255);
    EXPECT_EQ(d->labelHeight, 113);
    EXPECT_EQ(d->labelsPerRecord, 1);
    EXPECT_EQ(d->formNumber, -1);
    EXPECT_EQ(d->elementCount, 0);
    EXPECT_EQ(d->tool, 1);
    EXPECT_EQ(d->lastClicked, -1);
    Handle after = LabelDocumentPtr()->printRecord;
    ASSERT_NE(after, 0u);
    EXPECT_EQ(std::vector<uint8_t>(TbxDeref(after), TbxDeref(after) + TbxGetHandleSize(after)), recordBefore);
}

TEST_F(LabelDocuments, ElementsRoundTripInBothByteOrders) {
    ASSERT_TRUE(NewLabelDocument(true));
    MakeSampleLabelElements();
    LabelDocumentPtr()->fillOrder = 1;
    LabelDocumentPtr()->firstLabel = 4;
    // Four different bytes make a missing, doubled or 16-bit swap show up in the value read.
    LabelDocumentPtr()->values[2] = 0x01020304;
    std::vector<uint8_t> file = SaveLabelFile();
    std::vector<uint8_t> reversed = ReverseLabelFile(file);
    ASSERT_NE(reversed, file);
    EXPECT_EQ(std::string(reversed.begin(), reversed.begin() + 4), "FORM");

    // Both files describe the same document, so one set of expectations serves both; a field that
    // fails in the second pass alone points at its byte swapping.
    for (const std::vector<uint8_t>* bytes : {&file, &reversed}) {
        SCOPED_TRACE(bytes == &file ? "host order" : "other order");
        ResetLabelsForTests();
        ASSERT_EQ(LoadLabelFile(*bytes), 0);
        const LabelDocument* d = LabelDocumentPtr();
        EXPECT_EQ(d->fillOrder, 1);
        EXPECT_EQ(d->firstLabel, 4);
        EXPECT_EQ(d->values[2], 0x01020304);
        ASSERT_EQ(d->elementCount, 4);
        const LabelElement* e = LabelElementsPtr();
        EXPECT_EQ(ElementText(e[1]), "Dear customer");
        EXPECT_EQ(e[1].textLength, 13);
        EXPECT_EQ(e[1].rect.right, 210);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e[1].format + 1), e[1].format[0]), "###");
        EXPECT_EQ(e[1].framePattern[0], 0xAA) << "patterns are bytes";
        EXPECT_EQ(e[2].kind, kLabelFieldList);
        ASSERT_EQ(e[2].fieldCount, 3);
        // A field takes two 16-bit words, so words 2 and 3 are the second field and words 4 and 5
        // the third.
        const int16_t* pairs = TbxDerefAs<int16_t>(e[2].fieldList);
        EXPECT_EQ(pairs[3], -2);
        EXPECT_EQ(pairs[4], 1);
        EXPECT_EQ(e[2].values[3], -77);
        EXPECT_EQ(e[3].kind, kLabelPicture);
        ASSERT_NE(e[3].picture, 0u);
        EXPECT_EQ(TbxGetHandleSize(e[3].picture), 14);
        EXPECT_EQ(TbxDerefAs<int16_t>(e[3].picture)[3], 40) << "the picture's frame is 16-bit";
        EXPECT_EQ(e[4].kind, kLabelRectangle);
        EXPECT_EQ(e[4].frameBackColor, -256);
        // Written again and read back, the document is the same file (the
        // editor's state in the sheet is reset by each read).
        const std::vector<uint8_t> again = SaveLabelFile();
        // The file is loaded once more before comparing, because the first save and the reloaded
        // document must agree byte for byte.
        ASSERT_EQ(LoadLabelFile(again), 0);
        EXPECT_EQ(SaveLabelFile(), again);
    }
}

TEST_F(LabelDocuments, HeldChunksGoOnlyToElementsThatTakeThem) {
    ASSERT_TRUE(NewLabelDocument(true));
    MakeSampleLabelElements();
    LabelFileChunks chunks = SplitLabelFile(SaveLabelFile());
    // The picture's chunk moves in front of the text element's.
    std::vector<LabelChunk> moved;
    // The chunk is held by value, so it can be placed in the new list and outlives the replacement
    // of the old one.
    LabelChunk picture;
    for (LabelChunk& c : chunks.chunks)
        if (c.id == "PICT") picture = c;
    for (LabelChunk& c : chunks.chunks) {
        if (c.id == "PICT") continue;
        // The size test puts the picture in front of an early text chunk only; without it a copy
        // would go before later texts too.
        if (c.id == "TEXT" && moved.size() < 4) moved.push_back(picture);
        moved.push_back(c);
    }
    chunks.chunks = moved;
    ResetLabelsForTests();
    ASSERT_TRUE(NewLabelDocument(true));
    // The baseline is taken with an empty document already open, so the difference counts only
    // what the load added.
    const int32_t handles = TbxLiveHandleCount();
    ASSERT_EQ(LoadLabelFile(JoinLabelFile(chunks)), 0);
    const LabelElement* e = LabelElementsPtr();
    ASSERT_EQ(LabelDocumentPtr()->elementCount, 4);
    EXPECT_EQ(e[1].picture, 0u);
    EXPECT_EQ(e[3].picture, 0u) << "its chunk went before the text element";
    // Three texts and a field list are held by the elements; the picture
    // was freed.
    EXPECT_EQ(TbxLiveHandleCount() - handles, 3);
}

TEST_F(LabelDocuments, RunningOutOfChunksKeepsTheElementsRead) {
    ASSERT_TRUE(NewLabelDocument(true));
    MakeSampleLabelElements();
    LabelFileChunks chunks = SplitLabelFile(SaveLabelFile());
    // The sheet promises 6 elements while the file holds 4, so the reader reaches the end of the
    // chunks looking for the fifth.
    SetDescCount(&chunks, 6);
    ResetLabelsForTests();
    // A status of -1 means the chunks ran out and what was read is kept; the damaged files further
    // down give statuses below -1 and change nothing.
    EXPECT_EQ(LoadLabelFile(JoinLabelFile(chunks)), -1);
    EXPECT_EQ(LabelDocumentPtr()->elementCount, 4);
    EXPECT_EQ(gUtil.LastToolboxError, -1);
}

TEST_F(LabelDocuments, UnknownVersionsAndCountsLeaveTheDocument) {
    ASSERT_TRUE(NewLabelDocument(true));
    MakeSampleLabelElements();
    std::vector<uint8_t> file = SaveLabelFile();
    // The two counts lie just outside the accepted range of 0 to 500. The load still answers 0, so
    // the status alone doesn't tell a caller that the document was replaced.
    for (int16_t count : {-1, 501}) {
        LabelFileChunks chunks = SplitLabelFile(file);
        SetDescCount(&chunks, count);
        EXPECT_EQ(LoadLabelFile(JoinLabelFile(chunks)), 0) << count;
        EXPECT_EQ(LabelDocumentPtr()->elementCount, 4);
    }
}

TEST_F(LabelDocuments, FiveHundredElementsAreWrittenAndReadBack) {
    ASSERT_TRUE(NewLabelDocument(true));
    for (int i = 0; i < 500; ++i) AddSampleRectangle(int16_t(i));
    EXPECT_EQ(AddSampleRectangle(500), 0) << "the 501st is refused";
    // The whole list of beeps is compared, so the refusal must beep exactly once and the 500
    // accepted elements not at all.
    EXPECT_EQ(TbxSysBeepDurations(), std::vector<int16_t>{10});
    std::vector<uint8_t> file = SaveLabelFile();
    ResetLabelsForTests();
    ASSERT_EQ(LoadLabelFile(file), 0);
    ASSERT_EQ(LabelDocumentPtr()->elementCount, 500);
    // Elements are indexed from 1 but the loop counts from 0, so element 500 was made with 499.
    EXPECT_EQ(LabelElementsPtr()[500].rect.left, 499);
}

TEST_F(LabelDocuments, DamagedFilesLeaveTheDocumentAndNothingAllocated) {
    ASSERT_TRUE(NewLabelDocument(true));
    MakeSampleLabelElements();
    // The damaged files are made from a document with elements, while the one open during the
    // loads is empty, so even a partly applied load would change the saved bytes.
    std::vector<uint8_t> good = SaveLabelFile();
    struct Case {
        const char* what;
        std::function<void(LabelFileChunks*)> damage;
    } cases[] = {
        {"a form name longer than its field",
         [](LabelFileChunks* c) { FindChunk(c, "Bloc")->data[92] = 42; }},
        {"a method name longer than its field",
         [](LabelFileChunks* c) { FindChunk(c, "Bloc")->data[176] = 200; }},
        {"a short sheet", [](LabelFileChunks* c) { FindChunk(c, "Bloc")->data.resize(300); }},
        {"an element's font name past its field",
         [](LabelFileChunks* c) { FindChunk(c, "Elem")->data[69] = 99; }},
        {"a short element", [](LabelFileChunks* c) { FindChunk(c, "Elem")->data.resize(100); }},
    };
    ResetLabelsForTests();
    ASSERT_TRUE(NewLabelDocument(true));
    const std::vector<uint8_t> before = SaveLabelFile();
    const int32_t handles = TbxLiveHandleCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The chunks are split from the good file again for each case, so damage doesn't add up.
        LabelFileChunks chunks = SplitLabelFile(good);
        c.damage(&chunks);
        EXPECT_LT(LoadLabelFile(JoinLabelFile(chunks)), -1);
        // A refused load must have released whatever it read before reaching the damage, such as
        // the elements ahead of a bad one.
        EXPECT_EQ(TbxLiveHandleCount(), handles);
        EXPECT_EQ(SaveLabelFile(), before);
    }
    // A file cut short is damaged too.
    std::vector<uint8_t> cut(good.begin(), good.begin() + good.size() / 2);
    EXPECT_LT(LoadLabelFile(cut), -1);
    EXPECT_EQ(TbxLiveHandleCount(), handles);
}

TEST_F(LabelDocuments, CountsPastTheirChunksAreClamped) {
    ASSERT_TRUE(NewLabelDocument(true));
    MakeSampleLabelElements();
    LabelFileChunks chunks = SplitLabelFile(SaveLabelFile());
    // The first element's text length and the field list's count lie.
    std::vector<LabelChunk*> elems = FindChunks(&chunks, "Elem");
    ASSERT_EQ(elems.size(), 4u);
    // Low byte first, FF 7F is 32767, the largest 16-bit length, against a text of 13 bytes.
    elems[0]->data[25] = 0xFF;
    elems[0]->data[26] = 0x7F;
    // The low byte makes the count 40, while the list chunk holds 3 fields of 4 bytes each; the
    // reader must go by the chunk's size.
    elems[1]->data[133] = 40;
    ResetLabelsForTests();
    ASSERT_EQ(LoadLabelFile(JoinLabelFile(chunks)), 0);
    EXPECT_EQ(LabelElementsPtr()[1].textLength, 13);
    EXPECT_EQ(LabelElementsPtr()[2].fieldCount, 3);
}

TEST_F(LabelDocuments, ACorrectedPrintRecordStaysInTheDocumentOnly) {
    // The engine's own print record is copied so that the test can show whether a load replaced
    // it.
    std::vector<uint8_t> engineBefore(TbxDeref(GlobalPrintRecord()), TbxDeref(GlobalPrintRecord()) + 120);
    // One element, so that the print record is read.
    ASSERT_TRUE(NewLabelDocument(true));
    AddSampleRectangle(3);
    LabelFileChunks chunks = SplitLabelFile(SaveLabelFile());
    LabelChunk* record = FindChunk(&chunks, "PRNT");
    ASSERT_NE(record, nullptr);
    // The number of copies is a 16-bit word at offset 66 of the record.
    record->data[66] = 0; // no copies: validation corrects it
    record->data[67] = 0;
    Handle h = TbxNewHandle(0);
    std::vector<uint8_t> bytes = JoinLabelFile(chunks);
    ASSERT_EQ(TbxPtrAndHand(bytes.data(), h, int32_t(bytes.size())), noErr);
    EXPECT_EQ(LoadLabelDocumentFromHandle(h), kLabelLoadPrintRecordChanged);
    EXPECT_EQ(LabelElementsPtr()[0].kind, -9999) << "the template is marked after a load";
    EXPECT_NE(LabelDocumentPtr()->printRecord, 0u);
    // A record that validation had to change is kept by the document but must not become the
    // engine's settings.
    EXPECT_EQ(std::vector<uint8_t>(TbxDeref(GlobalPrintRecord()), TbxDeref(GlobalPrintRecord()) + 120), engineBefore);

    // A record validation leaves alone becomes the engine's settings.
    chunks = SplitLabelFile(bytes);
    // With the low byte first, 2 and 0 make two copies, a count that validation accepts.
    FindChunk(&chunks, "PRNT")->data[66] = 2;
    FindChunk(&chunks, "PRNT")->data[67] = 0;
    bytes = JoinLabelFile(chunks);
    // TbxPtrAndHand appends, so the handle is emptied first; otherwise the new file would follow
    // the old one.
    TbxSetHandleSize(h, 0);
    ASSERT_EQ(TbxPtrAndHand(bytes.data(), h, int32_t(bytes.size())), noErr);
    // A load without corrections answers the number of bytes, where the corrected record above
    // gave its own code.
    EXPECT_EQ(LoadLabelDocumentFromHandle(h), int32_t(bytes.size()));
    EXPECT_EQ(TbxPrintRecordWord(GlobalPrintRecord(), kPrintRecordCopiesOffset), 2);
    TbxDisposeHandle(h);
}

TEST_F(LabelDocuments, OldRecordsOfEitherSizeBecomeFieldLists) {
    // Two lines: the first of two fields, the second of one; big-endian.
    for (int32_t size : {978, 986}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> bytes = MakeOldLabelRecord(size, /*down*/ 5, /*across*/ 3, {{{1, 2}, {1, 3}}, {{1, 4}}});
        OldLabelRecord old;
        ASSERT_TRUE(ReadOldLabelRecord(bytes.data(), size, &old));
        EXPECT_EQ(old.labelsDown, 5);
        EXPECT_EQ(old.fontNumber, size == 978 ? 1 : 3);
        EXPECT_EQ(old.fontSize, size == 978 ? 9 : 12);
        EXPECT_EQ(old.labelsPerRecord, size == 978 ? 1 : 2);
        ResetLabelsForTests();
        ASSERT_EQ(ConvertOldLabelDocument(&old), 0);
        const LabelDocument* d = LabelDocumentPtr();
        EXPECT_EQ(d->labelsAcross, 3);
        EXPECT_EQ(d->labelsPerRecord, size == 978 ? 1 : 2);
        // US Letter's page is 576 x 756 points.
        EXPECT_EQ(d->labelWidth, 576 / 3);
        // Whole-number division gives a width of 192 and a height of 151 points, the remainder of
        // 756 / 5 being dropped.
        EXPECT_EQ(d->labelHeight, 756 / 5);
        ASSERT_EQ(d->elementCount, 2);
        const LabelElement* e = LabelElementsPtr();
        EXPECT_EQ(e[1].fieldCount, 2);
        EXPECT_EQ(e[2].fieldCount, 1);
        EXPECT_EQ(e[1].fontSize, size == 978 ? 9 : 12);
        EXPECT_LT(e[1].rect.top, e[2].rect.top);
        EXPECT_EQ(e[1].rect.left, d->labelFrame.left + 10);
    }
    // Counts outside 1 to 25 make no label record; lines are at most 20.
    OldLabelRecord old;
    std::vector<uint8_t> none = MakeOldLabelRecord(986, 0, 3, {});
    EXPECT_FALSE(ReadOldLabelRecord(none.data(), 986, &old));
    std::vector<uint8_t> wide = MakeOldLabelRecord(986, 2, 26, {});
    EXPECT_FALSE(ReadOldLabelRecord(wide.data(), 986, &old));
    std::vector<uint8_t> many = MakeOldLabelRecord(986, 2, 2, {});
    // The line count is the big-endian word at the start, so byte 1 is its low byte and the count
    // becomes 99. Unlike the label counts, it is clamped and not refused.
    many[1] = 99;
    ASSERT_TRUE(ReadOldLabelRecord(many.data(), 986, &old));
    EXPECT_EQ(old.lineCount, 20);
    // The size must be exactly 978 or 986, so the same bytes are refused when one is missing.
    EXPECT_FALSE(ReadOldLabelRecord(many.data(), 985, &old));
}

TEST_F(LabelDocuments, UndoTwiceComesBackToTheStateBeforeTheFirstUndo) {
    ASSERT_TRUE(NewLabelDocument(true));
    AddSampleRectangle(1);
    // The snapshot holds one rectangle and 2 labels across; the edits after it make that 2
    // rectangles and 3 labels.
    TakeLabelUndoSnapshot();
    AddSampleRectangle(2);
    LabelDocumentPtr()->labelsAcross = 3;
    // The reference as a read leaves it (the editor's state reset).
    ASSERT_EQ(LoadLabelFile(SaveLabelFile()), 0);
    const std::vector<uint8_t> changed = SaveLabelFile();
    // Undo exchanges the document with the snapshot, so the changed state now sits in the snapshot
    // and the second call brings it back.
    SwapLabelUndoSnapshot(&LabelUndoSnapshot());
    EXPECT_EQ(LabelDocumentPtr()->elementCount, 1);
    EXPECT_EQ(LabelDocumentPtr()->labelsAcross, 2);
    SwapLabelUndoSnapshot(&LabelUndoSnapshot());
    EXPECT_EQ(SaveLabelFile(), changed);
    EXPECT_EQ(LabelElementsPtr()[2].selected, 0) << "undo deselects";
}

TEST_F(LabelDocuments, ASaveAnswersItsStatusAndAFailedUndoCopyIsNotKept) {
    Handle h = 0;
    // The Toolbox's out-of-memory code, -108, is also the answer when there is no document to
    // save.
    EXPECT_EQ(SaveLabelDocumentToHandle(&h), -108) << "no document";
    ASSERT_TRUE(NewLabelDocument(true));
    for (int16_t i = 1; i <= 60; ++i) AddSampleRectangle(i);
    EXPECT_EQ(SaveLabelDocumentToHandle(&h), 0);
    const int32_t size = TbxGetHandleSize(h);
    // At 152 bytes an element, 60 elements take 9120 bytes, which puts the allocation limit of
    // half the file among the elements.
    ASSERT_GT(size, 60 * 152);
    // The memory runs out halfway through the elements.
    TbxFailAllocationsAbove(size / 2);
    const int32_t status = SaveLabelDocumentToHandle(&h);
    // The snapshot is tried while the limit still holds, so it fails for the same reason as the
    // save before it.
    TakeLabelUndoSnapshot();
    // Lifted before the expectations, so nothing after this point runs under the limit.
    TbxClearAllocationFailures();
    EXPECT_LT(status, 0);
    EXPECT_EQ(gUtil.LastToolboxError, status);
    EXPECT_FALSE(LabelUndoSnapshot()) << "a cut copy would undo into a shorter document";
    TbxDisposeHandle(h);
}

} // namespace

namespace {

// Seeds: documents in both byte orders with their counts and lengths as
// the fields to push to their limits, and old records of both sizes.
std::vector<FuzzSeed> LabelSeeds() {
    std::vector<FuzzSeed> seeds;
    ResetLabelsForTests();
    NewLabelDocument(true);
    MakeSampleLabelElements();
    const std::vector<uint8_t> file = SaveLabelFile();
    // Offset 4 is the file's length field, and 20 and 22 are the first words of the first chunk's
    // data.
    std::vector<size_t> fields = {4, 20, 22};
    // The element text lengths and field counts, chunk by chunk.
    size_t at = 12;
    // The form's id, length and type take 12 bytes, so the chunks start there; the condition keeps
    // the 8 bytes of a chunk header within the file.
    while (at + 8 <= file.size()) {
        const uint32_t length = uint32_t(file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | file[at + 7] << 24);
        fields.push_back(at + 4);
        // Ids are stored backwards in this byte order, so Elem is looked for as melE and Bloc as
        // colB.
        if (std::memcmp(&file[at], "melE", 4) == 0) {
            fields.push_back(at + 8 + 25);
            fields.push_back(at + 8 + 133);
        }
        if (std::memcmp(&file[at], "colB", 4) == 0) {
            fields.push_back(at + 8 + 92);
            fields.push_back(at + 8 + 234);
        }
        // Chunks are padded to an even length: one with 5 bytes of data takes 8 + 5 + 1 = 14.
        at += 8 + length + (length & 1);
    }
    seeds.push_back({file, fields});
    seeds.push_back({ReverseLabelFile(file), {}});
    // LabelDocumentFuzzInput counts the live handles before its own reset and expects the same
    // number at the end, so no document may be left open here.
    ResetLabelsForTests();
    seeds.push_back({MakeOldLabelRecord(978, 7, 3, {{{1, 2}, {1, 3}}, {{1, 4}}}), {0, 134, 136, 138}});
    seeds.push_back({MakeOldLabelRecord(986, 2, 2, {{{1, 2}}}), {0, 134, 136, 978, 984}});
    return seeds;
}

} // namespace

TEST_F(LabelDocuments, FuzzedFilesAreReadWholeOrRefusedWithNothingChanged) {
    ResetLabelsForTests();
    FuzzCounts counts = RunFuzzCampaign(&LabelDocumentFuzzInput, LabelSeeds(), 30, 30, 0x1051);
    // Both outcomes must occur; a campaign that only accepted or only refused would leave half of
    // the checks in LabelDocumentFuzzInput unused.
    EXPECT_GT(counts.accepted, 0);
    EXPECT_GT(counts.refused, 0);
}
