// Print settings: the exact bytes of the 'XPRI' stream and its reading in
// either byte order, the reader's codes and what an error leaves, the
// defaults, the paper-code table, the print job's use count, and the fuzz
// campaign of cut and damaged streams.
#include "../../../foundation/tests/EngineDouble.h"
#include "framework/foundation/Stream.h"
#include "framework/views/printing/PrintSettings.h"
#include "framework/views/printing/tests/PrintSettingsFuzz.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Settings whose validation a printer would do: it marks them valid and may
// change the paper, or raise the minimum margins.
class CheckedSettings : public PrintSettings {
public:
    using PrintSettings::PrintSettings;
    // The page is altered before the base class validates, so the base works on the altered
    // values. The flag is set last, so markValid decides it whatever the base class left there.
    void Validate() override {
        if (minimum >= 0) page.minimumLeft = page.minimumRight = page.minimumTop = page.minimumBottom = minimum;
        if (changePaper) page.paperCode = 1;
        PrintSettings::Validate();
        validated = markValid;
    }
    bool markValid = true;
    // Paper code 1 differs from the 9 in Sample, which is what lets the reader notice a change and
    // answer kPrintChangedByPrinter.
    bool changePaper = false;
    // A negative value leaves the page's minimum margins alone; 0 is a real minimum and is
    // applied.
    int32_t minimum = -1;
};

// Builds a stream by hand, independently of the writer under test. Each call appends and returns
// the object for chaining. The order applies at the moment of appending, so msb has to be set
// before the first number.
struct Bytes {
    std::vector<uint8_t> data;
    bool msb = true;
    Bytes& Long(uint32_t v) {
        // Most significant first, 0x58505249 is appended as 58 50 52 49; otherwise as 49 52 50 58.
        for (int i = 0; i < 4; ++i) data.push_back(uint8_t(msb ? v >> (24 - 8 * i) : v >> (8 * i)));
        return *this;
    }
    Bytes& Short(uint16_t v) {
        data.push_back(uint8_t(msb ? v >> 8 : v));
        data.push_back(uint8_t(msb ? v : v >> 8));
        return *this;
    }
    // Appends the characters without a terminator, a length or padding, and in the same order
    // whatever msb says. A record's length has to be appended by the caller first.
    Bytes& Raw(const char* text) {
        data.insert(data.end(), text, text + std::strlen(text));
        return *this;
    }
};

// The tags as numbers, so that Long turns them around along with the other values: 0x58505249 is
// 'XPRI' in ASCII.
constexpr uint32_t kXPRI = 0x58505249, kUPRI = 0x55505249, kMPRI = 0x4D505249, kWPRI = 0x57505249;

// A stream of the settings: paper 9, landscape, A4 sizes, margins 1000,
// 1100, 1200, 1300, scale 90, 300 x 600 dots per inch, and a Macintosh and
// a Windows record.
Bytes Sample(bool msb) {
    Bytes b;
    b.msb = msb;
    b.Long(kXPRI).Long(2).Long(kUPRI).Short(9).Short(1).Long(29700).Long(21000);
    // The margins go into the stream as left, right, top, bottom, while GetMargins hands them out
    // as left, top, right, bottom.
    b.Long(1000).Long(1100).Long(1200).Long(1300).Short(90).Short(300).Short(600);
    // The Windows tag follows the three bytes of "MAC" directly, since records are not padded to
    // an even length. The whole stream is 70 bytes: 8 of header, 38 of page, 11 and 13 of records.
    b.Long(kMPRI).Long(3).Raw("MAC").Long(kWPRI).Long(5).Raw("WINDO");
    return b;
}

int32_t Read(PrintSettings* settings, const std::vector<uint8_t>& bytes, bool msb) {
    return ReadPrintSettingsBytes(settings, bytes.data(), bytes.size(), msb ? kMsbFirst : kLsbFirst);
}

