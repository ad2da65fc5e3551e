// Hot links through the engine callback entry, as plug-ins reach them:
// publishing, subscribing, notifying, reading and deleting, the links that
// depend on fields a process modified, file sources, and the dialog that
// lets the user choose a link.
#include "engine/forms/runtime/HotLinks.h"
#include "engine/forms/runtime/tests/FormDataFileFixture.h"
#include "engine/forms/runtime/tests/FormRuntimeFixture.h"

#include "engine/services/EngineResources.h"
#include "engine/db/DataFile.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Records.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/DataFileFixture.h"
#include "engine/forms/dialogs/tests/DialogScreenshots.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/plugins/PluginCallback.h"
#include "engine/plugins/tests/TestRoutinePlugin.h"
#include "engine/services/Printing.h"
#include "engine/util/Runtime.h"
#include "framework/foundation/PluginInterface.h"
#include "engine/forms/lists/HierLists.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/Png.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

// The array reference of five takes exactly four characters and the terminator, so shorter codes
// are padded with spaces, as in K("S1  "); a literal of another length does not compile.
constexpr int32_t K(const char (&code)[5]) { return int32_t(MakeFourCharCode(code)); }

using Pairs = std::vector<std::pair<int16_t, int16_t>>;
using Names = std::vector<std::pair<int32_t, std::string>>;

// What the plug-ins were asked for, and what they answer: a new handle
// holding the request's value, or none.
struct PluginRequests {
    // Both lists grow by one entry at each request, so the same index in them is the same request
    // and their size is how often a plug-in was asked.
    std::vector<int16_t> selectors;
    std::vector<int32_t> values;
    bool answer = true;
    std::string fileText; // what the -5 request read from its file
};
// Shared by the publisher callback and the tests. Both fixtures put a fresh value here in SetUp,
// so the counts of one test do not reach the next.
PluginRequests gRequests;

// Logs the request before deciding on an answer, so a test can tell data that were asked for again
// from data that came out of the cache. The answer holds the request's value and is a new handle
// each time, which lets a test recognise a cached answer by comparing handles.
Handle AnswerRequest(int16_t selector, int32_t value, const uint8_t*, int32_t) {
    gRequests.selectors.push_back(selector);
    gRequests.values.push_back(value);
    // For this selector the value is the reference number of an open file, not a key. The file is
    // read here because the test has no other way to see which of several files of the same name
    // was opened.
    if (selector == -5) {
        char bytes[64] = {};
        // On the way in the count is the room in the buffer, on the way out the bytes read. The
        // text is built from the count, so a file shorter than 63 bytes gives exactly its
        // contents.
        int32_t count = sizeof bytes - 1;
        TbxFSRead(int16_t(value), &count, bytes);
        gRequests.fileText.assign(bytes, size_t(count));
    }
    if (!gRequests.answer) return kNoHotLinkData;
    Handle data = TbxNewHandle(4);
    std::memcpy(TbxDeref(data), &value, 4);
    return data;
}

// Drives the hot links as a plug-in does: the helpers fill a callback block, send it through
// PluginCallback and pick the answer out of the same block. The list is global and is emptied
// around each test, so link numbers start at 1 and follow the order of publishing; the tests count
// on that when they call HotLinkAt with a fixed number.
class HotLinks : public FormRuntimeTest {
protected:
    void SetUp() override {
        FormRuntimeTest::SetUp();
        DisposeHotLinks();
        gRequests = PluginRequests{};
        InstallTestHotLinkPublisher(&AnswerRequest);
        // A count above zero makes reads refresh links with dependencies, which would upset the
        // versions and the request counts the tests expect.
        PrintNestingCount = 0;
    }
    void TearDown() override {
        RemoveTestHotLinkPublisher();
        DisposeHotLinks();
        // An allocation failure still armed when a test ends would strike whatever allocates next,
        // in this teardown or in a later test.
        TbxClearAllocationFailures();
        FormRuntimeTest::TearDown();
    }

