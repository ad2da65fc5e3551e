// The "Select Record" list redrawn: the 20 visible lines of a 1000-line list
// of the records that matched a value, each line loading its record and
// drawing its two columns (the long k and the 20-character s). The peer
// reads the same rows from SQLite by rowid through a prepared SELECT,
// formats them and draws the same texts at the same places with the same
// text routine, so the difference is the reading of the records (goal at
// most 3x).
#include "bench/BenchHarness.h"
#include "bench/BenchRows.h"
#include "engine/db/tests/CrashWorkload.h"

#include "engine/db/AddressTables.h"
#include "engine/db/CurrentRecords.h"
#include "engine/db/Indexes.h"
#include "engine/db/Saving.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/index/IndexPages.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Values.h"
#include "engine/util/Drawing.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Windows.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int32_t kRows = 1000, kVisibleLines = 20;
constexpr int16_t kLineHeight = 16, kListFontSize = 9, kKey = 42;

const std::vector<crash::Row>& Rows() {
    static std::vector<crash::Row> rows = [] {
        std::vector<crash::Row> made;
        std::mt19937 random(2026);
        for (int32_t i = 0; i < kRows; ++i) {
            crash::Row row;
            row.k = kKey;
            row.r = i / 4.0;
            row.s.assign(20, ' ');
            for (char& c : row.s) c = char('a' + random() % 26);
            made.push_back(row);
        }
        return made;
    }();
    return rows;
}

WindowPtr NewBenchWindow() {
    Rect frame{40, 0, 400, 600};
    return TbxNewWindow(nullptr, &frame, reinterpret_cast<const uint8_t*>("\x06" "Select"), true, 0, InFrontOfAll(),
                        false, 0);
}

void PrepareText(WindowPtr window) {
    TbxSetPort(window);
    TbxTextFont(0);
    TbxTextSize(kListFontSize);
}

// A data file of 1000 records whose k is the value looked up.
bool OpenOurs() {
    static bool ready = [] {
        InitScheduler();
        const std::string& folder = bench::ScratchFolder("qzselect");
        if (!crash::StartEngine(64 * 1024 * 1024, false)) return false;
        if (!crash::CreateDataFile(folder, uint8_t(MaxKeysPerPage(kFieldLong, 0) / 2)).empty()) return false;
        crash::RunInProcess([] { bench_rows::StoreRows(Rows()); });
        return TableRecordCount(1) == kRows;
    }();
    return ready;
}

void RedrawOurs(benchmark::State& state) {
    if (!OpenOurs()) {
        state.SkipWithError("no data file");
        return;
    }
    crash::RunInProcess([&] {
        TypedValue value{};
        value.type = kFieldLong;
        const int32_t key = kKey;
        std::memcpy(value.payload, &key, 4);
        // A first field of -1: the matches become the selection, no dialog.
        RelateOneWithChoice(1, 1, -1, &value);
        SelectRecordLookup lookup{1, 1, 3, GetTableContext(1)->count, 0};
        lookup.firstWidth = SelectRecordColumnWidth(GetTableDefinition(1), 1, SelectRecordCharWidth(kListFontSize));
        if (lookup.count != kRows) {
            state.SkipWithError("the lookup did not select every record");
            return;
        }
        // A window of the process, which goes with it.
        PrepareText(NewBenchWindow());
        for (auto _ : state) {
            for (int32_t line = 0; line < kVisibleLines; ++line) {
                const Rect rect{int16_t(line * kLineHeight), 0, int16_t((line + 1) * kLineHeight), 400};
                DrawSelectRecordLine(&lookup, line + 1, &rect, Point{int16_t(rect.bottom - 4), 4}, false);
            }
        }
    });
}

void RedrawSqlite(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE t(k INTEGER, r REAL, s TEXT); CREATE INDEX tk ON t(k);", nullptr, nullptr,
                 nullptr);
    bench_rows::InsertRows(db, Rows(), false);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT k, s FROM t WHERE rowid = ?", -1, &select, nullptr);
    const int16_t firstWidth = int16_t(9 * SelectRecordCharWidth(kListFontSize));
    static WindowPtr window = NewBenchWindow();
    PrepareText(window);
    for (auto _ : state) {
        for (int32_t line = 0; line < kVisibleLines; ++line) {
            const Rect rect{int16_t(line * kLineHeight), 0, int16_t((line + 1) * kLineHeight), 400};
            sqlite3_bind_int64(select, 1, line + 1);
            if (sqlite3_step(select) == SQLITE_ROW) {
                uint8_t text[256];
                text[0] = uint8_t(std::snprintf(reinterpret_cast<char*>(text + 1), 255, "%d", sqlite3_column_int(select, 0)));
                TbxMoveTo(4, int16_t(rect.bottom - 4));
                DrawPStringTruncated(text, firstWidth);
                const unsigned char* s = sqlite3_column_text(select, 1);
                text[0] = uint8_t(std::min(sqlite3_column_bytes(select, 1), 79));
                std::memcpy(text + 1, s, text[0]);
                TbxMoveTo(int16_t(4 + firstWidth + 10), int16_t(rect.bottom - 4));
                DrawPStringTruncated(text, int16_t(rect.right - 4 - firstWidth - 10));
            }
            sqlite3_reset(select);
        }
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
}

} // namespace

QZ_BENCHMARK_PAIR("SelectRecord/redraw20of1000", "SQLite", RedrawOurs, RedrawSqlite)
    .Unit(benchmark::kMicrosecond);
