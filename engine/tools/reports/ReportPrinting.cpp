// The printed report: pages of the print job with three headers and three
// footers (codes for the page number, the date and the time), the column
// titles at the top of every page, detail lines and break rows in text
// boxes with grey grid lines, pages that end where a line no longer fits or
// where a break of the chosen level occurs, and automatic column widths
// measured over the selection before printing.
#include "engine/tools/reports/ReportsInternal.h"

#include "engine/services/Progress.h"
#include "engine/forms/model/FormDrawing.h"
#include "engine/core/Errors.h"
#include "engine/core/ProcessRecord.h"
#include "engine/core/Processes.h"
#include "engine/services/Printing.h"
#include "engine/tools/reports/PrintingInternal.h"
#include "engine/util/Drawing.h"
#include "engine/services/text/DateTimeText.h"
#include "platform/toolbox/Dates.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Printing.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int16_t kPrintErrorText = 51;
constexpr int16_t kWidthProgressMessage = 15;
const RGBColor kGrey{0x8000, 0x8000, 0x8000};
const RGBColor kBlack{0, 0, 0};

void UseFont(int16_t font, int16_t size, uint8_t style) {
    TbxTextFont(font);
    TbxTextSize(size);
    TbxTextFace(style);
}

int16_t LineHeightOfFont() {
    FontInfo info{};
    TbxGetFontInfo(&info);
    return int16_t(info.ascent + info.descent + info.leading);
}

int16_t TextWidth(const std::string& text) {
    int16_t widest = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\r', start);
        if (end == std::string::npos) end = text.size();
        const int16_t n = int16_t(std::min<size_t>(end - start, 32767));
        widest = std::max(widest, TbxTextWidth(text.data() + start, 0, n));
        start = end + 1;
    }
    return widest;
}

// The height the text takes laid out in a box of the width.
int16_t LaidOutHeight(const std::string& text, int16_t width) {
    if (text.empty()) return 0;
    int16_t widest = 0, height = 0;
    MeasureTextInBox(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()), &widest, &height,
                     std::max<int16_t>(width, 1));
    return height;
}

void DrawInBox(const std::string& text, int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t just) {
    const Rect box{top, left, bottom, right};
    DrawTextInBox(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()), &box, just);
}

void Line(int16_t h1, int16_t v1, int16_t h2, int16_t v2) {
    TbxMoveTo(h1, v1);
    TbxLineTo(h2, v2);
}

bool Cancelled() { return InterruptedFlag != 0; }

class Printer : public ReportOutput {
public:
    explicit Printer(ReportRun& run) : run_(run), r_(run.record) {}

    void BreakRows(ReportRun&, int16_t downTo) override {
        PrintBreakRows(downTo);
        if (downTo >= 1 && downTo <= r_->pageBreakLevel && !Cancelled()) EndReportPage(true);
    }
    void DetailLine(ReportRun&) override { PrintDetailLine(); }

    void PrintBreakRows(int16_t downTo) {
        for (int16_t L = r_->sortCount; L >= downTo && !Cancelled(); --L)
            if (r_->breakRowCount > L) PrintBreakRow(int16_t(r_->breakRowCount - L));
    }

    std::string ExpandHeaderCodes(const uint8_t* text) {
        std::string s(reinterpret_cast<const char*>(text + 1), text[0]);
        auto replaceAll = [&](const char* lower, const char* upper, const std::string& by) {
            for (;;) {
                size_t at = s.find(lower);
                if (at == std::string::npos) at = s.find(upper);
                if (at == std::string::npos) break;
                s.replace(at, 2, by);
            }
        };
        replaceAll("#p", "#P", std::to_string(run_.reportPageNumber));
        uint32_t now = 0;
        TbxGetDateTime(&now);
        uint8_t date[256] = {0};
        TbxIUDatePString(now, longDate, date, 0);
        replaceAll("#d", "#D", std::string(reinterpret_cast<const char*>(date + 1), date[0]));
        uint8_t time[256] = {0};
        SecondsToTimeText(int32_t(now % 86400), time, 1);
        replaceAll("#h", "#H", std::string(reinterpret_cast<const char*>(time + 1), time[0]));
        if (s.size() > 255) s.resize(255);
        return s;
    }