    // Writes the name as a length byte followed by its characters. It is neither cut nor checked
    // here, so it must fit block.text; cutting to thirty characters is left to the engine, which
    // is what one test looks at. The rest of the block is zero, so a field the caller does not set
    // reads as 0.
    static EngineCallbackBlock Block(const std::string& name, int32_t key) {
        EngineCallbackBlock block{};
        block.text[0] = uint8_t(name.size());
        std::memcpy(block.text + 1, name.data(), name.size());
        block.long1.Set(key);
        return block;
    }
    // Four bytes a pair, the table first and the field two bytes after it: {{1, 1}, {-2, 0}} makes
    // a handle of 8 bytes. The count is not stored; it follows from the size of the handle.
    static Handle PairsHandle(const Pairs& pairs) {
        Handle h = TbxNewHandle(int32_t(pairs.size() * 4));
        for (size_t i = 0; i < pairs.size(); ++i) {
            std::memcpy(TbxDeref(h) + 4 * i, &pairs[i].first, 2);
            std::memcpy(TbxDeref(h) + 4 * i + 2, &pairs[i].second, 2);
        }
        return h;
    }
    // Each record has the key in bytes 0 to 3, the length of the name in byte 4 and its characters
    // from byte 5. An empty list gives a handle of size 0, which says "no dependencies" and
    // differs from -1, which leaves the present ones.
    static Handle NamesHandle(const Names& names) {
        Handle h = TbxNewHandleClear(int32_t(names.size() * kHotLinkNameRecordBytes));
        for (size_t i = 0; i < names.size(); ++i) {
            uint8_t* at = TbxDeref(h) + i * kHotLinkNameRecordBytes;
            std::memcpy(at, &names[i].first, 4);
            at[4] = uint8_t(names[i].second.size());
            std::memcpy(at + 5, names[i].second.data(), names[i].second.size());
        }
        return h;
    }
    // Publishes a link bound to no table (its data come from its plug-in
    // once it has a subscriber key), with its dependencies: -1 keeps them.
    static int16_t Publish(const std::string& name, int32_t key, const Pairs* pairs = nullptr,
                           const Names* related = nullptr, int16_t mode = 0, int16_t table = 0) {
        EngineCallbackBlock block = Block(name, key);
        block.tableNumber = table;
        block.shortValue = mode;
        // The lists are handed over with the request and are not disposed here. A refused request
        // leaves them with the caller, which has no hold on them through this helper, so the calls
        // that expect a refusal pass no lists.
        block.long4.Set(pairs ? int32_t(PairsHandle(*pairs)) : -1);
        block.handle.Set(related ? int32_t(NamesHandle(*related)) : -1);
        PluginCallback(52, &block);
        return block.result;
    }
    // Serves the selectors that need no more than a name, a key and perhaps a subscriber key: 59
    // and 63 are given one by the tests, while 53, 54 and 62 go with 0.
    static int16_t Call(int16_t selector, const std::string& name, int32_t key, int32_t subscriber = 0) {
        EngineCallbackBlock block = Block(name, key);
        block.long3.Set(subscriber);
        PluginCallback(selector, &block);
        return block.result;
    }
    // What a read answers. The data are the handle the link itself keeps as its cache, so a test
    // compares it but must not dispose it.
    struct Read {
        int16_t result;
        Handle data;
        int32_t version;
    };
    // The data come back in the block's handle and the version in long2. As the block starts at
    // zero, a read without data shows as handle 0.
    static Read ReadLink(const std::string& name, int32_t key) {
        EngineCallbackBlock block = Block(name, key);
        PluginCallback(55, &block);
        return Read{block.result, block.handle.GetHandle(), block.long2.Get()};
    }
    // Subscribes the key to the link (queued unless asked not to).
    static int16_t Subscribe(const std::string& name, int32_t key, int32_t subscriber, bool queue = true) {
        EngineCallbackBlock block = Block(name, key);
        block.long3.Set(subscriber);
        // The same word otherwise carries the handle of a field list, as the "****" subscription
        // further down shows; 102 is a special value in its place.
        block.long4.Set(queue ? 0 : 102);
        PluginCallback(58, &block);
        return block.result;
    }
    // Entry i lies at byte 2 * i and counting starts at 1, so the first two bytes are no entry: a
    // list of 3 takes 8 bytes and its entries are at 2, 4 and 6. A count of 0 never touches the
    // handle, which may then be null.
    static std::vector<int16_t> List16(Handle list, int16_t count) {
        std::vector<int16_t> v;
        for (int16_t i = 1; i <= count; ++i) {
            int16_t n;
            std::memcpy(&n, TbxDeref(list) + 2 * i, 2);
            v.push_back(n);
        }
        return v;
    }
    // Link numbers run from 1 to gHotLinks.count. The record is copied out first, so no pointer
    // into the list's movable block is held while the other handle is read.
    static std::vector<int16_t> Related(int32_t n) {
        const HotLinkRecord r = *HotLinkAt(n);
        return List16(r.relatedLinks, r.relatedCount);
    }
    // The numbers come in the order the subscriber stores them, not sorted; a test that compares
    // them also fixes the order in which dependencies are gathered.
    static std::vector<int16_t> LinksOf(int16_t subscriber) {
        const HotLinkSubscriber s = *HotLinkSubscriberAt(subscriber);
        return List16(s.links, s.linkCount);
    }
    // Whether a bitmap has field f of table t set.
    static bool HasField(Handle bitmap, int16_t tables, int16_t t, int16_t f) {
        // Table t has row t - 1 and field f is bit f % 8 of byte f / 8, lowest bit first. Field 10
        // of table 2 is therefore bit 2 of the second byte of the second row. A missing bitmap or
        // a table beyond its rows counts as a field that is not set.
        return bitmap && t <= tables && (TbxDeref(bitmap)[(t - 1) * kHotLinkBitmapRow + f / 8] >> (f % 8) & 1);
    }
    static int32_t Version(int32_t n) { return HotLinkAt(n)->currentVersion; }
};

// The other tests reach the engine through PluginCallback, so they mean something only while these
// nine selectors are routed to this one handler.
TEST_F(HotLinks, TheHotLinkSelectorsReachTheHotLinks) {
    for (int16_t selector : {52, 53, 54, 55, 58, 59, 62, 63, 78})
        EXPECT_EQ(EngineSelectorHandlerOf(selector), &HandleHotLinkSelector) << selector;
}

// Name and key together identify a link. The numbers follow the order of making: the two "Sales"
// links are 1 and 2, the long name is 3 and "Costs" becomes 4.
TEST_F(HotLinks, LinksAreFoundByNameAndKeyWithNamesCutToThirty) {
    EXPECT_EQ(Publish("Sales", K("AAAA")), 0);
    EXPECT_EQ(Publish("Sales", K("BBBB")), 0);
    EXPECT_EQ(gHotLinks.count, 2) << "the same name under two keys makes two links";
    EXPECT_EQ(Publish("sales", K("AAAA")), 0) << "names compare as variable names";
    EXPECT_EQ(gHotLinks.count, 2);
    // A longer name is the link of its first thirty characters.
    const std::string longName(40, 'n');
    EXPECT_EQ(Publish(longName, K("CCCC")), 0);
    EXPECT_EQ(HotLinkAt(3)->name[0], 30);
    // The name looked up has 33 characters and its last three differ from the published ones. It
    // still matches, because it is cut to thirty before the comparison just as the stored name
    // was.
    EXPECT_EQ(Call(62, std::string(30, 'n') + "xyz", K("CCCC")), 0);
    EXPECT_EQ(Call(62, "Sales", K("DDDD")), kHotLinkMissing);
    // Mode 103 only tests: an existing link answers 12003 and stays as it
    // was, a missing one is made.
    const int32_t version = Version(1);
    // Table 1 is passed on purpose: the link was bound to table 0, so the next check would show it
    // if the request had been applied before being answered with 12003.
    EXPECT_EQ(Publish("Sales", K("AAAA"), nullptr, nullptr, 103, 1), kHotLinkExists);
    EXPECT_EQ(HotLinkAt(1)->table, 0);
    EXPECT_EQ(Version(1), version);
    EXPECT_EQ(Publish("Costs", K("AAAA"), nullptr, nullptr, 103), 0);
    EXPECT_EQ(gHotLinks.count, 4);
    // -32000 only looks a link up: a missing one is not made.
    EXPECT_EQ(Publish("Profit", K("AAAA"), nullptr, nullptr, 0, -32000), kHotLinkMissing);
    EXPECT_EQ(gHotLinks.count, 4);
}

