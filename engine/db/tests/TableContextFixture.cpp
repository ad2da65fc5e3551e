/*
 * Builds and frees the table contexts that tests run with, one array of contexts for each process.
 * The helpers act on the array CurrentTableContexts points to, so a process has to be made current
 * before its contexts are freed or replaced. Freeing looks up table definitions, so the test
 * structure must still be installed at that point.
 */
#include "engine/db/tests/TableContextFixture.h"

#include "engine/db/Records.h"
#include "engine/db/Structure.h"

#include "engine/services/LanguageProcesses.h"
#include "engine/db/CacheDirectory.h"
#include "engine/db/TableContext.h"
#include "engine/core/Processes.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/tools/reports/Reports.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

// Works out the number of entries from the handle's size and frees the nested records first,
// because their handles are read from this record's entries. An entry without a nested record
// holds 0, which ends the recursion.
void FreeTestListRecord(Handle listRecord) {
    if (!listRecord) return;
    int32_t entries = (TbxGetHandleSize(listRecord) - kListRecordHeaderSize) / kListRecordEntrySize;
    for (int32_t i = 0; i < entries; ++i) {
        Handle nested;
        std::memcpy(&nested, TbxDeref(listRecord) + kListRecordHeaderSize + kListRecordEntrySize * i + kListEntryRecord, 4);
        FreeTestListRecord(nested);
    }
    TbxDisposeHandle(listRecord);
}

namespace {
void Dispose(Handle h) {
    if (h) TbxDisposeHandle(h);
}
} // namespace

void FreeTestTableContexts() {
    if (!CurrentTableContexts) return;
    for (int t = 0; t < kTableContextSlots; ++t) {
        TableContext* context = CurrentTableContexts[t];
        if (!context) continue;
        if (context->paged && context->list) {
            // A paged list is a block of 4-byte handles, one for each page, so the pages must go
            // before the block that names them.
            int32_t pages = TbxGetHandleSize(context->list) / 4;
            for (int32_t k = 0; k < pages; ++k) Dispose(TbxDerefAs<Handle>(context->list)[k]);
        }
        Dispose(context->list);
        // Slots count from 0 and tables from 1, so slot 0 belongs to table 1. The buffer is freed
        // by way of its definition, which is why the structure has to outlive the contexts.
        if (context->recordBuffer) FreeRecordBuffer(GetTableDefinition(int16_t(t + 1)), context->recordBuffer);
        Dispose(context->highlightBitmap);
        Dispose(context->transactionHighlightBitmap);
        Dispose(context->lastQuery[0]);
        Dispose(context->lastQuery[1]);
        Dispose(context->oldLabelRecord);
        DisposeReportDocument(context->rememberedReport);
        FreeTestListRecord(context->listRecord);
        DisposeRecordTree(&context->existingRecordTree);
        DisposeRecordTree(&context->newRecordTree);
        delete context;
    }
    ProcessRecord* record = CurrentProcessRecord();
    if (record && record->tableContexts == CurrentTableContexts) record->tableContexts = nullptr;
    // No process keeps the freed array either: a later scheduler step or
    // test would otherwise make it current again.
    for (int16_t n = 1; n <= ProcessRecordCount(); ++n)
        if (ProcessRecord* r = ProcessRecordAt(n); r && r->tableContexts == CurrentTableContexts) r->tableContexts = nullptr;
    for (int16_t n = 1; n <= ProcessCount(); ++n)
        if (ProcessEntry* e = ProcessEntryAt(n); e && e->globals.tableContexts == CurrentTableContexts)
            e->globals.tableContexts = nullptr;
    delete[] CurrentTableContexts;
    CurrentTableContexts = nullptr;
}

void UseTestTableContexts() {
    // Must come first: the setup makes a new current array, and the old one could no longer be
    // reached through CurrentTableContexts.
    FreeTestTableContexts();
    SetUpTableContexts(0);
}

void MakeTestProcessesWithContexts(int16_t n) {
    MakeIdleTestProcesses(n);
    // Counts down so that process 1 is the last one made current and is left running.
    for (int16_t p = n; p >= 1; --p) {
        BecomeTestProcess(p);
        SetUpTableContexts(0);
        // The scheduler hands the main stack process 1's state at each step.
        if (ProcessEntry* entry = ProcessEntryAt(p)) entry->globals.tableContexts = CurrentTableContexts;
    }
}

void BecomeTestProcess(int16_t n) {
    MakeTestProcessCurrent(n);
    ProcessRecord* record = ProcessRecordAt(n);
    // Without a process record there is no current array, and a following FreeTestTableContexts
    // returns at once.
    CurrentTableContexts = record ? record->tableContexts : nullptr;
}

void ClearTestProcessesWithContexts() {
    // The contexts are reached through the process records, so they are freed before the processes
    // are cleared.
    for (int16_t p = 1; p <= ProcessRecordCount(); ++p) {
        BecomeTestProcess(p);
        FreeTestTableContexts();
    }
    CurrentTableContexts = nullptr;
    ClearTestProcesses();
}