    // The three texts in a band of the given height from top.
    void DrawBand(const uint8_t (*texts)[82], int16_t bandTop, int16_t bandHeight) {
        FontInfo info{};
        TbxGetFontInfo(&info);
        const int16_t lineHeight = int16_t(info.ascent + info.descent + info.leading);
        const int16_t baseline = int16_t(bandTop + (bandHeight - lineHeight) / 2 + info.ascent);
        const int16_t pageRight = run_.page.right;
        for (int i = 0; i < 3; ++i) {
            const std::string text = ExpandHeaderCodes(texts[i]);
            if (text.empty()) continue;
            const int16_t width = TextWidth(text);
            int16_t x = r_->leftMargin;
            if (i == 1) x = int16_t((pageRight - 2 * r_->rightMargin - width) / 2 + r_->leftMargin);
            if (i == 2) x = int16_t(pageRight - r_->rightMargin - width);
            TbxMoveTo(x, baseline);
            TbxDrawText(text.data(), 0, int16_t(text.size()));
        }
    }

    void CheckReportPrintError() {
        if (ProcessPreviews()) return;
        const int16_t error = GetPrintError();
        if (error != 0 && !Cancelled()) {
            ShowErrorText(kPrintErrorText, error);
            InterruptedFlag = 1;
        }
    }

    void BeginReportPage() {
        if (!run_.pageBegun) BeginPrintDocument(PrinterPortSlot());
        run_.pageBegun = false;
        EmitPenScaleComment();
        ++run_.reportPageNumber;
        UseFont(r_->headerFont, r_->headerSize, r_->headerStyle);
        DrawBand(r_->headers, 0, r_->topMargin);
        CheckReportPrintError();
        PagePosition = r_->topMargin;
        UpdatePrintProgressIfShown();
        PrintColumnTitles();
        run_.pageFresh = true;
    }

    void EndReportPage(bool newPage) {
        if (r_->withFrame && run_.lineEnd > r_->leftMargin) {
            TbxRGBForeColor(&kGrey);
            Line(r_->leftMargin, int16_t(PagePosition - 1), int16_t(run_.lineEnd - 1), int16_t(PagePosition - 1));
            TbxRGBForeColor(&kBlack);
        }
        UseFont(r_->footerFont, r_->footerSize, r_->footerStyle);
        DrawBand(r_->footers, int16_t(run_.pageHeight - r_->bottomMargin), r_->bottomMargin);
        PagePosition = run_.pageHeight;
        UpdatePrintProgressIfShown();
        EmitLineScaleComment();
        FinishPrintDocument(nullptr, PrinterPortSlot());
        CheckReportPrintError();
        if (newPage && !Cancelled()) BeginReportPage();
    }

    void AbortReportPage() {
        EmitLineScaleComment();
        FinishPrintDocument(nullptr, PrinterPortSlot());
    }

    void Verticals(int16_t top, int16_t bottom) {
        if (!r_->withFrame) return;
        TbxRGBForeColor(&kGrey);
        int16_t x = r_->leftMargin;
        Line(x, top, x, int16_t(bottom - 1));
        for (int16_t i = 0; i < run_.ColumnCount(); ++i) {
            const ReportColumn& c = run_.Column(i);
            if (c.hidden) continue;
            x = int16_t(x + c.width);
            Line(int16_t(x - 1), top, int16_t(x - 1), int16_t(bottom - 1));
        }
        TbxRGBForeColor(&kBlack);
    }

    int16_t LineEnd() {
        int16_t x = r_->leftMargin;
        for (int16_t i = 0; i < run_.ColumnCount(); ++i)
            if (!run_.Column(i).hidden) x = int16_t(x + run_.Column(i).width);
        return x;
    }