TEST_F(HotLinks, ReadingKeepsTheDataUntilTheLinkChanges) {
    ASSERT_EQ(Publish("Chart", 7), 0);
    ASSERT_EQ(Call(59, "Chart", 7, K("ARea")), 0);
    EXPECT_EQ(Call(59, "Chart", 7, K("ARea")), 0) << "a key already there is not added twice";
    EXPECT_EQ(HotLinkAt(1)->subscriberKeyCount, 1);
    const Read first = ReadLink("Chart", 7);
    const Read second = ReadLink("Chart", 7);
    ASSERT_EQ(first.result, 0);
    EXPECT_EQ(second.data, first.data) << "the cached handle itself";
    EXPECT_EQ(second.version, first.version);
    EXPECT_EQ(gRequests.selectors, std::vector<int16_t>{-6}) << "asked once, with the last subscriber key";
    EXPECT_EQ(gRequests.values, std::vector<int32_t>{K("ARea")});
    // Notifying raises the version and makes the cached data stale, so the read that follows has
    // to ask the plug-in a second time.
    EXPECT_EQ(Call(54, "Chart", 7), 0);
    const Read third = ReadLink("Chart", 7);
    EXPECT_EQ(third.version, first.version + 1);
    EXPECT_EQ(gRequests.selectors.size(), 2u) << "the data are read again";
    // Printing refreshes every link with dependencies at each read.
    const Names none;
    // An empty list, not -1: it replaces the links this one depends on with none. The field list
    // set after it is what gives the link a dependency, as the refresh while printing requires.
    ASSERT_EQ(Publish("Chart", 7, nullptr, &none), 0);
    Pairs fields{{1, 2}};
    ASSERT_EQ(Publish("Chart", 7, &fields), 0);
    ReadLink("Chart", 7);
    PrintNestingCount = 1;
    // The version is taken from a read that already ran while printing, so the rise by one below
    // belongs to the second read alone, with no notify between them.
    const int32_t before = ReadLink("Chart", 7).version;
    EXPECT_EQ(ReadLink("Chart", 7).version, before + 1);
    PrintNestingCount = 0;
    // Without its subscriber key the plug-in answers nothing: the link goes.
    EXPECT_EQ(Call(63, "Chart", 7, K("ARea")), 0);
    EXPECT_EQ(HotLinkAt(1)->subscriberKeyCount, 0);
    // This makes the read below ask for the data anew instead of handing back a cached handle, so
    // that the missing key matters.
    EXPECT_EQ(Call(54, "Chart", 7), 0);
    EXPECT_EQ(ReadLink("Chart", 7).result, kHotLinkMissing);
    EXPECT_EQ(gHotLinks.count, 0);
}

TEST_F(HotLinks, ALinkBoundToTheCurrentRecordIsKeptWhenReadBeforeTheRecordIsSaved) {
    Handle record = 0;
    NewRecordBuffer(GetTableDefinition(1), &record, 0);
    // The buffer has to be the table's current record before the link is published, since
    // publishing binds the link to whatever record is current at that moment.
    GetTableContext(1)->recordBuffer = record;
    GetTableContext(1)->recordNumber = -3;
    ASSERT_EQ(Publish("Photo", 1, nullptr, nullptr, 0, 1), 0);
    const int32_t stamp = int32_t(HotLinkAt(1)->recordStamp), bound = HotLinkAt(1)->record;
    // While the record is unsaved the link holds the handle of its buffer as the stamp and -3, the
    // number of a new record, as its record.
    EXPECT_EQ(stamp, int32_t(record));
    EXPECT_EQ(bound, -3);
    const Read read = ReadLink("Photo", 1);
    // The answer is the same as for a link that does not exist, so the result alone cannot tell
    // the two apart; the count below does.
    EXPECT_EQ(read.result, kHotLinkMissing);
    EXPECT_EQ(read.data, Handle(0));
    EXPECT_EQ(gHotLinks.count, 1) << "the link waits for its record";
    // The context lets go of the buffer before it is freed, so that it does not keep a handle to a
    // disposed record for the tests that follow.
    GetTableContext(1)->recordBuffer = 0;
    GetTableContext(1)->recordNumber = -1;
    FreeRecordBuffer(GetTableDefinition(1), record);
}

