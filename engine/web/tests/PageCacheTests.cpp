/*
 * Checks the page cache through its public functions, with made-up file identities and filler
 * bytes in place of real files. The cache is state shared by the whole process, so a test sets its
 * own limit with InitPageCache before it stores anything, and the teardown clears the cache again.
 * Pages go in through Store, come back as copies through Ask, and the list order, hit counts and
 * bytes in use are then read back and compared.
 */
#include "engine/web/PageFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/web/tests/WebFixture.h"
#include "platform/toolbox/Memory.h"

namespace {

struct PageCacheTest : WebTest {
    void TearDown() override {
        ClearPageCache();
        WebTest::TearDown();
    }
};

// The name is kept with its length in byte 0 and no terminator: "page.html" becomes 9 followed by
// nine characters. A name must therefore stay under 256 characters. Tests vary the date to play a
// changed file and the directory to play a file of the same name elsewhere.
PageFileIdentity Page(const char* name, uint32_t date = 100, uint64_t directory = 7) {
    PageFileIdentity id;
    id.modificationDate = date;
    id.volume = 1;
    id.directory = directory;
    id.name[0] = uint8_t(std::strlen(name));
    std::memcpy(id.name + 1, name, id.name[0]);
    return id;
}

void Store(const char* name, int32_t size, uint32_t date = 100) {
    const std::string bytes(size_t(size), 'x');
    StorePageCache(Page(name, date), bytes.data(), size);
}

// Looks a page up `times` times; the size of the copy of the last hit, -1
// when not cached.
int32_t Ask(const char* name, int times = 1) {
    // An empty page that is cached gives 0, so a miss needs the separate value -1.
    int32_t size = -1;
    for (int i = 0; i < times; ++i) {
        // The identity is built anew in each round because a hit writes the cached date into it.
        PageFileIdentity id = Page(name, 0);
        Handle copy = LookupPageCache(&id);
        if (!copy) return -1;
        size = TbxGetHandleSize(copy);
        // The copy belongs to the caller, so each round has to dispose of its own.
        TbxDisposeHandle(copy);
    }
    return size;
}

std::vector<std::string> Order() {
    std::vector<std::string> names;
    uint8_t name[256];
    int32_t hits = 0;
    // Entries are numbered from 1 in list order, and the first number past the end returns false,
    // which ends the walk.
    for (int32_t n = 1; GetPageCacheEntryInfo(n, name, &hits); ++n)
        names.emplace_back(reinterpret_cast<char*>(name + 1), name[0]);
    return names;
}

TEST_F(PageCacheTest, LimitZeroTurnsTheCacheOffAndBigPagesAreNeverStored) {
    InitPageCache(0);
    Store("a.html", 10);
    EXPECT_EQ(Ask("a.html"), -1);
    int32_t entries = -1, percent = -1;
    GetPageCacheUsage(&entries, &percent);
    EXPECT_EQ(entries, 0);
    EXPECT_EQ(percent, 0);

    InitPageCache(4096);
    // 3807 + 290 is 4097, one byte over the limit. The 3806 bytes stored next cost exactly 4096,
    // which is a multiple of four and so gains nothing from rounding.
    Store("big.html", 4096 - 290 + 1);
    EXPECT_EQ(Ask("big.html"), -1) << "size + 290 passes the limit";
    Store("fits.html", 4096 - 290);
    EXPECT_EQ(Ask("fits.html"), 4096 - 290);
    EXPECT_EQ(PageCacheBytesInUse(), 4096);
}

TEST_F(PageCacheTest, EntriesCountTheirSizePlusAFixedCostRoundedUpToFour) {
    // The cost is size + 290 rounded up to a multiple of four: 2 gives 292 exactly, while 3 gives
    // 293 and so 296.
    const struct { int32_t size, cost; } cases[] = {{0, 292}, {1, 292}, {2, 292}, {3, 296}, {6, 296}, {7, 300}};
    for (const auto& c : cases) EXPECT_EQ(PageCacheEntryCost(c.size), c.cost) << c.size;
    InitPageCache(10240);
    Store("a.html", 1);
    Store("b.html", 3);
    EXPECT_EQ(PageCacheBytesInUse(), 292 + 296);
    int32_t entries = 0, percent = 0;
    GetPageCacheUsage(&entries, &percent);
    EXPECT_EQ(entries, 2);
    EXPECT_EQ(percent, 0) << "(588 / 1024) x 100 / 10";
    Store("c.html", 2048);
    GetPageCacheUsage(&entries, &percent);
    // Whole kilobytes are counted before the percentage is taken: 588 + 2340 is 2928 bytes, which
    // is 2 K of the limit's 10 K, so 20 percent.
    EXPECT_EQ(percent, (2928 / 1024) * 100 / 10);
    // Clearing returns the number of bytes it released.
    EXPECT_EQ(ClearPageCache(), 292 + 296 + PageCacheEntryCost(2048));
    EXPECT_EQ(PageCacheLimit(), 0) << "a cleared cache stays off until it is reset";
}

TEST_F(PageCacheTest, HitsKeepTheListInDescendingOrderAndEvictionTakesTheLeastAsked) {
    InitPageCache(100000);
    Store("a.html", 10);
    Store("b.html", 10);
    Store("c.html", 10);
    // Storing counts as the first use, so four lookups bring the entry to 5.
    Ask("a.html", 4);  // 5
    Ask("b.html", 2);  // 3
    Ask("c.html", 2);  // 3
    EXPECT_EQ(Order(), (std::vector<std::string>{"a.html", "b.html", "c.html"})) << "older first among equals";
    // The fourth use of c.html takes it past b.html, which stays at 3.
    Ask("c.html");
    EXPECT_EQ(Order(), (std::vector<std::string>{"a.html", "c.html", "b.html"}));

    // Room for three entries of 1000 bytes: a fourth evicts the least asked.
    InitPageCache(3 * PageCacheEntryCost(1000));
    Store("x.html", 1000);
    Store("y.html", 1000);
    Store("z.html", 1000);
    Ask("x.html", 2);
    // The counts are now 3 for x, 2 for z and 1 for y, so y.html is the one that makes room. The
    // new w.html starts at 1 and goes last.
    Ask("z.html", 1);
    Store("w.html", 1000);
    EXPECT_EQ(Order(), (std::vector<std::string>{"x.html", "z.html", "w.html"}));
}

TEST_F(PageCacheTest, ALookupGivesTheCachedDateAndAStoredFileReplacesItsEntry) {
    InitPageCache(100000);
    Store("Page.HTML", 5, 1234);
    PageFileIdentity asked = Page("page.html", 0);
    Handle copy = LookupPageCache(&asked);
    ASSERT_TRUE(copy) << "names compare without regard to case";
    TbxDisposeHandle(copy);
    EXPECT_EQ(asked.modificationDate, 1234u) << "the caller compares it with the file's";
    PageFileIdentity other = Page("page.html", 0, 8);
    EXPECT_FALSE(LookupPageCache(&other)) << "another folder is another file";

    // The name differs in case from the stored one and the date is new, yet it is the same entry:
    // one hit from storing plus one from the lookup gives the 2 expected below.
    Store("page.html", 9, 5678);  // the file changed: read again and stored
    uint8_t name[256];
    int32_t hits = 0;
    ASSERT_TRUE(GetPageCacheEntryInfo(1, name, &hits));
    EXPECT_EQ(hits, 2) << "the count of the replaced entry is kept";
    EXPECT_EQ(Ask("page.html"), 9);
    // Only the date changes here; no bytes are passed, and the entry stays available to the next
    // lookup.
    RefreshPageCacheEntry(Page("page.html", 9999));
    asked = Page("page.html", 0);
    TbxDisposeHandle(LookupPageCache(&asked));
    EXPECT_EQ(asked.modificationDate, 9999u);
    // The date given here is 100, not the cached 9999, so the date plays no part in finding the
    // entry.
    RemovePageCacheEntry(Page("page.html"));
    EXPECT_EQ(Ask("page.html"), -1);
    EXPECT_EQ(PageCacheBytesInUse(), 0);
}

TEST_F(PageCacheTest, CountsAreHalvedOnceTheFirstPassesTheCeiling) {
    InitPageCache(100000);
    Store("a.html", 1);
    Store("b.html", 1);
    Ask("b.html", 4);  // 5, now first
    // Sets the count just below the ceiling, which single lookups could not reach in reasonable
    // time.
    SetPageCacheEntryHits(1, 1073741821);
    Ask("b.html");  // 1073741822: not past the ceiling yet
    uint8_t name[256];
    int32_t hits = 0;
    ASSERT_TRUE(GetPageCacheEntryInfo(1, name, &hits));
    EXPECT_EQ(hits, 1073741822);
    Ask("b.html");
    ASSERT_TRUE(GetPageCacheEntryInfo(1, name, &hits));
    // The hit is counted first and the halving follows: 1073741823 / 2 is 536870911 in whole
    // numbers. The other entry's 1 becomes 0.
    EXPECT_EQ(hits, 1073741823 / 2);
    ASSERT_TRUE(GetPageCacheEntryInfo(2, name, &hits));
    EXPECT_EQ(hits, 0) << "every count is halved";
}

}  // namespace