    void PrintColumnTitles() {
        for (int16_t i = 0; i < run_.ColumnCount(); ++i) run_.Column(i).printValue = 1;
        if (ReportLineHidden(r_, 0)) return;
        int16_t h = 0;
        for (int16_t i = 0; i < run_.ColumnCount(); ++i) {
            const ReportColumn& c = run_.Column(i);
            if (c.hidden) continue;
            UseFont(c.titleFont, c.titleSize, c.titleStyle);
            h = std::max(h, LaidOutHeight(std::string(reinterpret_cast<const char*>(c.title + 1), c.title[0]),
                                          int16_t(c.width - 3)));
        }
        h = int16_t(h + 4);
        const int16_t y = PagePosition;
        int16_t x = r_->leftMargin;
        for (int16_t i = 0; i < run_.ColumnCount(); ++i) {
            const ReportColumn& c = run_.Column(i);
            if (c.hidden) continue;
            UseFont(c.titleFont, c.titleSize, c.titleStyle);
            DrawInBox(std::string(reinterpret_cast<const char*>(c.title + 1), c.title[0]), int16_t(y + 1),
                      int16_t(x + 1), int16_t(y + h - 1), int16_t(x + c.width - 2),
                      c.titleJustification ? int16_t(c.titleJustification - 10) : 0);
            x = int16_t(x + c.width);
        }
        if (r_->withFrame) {
            Verticals(y, int16_t(y + h));
            TbxRGBForeColor(&kGrey);
            Line(r_->leftMargin, y, int16_t(x - 1), y);
            Line(r_->leftMargin, int16_t(y + h - 1), int16_t(x - 1), int16_t(y + h - 1));
            TbxRGBForeColor(&kBlack);
        }
        run_.lineEnd = x;
        PagePosition = int16_t(PagePosition + h);
        UpdatePrintProgressIfShown();
    }

    static int16_t DetailJustification(const ReportColumn& c, uint8_t type) {
        if (c.detailJustification != 0) return ResolveJustification(c.detailJustification);
        return (type == 1 || type == 8 || type == 9 || type == 25) ? -1 : 0;
    }

    void PrintDetailLine() {
        if (ReportLineHidden(r_, 1)) return;
        int16_t h = 0;
        for (int16_t i = 0; i < run_.ColumnCount(); ++i) {
            const ReportColumn& c = run_.Column(i);
            if (c.hidden || !c.printValue) continue;
            UseFont(c.detailFont, c.detailSize, c.detailStyle);
            h = std::max(h, LaidOutHeight(run_.values[size_t(i)].text, int16_t(c.width - 3)));
        }
        h = int16_t(h + 4);
        const int16_t room = int16_t(run_.pageHeight - r_->bottomMargin);
        if (room < PagePosition + h && !run_.pageFresh) {
            EndReportPage(true);
            if (Cancelled()) return;
        }
        if (room < PagePosition + h) h = int16_t(std::max(0, room - PagePosition));
        const int16_t y = PagePosition;
        int16_t x = r_->leftMargin;
        for (int16_t i = 0; i < run_.ColumnCount(); ++i) {
            const ReportColumn& c = run_.Column(i);
            if (c.hidden) continue;
            if (c.printValue) {
                UseFont(c.detailFont, c.detailSize, c.detailStyle);
                DrawInBox(run_.values[size_t(i)].text, int16_t(y + 1), int16_t(x + 1), int16_t(y + h - 1),
                          int16_t(x + c.width - 2), DetailJustification(c, run_.values[size_t(i)].type));
            }
            x = int16_t(x + c.width);
        }
        Verticals(y, int16_t(y + h));
        run_.lineEnd = x;
        PagePosition = int16_t(PagePosition + h);
        run_.pageFresh = false;
        UpdatePrintProgressIfShown();
    }

    static int FunctionCount(uint8_t functions) {
        int n = 0;
        for (int k = 0; k < 5; ++k) n += (functions & (0x80 >> k)) ? 1 : 0;
        return n;
    }