TEST_F(HotLinks, DeletingALinkRenumbersEveryList) {
    for (const char* name : {"A", "B", "C", "D"}) ASSERT_EQ(Publish(name, 1), 0);
    const Names dependsOnBC{{1, "B"}, {1, "C"}};
    const Names dependsOnD{{1, "D"}};
    ASSERT_EQ(Publish("A", 1, nullptr, &dependsOnBC), 0);
    ASSERT_EQ(Publish("C", 1, nullptr, &dependsOnD), 0);
    EXPECT_EQ(Related(1), (std::vector<int16_t>{2, 3}));
    ASSERT_EQ(Subscribe("A", 1, K("S1  ")), 0);
    // The links are 1 to 4 for A to D. The subscriber gets A itself, then C (3) and what C depends
    // on, D (4), and last B (2): the last dependency is followed to its end before the one ahead
    // of it.
    EXPECT_EQ(LinksOf(1), (std::vector<int16_t>{1, 3, 4, 2})) << "a subscriber holds what the link depends on";
    EXPECT_EQ(Call(53, "B", 1), 0);
    ASSERT_EQ(gHotLinks.count, 3);
    // A listed 2 and 3. The deleted 2 drops out and 3 moves down to 2; numbers below the deleted
    // one stay.
    EXPECT_EQ(Related(1), std::vector<int16_t>{2});
    EXPECT_EQ(Related(2), std::vector<int16_t>{3}) << "former link 3 (C) now 2, depending on former 4 (D), now 3";
    // The same rule on the subscriber's list: 1, 3, 4, 2 loses its 2, and 3 and 4 become 2 and 3.
    // A number left unchanged would name the wrong link or one past the end.
    EXPECT_EQ(LinksOf(1), (std::vector<int16_t>{1, 2, 3}));
    EXPECT_EQ(Call(53, "B", 1), kHotLinkMissing);
}

TEST_F(HotLinks, CyclesAreFoundAndPropagationOverThemEnds) {
    for (const char* name : {"A", "B", "C"}) ASSERT_EQ(Publish(name, 1), 0);
    EngineCallbackBlock block = Block("A", 1);
    // The request takes two links: text and long1 name the first, alphaValue and long2 the second.
    // It answers kHotLinkCycle when the first can be reached from the second through its
    // dependencies, and a link counts as reached from itself.
    block.alphaValue[0] = 1;
    block.alphaValue[1] = 'A';
    block.long2.Set(1);
    PluginCallback(78, &block);
    EXPECT_EQ(block.result, kHotLinkCycle) << "a link reaches itself";
    const Names onA{{1, "A"}}, onB{{1, "B"}};
    ASSERT_EQ(Publish("B", 1, nullptr, &onA), 0);
    // Here B depends on A and nothing else is linked. From B the search meets A, a cycle; from A
    // it does not meet B, and from C it does not meet A, so both answer 0. Z names no link at all.
    struct Case {
        const char *first, *second;
        int16_t result;
    } cases[] = {{"A", "B", kHotLinkCycle}, {"B", "A", 0}, {"A", "C", 0}, {"A", "Z", kHotLinkMissing}};
    for (const Case& c : cases) {
        block = Block(c.first, 1);
        block.alphaValue[0] = 1;
        block.alphaValue[1] = uint8_t(c.second[0]);
        block.long2.Set(1);
        PluginCallback(78, &block);
        EXPECT_EQ(block.result, c.result) << c.first << " from " << c.second;
    }
    // The engine does not refuse a cycle; a notify over it still ends,
    // each link raised once.
    ASSERT_EQ(Publish("A", 1, nullptr, &onB), 0);
    // Read after the last publish, so that the differences below come from the notify alone.
    const int32_t a = Version(1), b = Version(2), c = Version(3);
    const uint32_t changes = gHotLinks.changeCounter;
    EXPECT_EQ(Call(54, "A", 1), 0);
    EXPECT_EQ(Version(1), a + 1);
    EXPECT_EQ(Version(2), b + 1);
    EXPECT_EQ(Version(3), c);
    // The counter goes up once for each link raised. A is raised, then B, which depends on it; B
    // leads back to A, which is already done, and C lies outside the cycle. That makes 2.
    EXPECT_EQ(gHotLinks.changeCounter, changes + 2);
}

TEST_F(HotLinks, AnAllocationFailureAnswers12001AndLeavesTheListAsItWas) {
    ASSERT_EQ(Publish("A", 1), 0);
    // Counted before the pairs handle is made, which is why the loop expects one more than this.
    const int32_t live = TbxLiveHandleCount();
    const HotLinkRecord before = *HotLinkAt(1);
    Handle pairs = PairsHandle({{1, 1}});
    // With 0 the first allocation fails, with 1 the first succeeds and the second fails, so a
    // request that stops halfway has to give back what it had already made.
    for (int64_t allowed : {0, 1}) {
        TbxFailAllocationsAfter(allowed);
        EngineCallbackBlock block = Block("B", 1);
        // Both rounds pass the same handle, which works only because a refused request leaves it
        // valid and with the caller.
        block.long4.Set(int32_t(pairs));
        block.handle.Set(-1);
        PluginCallback(52, &block);
        TbxClearAllocationFailures();
        EXPECT_EQ(block.result, kHotLinkNoMemory) << allowed;
        EXPECT_EQ(gHotLinks.count, 1);
        EXPECT_TRUE(TbxIsValidHandle(pairs)) << "a refused request keeps none of the caller's handles";
        EXPECT_EQ(TbxLiveHandleCount(), live + 1);
    }
    // Comparing the bytes also covers the handles in the record: a list that was replaced by an
    // equal copy would show up as a difference.
    EXPECT_EQ(std::memcmp(HotLinkAt(1), &before, sizeof before), 0);
    TbxFailAllocationsAfter(0);
    EXPECT_EQ(Call(59, "A", 1, K("KEY ")), kHotLinkNoMemory);
    TbxClearAllocationFailures();
    EXPECT_EQ(HotLinkAt(1)->subscriberKeyCount, 0);
    // No request accepted the handle, so it is still the test's to dispose.
    TbxDisposeHandle(pairs);
}

