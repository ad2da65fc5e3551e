// The report document's reader under any bytes, in both formats (with the
// format marker, and the older files without it). A refused file answers
// an error, leaves the record owning nothing and allocates nothing; an
// accepted one holds counts the engine can trust, and, written and read
// again, writes the same bytes; once freed nothing of the read stays.
#include "engine/tools/reports/Reports.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

#include <cstdlib>
#include <cstring>
#include <vector>

int ReportDocumentFuzzInput(const uint8_t* data, size_t size) {
    const int32_t start = TbxLiveHandleCount();
    FuzzInput input = NewFuzzInput(data, size);
    const int32_t withInput = TbxLiveHandleCount();
    const uint8_t* bytes = input.handle ? TbxDeref(input.handle) : nullptr;
    const int32_t length = size > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(size);
    ReportDocument d;
    std::memset(&d, 0x5A, sizeof d);
    int accepted = 0;
    if (ReadReportDocumentBytes(bytes, length, &d) != noErr) {
        FuzzCheck(d.columns == 0 && d.columnCount == 0, "a refused file leaves the record owning nothing");
        FuzzCheck(TbxLiveHandleCount() == withInput, "a refused file allocates nothing");
    } else {
        accepted = 1;
        FuzzCheck(d.columnCount >= 0 && d.breakRowCount >= 1, "the counts can be trusted");
        FuzzCheck(d.sortCount >= 0 && d.sortCount <= kMostReportSortEntries, "at most 20 sort entries");
        for (int16_t k = 0; k < d.sortCount; ++k)
            FuzzCheck(std::abs(d.sortEntries[k]) >= 1 && std::abs(d.sortEntries[k]) <= d.columnCount,
                      "a sort entry names a column");
        FuzzCheck(d.defaultFont >= 0, "the default font is positive");
        FuzzCheck(d.columns && TbxGetHandleSize(d.columns) == d.columnCount * int32_t(sizeof(ReportColumn)),
                  "one entry a column");
        for (int16_t i = 0; i < d.columnCount; ++i) {
            const ReportColumn& c = ReportColumns(&d)[i];
            FuzzCheck(c.breakRows && TbxGetHandleSize(c.breakRows) == d.breakRowCount * kReportBreakRowBytes,
                      "every column has its break rows");
            FuzzCheck(c.isFieldColumn || c.formula, "a formula column has a formula");
        }
        std::vector<uint8_t> once, twice;
        WriteReportDocumentBytes(&d, &once);
        ReportDocument again;
        FuzzCheck(ReadReportDocumentBytes(once.data(), int32_t(once.size()), &again) == noErr,
                  "what was read is written readably");
        WriteReportDocumentBytes(&again, &twice);
        FuzzCheck(once == twice, "written again, the document is the same");
        FuzzCheck(std::memcmp(&d.topMargin, &again.topMargin, 606) == 0, "the record reads back the same");
        DisposeReportColumns(&again);
        DisposeReportColumns(&d);
    }
    DisposeFuzzInput(&input);
    FuzzCheck(TbxLiveHandleCount() == start, "nothing stays allocated");
    return accepted;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReportDocumentFuzzInput(data, size);
    return 0;
}
#endif