    void PrintBreakRow(int16_t row) {
        if (ReportLineHidden(r_, row + 1)) return;
        const int16_t level = int16_t(r_->breakRowCount - row);
        int16_t h = 0;
        for (int16_t i = 0; i < run_.ColumnCount(); ++i) {
            const ReportColumn& c = run_.Column(i);
            if (c.hidden) continue;
            const ReportBreakRow& b = run_.Row(i, row);
            UseFont(b.rowFont, b.rowSize, b.rowStyle);
            if (b.label[0] != 0)
                h = std::max(h, LaidOutHeight(ExpandBreakLabel(b.label, BreakValueOfLevel(run_, level)),
                                              int16_t(c.width - 3)));
            else
                h = std::max<int16_t>(h, int16_t(FunctionCount(b.functions) * LineHeightOfFont()));
        }
        h = int16_t(h + 4);
        if (run_.pageHeight - r_->bottomMargin < PagePosition + h) {
            EndReportPage(true);
            if (Cancelled()) return;
        }
        const int16_t y = PagePosition;
        int16_t x = r_->leftMargin;
        for (int16_t i = 0; i < run_.ColumnCount(); ++i) {
            const ReportColumn& c = run_.Column(i);
            if (c.hidden) continue;
            const ReportBreakRow& b = run_.Row(i, row);
            UseFont(b.rowFont, b.rowSize, b.rowStyle);
            int16_t just = 0;
            std::vector<std::string> lines;
            BreakRowCellText(run_, i, row, &just, &lines);
            if (b.label[0] != 0) {
                DrawInBox(lines.empty() ? std::string() : lines[0], int16_t(y + 1), int16_t(x + 1),
                          int16_t(y + h - 1), int16_t(x + c.width - 2), just);
            } else {
                const int16_t lh = LineHeightOfFont();
                int16_t top = int16_t(y + 1);
                for (const std::string& line : lines) {
                    DrawInBox(line, top, int16_t(x + 1), int16_t(top + lh), int16_t(x + c.width - 2), just);
                    top = int16_t(top + lh);
                }
            }
            x = int16_t(x + c.width);
        }
        if (r_->withFrame) {
            Verticals(y, int16_t(y + h));
            TbxRGBForeColor(&kGrey);
            Line(r_->leftMargin, int16_t(y + h - 1), int16_t(x - 1), int16_t(y + h - 1));
            TbxRGBForeColor(&kBlack);
        }
        run_.lineEnd = x;
        PagePosition = int16_t(PagePosition + h);
        UpdatePrintProgressIfShown();
    }

    int16_t MeasureColumnContentWidth(int16_t i) {
        const ReportColumn& c = run_.Column(i);
        if (c.hidden) return 0;
        const ReportValue& v = run_.values[size_t(i)];
        int16_t width = 0;
        if (!ReportLineHidden(r_, 1)) {
            UseFont(c.detailFont, c.detailSize, c.detailStyle);
            width = TextWidth(v.text);
        }
        for (int16_t row = 1; row <= r_->breakRowCount; ++row) {
            if (ReportLineHidden(r_, row + 1)) continue;
            const ReportBreakRow& b = run_.Row(i, row);
            UseFont(b.rowFont, b.rowSize, b.rowStyle);
            if (b.label[0] != 0) {
                const std::string label(reinterpret_cast<const char*>(b.label + 1), b.label[0]);
                if (label.find('#') != std::string::npos) {
                    const int16_t level = int16_t(r_->breakRowCount - row);
                    // The value that will break is the current one.
                    std::string value;
                    if (level >= 1 && level <= r_->sortCount) {
                        const int16_t sc = int16_t(std::abs(r_->sortEntries[level - 1]) - 1);
                        if (sc >= 0 && sc < run_.ColumnCount()) value = run_.values[size_t(sc)].text;
                    }
                    width = std::max(width, TextWidth(ExpandBreakLabel(b.label, value)));
                }
                continue;
            }
            const bool numeric = v.type == 1 || v.type == 4 || v.type == 8 || v.type == 9 || v.type == 11 ||
                                 v.type == 25;
            for (int k = 0; k < 5; ++k) {
                if (!(b.functions & (0x80 >> k))) continue;
                int16_t w;
                if (!numeric || k == 4) w = TextWidth("0000000");
                else if (k == 0) w = int16_t(TextWidth(v.text) + TextWidth("0000"));
                else w = TextWidth(v.text);
                width = std::max(width, w);
            }
        }
        return width;
    }