TEST_F(HotLinks, SubscriptionsTakeTheFieldsOfTheirLinksAndMayWaitForTheirFirstUpdate) {
    // The pair {-2, 0} names no field. It sets a special mark instead, which the subscriber takes
    // over along with the fields and which is checked as specialA.
    Pairs first{{1, 1}, {-2, 0}}, second{{1, 2}};
    ASSERT_EQ(Publish("A", 1, &first), 0);
    ASSERT_EQ(Subscribe("A", 1, K("S1  "), false), 0);
    // FindHotLinkKey looks among the keys waiting for an update, FindHotLinkEntry among the
    // subscribers. A key can be subscribed without waiting, as S1 is here.
    EXPECT_EQ(FindHotLinkKey(K("S1  ")), 0) << "102 asks not to be queued at once";
    ASSERT_EQ(Subscribe("A", 1, K("S2  ")), 0);
    EXPECT_NE(FindHotLinkKey(K("S2  ")), 0);
    const HotLinkSubscriber s1 = *HotLinkSubscriberAt(1);
    EXPECT_TRUE(HasField(s1.fieldBitmap, s1.bitmapTables, 1, 1));
    EXPECT_EQ(s1.specialA, 1);
    // A new field list for the link leaves its subscribers' fields alone.
    ASSERT_EQ(Publish("A", 1, &second), 0);
    // The new list replaces the old one and is not added to it: field 2 is set and field 1 is
    // gone.
    const HotLinkRecord link = *HotLinkAt(1);
    EXPECT_TRUE(HasField(link.fieldBitmap, link.bitmapTables, 1, 2));
    EXPECT_FALSE(HasField(link.fieldBitmap, link.bitmapTables, 1, 1));
    // The subscriber has a bitmap of its own, filled when it subscribed, so it still shows field 1
    // and not field 2.
    const HotLinkSubscriber again = *HotLinkSubscriberAt(1);
    EXPECT_TRUE(HasField(again.fieldBitmap, again.bitmapTables, 1, 1));
    EXPECT_FALSE(HasField(again.fieldBitmap, again.bitmapTables, 1, 2));
    // The key "****" subscribes with a field list alone.
    EngineCallbackBlock block = Block("", 0x2A2A2A2A);
    block.long3.Set(K("S3  "));
    // With the special key no link is looked up, so the subscriber ends with no links and just
    // this field, and its key does not wait for a first update.
    block.long4.Set(int32_t(PairsHandle({{2, 2}})));
    PluginCallback(58, &block);
    EXPECT_EQ(block.result, 0);
    const int16_t s3 = FindHotLinkEntry(K("S3  "));
    ASSERT_NE(s3, 0);
    const HotLinkSubscriber fields = *HotLinkSubscriberAt(s3);
    EXPECT_EQ(fields.linkCount, 0);
    EXPECT_TRUE(HasField(fields.fieldBitmap, fields.bitmapTables, 2, 2));
    EXPECT_EQ(FindHotLinkKey(K("S3  ")), 0);
    // A missing name leaves the result as it was.
    EXPECT_EQ(Subscribe("Z", 1, K("S4  ")), 0);
    // As the result is 0 even for a missing link, the absence of a subscriber is the only sign
    // that nothing was subscribed.
    EXPECT_EQ(FindHotLinkEntry(K("S4  ")), 0);
}

TEST_F(HotLinks, AModifiedFieldNotifiesTheSubscribersThatFollowIt) {
    Pairs age{{1, 2}}, name{{1, 1}};
    ASSERT_EQ(Publish("ByAge", 1, &age), 0);
    ASSERT_EQ(Publish("ByName", 1, &name), 0);
    // Neither key is queued at the start, so a key found waiting in the loop can only come from
    // the notification.
    ASSERT_EQ(Subscribe("ByAge", 1, K("AGE "), false), 0);
    ASSERT_EQ(Subscribe("ByName", 1, K("NAME"), false), 0);
    // The web pass has to come first. It must change nothing, which leaves the list as it was for
    // the second pass; the other way round, the key queued by the ordinary pass would still be
    // waiting when the web pass checks for it.
    for (bool web : {true, false}) {
        // Level 0 reads the lowest bit of a mark, which any deeper level clears.
        ClearModifiedMarksFromLevel(1);
        for (int16_t f = 1; f <= 3; ++f) ASSERT_EQ(FieldModificationMark(1, f) & 1u, 0u);
        // Field 2 of table 1 is the one "ByAge" depends on. "ByName" depends on field 1 and has to
        // keep its version and leave its subscriber's key unqueued.
        MarkOneFieldModified(1, 2);
        CurrentProcessRecord()->webRequest.IsWebProcess = web ? 1 : 0;
        const int32_t ageVersion = Version(1), nameVersion = Version(2);
        NotifyHotLinksOfModifiedFields();
        // Set back before the checks, so the process counts as a web process for the length of the
        // call and no longer.
        CurrentProcessRecord()->webRequest.IsWebProcess = 0;
        EXPECT_EQ(FindHotLinkKey(K("AGE ")) != 0, !web) << web;
        EXPECT_EQ(FindHotLinkKey(K("NAME")), 0);
        EXPECT_EQ(Version(1), web ? ageVersion : ageVersion + 1);
        EXPECT_EQ(Version(2), nameVersion);
        EXPECT_EQ(gHotLinks.notifiedForForms, web ? 0 : 1);
    }
}

