// Field and formula references, their archived records and the request
// holders, against the engine double.
#include "EngineDouble.h"

#include "framework/foundation/FieldReference.h"
#include "framework/foundation/HandleStream.h"
#include "framework/foundation/ScalarValues.h"
#include "framework/foundation/StringObject.h"
#include "platform/toolbox/Memory.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>

// Builds archived reference records field by field, hands them to FieldReference and compares what
// is read, written back or refused; later tests drive the sort, array selection and report
// requests. Where the engine takes part, a test registers handlers on the engine double that check
// the incoming block and write an answer into it, and the double also records the calls for later
// comparison. Handles are disposed of by hand, so several tests take the live handle count first
// and compare it once the objects have gone out of scope. The function declared here receives
// whole, shortened and altered records from the fuzz test.
extern "C" int FieldReferenceFuzzOne(const uint8_t* data, size_t size);

namespace {

// The result ends at the first zero byte, so this suits short texts without embedded zeros.
std::string Text(StringObject* s) {
    char buffer[512];
    s->GetCString(buffer, sizeof buffer, kAnsiKind);
    return buffer;
}

// An archived record written field by field in a byte order.
std::vector<uint8_t> Record(bool bigEndian, const char (&marker)[5], int16_t table, int16_t field,
                            int16_t formats, const char* format, const std::string& tokens,
                            int32_t tokenCount = -1) { // -1: the tokens' own count
    Handle h = 0;
    HandleStream stream(&h);
    // The order is set before the first write, so the marker is swapped along with the numbers. A
    // reader can then tell the order of a record from its first four bytes.
    if (bigEndian) stream.SetByteOrder(kMsbFirst, -3);
    stream.OpenForWriting();
    stream.WriteLong(int32_t(MakeFourCharCode(marker)));
    stream.WriteShort(table);
    stream.WriteShort(field);
    // A '4' record holds one 16-bit format code. Other markers get two single bytes, the high one
    // first in either byte order: 0x0203 becomes 2 and then 3, read back as date format 2 and time
    // format 3.
    if (marker[0] == '4')
        stream.WriteShort(formats);
    else {
        stream.WriteByte(uint8_t(formats >> 8));
        stream.WriteByte(uint8_t(formats));
    }
    UnicodeString255 text(format);
    stream.WriteObject(&text, false);
    // A count passed in is written as it stands while the token bytes stay the same, which is how
    // a test makes a record whose count disagrees with its contents. The value -1 cannot be tested
    // this way, since it selects the real size.
    stream.WriteLong(tokenCount != -1 ? tokenCount : int32_t(tokens.size()));
    stream.WriteBytes(tokens.data(), int32_t(tokens.size()));
    stream.CloseAfterWriting(true);
    // The bytes are copied out before the handle is disposed of, so the caller owns plain memory
    // and the live handle count is back where it was.
    std::vector<uint8_t> bytes(TbxDeref(h), TbxDeref(h) + TbxGetHandleSize(h));
    TbxDisposeHandle(h);
    return bytes;
}

TEST_F(BridgeTest, OldRecordsSplitTheirFormatCode) {
    // The old single code holds either a date or a time format: 150 gives date format 50 and 250
    // gives time format 50. The round values and the ends of the ranges give neither, as 100, 199
    // and 299 show, and so does a small code such as 7.
    struct Case {
        int16_t code;
        int32_t date;
        int32_t time;
    } cases[] = {{150, 50, 0}, {100, 0, 0}, {250, 0, 50}, {199, 0, 0}, {299, 0, 0}, {7, 0, 0}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = Record(false, "4OBJ", 2, 3, c.code, "", "");
        FieldReference reference(bytes.data(), int32_t(bytes.size()));
        EXPECT_EQ(reference.GetDateFormat(), c.date) << c.code;
        EXPECT_EQ(reference.GetTimeFormat(), c.time) << c.code;
        int16_t table, field;
        reference.GetTableAndField(&table, &field);
        EXPECT_EQ(table, 2);
        EXPECT_EQ(field, 3);
    }
}

TEST_F(BridgeTest, RecordsAreWrittenAsTheNewFormInTheStreamsOrder) {
    // Code 250 is time format 50 with no date format, so the new form must end its first ten bytes
    // with 0 and 50.
    std::vector<uint8_t> old = Record(false, "4OBJ", 1, 2, 250, "", "");
    FieldReference reference(old.data(), int32_t(old.size()));
    Handle h = reference.ToHandle();
    ASSERT_NE(h, 0u);
    // The marker appears reversed because the long is stored with its lowest byte first, and table
    // 1 and field 2 follow in the same order. The whole record is 4 + 2 + 2 + 1 + 1 + 4 + 4 = 18
    // bytes.
    const uint8_t expected[] = {'J', 'B', 'O', '5', 1,
                                0,   2,   0,   0,   50, // marker, table, field, formats
                                0,   0,   0,   0,       // an empty format
                                0,   0,   0,   0};      // no tokens
    ASSERT_EQ(TbxGetHandleSize(h), int32_t(sizeof expected));
    EXPECT_EQ(std::memcmp(TbxDeref(h), expected, sizeof expected), 0);
    TbxDisposeHandle(h);
}

TEST_F(BridgeTest, ReversedRecordsAreReadInTheOtherOrderAndTheirTokensConverted) {
    // The handler changes the token bytes in place, in the handle it is given. Reversing four
    // bytes makes the conversion visible in the result.
    engine.On(kSelConvertTokens, [](EngineCallbackBlock& b) {
        std::reverse(TbxDeref(b.handle.GetHandle()), TbxDeref(b.handle.GetHandle()) + 4);
    });
    // The constructor gets only the bytes and their length, so the byte order has to be found from
    // the record itself.
    std::vector<uint8_t> bytes = Record(true, "5OBJ", 0, 0, 0x0203, "###", "\x01\x02\x03\x04");
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "5OBJ");
    FieldReference reference(bytes.data(), int32_t(bytes.size()));
    EXPECT_EQ(reference.GetDateFormat(), 2);
    EXPECT_EQ(reference.GetTimeFormat(), 3);
    UnicodeString255 format;
    reference.GetFormat(&format);
    EXPECT_EQ(Text(&format), "###");
    // This must stop the test on failure, because the handle is dereferenced below.
    ASSERT_NE(reference.GetTokens(), 0u);
    EXPECT_EQ(engine.Count(kSelConvertTokens), 1);
    EXPECT_EQ(std::memcmp(TbxDeref(reference.GetTokens()), "\x04\x03\x02\x01", 4), 0);