    bool ComputeAutomaticWidths() {
        bool any = false;
        for (int16_t i = 0; i < run_.ColumnCount(); ++i)
            if (!run_.Column(i).hidden && run_.Column(i).autoWidth) any = true;
        if (!any) return true;
        const bool titles = !ReportLineHidden(r_, 0);
        for (int16_t i = 0; i < run_.ColumnCount(); ++i) {
            ReportColumn& c = run_.Column(i);
            if (c.hidden) {
                c.width = 0;
                continue;
            }
            if (!c.autoWidth) continue;
            c.width = 0;
            if (titles) {
                UseFont(c.titleFont, c.titleSize, c.titleStyle);
                c.width = TextWidth(std::string(reinterpret_cast<const char*>(c.title + 1), c.title[0]));
            }
            for (int16_t row = 1; row <= r_->breakRowCount; ++row) {
                const ReportBreakRow& b = run_.Row(i, row);
                if (ReportLineHidden(r_, row + 1) || b.label[0] == 0) continue;
                UseFont(b.rowFont, b.rowSize, b.rowStyle);
                c.width = std::max(c.width, TextWidth(std::string(reinterpret_cast<const char*>(b.label + 1), b.label[0])));
            }
        }
        const int32_t total = run_.RecordCount();
        OpenProgress(reinterpret_cast<const uint8_t*>("\0"), kWidthProgressMessage, kProgressDelayed, 255);
        bool go = true;
        for (int32_t n = 0; n < total && go; ++n) {
            if (UpdateProgress(n + 1, total)) go = false;
            if (!go) break;
            LoadReportRecord(run_, n);
            ComputeColumnValues(run_);
            for (int16_t i = 0; i < run_.ColumnCount(); ++i) {
                ReportColumn& c = run_.Column(i);
                if (!c.hidden && c.autoWidth) c.width = std::max(c.width, MeasureColumnContentWidth(i));
            }
        }
        CloseProgress();
        if (!go) return false;
        for (int16_t i = 0; i < run_.ColumnCount(); ++i) {
            ReportColumn& c = run_.Column(i);
            if (!c.hidden && c.autoWidth) c.width = int16_t(c.width + 13);
        }
        return true;
    }

private:
    ReportRun& run_;
    ReportDocument* r_;
};

} // namespace

void PrintReport(ReportRun& run, bool skipJobDialog, bool preview) {
    ReportDocument* r = run.record;
    ProcessRecord* p = CurrentProcessRecord();
    if (!p) return;
    ++PrintNestingCount;
    if (!DocumentClosed && std::abs(PrintJobOwner) == CurrentProcessNumber) {
        FinishPrintDocument(nullptr, PrinterPortSlot());
        ClosePrintPort(PrinterPortSlot());
        ClosePrintManager();
    }
    SetCursorShape(nullptr, nullptr);
    OpenPrintManager();
    Handle global = GlobalPrintRecord();
    if (global && TbxGetHandleSize(global) >= kPrintRecordBytes) std::memcpy(TbxDeref(global), r->printRecord, kPrintRecordBytes);
    if (skipJobDialog && global) TbxPrValidate(global);
    p = CurrentProcessRecord();
    const uint8_t previewBefore = p->printPreview;
    if (run.RecordCount() == 0 || (!skipJobDialog && !RunPrintJobDialog(global, true))) {
        ClosePrintManager();
        --PrintNestingCount;
        return;
    }
    p = CurrentProcessRecord();
    const uint8_t previewAfterDialog = p->printPreview;
    if (preview) p->printPreview = 1;
    run.page = TbxPrintRecordPage(global);
    run.pageHeight = int16_t(run.page.bottom - run.page.top);
    run.reportPageNumber = 0;
    Printer printer(run);
    const bool sorted = SortForReport(run, true);
    InterruptedFlag = (!sorted || !printer.ComputeAutomaticWidths()) ? 1 : 0;
    ResetReportAccumulators(run);
    bool printed = false;
    if (InterruptedFlag) {
        ClosePrintManager();
    } else {
        printed = true;
        run.pageBegun = run.pageFresh = true;
        BeginPrintDocument(PrinterPortSlot());
        InterruptedFlag = 0;
        if (!PrinterPort()) InterruptedFlag = 1;
        if (!InterruptedFlag) {
            printer.BeginReportPage();
            WalkReportRecords(run, printer, false, 0);
        }
        if (!InterruptedFlag) printer.EndReportPage(false);
        else printer.AbortReportPage();
    }
    if ((p = CurrentProcessRecord())) p->printPreview = previewAfterDialog;
    if (printed) {
        EmitLineScaleComment();
        ClosePrintPort(PrinterPortSlot());
        EndPrintProgress();
        ClosePrintManager();
    }
    if ((p = CurrentProcessRecord())) p->printPreview = previewBefore;
    --PrintNestingCount;
}
