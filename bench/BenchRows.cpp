/*
 * Draws reproducible random rows and puts a range of them into either store. StoreRows goes
 * through the engine's current record of table 1, while InsertRows binds the fields to a SQLite
 * statement, so one vector can feed both sides.
 */
#include "bench/BenchRows.h"

#include "engine/db/CurrentRecords.h"
#include "engine/db/Saving.h"

#include <sqlite3.h>

#include <random>

namespace bench_rows {

std::vector<crash::Row> RandomRows(int32_t count, uint32_t seed, int32_t keys) {
    std::vector<crash::Row> made;
    std::mt19937 random(seed);
    made.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        crash::Row row;
        // keys must be above 0; with 10 the result is 0 to 9.
        row.k = int32_t(random() % uint32_t(keys));
        row.r = (random() % 1000000) / 100.0;
        row.s.assign(20, ' ');
        for (char& ch : row.s) ch = char('a' + random() % 26);
        made.push_back(row);
    }
    return made;
}

void StoreRows(const std::vector<crash::Row>& rows, size_t from, size_t to) {
    for (size_t i = from; i < to && i < rows.size(); ++i) {
        // Each row gets its own new record before its fields are set and saved; only the last is
        // unloaded explicitly, after the loop.
        LoadCurrentRecord(-3, 1, 0, 0);
        crash::SetRecordFields(rows[i], nullptr);
        SaveNewRecord(1, 0);
    }
    UnloadCurrentRecord(1);
}

void InsertRows(sqlite3* db, const std::vector<crash::Row>& rows, size_t from, size_t to, bool withText) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, withText ? "INSERT INTO t(k, r, s, t) VALUES (?, ?, ?, ?)" : "INSERT INTO t(k, r, s) VALUES (?, ?, ?)",
                       -1, &insert, nullptr);
    for (size_t i = from; i < to && i < rows.size(); ++i) {
        const crash::Row& row = rows[i];
        sqlite3_bind_int(insert, 1, row.k);
        sqlite3_bind_double(insert, 2, row.r);
        // SQLITE_STATIC lets SQLite use the row's bytes without copying them; rows outlives the
        // statement, so they stay valid through the step.
        sqlite3_bind_text(insert, 3, row.s.data(), int(row.s.size()), SQLITE_STATIC);
        if (withText) sqlite3_bind_text(insert, 4, row.t.data(), int(row.t.size()), SQLITE_STATIC);
        sqlite3_step(insert);
        // A stepped statement must be reset before it can be bound again.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

} // namespace bench_rows