    // This record is in the host's order. The call count runs on from the first half of the test,
    // so it has to stay at 1.
    std::vector<uint8_t> plain = Record(false, "5OBJ", 0, 0, 0, "", "\x01\x02");
    FieldReference same(plain.data(), int32_t(plain.size()));
    EXPECT_EQ(engine.Count(kSelConvertTokens), 1) << "only swapped records";
}

TEST_F(BridgeTest, ADamagedTokenCountGivesAnEmptyReferenceWithoutAllocating) {
    // The record holds four token bytes. The counts claim far more than that, just one more, and a
    // negative number; -2 is used because Record gives -1 a meaning of its own.
    for (int32_t count : {1000000, 5, -2}) {
        std::vector<uint8_t> bytes = Record(false, "5OBJ", 4, 5, 0x0101, "x", "abcd", count);
        // Record has already disposed of its handle here, so a difference in the count can only
        // come from the constructor.
        int32_t live = TbxLiveHandleCount();
        // The limit covers the constructor alone and is lifted before the checks, so that it
        // cannot disturb later work.
        TbxFailAllocationsAbove(4096);
        FieldReference reference(bytes.data(), int32_t(bytes.size()));
        TbxClearAllocationFailures();
        EXPECT_EQ(TbxLiveHandleCount(), live) << count;
        int16_t table, field;
        reference.GetTableAndField(&table, &field);
        // Table, field and formats stand before the count in the record and are intact there, yet
        // none of them may show in the reference. A record is taken whole or not at all.
        EXPECT_EQ(table, 0);
        EXPECT_EQ(reference.GetDateFormat(), 0);
        EXPECT_EQ(reference.GetTokens(), 0u);
    }
    // An unknown marker is refused in the same way, although the rest of the record is well
    // formed.
    std::vector<uint8_t> other = Record(false, "6OBJ", 4, 5, 0, "", "");
    FieldReference unknown(other.data(), int32_t(other.size()));
    int16_t table, field;
    unknown.GetTableAndField(&table, &field);
    EXPECT_EQ(table, 0);
}

