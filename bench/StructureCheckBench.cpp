// The structure check and repair tool against SQLite.
//
// Ours: a structure with 2,000 project methods, 200 forms and 50 tables,
// written by the application builder, checked (every step of a check) and
// repaired into a new structure file (every step, the copies included).
// The peer: a SQLite database holding the same resources as rows of blobs
// (type, id, data), checked with PRAGMA integrity_check and copied whole
// with VACUUM INTO.
#include "bench/BenchHarness.h"

#include "engine/services/InternationalTables.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/tools/admin/StructureCheck.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/util/resources/ResourceManager.h"
#include "engine/lang/resources/StructureResources.h"
#include "engine/lang/text/TextServices.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/Memory.h"
#include "tools/appbuild/AppBuilder.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Forms are counted per table, so 50 tables with 4 forms each give the 200 forms.
constexpr int kTables = 50, kFormsPerTable = 4, kMethods = 2000;

// The four benchmarks share one of these. ready turns true after the last setup step; until then
// error holds the reason, which a benchmark passes to SkipWithError. db stays open for the life of
// the program.
struct Fixture {
    bool ready = false;
    std::string error;
    std::string folder;
    FSSpec structure{};
    sqlite3* db = nullptr;
};

// Tables come first because the forms refer to a table by name and place its Name field. Method
// bodies differ in their number alone: M7 holds vCount:=7+1.
std::string Description() {
    std::string d = "structure Big\n";
    for (int t = 1; t <= kTables; ++t) {
        d += "table T" + std::to_string(t) + "\nfield Name alpha 20\nfield Count long\n";
    }
    for (int m = 1; m <= kMethods; ++m)
        d += "method M" + std::to_string(m) + "\n  vCount:=" + std::to_string(m) + "+1\nend method\n";
    for (int t = 1; t <= kTables; ++t)
        for (int f = 1; f <= kFormsPerTable; ++f)
            d += "form T" + std::to_string(t) + " F" + std::to_string(f) +
                 "\n  label \"Name\" 10 10\n  field Name 90 10 200 18\nend form\n";
    return d;
}

