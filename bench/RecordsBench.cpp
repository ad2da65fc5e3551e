// Records against SQLite: the same rows of (long k, real r, 20-character
// text s) with one index on k, the same seed, the same cache memory (enough
// for every row) for both.
//
// - Insert N records. "Cached": ours saves each through SaveNewRecord into
//   the cache without a flush; SQLite inserts in one transaction with a
//   prepared INSERT and synchronous=OFF. "Flushed": ours then runs
//   FlushCacheNow (segments synced, journal), SQLite synchronous=FULL.
// - Find 100,000 random existing keys through the index: ours FindRecordByKey
//   under LockIndex and LoadRecordBuffer reading r and s; SQLite a prepared
//   SELECT r, s FROM t WHERE k = ?.
// - Sum r over every record: ours loading each record (GetFieldValue);
//   SQLite SELECT sum(r) FROM t.
// - The same sum as a method asks for it, over the selection of every
//   record: ours ComputeSelectionStatistic (the read-ahead, the field taken
//   straight from each record's image); SQLite the same SELECT.
// After the table of ratios the binary prints the bytes of data file per
// record for both and the cache bytes per record of ours.
#include "bench/BenchHarness.h"
#include "bench/BenchRows.h"
#include "engine/db/tests/CrashWorkload.h"

#include "engine/services/LanguageProcesses.h"
#include "engine/db/AddressTables.h"
#include "engine/db/Cache.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/CacheFlush.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/DataFile.h"
#include "engine/db/FlushState.h"
#include "engine/db/Indexes.h"
#include "engine/db/RecordLocks.h"
#include "engine/db/Records.h"
#include "engine/db/RollbackJournal.h"
#include "engine/db/FieldStatistics.h"
#include "engine/db/Saving.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/index/IndexPages.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Values.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int32_t kCacheBytes = 768 * 1024 * 1024;
constexpr int32_t kFinds = 100000;

int32_t RowCount() {
    const char* n = std::getenv("QZ_BENCH_RECORDS");
    return n ? std::max(1000, std::atoi(n)) : 1000000;
}

using Row = crash::Row;

const std::vector<Row>& Rows() {
    static std::vector<Row> rows = [] {
        std::vector<Row> made;
        std::mt19937 random(4242);
        int32_t n = RowCount();
        made.reserve(size_t(n));
        for (int32_t i = 0; i < n; ++i) {
            std::string s(20, ' ');
            for (char& c : s) c = char('a' + random() % 26);
            Row row;
            row.k = int32_t(random() & 0x3FFFFFFF);
            row.r = (random() % 1000000) / 100.0;
            row.s = s;
            made.push_back(row);
        }
        return made;
    }();
    return rows;
}

// Kept to the very end: the size report reads it while statics go, and
// removes it afterwards.
bool folderMade = false;

const std::string& Folder() {
    static const std::string* folder = [] {
        char pattern[] = "/tmp/qzbench.XXXXXX";
        folderMade = mkdtemp(pattern) != nullptr;
        return new std::string(pattern);
    }();
    return *folder;
}

// --- Ours ---

using crash::RunInProcess;

// A structure of one table (k long indexed, r real, s alpha 20) and a new
// data file with its one index, a fresh cache area and table contexts.
bool OpenOurs() {
    static bool schedulerReady = (InitScheduler(), true);
    (void)schedulerReady;
    if (!crash::StartEngine(kCacheBytes, false)) return false;
    return crash::CreateDataFile(Folder(), uint8_t(MaxKeysPerPage(kFieldLong, 0) / 2)).empty();
}

void CloseOurs() { crash::CloseDataFile(); }

TypedValue Value(uint8_t type) {
    TypedValue v{};
    v.type = type;
    return v;
}

void InsertOurs(bool flushed) {
    bench_rows::StoreRows(Rows());
    if (flushed) FlushCacheNow();
}

void InsertOursCached(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Rows(); // made before the clock runs, as the peer finds them made
        CloseOurs();
        if (!OpenOurs()) state.SkipWithError("no data file");
        state.ResumeTiming();
        RunInProcess([] { InsertOurs(false); });
    }
    state.counters["records"] = double(TableRecordCount(1));
}