TEST_F(BridgeTest, FieldReferencesShowTheirFieldAndFormulasTheirText) {
    // Tables and fields are numbered from 1 in the order they are added here, so table 1 and field
    // 2 mean Total.
    engine.AddTable("Invoices", {{"Number", kFieldAlpha}, {"Total", kFieldReal}});
    FieldReference total(int16_t(1), int16_t(2), false);
    UnicodeString255 text;
    total.GetText(&text);
    EXPECT_EQ(Text(&text), "[Invoices]Total");

    Handle tokens = 0;
    // The formula text arrives as bare bytes whose length is the handle's size, with no length
    // byte or terminator. The tokens go back in a different member from the one that brought the
    // text.
    engine.On(kSelTokenize, [&](EngineCallbackBlock& b) {
        Handle h = b.handle.GetHandle();
        EXPECT_EQ(std::string(reinterpret_cast<char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h))),
                  "1+2");
        tokens = TbxNewHandle(4);
        std::memcpy(TbxDeref(tokens), "TOKN", 4);
        b.long1.SetHandle(tokens);
    });
    // The handler allocates the text it returns and keeps no hold on it, so disposing of it falls
    // to the caller.
    engine.On(kSelDetokenize, [](EngineCallbackBlock& b) {
        Handle text = TbxNewHandle(5);
        std::memcpy(TbxDeref(text), "1 + 2", 5);
        b.handle.SetHandle(text);
    });
    // Taken before the reference exists. The tokens and texts that pass through the handlers must
    // all be gone when the inner block ends.
    int32_t live = TbxLiveHandleCount();
    UnicodeString255 formula("1+2");
    {
        FieldReference reference(&formula);
        // The reference holds the very handle the engine returned, not a copy, and so becomes its
        // owner.
        EXPECT_EQ(reference.GetTokens(), tokens);
        // Checked before GetText is called, so the engine has already turned the tokens back into
        // text by then. That is why the text reads "1 + 2" and not the "1+2" that was typed.
        EXPECT_EQ(engine.Last(kSelDetokenize).in.long1.GetHandle(), tokens);
        reference.GetText(&text);
        EXPECT_EQ(Text(&text), "1 + 2");
    }
    EXPECT_EQ(TbxLiveHandleCount(), live) << "texts and tokens are disposed of";
}

TEST_F(BridgeTest, FormulaValuesAreEvaluatedIntoARecordThatIsGivenBack) {
    Handle tokens = TbxNewHandle(4);
    FieldReference reference(tokens);
    TbxDisposeHandle(tokens); // the reference keeps a copy
    ASSERT_NE(reference.GetTokens(), 0u);
    // Remembers the address of the result record, so that the dispose handler can tell that the
    // same record comes back.
    EngineValueRecord* filled = nullptr;
    engine.On(kSelEvaluateTokens, [&](EngineCallbackBlock& b) {
        EXPECT_EQ(b.GetFormulaTokens(), reference.GetTokens());
        filled = b.GetFormulaResult();
        filled->type = kEngineLong;
        filled->Write<int32_t>(kValuePayload, 42);
    });
    engine.On(kSelDisposeValue,
              [&](EngineCallbackBlock& b) { EXPECT_EQ(b.long1.GetPointer(), filled); });
    // The caller owns the value that GetValue returns.
    std::unique_ptr<DataObject> value(reference.GetValue());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->GetLong(-1), 42);
    // Read while the value is still alive: giving the record back does not wait for the value to
    // be deleted.
    EXPECT_EQ(engine.Last(kSelDisposeValue).sent, 410);
}

TEST_F(BridgeTest, BooleanFormatsChooseTheirPartBeforeOrAfterTheSemicolon) {
    engine.AddTable("Invoices", {{"Paid", kFieldBoolean}});
    // With a semicolon, "Yes;No" shows "Yes" for 1 and "No" for 0. Without one, the whole format
    // stands for true, and false shows an empty text.
    struct Case {
        const char* format;
        int16_t flag;
        const char* shown;
    } cases[] = {{"Yes;No", 1, "Yes"}, {"Yes;No", 0, "No"}, {"Paid", 1, "Paid"}, {"Paid", 0, ""}};
    for (const Case& c : cases) {
        // The double's tables and fields are indexed from 0, while the reference below names the
        // same field as table 1, field 1.
        engine.tables[0].fields[0].shortValue = c.flag;
        FieldReference reference(int16_t(1), int16_t(1), false);
        UnicodeString255 format(c.format);
        reference.SetFormat(&format);
        std::unique_ptr<DataObject> value(reference.GetValue());
        ASSERT_NE(value, nullptr);
        // The cast below is valid only for a string value, so another type has to end the test
        // here.
        ASSERT_EQ(value->GetTypeCode(), kStringType);
        EXPECT_EQ(Text(static_cast<StringObject*>(value.get())), c.shown) << c.format << c.flag;
    }
}

