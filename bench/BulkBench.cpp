// Bulk operations against SQLite, over the records benchmark's table (k
// long, indexed; r real; s alpha 20) made by its own pieces. Here k takes
// 1,000 distinct values so that it serves the distinct-value rows. Both
// sides get the same rows from a fixed seed and the same cache memory (enough
// for every row); our database is flushed before timing and SQLite's rows go
// in one transaction with synchronous=OFF, in the same temporary folder.
//
// - Sort the whole selection on r, then on s (ours SortSelection, not
//   indexed, s in the international order; SQLite SELECT rowid ... ORDER BY
//   with every rowid appended to a vector), at 10,000, 100,000 and 1,000,000
//   records. The selection is restored between runs, untimed.
// - Build an index on r (ours CreateIndexDescriptor and the bottom-up
//   BuildIndexWithProgress, fill 50; SQLite CREATE INDEX), at the same
//   sizes; the index is dropped afterwards, untimed.
// - Distinct values of k at 1,000,000 records, through its index and by a
//   scan (SQLite SELECT DISTINCT with INDEXED BY / NOT INDEXED).
// - Sum, average, minimum and maximum of r at 1,000,000 records, through an
//   index on r (AggregateFieldByIndex against INDEXED BY) and by a scan
//   (ComputeSelectionStatistic against NOT INDEXED).
#include "bench/BenchHarness.h"
#include "bench/BenchRows.h"
#include "engine/db/tests/CrashWorkload.h"

#include "engine/db/AddressTables.h"
#include "engine/db/CacheFlush.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/FieldStatistics.h"
#include "engine/db/IndexJobs.h"
#include "engine/db/IndexScans.h"
#include "engine/db/Indexes.h"
#include "engine/db/Records.h"
#include "engine/db/Saving.h"
#include "engine/db/Selections.h"
#include "engine/db/Sorting.h"
#include "engine/db/Structure.h"
#include "engine/db/index/IndexPages.h"
#include "engine/core/Arrays.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Values.h"

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int32_t kCacheBytes = 512 * 1024 * 1024;
constexpr int32_t kLargest = 1000000;
constexpr int16_t kKField = 1, kRealField = 2, kAlphaField = 3;

using Row = crash::Row;

const std::vector<Row>& Rows() {
    static std::vector<Row> rows = [] {
        std::vector<Row> made;
        std::mt19937 random(4242);
        made.reserve(size_t(kLargest));
        for (int32_t i = 0; i < kLargest; ++i) {
            std::string s(20, ' ');
            for (char& c : s) c = char('a' + random() % 26);
            Row row;
            row.k = int32_t(random() % 1000);
            row.r = (random() % 1000000) / 100.0;
            row.s = s;
            made.push_back(row);
        }
        return made;
    }();
    return rows;
}

const std::string& Folder() { return bench::ScratchFolder("qzbulk"); }