TEST_F(HotLinks, AFileSourceIsLookedForInItsFolderThenTheStructuresThenTheDataFiles) {
    TempFolder structureFolder, dataFolder;
    auto locate = [](const std::string& path) {
        FSSpec s{};
        TbxPathToFSSpec(path.c_str(), &s);
        return s;
    };
    FSSpec structure = locate(structureFolder / "Base.QZB");
    // Both locations are global and are put back at the end. The structure's is a pointer to a
    // local variable here, which would dangle once the test returns.
    FSSpec* savedStructure = StructureFileLocation;
    const FSSpec savedData = gDataFile.segment1Location;
    StructureFileLocation = &structure;
    gDataFile.segment1Location = locate(dataFolder / "Base.QZD");
    EngineCallbackBlock block = Block("File", 1);
    // This marks the link's source as a file, whose name goes into alphaValue without a folder;
    // the folder is searched for when the link is read.
    block.long2.Set(1);
    block.long3.Set(-1);
    const std::string name = "chart.dat";
    block.alphaValue[0] = uint8_t(name.size());
    std::memcpy(block.alphaValue + 1, name.data(), name.size());
    block.long4.Set(-1);
    block.handle.Set(-1);
    PluginCallback(52, &block);
    ASSERT_EQ(block.result, 0);
    // The file is in neither folder yet. Publishing succeeds all the same, and the link stays
    // bound to no record.
    EXPECT_EQ(HotLinkAt(1)->bound, 0);
    // Only in the data file's folder, then in both (the structure's first).
    dataFolder.Write("chart.dat", "data");
    EXPECT_EQ(ReadLink("File", 1).result, 0);
    EXPECT_EQ(gRequests.fileText, "data");
    structureFolder.Write("chart.dat", "structure");
    // A file that cannot be written is read all the same.
    ::chmod((structureFolder / "chart.dat").c_str(), 0444);
    // Without this the next read would answer from the data cached a moment ago and not open the
    // file in the structure's folder.
    EXPECT_EQ(Call(54, "File", 1), 0);
    EXPECT_EQ(ReadLink("File", 1).result, 0);
    // Both folders now hold a file of this name with different text, so the text read shows which
    // of them was searched first.
    EXPECT_EQ(gRequests.fileText, "structure");
    ::chmod((structureFolder / "chart.dat").c_str(), 0644);
    // Nowhere: no data, and the link goes.
    std::filesystem::remove(structureFolder / "chart.dat");
    std::filesystem::remove(dataFolder / "chart.dat");
    EXPECT_EQ(Call(54, "File", 1), 0);
    EXPECT_EQ(ReadLink("File", 1).result, kHotLinkMissing);
    EXPECT_EQ(gHotLinks.count, 0);
    StructureFileLocation = savedStructure;
    gDataFile.segment1Location = savedData;
}

// The user chooses the second of three links in the dialog; its name and
// key go back to the plug-in, which subscribes to it.
TEST_F(HotLinks, TheSubscribeDialogListsTheLinksWithTheirKeys) {
    EngineDialogResources resources;
    CreateWindowRegistry(10);
    ASSERT_EQ(Publish("Sales 2024", K("CHRT")), 0);
    ASSERT_EQ(Publish("Stock levels", K("GRPH")), 0);
    ASSERT_EQ(Publish("Visitors", K("CHRT")), 0);
    bool saved = false;
    // Counts the calls of the responder's edit function: the first one posts the click, a later
    // one takes the picture, when the chosen line is already selected.
    int asks = 0;
    std::string lines;
    ScriptedResponder responder;
    // The user clicks the second line, then (the line shown selected)
    // presses OK.
    responder.answers = {"", "bOk"};
    responder.edit = [&](win32::EngineDialog* dialog) {
        lines = dialog->texts["ListLink"];
        WindowPtr window = TbxWindowFromReference(dialog->window);
        if (!window) return;
        if (++asks == 1) {
            const HierList* list = LiveHierLists;
            ASSERT_NE(list, nullptr);
            // The list's rectangle is relative to its window while mouse events carry screen
            // positions, so the window's origin has to be added.
            const Point origin = WindowOriginOnScreen(window);
            ToolboxEvent click{};
            // One and a half line heights below the top is the middle of the second line: with
            // lines of 16 the click lands at 24, between 16 and 32.
            click.where = Point{int16_t(origin.v + list->contentRect.top + list->lineHeight * 3 / 2),
                                int16_t(origin.h + list->contentRect.left + 20)};
            click.kind = kMouseDown;
            EventQueueSetMouse(click.where);
            EventQueuePost(click);
            // The release is posted together with the press, so that code which follows the mouse
            // until the button comes up finds the end of the click in the queue.
            click.kind = kMouseUp;
            click.modifiers = kButtonUp;
            EventQueuePost(click);
            dialog->runOnEvents = true;
            return;
        }
        if (saved) return;
        std::filesystem::create_directories(QZ_SCREENSHOT_DIR);
        saved = SavePortPng(window, std::string(QZ_SCREENSHOT_DIR) + "/hot-link-subscribe.png");
    };
    EngineCallbackBlock block = Block("", 0);
    // No list of keys and a count of 0 put no limit on the choice, so all three links are offered.
    block.long1.SetPointer(nullptr);
    block.long2.Set(0);
    block.long3.Set(K("AREA"));
    PluginCallback(58, &block);
    EXPECT_EQ(block.result, 0);
    EXPECT_EQ(lines, "Sales 2024\rStock levels\rVisitors");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block.text + 1), block.text[0]), "Stock levels");
    // The word is used both ways: it went in as the pointer to the allowed keys and comes back as
    // the key of the chosen link.
    EXPECT_EQ(block.long1.Get(), K("GRPH"));
    const int16_t s = FindHotLinkEntry(K("AREA"));
    ASSERT_NE(s, 0);
    EXPECT_EQ(LinksOf(s), std::vector<int16_t>{2});
    EXPECT_TRUE(saved);
    // Only the allowed keys are offered; cancelling chooses nothing.
    const int32_t allowed[] = {K("CHRT")};
    responder.answers = {};
    responder.edit = [&](win32::EngineDialog* dialog) { lines = dialog->texts["ListLink"]; };
    // The block is built anew because the first call left the chosen name in it, and the dialog is
    // shown only when the name is empty.
    block = Block("", 0);
    block.long1.SetPointer(allowed);
    block.long2.Set(1);
    block.long3.Set(K("ARE2"));
    PluginCallback(58, &block);
    // "Stock levels" has the key GRPH, which is not among the allowed ones, so it is left out and
    // the other two keep their order.
    EXPECT_EQ(lines, "Sales 2024\rVisitors");
    EXPECT_EQ(FindHotLinkEntry(K("ARE2")), 0);
    DisposeWindowRegistry();
}

} // namespace

