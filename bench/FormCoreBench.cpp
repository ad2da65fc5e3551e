// The form runtime's core against plain loops.
//
// Marks: every process's modified-field marks brought to a structure of 100
// tables of 100 fields (50 processes, from none), and the current process's
// marks cleared from level 3; the peer allocates the same words with malloc
// and fills them, and ands the same words in a plain loop: the floor of any
// per-field mark kept in memory.
//
// Dispatch: idle events to a form of 200 objects whose objects have no
// methods; the peer makes the same calls directly (the port, the origin, the
// idle step, the menu title), without the dispatcher's bookkeeping around
// them.
#include "bench/BenchHarness.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/forms/dialogs/Dialogs.h"
#include "engine/forms/model/Forms.h"
#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/FormState.h"
#include "engine/core/ProcessWindows.h"
#include "engine/core/Processes.h"
#include "engine/core/Scheduler.h"
#include "engine/util/Runtime.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Windows.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kProcesses = 50;
constexpr int kTables = 100;
constexpr int kFields = 100;

// A structure of kTables tables of kFields fields and kProcesses process
// records with table contexts, the first current; undone at the end.
class MarkWorld {
public:
    MarkWorld() {
        std::vector<TestTable> tables;
        names.reserve(kTables * (kFields + 1));
        for (int t = 0; t < kTables; ++t) {
            names.push_back("T" + std::to_string(t));
            TestTable table{names.back().c_str(), {}};
            for (int f = 0; f < kFields; ++f) {
                names.push_back("F" + std::to_string(f));
                table.fields.push_back({names.back().c_str(), 0, 0, 0});
            }
            tables.push_back(table);
        }
        SetTestTables(tables);
        gDatabase.databaseOpened = 1;
        ClearProcessRecordList();
        contexts = std::make_unique<TableContext*[]>(kTableContextSlots);
        for (int p = 1; p <= kProcesses; ++p) {
            records.push_back(std::make_unique<ProcessRecord>());
            records.back()->tableContexts = contexts.get();
            SetProcessRecordAt(int16_t(p), records.back().get());
        }
        savedCurrent = gScheduler.currentRecord;
        gScheduler.currentRecord = records.front().get();
    }
    ~MarkWorld() {
        for (auto& record : records) DisposeModifiedFieldMasks(record.get());
        gScheduler.currentRecord = savedCurrent;
        ClearProcessRecordList();
        gDatabase.databaseOpened = 0;
        SetTestTables({});
    }
    void FreeMarks() {
        for (auto& record : records) DisposeModifiedFieldMasks(record.get());
    }

private:
    std::vector<std::string> names;
    std::unique_ptr<TableContext*[]> contexts;
    std::vector<std::unique_ptr<ProcessRecord>> records;
    ProcessRecord* savedCurrent = nullptr;
};

void ResizeOurs(benchmark::State& state) {
    MarkWorld world;
    for (auto _ : state) {
        ResizeAllModifiedFieldMasks();
        state.PauseTiming();
        world.FreeMarks();
        state.ResumeTiming();
    }
}

void ResizeMalloc(benchmark::State& state) {
    std::vector<uint32_t*> blocks(size_t(kProcesses) * kTables);
    std::vector<uint32_t**> tables(kProcesses);
    for (auto _ : state) {
        for (int p = 0; p < kProcesses; ++p) {
            tables[size_t(p)] = static_cast<uint32_t**>(std::calloc(kTables, sizeof(uint32_t*)));
            for (int t = 0; t < kTables; ++t) {
                uint32_t* marks = static_cast<uint32_t*>(std::malloc(kFields * sizeof(uint32_t)));
                std::memset(marks, 0xFF, kFields * sizeof(uint32_t));
                tables[size_t(p)][t] = marks;
            }
        }
        benchmark::DoNotOptimize(tables.data());
        state.PauseTiming();
        for (int p = 0; p < kProcesses; ++p) {
            for (int t = 0; t < kTables; ++t) std::free(tables[size_t(p)][t]);
            std::free(tables[size_t(p)]);
        }
        state.ResumeTiming();
    }
}

void ClearOurs(benchmark::State& state) {
    MarkWorld world;
    ResizeAllModifiedFieldMasks();
    for (auto _ : state) ClearModifiedMarksFromLevel(3);
}

void ClearLoop(benchmark::State& state) {
    std::vector<std::vector<uint32_t>> marks(kTables, std::vector<uint32_t>(kFields, 0xFFFFFFFFu));
    for (auto _ : state) {
        for (auto& table : marks)
            for (uint32_t& mark : table) mark &= 0xE0000000u;
        benchmark::DoNotOptimize(marks.data());
    }
}

// A form of 200 objects without methods on its one page.
struct IdleWorld {
    FormState form{};
    Handle pages = NewFormRecord();
    IdleWorld() {
        SetFormLastPage(pages, 1);
        for (int i = 0; i < 200; ++i) {
            Handle object = NewFormObjectOfType(i % 2 ? kFieldObjectType : kActiveObjectType);
            AppendFormObject(pages, 1, object);
        }
        form.pageContainer = pages;
        form.pageObjects = GetPageObjectList(pages, 1);
        form.formLoaded = 1;
        form.subformCount = 0;
        form.pendingPage = -1;
        form.pendingSelectionStart = form.pendingSelectionEnd = -1;
        form.tableNumber = 1;
    }
    ~IdleWorld() { DisposeFormObject(pages); }
};

void IdleOurs(benchmark::State& state) {
    IdleWorld world;
    for (auto _ : state) {
        for (int i = 0; i < 100000; ++i) {
            ToolboxEvent event{};
            event.kind = kFormIdle;
            DispatchFormEvent(&world.form, &event);
        }
    }
}

void IdleDirect(benchmark::State& state) {
    IdleWorld world;
    for (auto _ : state) {
        for (int i = 0; i < 100000; ++i) {
            ToolboxEvent event{};
            event.kind = kFormIdle;
            FormEventContext context{};
            context.form = &world.form;
            context.event = &event;
            SetCurrentPort(world.form.window);
            TbxSetOrigin(0, 0);
            IdleForm(&context);
            world.form.pendingPage = -1;
            SetCurrentPort(world.form.window);
            world.form.pendingSelectionStart = world.form.pendingSelectionEnd = -1;
            ToolboxHiliteMenu(0);
            benchmark::DoNotOptimize(context);
        }
    }
}

} // namespace

QZ_BENCHMARK_PAIR("FormMarks/resize 50 processes 100x100", "malloc loop", ResizeOurs, ResizeMalloc)
    .Unit(benchmark::kMillisecond);
QZ_BENCHMARK_PAIR("FormMarks/clear from level 3", "plain loop", ClearOurs, ClearLoop).Unit(benchmark::kMicrosecond);
QZ_BENCHMARK_PAIR("FormDispatch/100000 idle events", "direct calls", IdleOurs, IdleDirect)
    .Unit(benchmark::kMillisecond);