std::vector<uint8_t> Write(PrintSettings* settings, bool msb) {
    return PrintSettingsBytes(settings, msb ? kMsbFirst : kLsbFirst);
}

// Copies by the handle's size, as a record has no terminator. A null handle and an empty record
// both give an empty string.
std::string Record(Handle h) {
    return h ? std::string(reinterpret_cast<char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h))) : "";
}

} // namespace

class PrintSettingsTest : public BridgeTest {};

TEST_F(PrintSettingsTest, AStreamRoundTripsByteForByteAndReadsInTheOtherByteOrder) {
    for (bool writtenMsb : {true, false}) {
        Bytes sample = Sample(writtenMsb);
        // Read by a stream set to the other order: the tag reads 'IRPX'.
        for (bool readMsb : {writtenMsb, !writtenMsb}) {
            CheckedSettings settings;
            // The result is 0 only because CheckedSettings marks itself valid; the base class
            // would answer kPrintNotValidated for the same bytes.
            EXPECT_EQ(Read(&settings, sample.data, readMsb), 0) << writtenMsb << readMsb;
            EXPECT_EQ(settings.GetPaperCode(), 9);
            EXPECT_TRUE(settings.IsLandscape());
            EXPECT_EQ(settings.GetScale(), 90);
            int32_t w, h, l, t, r, b;
            settings.GetPaperSize(&w, &h);
            EXPECT_EQ(w, 29700);
            EXPECT_EQ(h, 21000);
            settings.GetMargins(&l, &t, &r, &b);
            EXPECT_EQ(l, 1000);
            EXPECT_EQ(r, 1100);
            EXPECT_EQ(t, 1200);
            EXPECT_EQ(b, 1300);
            int16_t x, y;
            settings.GetResolution(&x, &y);
            EXPECT_EQ(x, 300);
            EXPECT_EQ(y, 600);
            EXPECT_EQ(Record(settings.GetMacRecord()), "MAC");
            EXPECT_EQ(Record(settings.GetWindowsRecord()), "WINDO");
            // Written in the order it was made, the stream comes back whole.
            EXPECT_EQ(Write(&settings, writtenMsb), sample.data);
        }
    }
}