TEST_F(BridgeTest, FormatNamesComeFromTheApplicationsLists) {
    TestResourceFile file;
    file.AddStrings(73, {"Short", "Long"});
    file.AddStrings(148, {"HH:MM"});
    // The resource file is set before the refresh, so that the bridge's application information is
    // renewed with the lists in place.
    engine.resourceFile = file.Ref();
    bridge->RefreshApplicationInfo();
    FieldReference reference(int16_t(0), int16_t(0), false);
    // A leftover text shows that asking for the name of format 0 empties the string instead of
    // leaving it alone.
    UnicodeString255 name("stale");
    reference.GetDateFormatName(&name);
    EXPECT_EQ(Text(&name), "") << "no format";
    // Format numbers count from 1 within their list, so date format 2 is "Long" and time format 1
    // is "HH:MM".
    reference.SetDateFormat(2);
    reference.SetTimeFormat(1);
    reference.GetDateFormatName(&name);
    EXPECT_EQ(Text(&name), "Long");
    reference.GetTimeFormatName(&name);
    EXPECT_EQ(Text(&name), "HH:MM");
}

// --- Request holders ---

TEST_F(BridgeTest, SortRequestsBuildOneLinePerField) {
    std::vector<EngineSortLine> lines;
    uint8_t mixed = 0;
    engine.On(kSelOrderBy, [&](EngineCallbackBlock& b) {
        mixed = b.flagA;
        for (int i = 0; i < b.lineCount; ++i) {
            EngineSortLine line;
            // Lines lie 50 bytes apart in the block, so the second starts at byte 50. Copying them
            // out makes no demand on alignment and keeps them after the call.
            std::memcpy(&line, b.lines + 50 * i, 50);
            lines.push_back(line);
        }
    });
    SortRequest sort(3);
    sort.Add(3, 1, true);
    sort.Add(3, 4, false);
    EXPECT_EQ(sort.Run(), 0);
    const EngineCallbackBlock& in = engine.Last(kSelOrderBy).in;
    EXPECT_EQ(in.tableNumber, 3);
    EXPECT_EQ(in.lineCount, 2);
    EXPECT_EQ(in.flagB, 0);
    EXPECT_EQ(mixed, 0);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].kind, 0);
    EXPECT_EQ(lines[1].number, 4);
    EXPECT_EQ(lines[1].table, 3);
    EXPECT_EQ(lines[0].order, kSortAscending);
    EXPECT_EQ(lines[1].order, kSortDescending);
    // A block is as long as the part before its lines plus 50 bytes for each line, hence 100 for
    // two.
    EXPECT_EQ(EngineBlockSizeForLines(2), offsetof(EngineCallbackBlock, lines) + 100);

    sort.Add(5, 1, true);
    // The handler appends, so the lines of the first run have to go before the second.
    lines.clear();
    sort.Run();
    EXPECT_EQ(mixed, 1) << "a field of another table";
    sort.Clear();
    EXPECT_EQ(sort.Count(), 0);
}

TEST_F(BridgeTest, ArraySortRequestsCarryScopeOrderAndName) {
    std::vector<EngineSortLine> lines;
    engine.On(kSelSortArrays, [&](EngineCallbackBlock& b) {
        for (int i = 0; i < b.lineCount; ++i) {
            EngineSortLine line;
            std::memcpy(&line, b.lines + 50 * i, 50);
            lines.push_back(line);
        }
    });
    ArraySortRequest sort;
    // The prefix gives the scope number: "<>" gives 2, no prefix gives 1 and "$" gives 0. The "<>"
    // is not part of the name that is sent.
    UnicodeString255 a("<>aNames"), b("aTotals"), c("$aLocal");
    // Only the sign of the last argument counts: 7 sorts ascending and -2 descending, while 0
    // leaves the order at 0.
    sort.Add(&a, 10, 7);
    sort.Add(&b, 10, -2);
    sort.Add(&c, 10, 0);
    sort.Run();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].number, 2);
    EXPECT_EQ(lines[0].order, kSortAscending);
    EXPECT_EQ(GetPascal(lines[0].name), "aNames");
    EXPECT_EQ(lines[1].number, 1);
    EXPECT_EQ(lines[1].order, kSortDescending);
    EXPECT_EQ(lines[2].number, 0);
    EXPECT_EQ(lines[2].order, 0);
    EXPECT_EQ(lines[2].table, 0);
}

