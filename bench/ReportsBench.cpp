// A report over 100,000 records (k long, r real, s alpha 20 of the records
// benchmark's table; k takes 100 values): four columns (k, s, r with its
// sum, r with its count), one break level on k and the grand total, to the
// printer destination without dialogs, the print manager writing only the
// PDF (pages are not kept);
// - against a plain loop writing the same lines of text on pages of the
//   same size with cairo's PDF surface and DejaVu Sans: the rows sorted by
//   k with std::sort, a detail line a row, a break line with the sum and
//   count where k changes, and the grand total.
// Goal: at most twice cairo's time.
#include "bench/BenchHarness.h"
#include "bench/BenchRows.h"
#include "engine/db/tests/CrashWorkload.h"

#include "engine/db/Selections.h"
#include "engine/core/Scheduler.h"
#include "engine/db/Structure.h"
#include "engine/services/Printing.h"
#include "engine/tools/reports/Reports.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Printing.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int32_t kRecords = 100000;
constexpr int32_t kCacheBytes = 256 * 1024 * 1024;

// Both sides take their rows from here, so they print the same values.
const std::vector<crash::Row>& Rows() {
    static const std::vector<crash::Row> rows = bench_rows::RandomRows(kRecords, 977, 100);
    return rows;
}

const std::string& Folder() { return bench::ScratchFolder("qz_bench_reports"); }

// made is -1 before the first try, 0 after a failure and 1 when the data is stored. It becomes 0
// before the first step that can fail, so a failed setup is not tried again and later calls return
// false at once.
bool EnsureOurs() {
    static int made = -1;
    if (made >= 0) return made == 1;
    InitScheduler();
    made = 0;
    if (!crash::StartEngine(kCacheBytes, false)) return false;
    std::filesystem::create_directories(Folder() + "/data");
    if (!crash::CreateDataFile(Folder() + "/data", 40).empty()) return false;
    crash::RunInProcess([] { bench_rows::StoreRows(Rows()); });
    made = 1;
    return true;
}

// Writes a Pascal string: a length byte, then the characters without a closing zero. "sum of r"
// gives 8 and eight bytes. The target needs room for one byte more than the text, and the length
// must fit in a byte.
void SetText(uint8_t* to, const char* text) {
    to[0] = uint8_t(std::strlen(text));
    std::memcpy(to + 1, text, to[0]);
}

// The report: k, s, r (sum), r (count); sorted and broken on k.
Handle MakeReport() {
    Handle h = NewReportDocument(1);
    ReportDocument* r = TbxDerefAs<ReportDocument>(h);
    r->destination = kReportToPrinter;
    // Two break rows: one for each change of k and one for the grand total. Each column's
    // breakRows handle below must hold as many entries.
    r->breakRowCount = 2;
    r->sortEntries[0] = 1;
    r->sortCount = 1;
    // Field numbers of the table: k is 1, r is 2 and s is 3. r appears twice, once to be summed
    // and once to be counted.
    const int16_t fields[4] = {1, 3, 2, 2};
    const uint8_t functions[4] = {0, 0, kReportSum, kReportCount};
    const char* titles[4] = {"k", "s", "sum of r", "count"};
    TbxSetHandleSize(r->columns, 4 * int32_t(sizeof(ReportColumn)));
    for (int i = 0; i < 4; ++i) {
        ReportColumn c{};
        SetText(c.title, titles[i]);
        c.isFieldColumn = 1;
        c.columnField = fields[i];
        c.titleFont = c.detailFont = r->defaultFont;
        c.titleSize = c.detailSize = r->defaultSize;
        // The widths 90, 160, 90 and 90 put the columns at 0, 90, 250 and 340. ReportCairo uses
        // the same positions moved right by 15.
        c.width = i == 1 ? 160 : 90;
        c.breakRows = TbxNewHandleClear(2 * kReportBreakRowBytes);
        for (int row = 0; row < 2; ++row) {
            ReportBreakRow& b = TbxDerefAs<ReportBreakRow>(c.breakRows)[row];
            b.rowFont = r->defaultFont;
            b.rowSize = r->defaultSize;
            // Both rows get the column's function, so sum and count appear at each break and again
            // in the grand total. k and s have 0, no function.
            b.functions = functions[i];
        }
        r = TbxDerefAs<ReportDocument>(h);
        ReportColumns(r)[i] = c;
    }
    r->columnCount = 4;
    return h;
}