TEST_F(PrintSettingsTest, TheReaderAnswersItsCodesAndAnErrorLeavesTheDefaults) {
    PrintSettings defaults;
    defaults.ResetToDefaults();
    // The expected bytes come from the writer itself, so the test does not depend on what the
    // defaults are, only on a refused stream leaving the same ones.
    std::vector<uint8_t> expectDefaults = Write(&defaults, true);
    EXPECT_EQ(PrintSettings().ReadFromStream(nullptr, 0), kPrintNoStream);

    Bytes ended;
    // Only the tag and version. Ending where the next chunk would begin is not an error, unlike
    // ending inside one.
    ended.Long(kXPRI).Long(2);
    Bytes other;
    // The last byte is 48 instead of 49, so the tag matches in neither byte order.
    other.Long(0x58505248).Long(2);
    Bytes hugeRecord;
    // Announces almost 2^31 bytes and supplies three. The handle count checked below also shows
    // that no memory taken for the record stays behind.
    hugeRecord.Long(kXPRI).Long(2).Long(kWPRI).Long(0x7FFFFFF0).Raw("WIN");
    Bytes negativeRecord;
    // Read as a signed number, this length is -1.
    negativeRecord.Long(kXPRI).Long(2).Long(kMPRI).Long(0xFFFFFFFF);
    std::vector<uint8_t> cutPage = Sample(true).data;
    // Twenty bytes end after the paper's width: 8 of header, 4 of tag, 2 of paper code, 2 of
    // orientation and 4 of width. The height is missing.
    cutPage.resize(20);
    Bytes unknown = Sample(true);
    unknown.Long(0x4E4F4E45).Long(77); // a later tag the reader does not know
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool markValid, changePaper;
        int32_t result;
        // Set for the refused streams, where the settings must equal the defaults and no handle
        // may be left. The codes about validation keep what was read, so those cases compare only
        // the result.
        bool defaults;
    } cases[] = {
        {"ends after the version", ended.data, true, false, 0, false},
        {"not validated", Sample(true).data, false, false, kPrintNotValidated, false},
        {"changed by the printer", Sample(true).data, true, true, kPrintChangedByPrinter, false},
        {"unknown tags stop the reader", unknown.data, true, false, 0, false},
        {"not a settings stream", other.data, true, false, kPrintNotSettings, true},
        {"a record beyond the stream", hugeRecord.data, true, false, 200, true},
        {"a negative record length", negativeRecord.data, true, false, 200, true},
        {"a page cut short", cutPage, true, false, 200, true},
        {"no bytes at all", {}, true, false, 200, true},
    };
    for (const Case& c : cases) {
        CheckedSettings settings;
        // Both flags must be set before the reading, because the reader's result depends on the
        // validation they steer.
        settings.markValid = c.markValid;
        settings.changePaper = c.changePaper;
        int32_t live = TbxLiveHandleCount();
        EXPECT_EQ(Read(&settings, c.bytes, true), c.result) << c.what;
        if (c.defaults) {
            EXPECT_EQ(Write(&settings, true), expectDefaults) << c.what;
            EXPECT_EQ(TbxLiveHandleCount(), live) << c.what;
        }
    }
    // The base settings never validate themselves: that is a printer's.
    PrintSettings base;
    EXPECT_EQ(Read(&base, Sample(true).data, true), kPrintNotValidated);
    EXPECT_EQ(base.GetPaperCode(), 9) << "what was read stays";
    PrintSettings empty;
    EXPECT_EQ(Read(&empty, ended.data, true), kPrintNotValidated) << "no chunk error";
    // ResetToDefaults would give -1 here, so 0 shows that a stream with no chunks does not bring
    // in the defaults.
    EXPECT_EQ(empty.GetPaperCode(), 0);
    EXPECT_EQ(empty.GetScale(), 100);
}

TEST_F(PrintSettingsTest, DefaultsPutMarginsOnAWholeStepPastTheMinimum) {
    // The margin is the first multiple of 500 strictly above the minimum: 499 gives 500, but 500
    // already gives 1000, and 635 gives 1000 as well.
    for (auto [minimum, margin] : std::vector<std::pair<int32_t, int32_t>>{{0, 500}, {635, 1000}, {500, 1000}, {499, 500}}) {
        CheckedSettings settings;
        settings.minimum = minimum;
        // The minimum reaches the page only through Validate, so the larger margins also show that
        // ResetToDefaults validates before it places them.
        settings.ResetToDefaults();
        int32_t l, t, r, b;
        settings.GetMargins(&l, &t, &r, &b);
        EXPECT_EQ(l, margin) << minimum;
        EXPECT_EQ(b, margin) << minimum;
        EXPECT_EQ(settings.GetPaperCode(), -1);
        int32_t first, last, highest;
        settings.GetPageRange(&first, &last, &highest);
        EXPECT_EQ(first, 1);
        EXPECT_EQ(last, 9999);
        EXPECT_EQ(highest, 9999);
    }
}

