// A 20-page document of text at 150 dots per inch (Letter, 1275 × 1650
// pixels a page):
// - through the printer object (BeginDocument, NextPage, EndDocument) to
//   page images, then written as one PDF of the page images;
// - against cairo drawing the same lines into image surfaces of the same
//   size, each written as a PNG.
// A 1,000-page document of 60 text lines and a rule a page:
// - through the toolbox print manager, each page recorded as a picture and
//   written to the PDF as a drawn page (text as text in the embedded DejaVu
//   face) as it ends;
// - against cairo's PDF surface writing the same lines in DejaVu Sans.
#include "bench/BenchHarness.h"

#include "framework/foundation/FoundationGlobals.h"
#include "framework/foundation/HandleStream.h"
#include "framework/foundation/PluginInterface.h"
#include "framework/foundation/StringObject.h"
#include "framework/graphics/GraphicsPort.h"
#include "framework/graphics/PortVariants.h"
#include "framework/views/printing/Printer.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Printing.h"
#include "platform/win32/Printing.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace win32;

namespace {

constexpr int kPages = 20, kLines = 40, kDpi = 150;
constexpr int kPageWidth = 1275, kPageHeight = 1650;
// Text of 12 points at the screen's 96 pixels an inch, as the printer's
// port scales it.
constexpr double kScale = kDpi / 96.0;
constexpr int kTextSize = 12, kLineStep = 16, kLeft = 72, kTop = 72;

std::string Line(int page, int line) {
    char text[96];
    std::snprintf(text, sizeof text, "Page %d, line %d: the quick brown fox jumps over the lazy dog.", page + 1,
                  line + 1);
    return text;
}

// The one engine request a document needs: the print job, always free.
void PrintJobEngine(int16_t selector, void* data) {
    auto* block = static_cast<EngineCallbackBlock*>(data);
    // The bridge sends most requests with the selector negated.
    if (selector < 0) selector = int16_t(-selector);
    block->result = 0;
    if (selector == kSelCurrentProcess) block->long1.Set(4);
    if (selector == kSelAcquirePrinter || selector == kSelTakeFreePrinter) block->long1.Set(0);
}

// A folder of this run's own, made again when a workload removed it.
std::string Folder() {
    const std::string& made = bench::ScratchFolder("qz_bench_printing");
    std::filesystem::create_directories(made);
    return made;
}

// A printer at 150 dots per inch: the page printer's device mode with
// both resolutions set, as a stored 'XPRI' stream carries it.
Printer* MakePrinter() {
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_PRINTQUALITY | DM_YRESOLUTION;
    mode.dmPrintQuality = kDpi;
    mode.dmYResolution = kDpi;
    std::vector<uint8_t> bytes;
    auto putLong = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (24 - 8 * i)));
    };
    putLong(0x58505249); // 'XPRI'
    putLong(2);
    putLong(0x57505249); // 'WPRI'
    putLong(sizeof mode);
    const auto* p = reinterpret_cast<const uint8_t*>(&mode);
    bytes.insert(bytes.end(), p, p + sizeof mode);
    MemoryStream stream(bytes.data(), int32_t(bytes.size()));
    stream.SetByteOrder(kMsbFirst, -1);
    stream.OpenForReading();
    auto* printer = new Printer(&stream);
    stream.Close();
    return printer;
}

void PrintOurs(benchmark::State& state) {
    EngineCallbackEntry saved = GetFoundationGlobals().engineCallback;
    GetFoundationGlobals().engineCallback = &PrintJobEngine;
    Printer* printer = MakePrinter();
    printer->SetFirstPage(1);
    printer->SetLastPage(kPages);
    UnicodeString255 name("Benchmark"), face("Arial"), text;
    std::string pdf = Folder() + "/document.pdf";
    // The pages are handed to the PDF writer after the document.
    KeepPrintedPages(true);
    for (auto _ : state) {
        BasicPort* port = printer->BeginDocument(&name);
        if (!port) {
            state.SkipWithError("the printer gave no port");
            break;
        }
        for (int page = 0; page < kPages; ++page) {
            port->SetFontName(&face);
            port->SetTextSize(kTextSize);
            port->SetTextColorRGB(0, 0, 0);
            for (int line = 0; line < kLines; ++line) {
                port->MoveTo(kLeft, kTop + kLineStep * line, true);
                text.SetFromMacText(Line(page, line).c_str());
                port->DrawString(&text);
            }
            printer->NextPage();
        }
        printer->EndDocument();
        const std::vector<Surface>& pages = GetPrintedPages();
        if (pages.size() != size_t(kPages) || pages[0].width != kPageWidth) {
            state.SkipWithError("the document gave other pages");
            break;
        }
        if (!WritePdf(pdf, pages, kDpi, kDpi)) state.SkipWithError("the PDF was not written");
    }
    delete printer;
    ResetPrinting();
    std::filesystem::remove(pdf);
    GetFoundationGlobals().engineCallback = saved;
}

