// Chart data from any text: a refused text answers 56 or 57 and makes
// nothing; a text read gives a value per category in every series and a
// name per series; nothing is read outside the text (its handle is exactly
// its size, the room after it poisoned) and nothing stays allocated. The
// column readers of the creation dialog go over the same text.
#include "engine/chart/document/tests/ChartFuzzInputs.h"

#include "engine/chart/charts/ChartRecord.h"
#include "engine/chart/document/ChartTextData.h"
#include "engine/util/tests/FuzzInputs.h"
#include "platform/toolbox/Memory.h"

int ChartTextDataFuzzInput(const uint8_t* data, size_t size) {
    const int32_t start = TbxLiveHandleCount();
    ChartArea area{};
    FuzzInput input = NewFuzzInput(data, size);
    Handle series = 0, categories = 0, names = 0;
    // The text is read in a handle of exactly its size: ASan sees a read
    // past it.
    const OSErr err = input.handle ? ChartDataFromText(&area, input.handle, &series, &categories, &names)
                                   : kErrTextNotATable;
    if (err != noErr) {
        FuzzCheck(err == kErrTextNotATable || err == kErrTextNotNumbers, "a refused text answers 56 or 57");
        FuzzCheck(!series && !categories && !names, "a refused text makes no chart data");
    } else {
        FuzzCheck(SeriesCount(series) >= 1, "at least one series");
        const int32_t rows = SeriesEntryCount(categories);
        FuzzCheck(rows >= 1 && SeriesEntryCount(names) == SeriesCount(series), "a name per series");
        for (int16_t s = 1; s <= SeriesCount(series); ++s)
            FuzzCheck(SeriesEntryCount(SeriesValues(series, s)) == rows, "a value per category");
    }
    DisposeHandlePairList(&area, &series);
    DisposeSeriesBlock(&area, &categories);
    DisposeSeriesBlock(&area, &names);
    if (input.handle) {
        // The creation dialog's column readers over the same text: a
        // refused column makes no block, and one column read alone holds
        // the rows the three-column reader counts.
        Handle column = 0;
        const OSErr one = ChartColumnFromText(&area, input.handle, 1, &column);
        if (one != noErr) FuzzCheck(!column, "a refused column makes no block");
        const int16_t wanted[3] = {1, 0, 0};
        Handle blocks[3] = {0, 0, 0};
        int32_t count = 0;
        const OSErr three = ChartDataFromTextColumns(&area, input.handle, wanted, blocks, &count);
        if (three != noErr) FuzzCheck(!blocks[0] && !blocks[1] && !blocks[2], "refused columns make no blocks");
        if (one == noErr && three == noErr)
            FuzzCheck(SeriesEntryCount(column) == count, "a column read alone holds the rows the columns give");
        TextColumnHeadings(input.handle);
        DisposeSeriesBlock(&area, &column);
        for (Handle& block : blocks) DisposeSeriesBlock(&area, &block);
    }
    DisposeFuzzInput(&input);
    FuzzCheck(TbxLiveHandleCount() == start, "nothing stays allocated");
    return err == noErr;
}

#ifdef QZ_FUZZ_MAIN
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ChartTextDataFuzzInput(data, size);
    return 0;
}
#endif