TEST_F(PrintSettingsTest, PageRecordsRaiseMinimumsAndScaledSizesFollowTheScale) {
    PrintSettings settings;
    // Given as left, top, right, bottom. These margins matter after the record is set, because
    // they act as lower bounds for its minimums.
    settings.SetMargins(800, 900, 1000, 1100);
    PageRecord record;
    record.paperCode = 1;
    record.width = 21590, record.height = 27940;
    record.minimumLeft = 1200, record.minimumTop = 100;
    record.left = 300, record.top = 300, record.right = 300, record.bottom = 300;
    record.scale = 50;
    settings.SetPageRecord(record);
    int32_t l, t, r, b;
    settings.GetMinimumMargins(&l, &t, &r, &b);
    EXPECT_EQ(l, 1200) << "the record's minimum was larger";
    EXPECT_EQ(t, 900) << "the margin held before was larger";
    settings.GetMargins(&l, &t, &r, &b);
    EXPECT_EQ(l, 1200) << "margins are never below their minimum";
    // The record asks for 300, but the 1000 held before has become the right minimum and lifts the
    // margin to it.
    EXPECT_EQ(r, 1000);
    int32_t w, h;
    settings.GetPrintableSize(&w, &h);
    // Paper width less both side margins, 18390, at full size: the scale of 50 does not enter
    // here.
    EXPECT_EQ(w, 21590 - 1200 - 1000);
    settings.GetScaledPaperSize(&w, &h);
    // Half of 21590, from the scale of 50 percent; the minimum of 1200 becomes 600 below in the
    // same way.
    EXPECT_EQ(w, 10795);
    EXPECT_EQ(h, 13970);
    settings.GetScaledMinimumMargins(&l, &t, &r, &b);
    EXPECT_EQ(l, 600);
}

TEST(PaperSizes, CodesAndSizesTranslateBothWays) {
    struct Case {
        int16_t code;
        int32_t width, height;
    } sizes[] = {{1, 21590, 27940}, {9, 21000, 29700}, {4, 43180, 27940}, {35, 17600, 12500},
                 {38, 9200, 16510}, {24, 0, 0}, {48, 0, 0}, {0, 0, 0}, {69, 0, 0}, {-1, 0, 0}};
    for (const Case& c : sizes) {
        // Starting at -1 makes the test fail if the function leaves its outputs untouched instead
        // of setting them to 0.
        int32_t w = -1, h = -1;
        PaperSizeFromCode(c.code, &w, &h);
        EXPECT_EQ(w, c.width) << c.code;
        EXPECT_EQ(h, c.height) << c.code;
    }
    struct Back {
        int32_t width, height;
        int16_t code;
    } codes[] = {{21590, 27940, 1}, {21594, 27948, 1}, {21590, 10000, 1}, {21000, 29700, 9},
                 {43180, 27940, 4}, {21100, 29800, 9}, {21010, 29710, 54}, {29700, 42000, 8}};
    for (const Back& c : codes) EXPECT_EQ(PaperCodeFromSize(c.width, c.height), c.code) << c.width << "x" << c.height;
    // Every fixed size finds its own code or an earlier one of the same size.
    for (int16_t code = 1; code <= 68; ++code) {
        int32_t w, h;
        PaperSizeFromCode(code, &w, &h);
        // A width of 0 marks a code without a fixed size, so there is nothing to search for.
        if (w == 0) continue;
        int16_t found = PaperCodeFromSize(w, h);
        int32_t fw, fh;
        PaperSizeFromCode(found, &fw, &fh);
        EXPECT_TRUE(found <= code && fw == w && fh == h) << code;
    }
}