void InsertOursFlushed(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Rows();
        CloseOurs();
        if (!OpenOurs()) state.SkipWithError("no data file");
        state.ResumeTiming();
        RunInProcess([] { InsertOurs(true); });
    }
}

// The database the find and sum workloads read (made once).
void EnsureOursFilled() {
    static bool filled = false;
    if (filled && TableRecordCount(1) == int32_t(Rows().size())) return;
    CloseOurs();
    OpenOurs();
    RunInProcess([] { InsertOurs(true); });
    filled = true;
}

void FindOurs(benchmark::State& state) {
    EnsureOursFilled();
    const std::vector<Row>& rows = Rows();
    std::mt19937 random(99);
    Handle definition = GetTableDefinition(1);
    double sink = 0;
    for (auto _ : state) {
        RunInProcess([&] {
        for (int32_t i = 0; i < kFinds; ++i) {
            const Row& row = rows[random() % rows.size()];
            TypedValue k = Value(kFieldLong);
            std::memcpy(k.payload, &row.k, 4);
            LockIndex(1);
            int32_t record = FindRecordByKey(&k, 1, 0);
            UnlockIndex();
            Handle buffer = 0;
            if (record >= 0 && LoadRecordBuffer(definition, &buffer, record, 1, 0, 0) == noErr && buffer) {
                TypedValue r{}, s{};
                GetFieldValue(definition, buffer, 2, &r);
                GetFieldValue(definition, buffer, 3, &s);
                double x;
                std::memcpy(&x, r.payload, 8);
                sink += x + s.payload[0];
                UnlockRecord(record, 1);
                FreeRecordBuffer(definition, buffer);
            }
        }
        });
    }
    benchmark::DoNotOptimize(sink);
}

void SumOurs(benchmark::State& state) {
    EnsureOursFilled();
    Handle definition = GetTableDefinition(1);
    int32_t count = TableRecordCount(1);
    double total = 0;
    for (auto _ : state) {
        RunInProcess([&] {
        total = 0;
        for (int32_t record = 0; record < count; ++record) {
            Handle buffer = 0;
            if (LoadRecordBuffer(definition, &buffer, record, 1, 0, 0) != noErr || !buffer) continue;
            TypedValue r{};
            GetFieldValue(definition, buffer, 2, &r);
            double x;
            std::memcpy(&x, r.payload, 8);
            total += x;
            UnlockRecord(record, 1);
            FreeRecordBuffer(definition, buffer);
        }
        });
    }
    benchmark::DoNotOptimize(total);
}

void SumSelectionOurs(benchmark::State& state) {
    EnsureOursFilled();
    double total = 0;
    for (auto _ : state) {
        RunInProcess([&] {
            state.PauseTiming();
            SelectAllRecords(1);
            state.ResumeTiming();
            total = ComputeSelectionStatistic(1, 1, 2, -1, 0);
        });
    }
    benchmark::DoNotOptimize(total);
}

// --- SQLite ---

sqlite3* OpenSqlite(bool fresh, const char* synchronous, const char* name = "peer.sqlite") {
    std::string path = Folder() + "/" + name;
    if (fresh) {
        std::remove(path.c_str());
        std::remove((path + "-journal").c_str());
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return nullptr;
    std::string pragmas = std::string("PRAGMA journal_mode=DELETE; PRAGMA synchronous=") + synchronous +
                          "; PRAGMA cache_size=-" + std::to_string(kCacheBytes / 1024) + ";";
    sqlite3_exec(db, pragmas.c_str(), nullptr, nullptr, nullptr);
    if (fresh) {
        sqlite3_exec(db, "CREATE TABLE t(k INTEGER, r REAL, s TEXT); CREATE INDEX tk ON t(k);", nullptr, nullptr,
                     nullptr);
    }
    return db;
}

void InsertSqlite(sqlite3* db) { bench_rows::InsertRows(db, Rows(), false); }

void InsertSqliteWith(benchmark::State& state, const char* synchronous) {
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db = OpenSqlite(true, synchronous);
        if (!db) state.SkipWithError("no SQLite database");
        state.ResumeTiming();
        InsertSqlite(db);
        sqlite3_close(db);
    }
}

