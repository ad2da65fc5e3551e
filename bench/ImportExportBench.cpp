// Delimited text export and import of the records benchmark's rows, at the
// format level: ours writes the rows from filled column arrays through the
// text writer into a document and reads the document back into column
// arrays, a block at a time, as the runs move them; the peer is SQLite's
// own shell exporting the same rows of the harness's database as CSV
// (".mode csv" with ".once") and importing that CSV again (".import --csv"),
// as a child process. The runs' row does the same through the export and
// import runs over records of a data file.
#include "bench/BenchHarness.h"
#include "bench/BenchRows.h"
#include "engine/core/Arrays.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/tools/editors/ImportExport.h"
#include "engine/db/AddressTables.h"
#include "engine/db/CacheFlush.h"
#include "engine/db/Indexes.h"
#include "engine/db/Selections.h"
#include "engine/db/index/IndexPages.h"
#include "engine/db/tests/CrashWorkload.h"
#include "engine/core/Scheduler.h"
#include "framework/foundation/FileStream.h"
#include "framework/foundation/FilesAndFolders.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int32_t kRows = 100000;
constexpr int32_t kBlock = 200;

const std::vector<crash::Row>& Rows() {
    static std::vector<crash::Row> rows = [] {
        std::vector<crash::Row> made;
        std::mt19937 random(4242);
        for (int32_t i = 0; i < kRows; ++i) {
            crash::Row row;
            row.k = int32_t(random() & 0x3FFFFFFF);
            row.r = (random() % 1000000) / 100.0;
            row.s.assign(20, ' ');
            for (char& c : row.s) c = char('a' + random() % 26);
            made.push_back(row);
        }
        return made;
    }();
    return rows;
}

const std::string& Folder() { return bench::ScratchFolder("qzimportexport"); }

void InProcess(const std::function<void()>& work) {
    static bool ready = (MakeIdleTestProcesses(1), true);
    (void)ready;
    RunInTestProcess(1, work);
}

// Stores a value into element i of a column's array.
void Store(ExportColumn* column, int32_t i, const TypedValue& value) {
    ProcessRecord* process = CurrentProcessRecord();
    process->elementIndex = i;
    process->secondElementIndex = -1;
    StoreCurrentArrayElement(&column->array, &value);
}

ExportColumn* Column(ImportExportSettings* settings, uint8_t type, const char* name, ExportColumn* after) {
    auto* source = new ColumnSource;
    uint8_t title[32] = {uint8_t(std::strlen(name))};
    std::memcpy(title + 1, name, title[0]);
    source->Set(0, 0, title);
    auto* column = new VariableColumn(source, settings->handler);
    column->valueType = type;
    if (after) after->next = column;
    else settings->exportColumns = column;
    return column;
}