namespace {

// A database whose table has a picture field: a link bound to it waits for
// the record, follows it once saved, reads it through its plug-in and comes
// back from the structure's companion file at the next open.
class HotLinkDataFile : public FormDataFile {
protected:
    // Fields are numbered in the order given here, so Photo is field 2 of table 1, the numbers the
    // test passes when it sets the value and publishes.
    const char* Description() const override {
        return "structure Base\n"
               "table People\n"
               "field Name alpha 20\n"
               "field Photo picture\n";
    }
    void SetUp() override {
        FormDataFile::SetUp();
        gRequests = PluginRequests{};
        InstallTestHotLinkPublisher(&AnswerRequest);
    }
    void TearDown() override {
        RemoveTestHotLinkPublisher();
        FormDataFile::TearDown();
    }
};

TEST_F(HotLinkDataFile, ALinkToAPictureFieldFollowsTheSavedRecordAndSurvivesTheNextOpen) {
    int32_t saved = -1;
    int16_t before = -1, after = -1;
    // A failed ASSERT in here leaves the lambda and not the test. The results are therefore
    // carried out in variables whose starting values fail the checks that follow.
    ASSERT_TRUE(InProcess([&] {
        LoadCurrentRecord(-3, 1, 0, 0);
        Handle picture = TbxNewHandle(16);
        std::memset(TbxDeref(picture), 0x5A, 16);
        TypedValue value{};
        value.type = kFieldPicture;
        const int16_t length = 16;
        // The payload of a picture is its length in two bytes followed at once by its handle in
        // four, hence the copies to offsets 0 and 2.
        std::memcpy(value.payload, &length, 2);
        std::memcpy(value.payload + 2, &picture, 4);
        SetFieldValue(GetTableDefinition(1), GetTableContext(1)->recordBuffer, 2, &value);
        EngineCallbackBlock block{};
        block.text[0] = 5;
        std::memcpy(block.text + 1, "Photo", 5);
        block.long1.Set(9);
        block.tableNumber = 1;
        block.fieldNumber = 2;
        block.handle.Set(-1);
        block.long4.Set(-1);
        PluginCallback(52, &block);
        ASSERT_EQ(block.result, 0);
        // The block of the publish request is used again for the read, so the old answer is
        // cleared first.
        block.result = 0;
        PluginCallback(55, &block);
        before = block.result;
        SaveCurrentRecord(1, 0);
        saved = GetTableContext(1)->recordNumber;
        // With the record no longer current, the read has to find it by the number the link took
        // over when the record was saved.
        UnloadCurrentRecord(1);
        block.handle.Set(0);
        PluginCallback(55, &block);
        after = block.result;
    }));
    EXPECT_EQ(before, kHotLinkMissing) << "no data before the record is saved";
    ASSERT_GE(saved, 0);
    EXPECT_EQ(after, 0);
    // One request in all: the read before saving was answered without asking the plug-in.
    EXPECT_EQ(gRequests.selectors, std::vector<int16_t>{-4}) << "the plug-in turns the field's picture into data";
    ASSERT_EQ(gHotLinks.count, 1);
    EXPECT_TRUE(std::filesystem::exists(PathOf("app/Base.lks")));
    Reopen();
    ASSERT_EQ(gHotLinks.count, 1) << "read back from the companion file";
    const HotLinkRecord link = *HotLinkAt(1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(link.name + 1), link.name[0]), "Photo");
    const int32_t key = link.key, record = link.record, version = link.currentVersion;
    const Handle cached = link.cachedData;
    EXPECT_EQ(key, 9);
    EXPECT_EQ(record, saved);
    EXPECT_EQ(version, 1);
    // The name, key, record and version come back from the file, but the data do not: a handle
    // means nothing after a reopen, so the first read has to fetch them again.
    EXPECT_EQ(cached, Handle(0));
}

} // namespace

namespace {

// Plug-in areas on forms that follow a hot link: what each area's routine
// was given, by the key the area took at its start.
struct AreaSeen {
    int32_t key;
    int16_t code;
    // Filled from the event's firstValue; for an update this is the table number.
    intptr_t message;
    // Filled from the event's reply field in spite of its name; for an update this is the entry
    // level of the process.
    int16_t modifiers;
};
std::vector<AreaSeen> gAreaSeen;
int32_t gNextAreaKey = 0;
// The event an area gets first, at the start of its form: it answers its key.
constexpr int16_t kAreaStartCode = 16;

// The first block is the event and the fourth points to the area's own key. The start event stores
// the next number there and is not logged. Each later event is logged under that key, which tells
// the areas apart although they share this routine.
void FollowingArea(int16_t*, int16_t, void** blocks, int16_t, void*) {
    const auto* event = static_cast<const AreaEventRecord*>(blocks[0]);
    auto* key = static_cast<int32_t*>(blocks[3]);
    if (event->eventCode == kAreaStartCode) *key = ++gNextAreaKey;
    else gAreaSeen.push_back({*key, event->eventCode, event->firstValue, event->reply});
}

// Adds two forms with one plug-in area each to the hot-link fixture, so a test can see that an
// update reaches the area that follows a link and passes by the other. Each area takes its key in
// SetUp, and a test subscribes that key to a link and then sends idle events to the forms.
class HotLinkAreas : public HotLinks {
protected:
    // One form in a window of its own, its page holding one area of the
    // routine "Follower", started as a form starts its areas.
    struct AreaForm {
        FormState form{};
        WindowPtr window = nullptr;
        Handle pages = 0, area = 0;
        // The key the routine answered at the start event is kept in the area's record, so this is
        // valid only after that event was sent.
        int32_t Key() const { return FormObjectAs<ActiveObjectRecord>(area)->privateData; }
    };
    AreaForm forms[2];

