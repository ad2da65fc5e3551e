/*
 * Marks each document window once it has been fully drawn and writes PNG files of window pixels,
 * all from one process-wide state. ScreenshotWindowDrawn marks a window and may call Save;
 * ScreenshotWindowsAtQuit calls Save without looking at the marks. Save compares digests, so both
 * paths can ask for the same window without a second file of the same picture. Marking goes on
 * with no folder set, since ScreenshotTaken answers from the marks.
 */
#include "platform/screen/Screenshots.h"

#include "platform/screen/Png.h"
#include "platform/screen/Regions.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Windows.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

namespace {

struct ScreenshotState {
    bool read = false;
    std::string folder;
    int count = 0;
    std::set<uint32_t> taken; // window reference numbers (never reused)
    std::set<uint32_t> excluded;
    std::vector<std::string> files;
    // Per window, a digest of the picture saved of it last: the same
    // picture is not saved twice (a form drawn again, the quit).
    std::map<uint32_t, uint64_t> lastSaved;
};

ScreenshotState& S() {
    static ScreenshotState state;
    return state;
}

// The environment is read on the first call and kept: a later change to the variable has no effect
// until ResetScreenshots. An empty result means no screenshots, so the slash is added only to a
// name that is there.
const std::string& Folder() {
    ScreenshotState& s = S();
    if (!s.read) {
        s.read = true;
        const char* dir = std::getenv("QZ_SCREENSHOT_DIR");
        s.folder = dir ? dir : "";
        if (!s.folder.empty() && s.folder.back() != '/') s.folder += '/';
    }
    return s.folder;
}

// Document windows: titled application windows with a document frame (a
// title bar, with or without a grow or zoom box); not dialogs, palettes,
// tool bars or plain boxes.
bool IsDocumentWindow(WindowPtr window) {
    if (!TbxIsWindow(window) || !TbxIsWindowVisible(window)) return false;
    const WindowRecord* w = reinterpret_cast<WindowRecord*>(window);
    if (S().excluded.count(w->reference)) return false;
    return w->windowKind >= kApplicationWindowKind && w->procID % 4 == 0 && w->title[0] > 0;
}

std::string FileTitle(WindowPtr window) {
    const uint8_t* title = reinterpret_cast<WindowRecord*>(window)->title;
    std::string out;
    // The title is a length byte followed by its characters. A run of other characters gives a
    // single underscore: "My File: 2" becomes "My_File_2".
    for (int i = 1; i <= title[0]; ++i) {
        const unsigned char c = title[i];
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                           c == '.';
        if (plain) out += char(c);
        else if (out.empty() || out.back() != '_') out += '_';
    }
    if (out.empty() || out[0] == '.') out = "window" + out;
    return out;
}

// A window of one colour throughout shows nothing a picture could keep
// (a printing process's window, say): it counts as drawn, but no file is
// written for it.
bool ShowsNothing(WindowPtr window) {
    const Surface* surface = TbxPortSurface(window);
    if (!surface || surface->pixels.empty()) return true;
    const uint32_t first = surface->pixels.front() & 0xFFFFFF;
    return std::all_of(surface->pixels.begin(), surface->pixels.end(),
                       [first](uint32_t p) { return (p & 0xFFFFFF) == first; });
}

uint32_t Reference(WindowPtr window) {
    return reinterpret_cast<WindowRecord*>(window)->reference;
}

// The size goes in before the pixels, so the same colours laid out as 2 x 3 and as 3 x 2 feed it
// different values. The fourth byte of a pixel does not count.
uint64_t Digest(WindowPtr window) {
    const Surface* surface = TbxPortSurface(window);
    uint64_t hash = 1469598103934665603ull;
    auto mix = [&hash](uint32_t v) { hash = (hash ^ v) * 1099511628211ull; };
    if (!surface) return hash;
    mix(uint32_t(surface->width));
    mix(uint32_t(surface->height));
    for (uint32_t p : surface->pixels) mix(p & 0xFFFFFF);
    return hash;
}

void Save(WindowPtr window) {
    ScreenshotState& s = S();
    const uint64_t digest = Digest(window);
    auto last = s.lastSaved.find(Reference(window));
    if (last != s.lastSaved.end() && last->second == digest) return;
    s.lastSaved[Reference(window)] = digest;
    char number[16];
    std::snprintf(number, sizeof number, "%02d-", ++s.count);
    const std::string path = Folder() + number + FileTitle(window) + ".png";
    if (SavePortPng(window, path)) s.files.push_back(path);
}

} // namespace

bool ScreenshotsRequested() {
    return !Folder().empty();
}

void ScreenshotWindowDrawn(WindowPtr window) {
    if (!IsDocumentWindow(window) || S().taken.count(Reference(window))) return;
    Handle update = reinterpret_cast<WindowRecord*>(window)->updateRgn;
    // Part of the window is still to be drawn: it stays unmarked, so the end of a later update
    // tries again.
    if (update && !TbxEmptyRgn(update)) return;
    S().taken.insert(Reference(window));
    if (ScreenshotsRequested() && !ShowsNothing(window)) Save(window);
}

bool ScreenshotTaken(WindowPtr window) {
    return TbxIsWindow(window) && S().taken.count(Reference(window)) != 0;
}

// Only the mark goes. The digest in lastSaved stays, so a redraw that ends in the same picture
// writes no new file.
void ScreenshotWindowAgain(WindowPtr window) {
    if (TbxIsWindow(window)) S().taken.erase(Reference(window));
}

void ScreenshotWindowsAtQuit() {
    if (!ScreenshotsRequested()) return;
    std::vector<WindowPtr> windows;
    for (WindowPtr w = TbxLMGetWindowList(); w; w = TbxGetNextWindow(w))
        if (IsDocumentWindow(w) && !ShowsNothing(w)) windows.push_back(w);
    for (WindowPtr w : windows)
        Save(w);
}

void ExcludeFromScreenshots(WindowPtr window) {
    if (TbxIsWindow(window)) S().excluded.insert(Reference(window));
}

// The live list, not a copy: later saves add to it and ResetScreenshots empties it.
const std::vector<std::string>& ScreenshotFiles() {
    return S().files;
}

void ResetScreenshots() {
    S() = ScreenshotState();
}