// Ours: the rows written from the column arrays, a block at a time, then
// the document read back into the import columns' arrays.
void ExportImportOurs(benchmark::State& state) {
    const std::vector<crash::Row>& rows = Rows();
    std::string path = Folder() + "/ours";
    int64_t read = 0;
    for (auto _ : state) {
        InProcess([&] {
            auto* settings = new ImportExportSettings(1);
            ImportExportFormat* writer = NewFormatHandler(settings, kDelimitedFormat, 0);
            AttachFormatHandler(settings, writer);
            ExportColumn* k = Column(settings, 9, "k", nullptr);
            ExportColumn* r = Column(settings, 1, "r", k);
            ExportColumn* s = Column(settings, 0, "s", r);
            DiskFile document(path.c_str(), 0x54455854, 0x515A3036);
            document.Create(true);
            FileStream output(&document);
            output.OpenForWriting();
            writer->outputStream = &output;
            writer->recordCount = kRows;
            writer->WriteHeader();
            TypedValue value{};
            for (int32_t first = 0; first < kRows; first += kBlock) {
                int32_t n = std::min(kBlock, kRows - first);
                for (ExportColumn* c = settings->exportColumns; c; c = c->next) {
                    c->EmptyArray();
                    DeclareArray(&c->array, c->valueType, n, true, 0);
                }
                for (int32_t i = 0; i < n; ++i) {
                    const crash::Row& row = rows[size_t(first + i)];
                    value.type = kLongValue;
                    std::memcpy(value.payload, &row.k, 4);
                    Store(k, i + 1, value);
                    value.type = kRealValue;
                    std::memcpy(value.payload, &row.r, 8);
                    Store(r, i + 1, value);
                    value.type = kAlphaValue;
                    value.payload[0] = uint8_t(row.s.size());
                    std::memcpy(value.payload + 1, row.s.data(), row.s.size());
                    Store(s, i + 1, value);
                }
                writer->blockStart = first;
                for (int32_t i = 0; i < n; ++i) writer->WriteRecord(i);
            }
            writer->WriteTrailer();
            output.CloseAfterWriting(true);
            writer->outputStream = nullptr;
            delete settings;

            // Read back: the header, then the records a block at a time.
            auto* reader = new ImportExportSettings(1);
            auto* document2 = new DiskFile(path.c_str(), 0x54455854, 0x515A3036);
            auto* input = new FileStream(document2);
            input->OpenForReading();
            reader->document = document2;
            reader->documentStream = input;
            if (CreateFormatHandler(reader, input->GetLength(), 0x54455854)) {
                ImportExportFormat* handler = reader->handler;
                handler->ReadHeader();
                uint8_t name[] = {1, 'v'};
                for (ExportColumn* c = reader->importColumns; c; c = c->next) {
                    ColumnSource variable;
                    variable.Set(0, 0, name);
                    c->SetSource(&variable, false);
                }
                handler->Rewind();
                handler->idle = 0;
                handler->Prepare();
                for (int32_t first = 0;; first += handler->BlockSize()) {
                    int32_t result = handler->LoadBlock(first, 1);
                    read = handler->currentRecord;
                    if (result != 0) break;
                }
            }
            reader->CloseImportDocument();
            delete reader;
        });
    }
    if (read != kRows) state.SkipWithError("the document did not read back whole");
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The peer: the same rows in the harness's SQLite database, exported and
// imported again by the sqlite3 shell.
void ExportImportSqlite(benchmark::State& state) {
    if (std::system("command -v sqlite3 >/dev/null 2>&1") != 0) {
        state.SkipWithError("sqlite3 is not installed (scripts/setup.sh --bench installs it)");
        return;
    }
    std::string database = Folder() + "/peer.sqlite";
    std::remove(database.c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) {
        state.SkipWithError("no SQLite database");
        return;
    }
    sqlite3_exec(db, "CREATE TABLE t(k INTEGER, r REAL, s TEXT);", nullptr, nullptr, nullptr);
    bench_rows::InsertRows(db, Rows(), false);
    sqlite3_close(db);
    std::string csv = Folder() + "/peer.csv";
    // Two runs of the shell: ".once" closes its file only when the next
    // output starts, so the import cannot follow in the same run.
    std::string exporting = "sqlite3 '" + database + "' \".mode csv\" \".once " + csv + "\" \"SELECT k, r, s FROM t;\"";
    std::string importing = "sqlite3 '" + database + "' \"DROP TABLE IF EXISTS back;\" \"CREATE TABLE back(k INTEGER, "
                            "r REAL, s TEXT);\" \".import --csv " + csv + " back\" \"SELECT count(*) FROM back;\"";
    std::string count;
    for (auto _ : state) {
        if (std::system(exporting.c_str()) != 0) state.SkipWithError("the sqlite3 shell failed to export");
        FILE* pipe = popen(importing.c_str(), "r");
        char line[64] = {0};
        if (!pipe || !fgets(line, sizeof line, pipe)) state.SkipWithError("the sqlite3 shell failed to import");
        if (pipe) pclose(pipe);
        count = line;
    }
    if (std::atoi(count.c_str()) != kRows) state.SkipWithError("SQLite did not import every row");
    state.SetItemsProcessed(state.iterations() * kRows);
}

void RunsOurs(benchmark::State& state);

// The runs over records: the rows as records of table 1 of a data file,
// every one exported by the export run as delimited text (the columns the
// table's fields), then the document imported again by the import run into
// the same table (through arrays, a block at a time). The table grows by
// the rows imported, so each repetition starts from a new data file.
bool EnsureRecords() {
    static bool scheduler = (InitScheduler(), true);
    (void)scheduler;
    static int ready = -1;
    if (ready == 1 && TableRecordCount(1) == kRows) return true;
    if (ready >= 0) crash::CloseDataFile();
    ready = 0;
    if (!crash::StartEngine(512 * 1024 * 1024, false)) return false;
    if (!crash::CreateDataFile(Folder(), uint8_t(MaxKeysPerPage(kFieldLong, 0) / 2)).empty()) return false;
    crash::RunInProcess([] {
        bench_rows::StoreRows(Rows());
        FlushCacheNow();
    });
    ready = TableRecordCount(1) == kRows ? 1 : 0;
    return ready == 1;
}

void RunsOurs(benchmark::State& state) {
    if (!EnsureRecords()) {
        state.SkipWithError("no data file");
        return;
    }
    std::string path = Folder() + "/runs.txt";
    int32_t imported = 0;
    double exportSeconds = 0;
    for (auto _ : state) {
        crash::RunInProcess([&] {
            SelectAllRecords(1);
            auto* settings = new ImportExportSettings(1);
            settings->table = 1;
            AttachBareHandler(settings);
            settings->BuildExportColumnsFromFields();
            UnicodeHandleString name;
            name.SetFromText(path.c_str(), kMacKind);
            AttachExportDocument(settings, &name);
            ImportExportFormat* writer = NewFormatHandler(settings, kDelimitedFormat, 0);
            AttachFormatHandler(settings, writer);
            auto t0 = std::chrono::steady_clock::now();
            RunExportLoop(writer);
            exportSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            settings->CloseExportDocument();
            delete settings;

            int32_t before = TableRecordCount(1);
            auto* reader = new ImportExportSettings(1);
            if (OpenImportDocument(reader, new DiskFile(path.c_str(), 0x3F3F3F3F, 0), kTextDocumentType)) {
                reader->table = 1;
                reader->FillImportSourcesFromFields();
                RunImportLoop(reader->handler);
            }
            reader->CloseImportDocument();
            delete reader;
            imported = TableRecordCount(1) - before;
        });
    }
    state.counters["export_ms"] = exportSeconds * 1000;
    if (imported != kRows) state.SkipWithError("the document did not import whole");
    state.SetItemsProcessed(state.iterations() * kRows);
}

} // namespace

QZ_BENCHMARK_PAIR("ImportExport/text", "sqlite3 shell", ExportImportOurs, ExportImportSqlite)
    .Unit(benchmark::kMillisecond);
QZ_BENCHMARK_PAIR("ImportExport/runs", "sqlite3 shell", RunsOurs, ExportImportSqlite)
    .Unit(benchmark::kMillisecond)
    .Apply([](benchmark::internal::Benchmark* b) { b->Iterations(1); });