// The structure's resources as rows of the peer's database.
bool FillPeer(Fixture* f) {
    const std::string path = f->folder + "/Peer.sqlite";
    // A database left by an earlier run would make CREATE TABLE fail, and sqlite3_exec stops at
    // the first error, so BEGIN would not run either. One transaction around the inserts spares a
    // commit for each row.
    std::filesystem::remove(path);
    if (sqlite3_open(path.c_str(), &f->db) != SQLITE_OK) return false;
    sqlite3_exec(f->db, "CREATE TABLE res(type INTEGER, id INTEGER, data BLOB, PRIMARY KEY(type, id));"
                        "BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(f->db, "INSERT INTO res VALUES(?, ?, ?)", -1, &insert, nullptr);
    ResourceFileSlot* slot = ResourceFileAt(ResourceFileIndex(StructureResourceRef));
    for (int16_t t = 1; slot && t <= MapTypeCount(slot->map); ++t) {
        Handle list = MapTypeList(slot->map, t);
        const FourCharCode type = TbxDerefAs<TypeListHeader>(list)->type;
        // type and count are copied out, and the entries are reached through the handle again on
        // each pass, so no pointer into the list is held across GetResourceCurrentFile. Types
        // count from 1, entries from 0.
        const int16_t count = TbxDerefAs<TypeListHeader>(list)->count;
        for (int16_t i = 0; i < count; ++i) {
            const int16_t id = TypeListEntries(list)[i].id;
            Handle h = GetResourceCurrentFile(type, id);
            sqlite3_bind_int(insert, 1, int(type));
            sqlite3_bind_int(insert, 2, id);
            // SQLITE_TRANSIENT makes SQLite copy the bytes during the bind, so the block may move
            // or go afterwards. Bindings survive sqlite3_reset: without the explicit null, a
            // resource that did not load would be stored with the previous row's data.
            if (h) sqlite3_bind_blob(insert, 3, TbxDeref(h), TbxGetHandleSize(h), SQLITE_TRANSIENT);
            else sqlite3_bind_null(insert, 3);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
    }
    sqlite3_finalize(insert);
    sqlite3_exec(f->db, "COMMIT;", nullptr, nullptr, nullptr);
    return true;
}

// The first benchmark to call this pays for the whole setup, before its timed loop starts; later
// calls get the same fixture back.
Fixture& Shared() {
    static Fixture f;
    static bool made = false;
    if (made) return f;
    // Set before the work, so a failed setup is not tried again: later calls return at once with
    // ready still false and the first error kept.
    made = true;
    f.folder = bench::ScratchFolder("structure_check");
    if (OSErr err = LoadByteSwapDescriptions("")) {
        f.error = "no byte-swap descriptions: " + std::to_string(err);
        return f;
    }
    InitResourceManager();
    LoadInternationalTables();
    InitTextServices();
    AppDescription app;
    // These two calls receive f.error to fill in themselves; the other failing steps set the text
    // here.
    if (!ParseDescription(Description(), "big", &app, &f.error)) return f;
    if (!BuildApplication(app, "big", f.folder + "/app", &f.error)) return f;
    TbxPathToFSSpec((f.folder + "/app/Big.QZB").c_str(), &f.structure);
    gDatabase.structure = f.structure;
    // The name is a Pascal string with its length in the first byte, so a 7-character name takes 8
    // bytes.
    std::memcpy(gDatabase.structureName, f.structure.name, size_t(f.structure.name[0]) + 1);
    StructureFileLocation = &gDatabase.structure;
    StructureResourceRef = OpenResourceFile(&f.structure);
    if (StructureResourceRef <= 0) {
        f.error = "the structure does not open";
        return f;
    }
    // FillPeer reads through GetResourceCurrentFile, so the structure must be the current resource
    // file before it runs.
    UseResourceFile(StructureResourceRef);
    if (!FillPeer(&f)) {
        f.error = "the peer's database does not open";
        return f;
    }
    f.ready = true;
    return f;
}

void CheckOurs(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ready) return state.SkipWithError(f.error.c_str());
    StructureCheckRequest request;
    request.autoStart = 1;
    // 1 asks for the check; RepairOurs passes 2 and names a new file too. Any result but 0 ends
    // the benchmark with an error, so a failed pass is not reported as a time.
    request.operation = 1;
    for (auto _ : state) {
        const int16_t result = CheckStructureResources(request);
        if (result != 0) return state.SkipWithError(("the check answered " + std::to_string(result)).c_str());
    }
}

void CheckSqlite(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ready) return state.SkipWithError(f.error.c_str());
    for (auto _ : state) {
        sqlite3_stmt* check = nullptr;
        sqlite3_prepare_v2(f.db, "PRAGMA integrity_check", -1, &check, nullptr);
        while (sqlite3_step(check) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_text(check, 0));
        sqlite3_finalize(check);
    }
}

void RepairOurs(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ready) return state.SkipWithError(f.error.c_str());
    StructureCheckRequest request;
    request.autoStart = 1;
    request.operation = 2;
    TbxPathToFSSpec((f.folder + "/app/Big2.QZB").c_str(), &request.newFile);
    for (auto _ : state) {
        const int16_t result = CheckStructureResources(request);
        if (result != 0) return state.SkipWithError(("the repair answered " + std::to_string(result)).c_str());
    }
}

void RepairSqlite(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ready) return state.SkipWithError(f.error.c_str());
    const std::string copy = f.folder + "/Copy.sqlite";
    const std::string statement = "VACUUM INTO '" + copy + "'";
    for (auto _ : state) {
        // VACUUM INTO refuses a target that already has content, so the copy of the previous pass
        // must go first. The removal is part of the measured time.
        std::filesystem::remove(copy);
        if (sqlite3_exec(f.db, statement.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return state.SkipWithError(sqlite3_errmsg(f.db));
    }
}

} // namespace

QZ_BENCHMARK_PAIR("StructureCheck/check", "sqlite integrity_check", CheckOurs, CheckSqlite)
    .Unit(benchmark::kMillisecond);
QZ_BENCHMARK_PAIR("StructureCheck/repair", "sqlite VACUUM INTO", RepairOurs, RepairSqlite)
    .Unit(benchmark::kMillisecond);