// Only ExecuteReport is timed. Selecting the records, building the report and deleting the PDF
// stay outside the clock, which is read inside the process so that starting the process does not
// count either.
void ReportOurs(benchmark::State& state) {
    if (!EnsureOurs()) state.SkipWithError("no data file");
    TbxPrSetOutputFolder(Folder());
    for (auto _ : state) {
        double seconds = 0;
        int32_t pages = 0;
        crash::RunInProcess([&] {
            SelectAllRecords(1);
            // Made on the first run only and kept for later ones.
            if (!GlobalPrintRecord()) {
                GlobalPrintRecord() = TbxNewHandleClear(kPrintRecordSize);
                TbxPrintDefault(GlobalPrintRecord());
            }
            Handle report = MakeReport();
            TbxPrSetDocumentName("Report");
            // The page counter is read before and after, so the difference belongs to this report
            // alone.
            const int32_t before = TbxPrPagesEnded();
            const auto start = std::chrono::steady_clock::now();
            ExecuteReport(1, TbxDerefAs<ReportDocument>(report), true, false);
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            pages = TbxPrPagesEnded() - before;
            DisposeReportDocument(report);
        });
        if (pages < 1) state.SkipWithError("nothing printed");
        state.SetIterationTime(seconds);
        std::filesystem::remove(TbxPrLastDocumentPath());
    }
}

// The clock covers copying and sorting the rows as well as drawing and finishing the PDF, since
// our report also sorts while it is timed.
void ReportCairo(benchmark::State& state) {
    const std::string path = Folder() + "/cairo.pdf";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<crash::Row> rows = Rows();
        // Stable, so rows with the same k keep their stored order.
        std::stable_sort(rows.begin(), rows.end(), [](const crash::Row& a, const crash::Row& b) { return a.k < b.k; });
        cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 612, 792);
        cairo_t* cr = cairo_create(surface);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 10);
        double y = 0;
        const double xs[4] = {15, 105, 265, 355};
        // Draws one line and starts a new page when needed. y == 0 means no page has begun. Titles
        // take 25 to 41, and a line may start no lower than 756 - 25 - 16 = 715, so a page holds
        // 43 lines, the last starting at 713.
        auto line = [&](const std::string (&cells)[4]) {
            if (y == 0 || y > 756 - 25 - 16) {
                if (y != 0) cairo_show_page(cr);
                y = 25;
                const std::string titles[4] = {"k", "s", "sum of r", "count"};
                for (int c = 0; c < 4; ++c) {
                    cairo_move_to(cr, xs[c] + 1, y + 12);
                    cairo_show_text(cr, titles[c].c_str());
                }
                y += 16;
            }
            for (int c = 0; c < 4; ++c) {
                cairo_move_to(cr, xs[c] + 1, y + 12);
                cairo_show_text(cr, cells[c].c_str());
            }
            y += 16;
        };
        char number[64];
        double sum = 0, total = 0;
        long count = 0, all = 0;
        for (size_t i = 0; i < rows.size(); ++i) {
            // The break line is written when the next k turns up, before its first row is added.
            // With k = 1, 1, 2, the third row first writes the sum and count of the first two,
            // then both start again from zero.
            if (i > 0 && rows[i].k != rows[i - 1].k) {
                std::snprintf(number, sizeof number, "%.17g", sum);
                line({"", "", number, std::to_string(count)});
                sum = 0;
                count = 0;
            }
            std::snprintf(number, sizeof number, "%.17g", rows[i].r);
            // The value of r is passed twice because the sum and count columns both show it in
            // detail lines.
            line({std::to_string(rows[i].k), rows[i].s, number, number});
            sum += rows[i].r;
            total += rows[i].r;
            ++count;
            ++all;
        }
        // No change of k follows the last group, so its break line is written here, before the
        // grand total.
        std::snprintf(number, sizeof number, "%.17g", sum);
        line({"", "", number, std::to_string(count)});
        std::snprintf(number, sizeof number, "%.17g", total);
        line({"", "", number, std::to_string(all)});
        cairo_destroy(cr);
        // Finishing writes out the last page and the end of the PDF, so it must come before the
        // status check and inside the timed span.
        cairo_surface_finish(surface);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) state.SkipWithError("cairo wrote no PDF");
        cairo_surface_destroy(surface);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        std::filesystem::remove(path);
    }
}

} // namespace

// With manual time the result comes from SetIterationTime, so both functions must call it in every
// iteration.
QZ_BENCHMARK_PAIR("Reports/100,000 records to a PDF", "cairo PDF", ReportOurs, ReportCairo)
    .Unit(benchmark::kMillisecond)
    .Apply([](benchmark::internal::Benchmark* b) { b->Iterations(1)->UseManualTime(); });
