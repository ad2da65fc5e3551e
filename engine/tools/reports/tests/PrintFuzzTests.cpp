// The printing fuzz targets driven by short campaigns: print records from
// the print manager (their size and word fields set to the limits), and
// page pictures recorded with text, shapes, regions, patterns and a pixel
// transfer, cut and mutated.
#include "engine/tools/reports/tests/PrintFuzz.h"
#include "engine/util/tests/FuzzInputs.h"

#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Printing.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

FuzzSeed RecordSeed(bool landscape, int16_t copies) {
    Handle record = TbxNewHandleClear(kPrintRecordBytes);
    TbxPrintDefault(record);
    if (landscape) {
        TbxDeref(record)[30] = 2;
        TbxPrValidate(record);
    }
    TbxSetPrintRecordWord(record, kPrintRecordCopiesOffset, copies);
    FuzzSeed seed{FuzzBytes(TbxDeref(record), TbxDeref(record) + kPrintRecordBytes),
                  {4, 8, 12, 16, 62, 64, 66, 70, 82}};
    TbxDisposeHandle(record);
    return seed;
}

// A picture recorded on a port of its own, with the offsets of its size
// word and the first opcodes' length fields.
FuzzSeed PictureSeed(int variant) {
    GrafPort port{};
    TbxOpenCPort(&port);
    GrafPtr saved = nullptr;
    TbxGetPort(&saved);
    TbxSetPort(&port);
    Rect frame{0, 0, 200, 300};
    Handle picture = TbxOpenPicture(&frame);
    TbxTextSize(int16_t(10 + variant));
    TbxMoveTo(10, 20);
    TbxDrawText("Printed page", 0, 12);
    TbxPenSize(2, 3);
    TbxLineTo(200, 120);
    Rect box{30, 30, 90, 150};
    Pattern gray{{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}};
    TbxFillRect(&box, &gray);
    TbxFrameOval(&box);
    Handle region = TbxNewRgn();
    Rect inner{100, 100, 140, 180};
    TbxRectRgn(region, &inner);
    TbxPaintRgn(region);
    TbxDisposeRgn(region);
    if (variant) {
        uint32_t pixels[16];
        for (int i = 0; i < 16; ++i) pixels[i] = i % 3 ? 0xFF0000u : 0x00FF00u;
        PixMap map{};
        map.baseAddr = reinterpret_cast<Ptr>(pixels);
        map.rowBytes = int16_t(0x8000 | 16);
        map.bounds = Rect{0, 0, 4, 4};
        map.pixelSize = 32;
        map.cmpCount = 3;
        map.cmpSize = 8;
        Rect from{0, 0, 4, 4}, to{150, 200, 170, 220};
        TbxCopyBits(reinterpret_cast<BitMap*>(&map), &port.portBits, &from, &to, 0, 0);
    }
    TbxMoveTo(10, 180);
    TbxTextFace(kBold);
    TbxDrawText("Total", 0, 5);
    TbxClosePicture();
    TbxSetPort(saved);
    TbxCloseCPort(&port);
    FuzzSeed seed{FuzzBytes(TbxDeref(picture), TbxDeref(picture) + TbxGetHandleSize(picture)), {0, 2, 4, 6, 8}};
    TbxDisposeHandle(picture);
    return seed;
}

} // namespace

TEST(PrintFuzz, AnyPrintRecordValidatesOnceAndItsDocumentLeavesNothingBehind) {
    std::vector<FuzzSeed> seeds = {RecordSeed(false, 1), RecordSeed(true, 3), {FuzzBytes(120, 0xFF), {}},
                                   {FuzzBytes(120, 0x7F), {}}};
    FuzzCounts counts = RunFuzzCampaign(&PrintRecordFuzzInput, seeds, 40, 40, 0x9121);
    EXPECT_GT(counts.accepted, 0) << "the print manager's own records need no change";
    EXPECT_GT(counts.refused, 0);
    TbxResetPrinting();
}

TEST(PrintFuzz, DamagedPagePicturesWriteWhatCameBeforeTheDamage) {
    std::vector<FuzzSeed> seeds = {PictureSeed(0), PictureSeed(1)};
    FuzzCounts counts = RunFuzzCampaign(&PagePictureFuzzInput, seeds, 12, 20, 0x9122);
    EXPECT_GT(counts.accepted, 0);
    EXPECT_GT(counts.refused, 0);
}