void InsertSqliteCached(benchmark::State& state) { InsertSqliteWith(state, "OFF"); }
void InsertSqliteFlushed(benchmark::State& state) { InsertSqliteWith(state, "FULL"); }

sqlite3* FilledSqlite() {
    static sqlite3* db = [] {
        sqlite3* made = OpenSqlite(true, "OFF", "filled.sqlite");
        if (made) InsertSqlite(made);
        return made;
    }();
    return db;
}

void FindSqlite(benchmark::State& state) {
    sqlite3* db = FilledSqlite();
    const std::vector<Row>& rows = Rows();
    std::mt19937 random(99);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT r, s FROM t WHERE k = ?", -1, &select, nullptr);
    double sink = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kFinds; ++i) {
            sqlite3_bind_int(select, 1, rows[random() % rows.size()].k);
            if (sqlite3_step(select) == SQLITE_ROW)
                sink += sqlite3_column_double(select, 0) + sqlite3_column_bytes(select, 1);
            sqlite3_reset(select);
        }
    }
    sqlite3_finalize(select);
    benchmark::DoNotOptimize(sink);
}

void SumSqlite(benchmark::State& state) {
    sqlite3* db = FilledSqlite();
    sqlite3_stmt* sum = nullptr;
    sqlite3_prepare_v2(db, "SELECT sum(r) FROM t", -1, &sum, nullptr);
    double total = 0;
    for (auto _ : state) {
        if (sqlite3_step(sum) == SQLITE_ROW) total = sqlite3_column_double(sum, 0);
        sqlite3_reset(sum);
    }
    sqlite3_finalize(sum);
    benchmark::DoNotOptimize(total);
}

QZ_BENCHMARK_PAIR("Records/insert/cached", "SQLite", InsertOursCached, InsertSqliteCached)
    .Unit(benchmark::kMillisecond)
    .Apply([](benchmark::internal::Benchmark* b) { b->Iterations(1); });
QZ_BENCHMARK_PAIR("Records/insert/flushed", "SQLite", InsertOursFlushed, InsertSqliteFlushed)
    .Unit(benchmark::kMillisecond)
    .Apply([](benchmark::internal::Benchmark* b) { b->Iterations(1); });
QZ_BENCHMARK_PAIR("Records/find", "SQLite", FindOurs, FindSqlite)
    .Unit(benchmark::kMillisecond)
    .Apply([](benchmark::internal::Benchmark* b) { b->Iterations(3); });
QZ_BENCHMARK_PAIR("Records/sum", "SQLite", SumOurs, SumSqlite)
    .Unit(benchmark::kMillisecond)
    .Apply([](benchmark::internal::Benchmark* b) { b->Iterations(3); });
QZ_BENCHMARK_PAIR("Records/sum/selection", "SQLite", SumSelectionOurs, SumSqlite)
    .Unit(benchmark::kMillisecond)
    .Apply([](benchmark::internal::Benchmark* b) { b->Iterations(3); });

// Sizes after the runs: data file bytes per record for both, and ours'
// cache bytes per record.
struct SizeReport {
    ~SizeReport() {
        Report();
        std::error_code ignored;
        if (folderMade) std::filesystem::remove_all(Folder(), ignored);
    }

    static void Report() {
        int32_t records = TableRecordCount(1);
        if (records <= 0) return;
        const DataSegment* segment = SegmentEntry(1);
        double ours = segment ? double(segment->allocatedEnd) / records : 0;
        double cache = double(kCacheBytes - 100 - CacheFreeBytes()) / records;
        std::string peer = Folder() + "/filled.sqlite";
        FILE* f = std::fopen(peer.c_str(), "rb");
        double theirs = 0;
        if (f) {
            std::fseek(f, 0, SEEK_END);
            theirs = double(std::ftell(f)) / records;
            std::fclose(f);
        }
        std::printf("\nbytes per record: data file %.1f (SQLite %.1f), cache %.1f, %d records\n", ours, theirs, cache,
                    records);
    }
};
SizeReport sizeReport;

} // namespace