TEST_F(BridgeTest, SelectionArraysRequestAndItsAnswer) {
    int16_t pairs[4] = {};
    void* address = nullptr;
    engine.On(kSelSelectionToArrays, [&](EngineCallbackBlock& b) {
        auto* header = static_cast<SelectionArraysHeader*>(b.handle.GetPointer());
        address = header->address.GetPointer();
        EXPECT_EQ(header->value, 77);
        EXPECT_EQ(header->table, 2);
        EXPECT_EQ(header->pairCount, 2);
        // Two pairs of 16-bit numbers make 8 bytes. They are copied now because the answer takes
        // the place of the request in the block further down.
        std::memcpy(pairs, reinterpret_cast<uint8_t*>(header) + kSelectionArraysPairs, 8);
        // One text array of one element and one long array.
        Handle texts = TbxNewHandleClear(12);
        Handle text = TbxNewHandle(3);
        // Element 1 follows an element 0 of 6 bytes, and its text handle lies 2 bytes in. This
        // gives the 12 bytes allocated, and the long array likewise takes 8 bytes for elements 0
        // and 1.
        std::memcpy(TbxDeref(texts) + 6 + 2, &text, 4);
        Handle longs = TbxNewHandleClear(8);
        Handle answer = TbxNewHandle(2 + 2 * kSelectionAnswerEntrySize);
        uint8_t* p = TbxDeref(answer);
        // The engine's export block: count, then type byte, reserved byte,
        // element count and array handle per item.
        const int16_t count = 2;
        const int32_t one = 1;
        // Items are 10 bytes each and follow the 2-byte count, so they start at 2 and 12. The
        // numbers and handles are not all aligned there, which is why they are copied in with
        // memcpy.
        std::memcpy(p, &count, 2);
        p[2] = uint8_t(kEngineTextArray);
        p[3] = 0;
        std::memcpy(p + 4, &one, 4);
        std::memcpy(p + 8, &texts, 4);
        p[12] = uint8_t(kEngineLongArray);
        p[13] = 0;
        std::memcpy(p + 14, &one, 4);
        std::memcpy(p + 18, &longs, 4);
        b.handle.SetHandle(answer);
    });
    int32_t live = TbxLiveHandleCount();
    {
        SelectionArraysRequest request(2);
        request.Add(2, 1);
        request.Add(3, 4);
        EXPECT_EQ(request.Count(), 2);
        EXPECT_EQ(TbxGetHandleSize(request.GetRequestHandle()), int32_t(kSelectionArraysPairs) + 8);
        // Only the address of this variable matters: it has to reach the engine unchanged in the
        // header.
        int marker = 0;
        Handle answer = request.Run(&marker, 77);
        ASSERT_NE(answer, 0u);
        EXPECT_EQ(address, &marker);
        EXPECT_EQ(pairs[2], 3);
        EXPECT_EQ(pairs[3], 4);
        int16_t type;
        EngineValueRecord record;
        // Items are numbered from 1, so 2 is the last one and 3 must be refused.
        ASSERT_TRUE(SelectionArraysRequest::GetArray(answer, 2, &type, &record));
        EXPECT_EQ(type, kEngineLongArray);
        EXPECT_EQ(HostBridge::GetArrayCount(&record), 1);
        EXPECT_FALSE(SelectionArraysRequest::GetArray(answer, 3, &type, &record));
        // This call has to dispose of the arrays and the text inside one of them as well as the
        // answer, since nothing else in the test does.
        SelectionArraysRequest::DisposeAnswer(answer);
    }
    EXPECT_EQ(TbxLiveHandleCount(), live) << "arrays, texts, answer and request all go";
}

