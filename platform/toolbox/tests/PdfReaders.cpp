/*
 * Runs command line PDF tools and measures how well two page images match. RenderPdfPage has
 * pdftoppm write a temporary PPM file, which ReadPpm loads into a Surface. InkAgreement then
 * compares two surfaces through Covered, once in each direction. Failures come back as false or as
 * empty text, so a caller can tell a missing tool from a poor match.
 */
#include "platform/toolbox/tests/PdfReaders.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

std::string ShellQuoted(const std::string& text) {
    std::string out = "'";
    // Inside single quotes the shell takes everything literally except the quote itself. That one
    // closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool ReaderInstalled(const char* program) {
    // The name goes into the command unquoted, so it must be a plain program name.
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string RunReader(const std::string& commandLine) {
    std::string out;
    std::FILE* pipe = ::popen((commandLine + " 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

namespace {

// A binary PPM (P6, 8-bit) as pixels.
bool ReadPpm(const std::string& path, Surface& out) {
    std::ifstream in(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = 0;
    // Skips white space and # comments, then takes the run up to the next white space. At the end
    // of the data it returns an empty string, which atoi turns into 0 and the size check refuses.
    auto token = [&]() {
        while (at < data.size()) {
            if (data[at] == '#') {
                while (at < data.size() && data[at] != '\n') ++at;
            } else if (std::isspace(static_cast<unsigned char>(data[at]))) {
                ++at;
            } else {
                break;
            }
        }
        size_t start = at;
        while (at < data.size() && !std::isspace(static_cast<unsigned char>(data[at]))) ++at;
        return data.substr(start, at - start);
    };
    if (token() != "P6") return false;
    int width = std::atoi(token().c_str()), height = std::atoi(token().c_str()), depth = std::atoi(token().c_str());
    // Exactly one white space byte separates the header from the pixels. Skipping more could
    // swallow pixel bytes that happen to look like white space.
    ++at;
    // The size check comes before any pixel is read: a 2 by 2 image needs 12 bytes after the
    // header.
    if (width <= 0 || height <= 0 || depth != 255 || data.size() < at + size_t(width) * height * 3) return false;
    if (!ResizeSurface(out, width, height)) return false;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const uint8_t*>(data.data() + at + (size_t(y) * width + x) * 3);
            out.Row(y)[x] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    return true;
}

bool Ink(uint32_t pixel) {
    int r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
    // The three channels are summed against 384, so grey 127 is ink and grey 128 is not, while
    // pure red, at 255, counts as ink.
    return r + g + b < 3 * 128;
}

// The share of a's ink with b's ink within one pixel.
double Covered(const Surface& a, const Surface& b) {
    int64_t ink = 0, near = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            if (!Ink(a.Row(y)[x])) continue;
            ++ink;
            bool found = false;
            for (int dy = -1; dy <= 1 && !found; ++dy)
                for (int dx = -1; dx <= 1 && !found; ++dx) {
                    int px = x + dx, py = y + dy;
                    // Neighbours outside b are skipped, which also allows the two images to differ
                    // in size.
                    found = px >= 0 && py >= 0 && px < b.width && py < b.height && Ink(b.Row(py)[px]);
                }
            near += found;
        }
    // Having no ink counts as fully covered, which avoids dividing by zero. If just one image is
    // blank, the other direction gives 0 and the smaller value shows it.
    return ink == 0 ? 1.0 : double(near) / double(ink);
}

} // namespace

bool RenderPdfPage(const std::string& pdf, int page, int dpi, Surface& out) {
    // The process id keeps test processes running at the same time from overwriting each other's
    // image.
    std::string base = std::filesystem::temp_directory_path() / ("qz_render_" + std::to_string(::getpid()));
    // With -singlefile the tool adds no page number, so the result is the base name plus .ppm.
    std::string command = "pdftoppm -r " + std::to_string(dpi) + " -aa no -aaVector no -f " + std::to_string(page) +
                          " -l " + std::to_string(page) + " -singlefile " + ShellQuoted(pdf) + " " +
                          ShellQuoted(base);
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return false;
    bool ok = ReadPpm(base + ".ppm", out);
    std::filesystem::remove(base + ".ppm");
    return ok;
}

// Both directions are needed: if b has just half of a's strokes, b is fully covered by a, but a is
// covered by about 0.5, and that is the result.
double InkAgreement(const Surface& a, const Surface& b) { return std::min(Covered(a, b), Covered(b, a)); }