// Every row is timed by hand around the operation alone: ours runs in a
// language process whose table contexts are its own, so the selection is
// made in the same process, untimed.
template <typename F>
double Seconds(F&& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// --- Ours ---

int32_t gOursRecords = -1;

// A database of the first n rows, flushed. It only grows: the rows are
// registered size by size, so each size adds the rows the next needs (a
// data file made again in the same run is not always accepted).
bool EnsureOurs(int32_t n) {
    if (gOursRecords == n) return true;
    static bool schedulerReady = (InitScheduler(), true);
    (void)schedulerReady;
    if (gOursRecords < 0) {
        if (!crash::StartEngine(kCacheBytes, false)) return false;
        if (!crash::CreateDataFile(Folder(), uint8_t(MaxKeysPerPage(kFieldLong, 0) / 2)).empty()) return false;
        gOursRecords = 0;
    }
    if (gOursRecords > n) return false;
    int32_t from = gOursRecords;
    crash::RunInProcess([from, n] {
        bench_rows::StoreRows(Rows(), size_t(from), size_t(n));
        FlushCacheNow();
    });
    gOursRecords = n;
    return TableRecordCount(1) == n;
}

void SortOurs(benchmark::State& state, int16_t field) {
    if (!EnsureOurs(int32_t(state.range(0)))) state.SkipWithError("no data file");
    for (auto _ : state) {
        double seconds = 0;
        crash::RunInProcess([&] {
            SelectAllRecords(1);
            AddOrderByEntry(1, 1, 1, field, 0, 0);
            seconds = Seconds([] { SortSelection(1, 0, 0, 0); });
        });
        state.SetIterationTime(seconds);
    }
}

void SortRealOurs(benchmark::State& state) { SortOurs(state, kRealField); }
void SortAlphaOurs(benchmark::State& state) { SortOurs(state, kAlphaField); }

IndexJobKey KeyOf(int16_t field) {
    IndexJobKey key;
    MakeIndexJobKey(GetTableDefinition(1), field, &key);
    return key;
}

// Marks the field indexed by the index (or, with -1, not indexed).
void SetFieldIndex(int16_t field, int16_t index) {
    uint8_t* d = FieldDescriptorOf(GetTableDefinition(1), field);
    uint16_t flags = FieldFlagsOf(GetTableDefinition(1), field);
    flags = index > 0 ? uint16_t(flags | kFieldIndexed) : uint16_t(flags & ~kFieldIndexed);
    std::memcpy(d + kFieldFlags, &flags, 2);
    std::memcpy(d + kFieldIndexNumber, &index, 2);
}

int16_t BuildRealIndex() {
    int16_t index = CreateIndexDescriptor(kFieldReal, KeyOf(kRealField));
    if (index >= 1) BuildIndexWithProgress(KeyOf(kRealField), index, 50);
    return index;
}

void BuildIndexOurs(benchmark::State& state) {
    if (!EnsureOurs(int32_t(state.range(0)))) state.SkipWithError("no data file");
    for (auto _ : state) {
        int16_t index = -1;
        double seconds = 0;
        crash::RunInProcess([&] {
            seconds = Seconds([&] { index = BuildRealIndex(); });
            if (index >= 1) DiscardIndex(index);
        });
        if (index < 1) state.SkipWithError("no index");
        state.SetIterationTime(seconds);
    }
}

void DistinctOurs(benchmark::State& state, bool indexed) {
    if (!EnsureOurs(kLargest)) state.SkipWithError("no data file");
    int16_t index = GetFieldIndexNumber(GetTableDefinition(1), kKField);
    int32_t found = 0;
    for (auto _ : state) {
        double seconds = 0;
        crash::RunInProcess([&] {
            SelectAllRecords(1);
            TypedValue array{};
            array.type = kUndefinedValue;
            uint8_t changed = 0;
            seconds = Seconds([&] {
                CollectDistinctValues(&array, 1, indexed ? index : int16_t(-kKField), kFieldLong, 1, &changed);
            });
            found = ArraySize(&array);
            DisposeValue(&array);
        });
        state.SetIterationTime(seconds);
    }
    if (found != 1000) state.SkipWithError("not 1,000 distinct values");
}

void DistinctIndexedOurs(benchmark::State& state) { DistinctOurs(state, true); }
void DistinctScanOurs(benchmark::State& state) { DistinctOurs(state, false); }

// The index on r that the aggregate rows read, made once.
void EnsureRealIndex() {
    if (GetFieldIndexNumber(GetTableDefinition(1), kRealField) >= 1) return;
    crash::RunInProcess([] {
        int16_t index = BuildRealIndex();
        if (index >= 1) SetFieldIndex(kRealField, index);
    });
}

void AggregateOurs(benchmark::State& state, bool indexed) {
    if (!EnsureOurs(kLargest)) state.SkipWithError("no data file");
    if (indexed) EnsureRealIndex();
    int16_t kind = int16_t(state.range(0));
    double result = 0;
    for (auto _ : state) {
        double seconds = 0;
        crash::RunInProcess([&] {
            SelectAllRecords(1);
            seconds = Seconds([&] {
                result = indexed ? AggregateFieldByIndex(kind, 1, kRealField, -1, 0)
                                 : ComputeSelectionStatistic(kind, 1, kRealField, -1, 0);
            });
        });
        state.SetIterationTime(seconds);
    }
    benchmark::DoNotOptimize(result);
}

void AggregateIndexedOurs(benchmark::State& state) { AggregateOurs(state, true); }
void AggregateScanOurs(benchmark::State& state) { AggregateOurs(state, false); }

// --- SQLite ---

sqlite3* gPeer = nullptr;
int32_t gPeerRecords = -1;

sqlite3* EnsurePeer(int32_t n) {
    if (gPeerRecords == n) return gPeer;
    if (!gPeer) {
        std::string path = Folder() + "/peer.sqlite";
        std::remove(path.c_str());
        std::remove((path + "-journal").c_str());
        if (sqlite3_open(path.c_str(), &gPeer) != SQLITE_OK) return nullptr;
        std::string pragmas = "PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF; PRAGMA cache_size=-" +
                              std::to_string(kCacheBytes / 1024) + ";";
        sqlite3_exec(gPeer, pragmas.c_str(), nullptr, nullptr, nullptr);
        sqlite3_exec(gPeer, "CREATE TABLE t(k INTEGER, r REAL, s TEXT); CREATE INDEX tk ON t(k);", nullptr,
                     nullptr, nullptr);
        gPeerRecords = 0;
    }
    if (gPeerRecords > n) return nullptr;
    bench_rows::InsertRows(gPeer, Rows(), size_t(gPeerRecords), size_t(n), false);
    gPeerRecords = n;
    return gPeer;
}

void SortPeer(benchmark::State& state, const char* sql) {
    sqlite3* db = EnsurePeer(int32_t(state.range(0)));
    if (!db) state.SkipWithError("no SQLite database");
    std::vector<int64_t> rowids;
    for (auto _ : state) {
        rowids.clear();
        rowids.reserve(size_t(state.range(0)));
        state.SetIterationTime(Seconds([&] {
            sqlite3_stmt* select = nullptr;
            sqlite3_prepare_v2(db, sql, -1, &select, nullptr);
            while (sqlite3_step(select) == SQLITE_ROW) rowids.push_back(sqlite3_column_int64(select, 0));
            sqlite3_finalize(select);
        }));
    }
    benchmark::DoNotOptimize(rowids.data());
}

void SortRealPeer(benchmark::State& state) { SortPeer(state, "SELECT rowid FROM t ORDER BY r"); }
void SortAlphaPeer(benchmark::State& state) { SortPeer(state, "SELECT rowid FROM t ORDER BY s"); }

void BuildIndexPeer(benchmark::State& state) {
    sqlite3* db = EnsurePeer(int32_t(state.range(0)));
    if (!db) state.SkipWithError("no SQLite database");
    for (auto _ : state) {
        state.SetIterationTime(Seconds([&] { sqlite3_exec(db, "CREATE INDEX tr ON t(r)", nullptr, nullptr, nullptr); }));
        sqlite3_exec(db, "DROP INDEX tr", nullptr, nullptr, nullptr);
    }
}

int64_t StepAll(sqlite3* db, const char* sql, double* last) {
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &select, nullptr);
    int64_t rows = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
        ++rows;
        *last = sqlite3_column_double(select, 0);
    }
    sqlite3_finalize(select);
    return rows;
}