TEST_F(BridgeTest, ReportRequestsKeepTheDocumentAndHaveTheEngineDisposeOfIt) {
    Handle before = TbxNewHandle(1), after = TbxNewHandle(1);
    engine.On(kSelReportEditor, [&](EngineCallbackBlock& b) {
        EXPECT_EQ(b.tableNumber, 6);
        EXPECT_EQ(b.handle.GetHandle(), before);
        // The engine may answer with another document handle, and the request must then hold the
        // new one.
        b.handle.SetHandle(after);
    });
    engine.On(kSelDisposeReport,
              [](EngineCallbackBlock& b) { TbxDisposeHandle(b.handle.GetHandle()); });
    {
        ReportRequest request(6, before);
        EXPECT_TRUE(request.Run());
        EXPECT_EQ(request.GetDocument(), after);
    }
    // Leaving the block destroyed the request, which passed its current document to the engine.
    // The replaced handle was never handed over, so the test disposes of it below.
    EXPECT_EQ(engine.Last(kSelDisposeReport).in.handle.GetHandle(), after);
    TbxDisposeHandle(before);
}

// --- The reader as a fuzz target ---

TEST(FieldReferenceFuzz, RefusedRecordsKeepNothingAndAcceptedOnesReadBack) {
    // The seeds pair both markers with both byte orders, with and without format text and tokens.
    std::vector<std::vector<uint8_t>> seeds = {
        Record(false, "5OBJ", 1, 2, 0x0304, "#,##0.00", "\x01\x02\x03"),
        Record(true, "5OBJ", 7, 1, 0x0001, "Yes;No", ""),
        Record(false, "4OBJ", 3, 3, 150, "", "tokens"),
        Record(true, "4OBJ", 0, 0, 250, "", std::string(40, 'x')),
    };
    // A fixed seed gives the same edits on each run, so a failure can be repeated.
    std::mt19937 random(20260311);
    for (const auto& seed : seeds) {
        ASSERT_EQ(FieldReferenceFuzzOne(seed.data(), seed.size()), 0);
        // Runs from an empty record up to the full length. Only the untouched seed has to return
        // 0; the results for cut and edited records are not compared.
        for (size_t cut = 0; cut <= seed.size(); ++cut)
            FieldReferenceFuzzOne(seed.data(), cut);
        for (int round = 0; round < 600; ++round) {
            std::vector<uint8_t> b = seed;
            int edits = 1 + int(random() % 3);
            // An edit can remove a byte, and the position is taken modulo the size, so an empty
            // record must end the loop.
            for (int e = 0; e < edits && !b.empty(); ++e) {
                size_t at = random() % b.size();
                switch (random() % 3) {
                case 0:
                    b[at] = uint8_t(random());
                    break;
                case 1:
                    if (at + 4 <= b.size()) {
                        // As a signed number this is either -1 to -8 or 0 to 63, values that do
                        // damage when they land on a count. Near the end, where four bytes do not
                        // fit, the edit is dropped.
                        uint32_t v = random() % 2 ? 0xFFFFFFFFu - random() % 8 : random() % 64;
                        std::memcpy(&b[at], &v, 4);
                    }
                    break;
                default:
                    b.erase(b.begin() + long(at));
                    break;
                }
            }
            // In a block of its own size, so that a read past it is seen.
            std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size() + 1]);
            std::copy(b.begin(), b.end(), exact.get());
            FieldReferenceFuzzOne(exact.get(), b.size());
        }
    }
}

} // namespace

namespace {

TEST_F(BridgeTest, TokensTheEngineDisposedOfAreNotDisposedAgain) {
    // The handler plays the engine's part and disposes of the handle itself, so the reference must
    // forget it afterwards.
    engine.On(kSelDisposeTokens, [](EngineCallbackBlock& b) {
        EXPECT_EQ(b.long1.Get(), 0);
        TbxDisposeHandle(b.handle.GetHandle());
    });
    int32_t live = TbxLiveHandleCount();
    Handle tokens = TbxNewHandle(4);
    {
        FieldReference reference(tokens);
        // The reference works on its own copy, so this handle can go at once.
        TbxDisposeHandle(tokens);
        reference.DisposeTokens();
        // With no handle left, the reference has nothing to dispose of when the block ends.
        EXPECT_EQ(reference.GetTokens(), 0u);
        EXPECT_EQ(engine.Count(kSelDisposeTokens), 1);
    }
    EXPECT_EQ(TbxLiveHandleCount(), live);
}

} // namespace