    void SetUp() override {
        HotLinks::SetUp();
        gAreaSeen.clear();
        // The number is raised before it is handed out, so the two areas get 901 and 902.
        gNextAreaKey = 900;
        // The literal is split after \x08 because the F of "Follower" is a hexadecimal digit and
        // would otherwise be read as part of the escape. The routine is installed before the loop,
        // as the areas find it by name when they start.
        InstallTestRoutines({TestRoutineEntry(reinterpret_cast<const uint8_t*>("\x08" "Follower"), {0, 0, 0, 0}, 0)},
                            FollowingArea);
        for (int i = 0; i < 2; ++i) {
            AreaForm& f = forms[i];
            Rect bounds{int16_t(40 + 30 * i), 40, int16_t(240 + 30 * i), 340};
            // Here the escape is octal, which cannot take in the letter after it, so this is a
            // name of length 1 holding "f".
            f.window = TbxNewWindow(nullptr, &bounds, reinterpret_cast<const uint8_t*>("\1f"), true, 0,
                                    InFrontOfAll(), true, 0);
            f.pages = NewFormRecord();
            SetFormLastPage(f.pages, 1);
            f.area = NewActiveObjectRecord();
            auto* a = FormObjectAs<ActiveObjectRecord>(f.area);
            a->kind = kPluginAreaKind;
            a->header.rect = Rect{10, 10, 110, 210};
            // Nine bytes: the length and the eight letters, without the terminator. It has to
            // match the name of the installed routine.
            std::memcpy(a->title, "\x08" "Follower", 9);
            AppendFormObject(f.pages, 1, f.area);
            f.form.window = f.window;
            f.form.tableNumber = 1;
            f.form.formLoaded = 1;
            f.form.pageContainer = f.pages;
            f.form.currentPage = 1;
            // Fetched after the area was appended, so that the form's list is the one that holds
            // it.
            f.form.pageObjects = GetPageObjectList(f.pages, 1);
            f.form.pendingPage = -1;
            f.form.pendingSelectionStart = f.form.pendingSelectionEnd = -1;
            f.form.contentRect = f.form.formArea = f.window->portRect;
            // Comes last, when the form and the area's title are complete: this is the event at
            // which the routine gives the area its key.
            SendAreaEventToObject(f.area, kAreaInitialise);
        }
        CurrentFormEvent = FormEventRecord{};
    }
    // Undoes SetUp from the inside out: the areas go while their routine is still installed and
    // their window still open, then the window, then the routine, and the hot links last.
    void TearDown() override {
        for (AreaForm& f : forms) {
            DisposeFormObject(f.pages);
            ReleasePendingUpdateRegion(f.window);
            TbxDisposeWindow(f.window);
        }
        CurrentFormEvent = FormEventRecord{};
        RemoveTestRoutines();
        HotLinks::TearDown();
    }
    // An idle event for the form, as its event loop sends one.
    static void Idle(FormState* form) {
        form->keyContinuity = 0;
        ToolboxEvent event{};
        event.kind = kFormIdle;
        DispatchFormEvent(form, &event);
    }
    // The log may hold other events as well, so only updates are picked out. An area updated twice
    // appears twice, which lets the size of the result stand for the number of deliveries.
    static std::vector<int32_t> UpdatedKeys() {
        std::vector<int32_t> keys;
        for (const AreaSeen& s : gAreaSeen)
            if (s.code == kUpdateEvent) keys.push_back(s.key);
        return keys;
    }
};

TEST_F(HotLinkAreas, ANotifiedLinkUpdatesTheAreaThatFollowsItOnce) {
    AreaForm &following = forms[0], &other = forms[1];
    ASSERT_NE(following.Key(), other.Key());
    ASSERT_EQ(Publish("Sales", K("PUBL")), 0);
    // Subscribing already queues the key, and the notify that follows asks for an update of the
    // same key. The single update expected below shows that a key waits once, however often it was
    // asked for.
    ASSERT_EQ(Subscribe("Sales", K("PUBL"), following.Key()), 0);
    ASSERT_EQ(Call(54, "Sales", K("PUBL")), 0);
    ASSERT_NE(FindHotLinkKey(following.Key()), 0);
    // The form whose area does not follow the link gets nothing, and leaves
    // the key waiting for its own area.
    Idle(&other.form);
    EXPECT_TRUE(UpdatedKeys().empty());
    EXPECT_NE(FindHotLinkKey(following.Key()), 0);
    Idle(&following.form);
    ASSERT_EQ(UpdatedKeys(), std::vector<int32_t>{following.Key()});
    // Taking the last entry relies on the update being the last event the area got from the idle
    // event.
    const AreaSeen& update = gAreaSeen.back();
    EXPECT_EQ(update.message, 1) << "the process's current table";
    EXPECT_EQ(update.modifiers, CurrentProcessRecord()->entryLevel);
    EXPECT_EQ(FindHotLinkKey(following.Key()), 0) << "the key leaves the list once delivered";
    // Later events deliver nothing more, until the link changes again.
    Idle(&following.form);
    Idle(&other.form);
    EXPECT_EQ(UpdatedKeys().size(), 1u);
    // The key left the list when it was delivered, so it takes a new notify to put it back and
    // bring the second update.
    ASSERT_EQ(Call(54, "Sales", K("PUBL")), 0);
    Idle(&following.form);
    EXPECT_EQ(UpdatedKeys().size(), 2u);
}

} // namespace
