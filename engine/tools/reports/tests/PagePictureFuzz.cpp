/*
 * Feeds arbitrary bytes as a picture through the PDF page writer and checks the file that results.
 * The picture is written to a temporary PDF, which must be closed before it is read back. The same
 * picture is then played onto a counter, and the number of text runs there must equal the number
 * found in the file's inflated streams. The cross-reference table is checked against the objects
 * too, and the input must come through unchanged.
 */
#include "engine/tools/reports/tests/PrintFuzz.h"
#include "engine/tools/reports/tests/TextRunTarget.h"
#include "engine/util/tests/FuzzInputs.h"

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/PicturePdf.h"
#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Text.h"
#include "platform/win32/PdfDocument.h"

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Counts what the walk draws: the text runs.
class RunCounter : public TextRunTarget {
public:
    int runs = 0;

protected:
    // A run the page writes: some characters in a face that opens.
    void Run(Point, const uint8_t*, int16_t count, int16_t font, int16_t size, int16_t face) override {
        // Empty runs and faces that do not open put no text on the page, so counting them would
        // make the totals differ for a correct file.
        if (count > 0 && TbxFaceOfStyle(font, size, face)) ++runs;
    }
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The text runs of every deflated content stream of the file.
int CountTextRuns(const std::string& pdf) {
    int runs = 0;
    for (size_t at = pdf.find("/Filter /FlateDecode"); at != std::string::npos;
         at = pdf.find("/Filter /FlateDecode", at + 1)) {
        // Font files are left alone.
        const size_t dictionary = pdf.rfind("<<", at);
        // A /Length1 between the start of the dictionary and its filter marks an embedded font
        // program, whose bytes are not page content.
        if (dictionary != std::string::npos && pdf.find("/Length1", dictionary) < at) continue;
        size_t start = pdf.find("stream\n", at);
        size_t end = pdf.find("\nendstream", start);
        if (start == std::string::npos || end == std::string::npos) break;
        start += 7;
        std::string out;
        int status = Z_BUF_ERROR;
        uLongf size = 0;
        // The inflated size is not known beforehand, and Z_BUF_ERROR says only that the room was
        // too small. The buffer grows fourfold from 64 KiB to at most 256 MiB; a stream that needs
        // more is not counted.
        for (size_t room = 1 << 16; status == Z_BUF_ERROR && room <= (size_t(1) << 28); room *= 4) {
            out.assign(room, '\0');
            size = uLongf(out.size());
            status = uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                                reinterpret_cast<const Bytef*>(pdf.data() + start), uLong(end - start));
        }
        if (status != Z_OK) continue;
        out.resize(size);
        // Each run is expected to end in this operator sequence, so its occurrences are the runs.
        for (size_t t = out.find("] TJ ET\n"); t != std::string::npos; t = out.find("] TJ ET\n", t + 1)) ++runs;
    }
    return runs;
}

// Every entry of the cross-reference table names the offset of its object.
bool OffsetsPointAtObjects(const std::string& pdf) {
    size_t at = pdf.rfind("\nxref\n");
    if (at == std::string::npos) return false;
    at += 6;
    int first = 0, count = 0;
    if (std::sscanf(pdf.c_str() + at, "%d %d", &first, &count) != 2 || count < 1) return false;
    at = pdf.find('\n', at) + 1;
    // Entries are exactly 20 bytes, the first ten being the offset in digits, so entry i starts 20
    // * i after the header line.
    for (int i = 0; i < count; ++i, at += 20) {
        if (at + 20 > pdf.size()) return false;
        long offset = std::atol(pdf.substr(at, 10).c_str());
        // Entry 0 heads the list of free objects and has no object to point at.
        if (i == 0) continue;
        const std::string head = std::to_string(first + i) + " 0 obj";
        // The bounds are tested first because compare throws when its position is past the end of
        // the string.
        if (offset < 0 || size_t(offset) + head.size() > pdf.size() || pdf.compare(size_t(offset), head.size(), head) != 0)
            return false;
    }
    return true;
}

} // namespace

// Returns 1 when the player knew the whole picture, and 0 when it did not or the input was
// skipped. Input above 64 KiB is skipped.
int PagePictureFuzzInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    FuzzInput input = NewFuzzInput(data, size);
    if (!input.handle) return 0;
    // Made once per process and reused for each input; the process number keeps fuzzers running
    // side by side out of each other's file.
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("qz_page_fuzz_" + std::to_string(::getpid()) + ".pdf")).string();
    win32::PdfDocument pdf;
    FuzzCheck(pdf.Open(path), "the PDF opens");
    PdfPageGeometry geometry;
    FuzzCheck(AddPicturePdfPage(pdf, input.handle, geometry), "the page is written");
    FuzzCheck(pdf.Close(), "the PDF closes");
    FuzzCheck(size == 0 || std::memcmp(TbxDeref(input.handle), data, size) == 0, "the picture is left as it was");
    RunCounter counter;
    // Uses the rectangle the page was written with, so both passes draw under the same conditions.
    const bool known = PlayPictureOnto(input.handle, geometry.destination, counter);
    const std::string bytes = ReadFile(path);
    FuzzCheck(bytes.compare(0, 8, "%PDF-1.4") == 0 && bytes.find("%%EOF") != std::string::npos, "a whole PDF");
    FuzzCheck(OffsetsPointAtObjects(bytes), "the cross-reference offsets point at their objects");
    FuzzCheck(CountTextRuns(bytes) == counter.runs, "every text run drawn before the damage is written");
    DisposeFuzzInput(&input);
    std::remove(path.c_str());
    return known ? 1 : 0;
}

#ifdef QZ_FUZZ_MAIN
// The fuzzing driver expects 0, so the result of the check is dropped here.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PagePictureFuzzInput(data, size);
    return 0;
}
#endif
