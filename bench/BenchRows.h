// The crash workload's rows put into the benchmarks' two stores the one way
// every records benchmark measures: as new records of table 1 of our data
// file, and as rows of the peer's SQLite table t.
#pragma once

#include "engine/db/tests/CrashWorkload.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct sqlite3;

namespace bench_rows {

// Count rows drawn from the seed: k below `keys`, r with two decimals below
// 10,000, s 20 lower-case letters.
std::vector<crash::Row> RandomRows(int32_t count, uint32_t seed, int32_t keys);

// Saves rows [from, to) as new records of table 1 in the running language
// process, then lets the table's current record go.
void StoreRows(const std::vector<crash::Row>& rows, size_t from, size_t to);
inline void StoreRows(const std::vector<crash::Row>& rows) { StoreRows(rows, 0, rows.size()); }

// Inserts rows [from, to) into the peer's table t (k, r, s, and t when
// withText is set) in one transaction through one prepared statement.
void InsertRows(sqlite3* db, const std::vector<crash::Row>& rows, size_t from, size_t to, bool withText);
inline void InsertRows(sqlite3* db, const std::vector<crash::Row>& rows, bool withText) {
    InsertRows(db, rows, 0, rows.size(), withText);
}

} // namespace bench_rows