TEST_F(PrintSettingsTest, ThePrintJobIsTakenOnceAndReleasedAtTheLastRelease) {
    int32_t holder = 0;
    // The current process is number 4. Both ways of asking answer with holder, captured by
    // reference so that later assignments change the reply; 0 lets the job be taken.
    engine.On(kSelCurrentProcess, [](EngineCallbackBlock& b) { b.long1.Set(4); });
    engine.On(kSelAcquirePrinter, [&](EngineCallbackBlock& b) { b.long1.Set(holder); });
    engine.On(kSelTakeFreePrinter, [&](EngineCallbackBlock& b) { b.long1.Set(holder); });
    engine.On(kSelReleasePrinter, [](EngineCallbackBlock&) {});
    PrintSettings settings;
    EXPECT_TRUE(settings.AcquirePrintJob(true));
    EXPECT_TRUE(settings.AcquirePrintJob(false));
    EXPECT_EQ(settings.GetUseCount(), 2);
    // The two counts are added because the argument selects which request is made. The second call
    // only raises the use count, as the job is already held.
    EXPECT_EQ(engine.Count(kSelAcquirePrinter) + engine.Count(kSelTakeFreePrinter), 1) << "asked once";
    settings.ReleasePrintJob();
    EXPECT_EQ(engine.Count(kSelReleasePrinter), 0);
    settings.ReleasePrintJob();
    // The engine is told only when the count falls from 1 to 0, so each successful acquire needs
    // its own release.
    EXPECT_EQ(engine.Count(kSelReleasePrinter), 1);
    settings.ReleasePrintJob();
    EXPECT_EQ(settings.GetUseCount(), 0) << "never below 0";
    EXPECT_EQ(engine.Count(kSelReleasePrinter), 1);
    // Another process holds it: the free-only ask fails; the current one
    // holding it already counts nothing but notes it.
    holder = 2;
    EXPECT_FALSE(settings.AcquirePrintJob(false));
    holder = 4;
    // The holder is now the current process itself. The call still answers false and leaves the
    // count at 0, so no release is due for it.
    EXPECT_FALSE(settings.AcquirePrintJob(true));
    EXPECT_TRUE(settings.WasOwner());
    EXPECT_EQ(settings.GetUseCount(), 0);
}

TEST_F(PrintSettingsTest, CutAndDamagedStreamsInBothByteOrdersKeepTheReadersInvariants) {
    // A fixed seed gives the same damaged streams in each run, so a failure can be repeated.
    std::mt19937 random(8);
    int accepted = 0, runs = 0;
    for (bool msb : {true, false}) {
        std::vector<uint8_t> seed = Sample(msb).data;
        for (uint8_t reader : {0, 2}) {
            // Bit 0 is the byte order and bit 1 the reader. Least significant first with the
            // printer's reader gives 3.
            uint8_t mode = uint8_t((msb ? 0 : 1) | reader);
            // Includes both ends: a cut of 0 leaves the mode byte alone, and the last one passes
            // the whole sample.
            for (size_t cut = 0; cut <= seed.size(); ++cut) {
                std::vector<uint8_t> input{mode};
                input.insert(input.end(), seed.begin(), seed.begin() + long(cut));
                // The invariants are checked inside the call, which aborts when one is broken. The
                // sum only counts the streams taken.
                accepted += PrintSettingsFuzzInput(input.data(), input.size());
                ++runs;
            }
            for (int i = 0; i < 400; ++i) {
                std::vector<uint8_t> input{mode};
                input.insert(input.end(), seed.begin(), seed.end());
                int changes = 1 + int(random() % 4);
                // The added 1 keeps the mode byte intact. The same byte may be hit twice or
                // receive its old value, so up to four bytes really change.
                for (int k = 0; k < changes; ++k) input[1 + random() % seed.size()] = uint8_t(random());
                accepted += PrintSettingsFuzzInput(input.data(), input.size());
                ++runs;
            }
            // Lengths near 2^31 and past the data.
            for (uint32_t length : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x01000000u, 156u, 157u}) {
                Bytes b;
                b.msb = msb;
                // "short" supplies five bytes, so even 156 is past the data; 0x80000000 and
                // 0xFFFFFFFF are negative when read as signed numbers.
                b.Long(kXPRI).Long(1).Long(kWPRI).Long(length).Raw("short");
                std::vector<uint8_t> input{mode};
                input.insert(input.end(), b.data.begin(), b.data.end());
                accepted += PrintSettingsFuzzInput(input.data(), input.size());
                ++runs;
            }
        }
    }
    // Together the two bounds keep the campaign meaningful: a reader that refused everything, or
    // took everything, would satisfy the checks of just one branch.
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, runs);
    // An empty input returns before the mode byte is read, so the null pointer is never
    // dereferenced.
    EXPECT_EQ(PrintSettingsFuzzInput(nullptr, 0), 0);
}