void DistinctPeer(benchmark::State& state, const char* sql) {
    sqlite3* db = EnsurePeer(kLargest);
    if (!db) state.SkipWithError("no SQLite database");
    int64_t rows = 0;
    double last = 0;
    for (auto _ : state) state.SetIterationTime(Seconds([&] { rows = StepAll(db, sql, &last); }));
    if (rows != 1000) state.SkipWithError("not 1,000 distinct values");
}

void DistinctIndexedPeer(benchmark::State& state) { DistinctPeer(state, "SELECT DISTINCT k FROM t INDEXED BY tk"); }
void DistinctScanPeer(benchmark::State& state) { DistinctPeer(state, "SELECT DISTINCT k FROM t NOT INDEXED"); }

const char* const kAggregates[] = {"", "sum", "avg", "max", "min"};

void AggregatePeer(benchmark::State& state, bool indexed) {
    sqlite3* db = EnsurePeer(kLargest);
    if (!db) state.SkipWithError("no SQLite database");
    if (indexed) sqlite3_exec(db, "CREATE INDEX IF NOT EXISTS tr ON t(r)", nullptr, nullptr, nullptr);
    std::string sql = std::string("SELECT ") + kAggregates[state.range(0)] + "(r) FROM t " +
                      (indexed ? "INDEXED BY tr" : "NOT INDEXED");
    double result = 0;
    for (auto _ : state) state.SetIterationTime(Seconds([&] { StepAll(db, sql.c_str(), &result); }));
    benchmark::DoNotOptimize(result);
}

void AggregateIndexedPeer(benchmark::State& state) { AggregatePeer(state, true); }
void AggregateScanPeer(benchmark::State& state) { AggregatePeer(state, false); }

void Once(benchmark::internal::Benchmark* b) { b->Iterations(1)->UseManualTime(); }
void Kinds(benchmark::internal::Benchmark* b) { b->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Iterations(3)->UseManualTime(); }

// Size by size, so that both tables only grow.
[[maybe_unused]] const bool kRegistered = [] {
    for (int32_t n : {10000, 100000, kLargest}) {
        bench::RegisterPair("Bulk/sort/real", "SQLite", SortRealOurs, SortRealPeer).Arg(n).Unit(benchmark::kMillisecond).Apply(Once);
        bench::RegisterPair("Bulk/sort/alpha", "SQLite", SortAlphaOurs, SortAlphaPeer).Arg(n).Unit(benchmark::kMillisecond).Apply(Once);
        bench::RegisterPair("Bulk/index/real", "SQLite", BuildIndexOurs, BuildIndexPeer).Arg(n).Unit(benchmark::kMillisecond).Apply(Once);
    }
    return true;
}();
QZ_BENCHMARK_PAIR("Bulk/distinct/indexed", "SQLite", DistinctIndexedOurs, DistinctIndexedPeer)
    .Unit(benchmark::kMillisecond)
    .Apply(Once);
QZ_BENCHMARK_PAIR("Bulk/distinct/scan", "SQLite", DistinctScanOurs, DistinctScanPeer)
    .Unit(benchmark::kMillisecond)
    .Apply(Once);
// Argument: 1 sum, 2 average, 3 maximum, 4 minimum.
QZ_BENCHMARK_PAIR("Bulk/aggregate/indexed", "SQLite", AggregateIndexedOurs, AggregateIndexedPeer)
    .Unit(benchmark::kMillisecond)
    .Apply(Kinds);
QZ_BENCHMARK_PAIR("Bulk/aggregate/scan", "SQLite", AggregateScanOurs, AggregateScanPeer)
    .Unit(benchmark::kMillisecond)
    .Apply(Kinds);

} // namespace