void PrintCairo(benchmark::State& state) {
    for (auto _ : state) {
        for (int page = 0; page < kPages; ++page) {
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPageWidth, kPageHeight);
            cairo_t* cr = cairo_create(surface);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_paint(cr);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_select_font_face(cr, "Arial", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
            cairo_set_font_size(cr, kTextSize * kScale);
            for (int line = 0; line < kLines; ++line) {
                cairo_move_to(cr, kLeft * kScale, (kTop + kLineStep * line) * kScale);
                cairo_show_text(cr, Line(page, line).c_str());
            }
            cairo_destroy(cr);
            std::string path = Folder() + "/page-" + std::to_string(page + 1) + ".png";
            if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS)
                state.SkipWithError("a page was not written");
            cairo_surface_destroy(surface);
        }
    }
    for (int page = 0; page < kPages; ++page)
        std::filesystem::remove(Folder() + "/page-" + std::to_string(page + 1) + ".png");
    std::filesystem::remove(Folder());
}

constexpr int kLongPages = 1000, kLongLines = 60;
// Lines 11 points apart from 40 down, a rule under them.
constexpr int kLongTop = 40, kLongStep = 11, kLongSize = 9;

void PrintManagerOurs(benchmark::State& state) {
    Handle record = TbxNewHandleClear(kPrintRecordBytes);
    TbxPrintDefault(record);
    TbxPrSetOutputFolder(Folder());
    TbxPrSetDocumentName("Benchmark");
    int16_t arial = 1; // the font number of "Arial", drawn with DejaVu Sans
    for (auto _ : state) {
        TbxPrOpen();
        GrafPtr port = TbxPrOpenDoc(record, nullptr, nullptr);
        if (!port) {
            state.SkipWithError("the print manager gave no port");
            break;
        }
        for (int page = 0; page < kLongPages; ++page) {
            TbxPrOpenPage(port, nullptr);
            TbxTextFont(arial);
            TbxTextSize(kLongSize);
            for (int line = 0; line < kLongLines; ++line) {
                const std::string text = Line(page, line);
                TbxMoveTo(36, int16_t(kLongTop + kLongStep * line));
                TbxDrawText(text.data(), 0, int16_t(text.size()));
            }
            TbxMoveTo(36, int16_t(kLongTop + kLongStep * kLongLines));
            TbxLineTo(540, int16_t(kLongTop + kLongStep * kLongLines));
            TbxPrClosePage(port);
        }
        TbxPrCloseDoc(port);
        TbxPrClose();
        if (TbxPrError() != 0 || TbxPrPagesEnded() != kLongPages) state.SkipWithError("the document was not written");
        std::filesystem::remove(TbxPrLastDocumentPath());
    }
    TbxDisposeHandle(record);
    TbxResetPrinting();
}

void PrintManagerCairo(benchmark::State& state) {
    const std::string path = Folder() + "/cairo.pdf";
    for (auto _ : state) {
        cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 612, 792);
        cairo_t* cr = cairo_create(surface);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, kLongSize);
        for (int page = 0; page < kLongPages; ++page) {
            cairo_set_source_rgb(cr, 0, 0, 0);
            for (int line = 0; line < kLongLines; ++line) {
                cairo_move_to(cr, 18 + 36, 18 + kLongTop + kLongStep * line);
                cairo_show_text(cr, Line(page, line).c_str());
            }
            cairo_set_line_width(cr, 1);
            cairo_move_to(cr, 18 + 36, 18.5 + kLongTop + kLongStep * kLongLines);
            cairo_line_to(cr, 18 + 541, 18.5 + kLongTop + kLongStep * kLongLines);
            cairo_stroke(cr);
            cairo_show_page(cr);
        }
        cairo_destroy(cr);
        cairo_surface_finish(surface);
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) state.SkipWithError("cairo wrote no PDF");
        cairo_surface_destroy(surface);
        std::filesystem::remove(path);
    }
}

} // namespace

QZ_BENCHMARK_PAIR("Printing/20 pages at 150 dpi", "cairo", PrintOurs, PrintCairo)
    .Unit(benchmark::kMillisecond);
QZ_BENCHMARK_PAIR("Printing/1000 pages of text to a PDF", "cairo PDF", PrintManagerOurs, PrintManagerCairo)
    .Unit(benchmark::kMillisecond)
    .Apply([](benchmark::internal::Benchmark* b) { b->Iterations(1); });
