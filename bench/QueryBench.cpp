// Criteria queries against SQLite over the records benchmark's table (k
// long, indexed; r real, not indexed; s alpha 20) at 1,000,000 rows, made by
// its own pieces from a fixed seed; both sides get the same rows and the
// same cache memory, our database flushed before timing.
//
// - (i) a range pair on k, 100,000 <= k <= 200,000: ours ExecuteQuery, whose
//   index phase alone answers it; SQLite the same WHERE through tk.
// - (ii) one line on r, r > 9,000: ours the raw-record scan; SQLite NOT
//   INDEXED.
// - (iii) both joined by and: ours the index phase, then the scan of its
//   candidates; SQLite through tk.
// Each as a count (ours destination 3; SQLite SELECT count(*)) and as a
// selection (ours the table's new selection; SQLite SELECT rowid with every
// rowid appended to a vector).
#include "bench/BenchHarness.h"
#include "bench/BenchRows.h"
#include "engine/db/tests/CrashWorkload.h"

#include "engine/db/AddressTables.h"
#include "engine/db/CacheFlush.h"
#include "engine/db/Indexes.h"
#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/index/IndexPages.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/tools/editors/Queries.h"
#include "platform/toolbox/Memory.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int32_t kCacheBytes = 512 * 1024 * 1024;
constexpr int32_t kRows = 1000000;
constexpr int16_t kKField = 1, kRealField = 2;

const std::vector<crash::Row>& Rows() {
    static const std::vector<crash::Row> rows = bench_rows::RandomRows(kRows, 4242, 1000000);
    return rows;
}

const std::string& Folder() { return bench::ScratchFolder("qzquery"); }

template <typename F>
double Seconds(F&& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The three queries: 0 the range pair, 1 the real line, 2 both.
const char* const kWhere[] = {"k >= 100000 AND k <= 200000", "r > 9000", "k >= 100000 AND k <= 200000 AND r > 9000"};

// --- Ours ---

bool EnsureOurs() {
    static int ready = -1;
    if (ready >= 0) return ready == 1;
    InitScheduler();
    ready = 0;
    if (!crash::StartEngine(kCacheBytes, false)) return false;
    if (!crash::CreateDataFile(Folder(), uint8_t(MaxKeysPerPage(kFieldLong, 0) / 2)).empty()) return false;
    crash::RunInProcess([] {
        bench_rows::StoreRows(Rows());
        FlushCacheNow();
    });
    ready = TableRecordCount(1) == kRows ? 1 : 0;
    return ready == 1;
}

QueryCriteriaLine Line(int16_t field, uint8_t comparator, uint8_t conjunction, const char* value) {
    QueryCriteriaLine line{};
    line.field = field;
    line.comparator = comparator;
    line.conjunction = conjunction;
    uint8_t text[64];
    text[0] = uint8_t(std::strlen(value));
    std::memcpy(text + 1, value, text[0]);
    TextToLineValue(text, field == kKField ? uint8_t(kFieldLong) : uint8_t(kFieldReal), &line);
    return line;
}

std::vector<QueryCriteriaLine> Lines(int query) {
    std::vector<QueryCriteriaLine> lines;
    if (query != 1) {
        lines.push_back(Line(kKField, kCompareGreaterOrEqual, kConjunctionNone, "100000"));
        lines.push_back(Line(kKField, kCompareLessOrEqual, kConjunctionAnd, "200000"));
    }
    if (query != 0) lines.push_back(Line(kRealField, kCompareGreater, lines.empty() ? kConjunctionNone : kConjunctionAnd, "9000"));
    return lines;
}

void QueryOurs(benchmark::State& state, bool count) {
    if (!EnsureOurs()) state.SkipWithError("no data file");
    int query = int(state.range(0));
    int64_t found = 0;
    for (auto _ : state) {
        double seconds = 0;
        crash::RunInProcess([&] {
            std::vector<QueryCriteriaLine> lines = Lines(query);
            Handle lineHandle = TbxNewHandle(int32_t(sizeof(QueryCriteriaLine) * lines.size()));
            Handle pathHandle = TbxNewHandleClear(int32_t(kQueryPathSize * lines.size()));
            std::memcpy(TbxDeref(lineHandle), lines.data(), sizeof(QueryCriteriaLine) * lines.size());
            auto n = int16_t(lines.size());
            ProcessRecord* process = CurrentProcessRecord();
            process->QueryDestination = count ? 3 : 0;
            seconds = Seconds([&] { ExecuteQuery(1, 0, &lineHandle, &pathHandle, &n, 1, 0); });
            process = CurrentProcessRecord();
            found = count ? process->queryState[0] : GetTableContext(1)->count;
            process->QueryDestination = 0;
        });
        state.SetIterationTime(seconds);
    }
    state.counters["found"] = double(found);
}

void CountOurs(benchmark::State& state) { QueryOurs(state, true); }
void SelectOurs(benchmark::State& state) { QueryOurs(state, false); }

// --- SQLite ---

sqlite3* EnsurePeer() {
    static sqlite3* db = nullptr;
    if (db) return db;
    std::string path = Folder() + "/peer.sqlite";
    std::remove(path.c_str());
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return nullptr;
    std::string pragmas = "PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF; PRAGMA cache_size=-" +
                          std::to_string(kCacheBytes / 1024) + ";";
    sqlite3_exec(db, pragmas.c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE TABLE t(k INTEGER, r REAL, s TEXT); CREATE INDEX tk ON t(k);", nullptr, nullptr, nullptr);
    bench_rows::InsertRows(db, Rows(), false);
    return db;
}

void QueryPeer(benchmark::State& state, bool count) {
    sqlite3* db = EnsurePeer();
    if (!db) state.SkipWithError("no SQLite database");
    int query = int(state.range(0));
    std::string sql = std::string(count ? "SELECT count(*) FROM t " : "SELECT rowid FROM t ") +
                      (query == 1 ? "NOT INDEXED " : "INDEXED BY tk ") + "WHERE " + kWhere[query];
    std::vector<int64_t> rowids;
    int64_t found = 0;
    for (auto _ : state) {
        rowids.clear();
        state.SetIterationTime(Seconds([&] {
            sqlite3_stmt* select = nullptr;
            sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr);
            while (sqlite3_step(select) == SQLITE_ROW) {
                if (count) found = sqlite3_column_int64(select, 0);
                else rowids.push_back(sqlite3_column_int64(select, 0));
            }
            sqlite3_finalize(select);
        }));
        if (!count) found = int64_t(rowids.size());
    }
    state.counters["found"] = double(found);
}

void CountPeer(benchmark::State& state) { QueryPeer(state, true); }
void SelectPeer(benchmark::State& state) { QueryPeer(state, false); }

void Queries(benchmark::internal::Benchmark* b) {
    b->Arg(0)->Arg(1)->Arg(2)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
}

// Argument: 0 the range pair on k, 1 the line on r, 2 both joined by and.
QZ_BENCHMARK_PAIR("Query/count", "SQLite", CountOurs, CountPeer).Apply(Queries);
QZ_BENCHMARK_PAIR("Query/selection", "SQLite", SelectOurs, SelectPeer).Apply(Queries);

} // namespace
