// Labels for 10,000 records (k long, r real, s alpha 20 of the records
// benchmark's table) on sheets of 2 x 7 labels of 288 x 108 points, each
// label a frame and a three-line field list (s, k, r), printed by the
// label-printing command from a label document file without dialogs, the
// print manager writing only the PDF (pages are not kept);
// - against a plain loop drawing the same three lines and frame per label
//   on pages of the same size with cairo's PDF surface and DejaVu Sans.
// Goal: at most twice cairo's time.
#include "bench/BenchHarness.h"
#include "bench/BenchRows.h"
#include "engine/db/tests/CrashWorkload.h"

#include "engine/db/Selections.h"
#include "engine/db/Structure.h"
#include "engine/db/TableContext.h"
#include "engine/core/Scheduler.h"
#include "engine/tools/reports/LabelsInternal.h"
#include "engine/services/Printing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Printing.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int32_t kRecords = 10000;
constexpr int32_t kCacheBytes = 64 * 1024 * 1024;
constexpr int16_t kAcross = 2, kDown = 7, kWidth = 288, kHeight = 108;

const std::vector<crash::Row>& Rows() {
    static const std::vector<crash::Row> rows = bench_rows::RandomRows(kRecords, 1051, 100);
    return rows;
}

const std::string& Folder() { return bench::ScratchFolder("qz_bench_labels"); }

// The label document: the frame inset by 2 points and the field list s,
// k, r on three lines; written as Sheet.QLB in the folder.
bool WriteLabelDocument() {
    if (!NewLabelDocument(true)) return false;
    LabelDocument* d = LabelDocumentPtr();
    d->labelsAcross = kAcross;
    d->labelsDown = kDown;
    d->labelWidth = kWidth;
    d->labelHeight = kHeight;
    if (!AddShapeElement(kLabelRectangle, Rect{2, 2, kHeight - 2, kWidth - 2}, 0)) return false;
    const Point at{10, 10};
    const int16_t list = AddFieldToElement(0, &at, 1, 3, 0, true);
    if (!list || !AddFieldToElement(list, nullptr, 1, 1, 0, true, true) ||
        !AddFieldToElement(list, nullptr, 1, 2, 0, true, true))
        return false;
    LabelElementsPtr()[list].rect = Rect{10, 10, 90, 270};
    Handle bytes = 0;
    const bool saved = SaveLabelDocumentToHandle(&bytes) == 0;
    if (saved)
        std::ofstream(Folder() + "/Sheet.QLB", std::ios::binary)
            .write(reinterpret_cast<const char*>(TbxDeref(bytes)), TbxGetHandleSize(bytes));
    if (bytes) TbxDisposeHandle(bytes);
    DisposeLabelDocument();
    return saved;
}

// The command prints labels only for a table with an output form: table
// 1 gets a form list of one entry with the default print record.
void GiveTableAnOutputForm() {
    Handle list = TbxNewHandleClear(kFormListHeaderSize + kFormListEntrySize);
    const int16_t header[3] = {1, 1, 1};
    std::memcpy(TbxDeref(list), header, 6);
    uint8_t* entry = TbxDeref(list) + kFormListHeaderSize;
    std::memcpy(entry + kFormListNameOffset, "\6Labels", 7);
    const int16_t id = 10;
    std::memcpy(entry + kFormListIdOffset, &id, 2);
    Handle record = TbxNewHandleClear(kPrintRecordBytes);
    TbxPrintDefault(record);
    std::memcpy(TbxDeref(list) + kFormListHeaderSize + kFormListPrintRecordOffset, TbxDeref(record), kPrintRecordBytes);
    TbxDisposeHandle(record);
    std::memcpy(TbxDeref(GetTableDefinition(1)) + kDefinitionTFQZHandle, &list, 4);
    GetTableContext(1)->outputFormNumber = 1;
}

bool EnsureOurs() {
    static int made = -1;
    if (made >= 0) return made == 1;
    InitScheduler();
    made = 0;
    if (!crash::StartEngine(kCacheBytes, false)) return false;
    std::filesystem::create_directories(Folder() + "/data");
    if (!crash::CreateDataFile(Folder() + "/data", 40).empty()) return false;
    bool written = false;
    crash::RunInProcess([&] {
        bench_rows::StoreRows(Rows());
        GiveTableAnOutputForm();
        written = WriteLabelDocument();
    });
    made = written ? 1 : 0;
    return written;
}

void LabelsOurs(benchmark::State& state) {
    if (!EnsureOurs()) state.SkipWithError("no data file or label document");
    TbxPrSetOutputFolder(Folder());
    const std::string path = Folder() + "/Sheet";
    uint8_t name[256] = {uint8_t(path.size())};
    std::memcpy(name + 1, path.data(), path.size());
    for (auto _ : state) {
        double seconds = 0;
        int32_t pages = 0;
        crash::RunInProcess([&] {
            SelectAllRecords(1);
            if (!GlobalPrintRecord()) {
                GlobalPrintRecord() = TbxNewHandleClear(kPrintRecordSize);
                TbxPrintDefault(GlobalPrintRecord());
            }
            const int32_t before = TbxPrPagesEnded();
            const auto start = std::chrono::steady_clock::now();
            PrintLabelsCommand(1, 1, 1, name);
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            pages = TbxPrPagesEnded() - before;
        });
        if (pages != (kRecords + kAcross * kDown - 1) / (kAcross * kDown)) state.SkipWithError("other pages printed");
        state.SetIterationTime(seconds);
        std::filesystem::remove(TbxPrLastDocumentPath());
    }
}

void LabelsCairo(benchmark::State& state) {
    const std::string path = Folder() + "/cairo.pdf";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 612, 792);
        cairo_t* cr = cairo_create(surface);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 9);
        cairo_set_line_width(cr, 1);
        char number[64];
        const std::vector<crash::Row>& rows = Rows();
        for (size_t i = 0; i < rows.size(); ++i) {
            const int label = int(i % (kAcross * kDown));
            if (label == 0 && i > 0) cairo_show_page(cr);
            const double x = 18 + (label % kAcross) * kWidth, y = 18 + (label / kAcross) * kHeight;
            cairo_rectangle(cr, x + 2.5, y + 2.5, kWidth - 5, kHeight - 5);
            cairo_stroke(cr);
            const std::string k = std::to_string(rows[i].k);
            std::snprintf(number, sizeof number, "%.2f", rows[i].r);
            const char* lines[3] = {rows[i].s.c_str(), k.c_str(), number};
            for (int line = 0; line < 3; ++line) {
                cairo_move_to(cr, x + 10, y + 19 + 13 * line);
                cairo_show_text(cr, lines[line]);
            }
        }
        cairo_destroy(cr);
        cairo_surface_finish(surface);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) state.SkipWithError("cairo wrote no PDF");
        cairo_surface_destroy(surface);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        std::filesystem::remove(path);
    }
}

} // namespace

QZ_BENCHMARK_PAIR("Labels/10,000 records on 2 x 7 sheets to a PDF", "cairo PDF", LabelsOurs, LabelsCairo)
    .Unit(benchmark::kMillisecond)
    .Apply([](benchmark::internal::Benchmark* b) { b->Iterations(1)->UseManualTime(); });
