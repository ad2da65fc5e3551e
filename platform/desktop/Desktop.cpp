#include "platform/desktop/Desktop.h"

#include "platform/desktop/DisplayConnection.h"
#include "platform/desktop/KeyTable.h"
#include "platform/screen/EventQueue.h"
#include "platform/screen/FrontEnd.h"
#include "platform/screen/Png.h"
#include "platform/screen/ScreenDamage.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/MacRoman.h"
#include "platform/toolbox/Windows.h"
#include "platform/win32/Clipboard.h"
#include "platform/win32/Desktop.h"
#include "platform/win32/FrameWindows.h"
#include "platform/win32/Input.h"
#include "platform/win32/WindowPlacement.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

using namespace win32;

int64_t NowMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The ANSI set of window titles, as UTF-8 (its upper half is Latin-1's).
std::string Utf8OfAnsi(const std::string& text) {
    std::string out;
    for (char c : text) {
        auto byte = uint8_t(c);
        if (byte < 0x80) {
            out += c;
        } else {
            out += char(0xC0 | (byte >> 6));
            out += char(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

// A display's whole rectangle and the part of it the desktop leaves to
// programs (less its panels and docks), in the display server's coordinates.
void DisplayAreas(int display, SDL_Rect* bounds, SDL_Rect* usable) {
    *bounds = SDL_Rect{0, 0, 1024, 768};
    SDL_GetDisplayBounds(display, bounds);
    if (SDL_GetDisplayUsableBounds(display, usable) != 0 || usable->w <= 0 || usable->h <= 0) *usable = *bounds;
}

// A cursor's rows, mask rows and hot spot: the key of the cursors made.
using CursorKey = std::array<uint16_t, 34>;

class DesktopFrontEnd final : public FrontEnd {
public:
    ~DesktopFrontEnd() override { CloseWindow(); }

    // --- FrontEnd ---
    int DisplayDescriptor() override { return descriptor_; }

    void Service(bool beforeWait) override {
        // The event calls ask often (a busy method polls for its stop key):
        // they ask the display at most once a millisecond.
        const int64_t now = NowMilliseconds();
        if (beforeWait || now != lastTaken_) TakeEvents();
        lastTaken_ = now;
        Present(false);
    }

    int MillisecondsToNextDue() override {
        if (!window_) return -1;
        int64_t now = NowMilliseconds();
        int due = -1;
        if (ScreenDamaged()) due = int(std::max<int64_t>(0, lastPresent_ + refreshMilliseconds_ - now));
        // A driver whose connection cannot be watched is asked now and then.
        if (descriptor_ < 0 && (due < 0 || due > kBlindPollMilliseconds)) due = kBlindPollMilliseconds;
        return due;
    }

    void FrameCreated(HWND frame, const RECT& rect) override {
        if (window_) return;
        // The frame's rectangle is in the display's coordinates, fitted to
        // the work area already; the window keeps inside that area.
        SDL_Rect bounds, usable;
        DisplayAreas(0, &bounds, &usable);
        int width = std::clamp<int>(rect.right - rect.left, 64, std::max(64, usable.w));
        int height = std::clamp<int>(rect.bottom - rect.top, 64, std::max(64, usable.h));
        int x = std::clamp<int>(bounds.x + rect.left, usable.x, usable.x + std::max(0, usable.w - width));
        int y = std::clamp<int>(bounds.y + rect.top, usable.y, usable.y + std::max(0, usable.h - height));
        window_ = SDL_CreateWindow(ProductName(), x, y, width, height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
        if (!window_) return;
        frame_ = frame;
        descriptor_ = DisplayConnectionDescriptor(window_);
        SDL_DisplayMode mode;
        refreshMilliseconds_ = 1000 / 60;
        if (SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(window_)), &mode) == 0 &&
            mode.refresh_rate > 0)
            refreshMilliseconds_ = std::max(1, 1000 / mode.refresh_rate);
        SDL_StartTextInput();
        // The frame's rectangle is the window's, placed where it could go.
        SetWindowPos(frame, nullptr, x - bounds.x, y - bounds.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
        FollowSize(width, height);
    }

    void FrameTitled(HWND frame, const std::string& title) override {
        if (window_ && frame == frame_) SDL_SetWindowTitle(window_, Utf8OfAnsi(title).c_str());
    }

    void FrameShown(HWND frame, int show) override {
        if (!window_ || frame != frame_) return;
        switch (show) {
        case 0: SDL_HideWindow(window_); break;
        case 2: // shown minimised
        case SW_MINIMIZE:
        case 7: // shown minimised, not activated
            SDL_ShowWindow(window_);
            SDL_MinimizeWindow(window_);
            break;
        case SW_MAXIMIZE: SDL_MaximizeWindow(window_); break;
        case SW_RESTORE: SDL_RestoreWindow(window_); break;
        default: SDL_ShowWindow(window_); break;
        }
        DamageWholeScreen();
    }

    void FrameDestroyed(HWND frame) override {
        if (frame == frame_) CloseWindow();
    }

    void CursorChanged() override {
        if (!window_) return;
        CursorView view = TbxCurrentCursor();
        SDL_ShowCursor(view.level >= 0 && !view.obscured ? SDL_ENABLE : SDL_DISABLE);
        obscured_ = view.obscured;
        if (view.arrow) {
            SDL_SetCursor(SDL_GetDefaultCursor());
            currentPicture_ = nullptr;
            return;
        }
        CursorKey key{};
        std::memcpy(key.data(), view.data, 32);
        std::memcpy(key.data() + 16, view.mask, 32);
        key[32] = uint16_t(view.hotSpot.h);
        key[33] = uint16_t(view.hotSpot.v);
        auto found = cursors_.find(key);
        if (found == cursors_.end()) {
            MadeCursor made{};
            made.picture = CursorPicture(view);
            if (made.picture)
                made.cursor = SDL_CreateColorCursor(made.picture, std::clamp<int>(view.hotSpot.h, 0, 15),
                                                    std::clamp<int>(view.hotSpot.v, 0, 15));
            found = cursors_.emplace(key, made).first;
        }
        currentPicture_ = found->second.picture;
        if (found->second.cursor) SDL_SetCursor(found->second.cursor);
    }

    void ClipboardTextPut(const std::string& utf8) override {
        if (window_) SDL_SetClipboardText(utf8.c_str());
    }

    // --- The rest ---
    SDL_Window* Window() const { return window_; }
    SDL_Surface* CursorPictureNow() const { return currentPicture_; }
    std::vector<std::vector<Rect>>& Presents() { return presents_; }

    // Composes the damaged rectangles into the window's surface and pushes
    // them, once a display refresh has passed since the last push (or now,
    // when forced).
    void Present(bool force) {
        if (!window_) return;
        int64_t now = NowMilliseconds();
        if (!force && now - lastPresent_ < refreshMilliseconds_) return;
        if (!ScreenDamaged()) return;
        SDL_Surface* target = SDL_GetWindowSurface(window_);
        std::vector<Rect> damage = TakeScreenDamage();
        if (!target || damage.empty()) return;
        if (composed_.width != target->w || composed_.height != target->h)
            ResizeSurface(composed_, target->w, target->h, 0x808080);
        const bool whole = wholeWanted_;
        wholeWanted_ = false;
        if (whole) damage = {Rect{0, 0, int16_t(target->h), int16_t(target->w)}};
        std::vector<SDL_Rect> pushed;
        for (const Rect& r : damage) {
            ComposeScreenArea(composed_, r);
            SDL_Rect area{r.left, r.top, r.right - r.left, r.bottom - r.top};
            SDL_Rect bounds{0, 0, target->w, target->h};
            if (!SDL_IntersectRect(&area, &bounds, &area)) continue;
            // Damage is counted generously (a redraw of the same pixels
            // counts): only what differs from what the window shows goes.
            if (!whole && !ChangedPart(target, &area)) continue;
            CopyToTarget(target, area);
            pushed.push_back(area);
        }
        if (pushed.empty()) return;
        SDL_UpdateWindowSurfaceRects(window_, pushed.data(), int(pushed.size()));
        lastPresent_ = now;
        std::vector<Rect> record;
        for (const SDL_Rect& a : pushed)
            record.push_back(Rect{int16_t(a.y), int16_t(a.x), int16_t(a.y + a.h), int16_t(a.x + a.w)});
        if (presents_.size() < kMostPresentsKept) presents_.push_back(std::move(record));
    }

    void TakeEvents() {
        if (!window_) return;
        SDL_PumpEvents();
        SDL_Event event;
        while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) Handle(event);
    }

private:
    static constexpr int kBlindPollMilliseconds = 10;
    static constexpr size_t kMostPresentsKept = 4096;

    struct MadeCursor {
        SDL_Surface* picture = nullptr;
        SDL_Cursor* cursor = nullptr;
    };

    void CloseWindow() {
        for (auto& [key, made] : cursors_) {
            if (made.cursor) SDL_FreeCursor(made.cursor);
            if (made.picture) SDL_FreeSurface(made.picture);
        }
        cursors_.clear();
        currentPicture_ = nullptr;
        if (window_) {
            SDL_StopTextInput();
            SDL_DestroyWindow(window_);
        }
        window_ = nullptr;
        frame_ = nullptr;
        descriptor_ = -1;
    }

    // A toolbox cursor as a picture: data and mask both set black, mask
    // alone white, neither clear; data alone (an inverting pixel, which a
    // colour cursor cannot show) black.
    static SDL_Surface* CursorPicture(const CursorView& view) {
        SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 32, SDL_PIXELFORMAT_ARGB8888);
        if (!picture) return nullptr;
        for (int y = 0; y < 16; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(picture->pixels) + y * picture->pitch);
            for (int x = 0; x < 16; ++x) {
                bool ink = (view.data[y] >> (15 - x)) & 1, opaque = (view.mask[y] >> (15 - x)) & 1;
                row[x] = ink ? 0xFF000000u : opaque ? 0xFFFFFFFFu : 0x00000000u;
            }
        }
        return picture;
    }

    // Cuts the area to the part where the composed pixels differ from the
    // window's; false when none do.
    bool ChangedPart(SDL_Surface* target, SDL_Rect* area) {
        if (target->format->format != SDL_PIXELFORMAT_RGB888 && target->format->format != SDL_PIXELFORMAT_ARGB8888)
            return true;
        const auto* base = static_cast<const uint8_t*>(target->pixels);
        int left = area->x + area->w, right = area->x, top = area->y + area->h, bottom = area->y;
        for (int y = area->y; y < area->y + area->h; ++y) {
            const auto* shown = reinterpret_cast<const uint32_t*>(base + size_t(y) * size_t(target->pitch));
            const uint32_t* now = composed_.Row(y);
            int x = area->x, end = area->x + area->w;
            while (x < end && (shown[x] & 0xFFFFFF) == now[x]) ++x;
            if (x == end) continue;
            int last = end - 1;
            while ((shown[last] & 0xFFFFFF) == now[last]) --last;
            left = std::min(left, x);
            right = std::max(right, last + 1);
            top = std::min(top, y);
            bottom = y + 1;
        }
        if (left >= right) return false;
        *area = SDL_Rect{left, top, right - left, bottom - top};
        return true;
    }

    void CopyToTarget(SDL_Surface* target, const SDL_Rect& area) {
        const bool same = target->format->format == SDL_PIXELFORMAT_RGB888 ||
                          target->format->format == SDL_PIXELFORMAT_ARGB8888;
        if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
        auto* base = static_cast<uint8_t*>(target->pixels);
        if (same) {
            for (int y = area.y; y < area.y + area.h; ++y) {
                auto* out = reinterpret_cast<uint32_t*>(base + size_t(y) * size_t(target->pitch)) + area.x;
                const uint32_t* in = composed_.Row(y) + area.x;
                if (target->format->format == SDL_PIXELFORMAT_ARGB8888) {
                    for (int x = 0; x < area.w; ++x) out[x] = in[x] | 0xFF000000u;
                } else {
                    std::memcpy(out, in, size_t(area.w) * 4);
                }
            }
        } else {
            SDL_ConvertPixels(area.w, area.h, SDL_PIXELFORMAT_RGB888, composed_.Row(area.y) + area.x,
                              composed_.width * 4, target->format->format,
                              base + size_t(area.y) * size_t(target->pitch) +
                                  size_t(area.x) * target->format->BytesPerPixel,
                              target->pitch);
        }
        if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    }

    // The screen is the window's client area: its metrics, the screen port
    // and the frame's client size follow the window's size.
    void FollowSize(int width, int height) {
        SetSystemMetric(SM_CXSCREEN, width);
        SetSystemMetric(SM_CYSCREEN, height);
        // Nothing of the window is the desktop's own.
        SetDesktopWorkArea(nullptr);
        GrafPtr screen = TbxScreenPort();
        screen->portRect = Rect{0, 0, int16_t(height), int16_t(width)};
        ResizePortSurface(screen, width, height);
        if (frame_) {
            SetWindowPos(frame_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        DamageWholeScreen();
        wholeWanted_ = true;
    }

    void SendSize(WPARAM kind) {
        int width = 0, height = 0;
        SDL_GetWindowSize(window_, &width, &height);
        DispatchFrameMessage(frame_, WM_SIZE, kind, kind == SIZE_MINIMIZED ? 0 : MakeMouseLParam(width, height));
    }

    void HandleWindowEvent(const SDL_WindowEvent& e) {
        constexpr WPARAM kSizeRestored = 0, kSizeMaximized = 2;
        switch (e.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            FollowSize(e.data1, e.data2);
            SendSize(maximised_ ? kSizeMaximized : kSizeRestored);
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            NoteShowCommand(frame_, SW_MINIMIZE);
            SendSize(SIZE_MINIMIZED);
            break;
        case SDL_WINDOWEVENT_MAXIMIZED:
            maximised_ = true;
            NoteShowCommand(frame_, SW_MAXIMIZE);
            SendSize(kSizeMaximized);
            break;
        case SDL_WINDOWEVENT_RESTORED:
            maximised_ = false;
            NoteShowCommand(frame_, SW_RESTORE);
            SendSize(kSizeRestored);
            DamageWholeScreen();
            wholeWanted_ = true;
            break;
        case SDL_WINDOWEVENT_MOVED: {
            SDL_Rect bounds{0, 0, 0, 0};
            SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &bounds);
            SetWindowPos(frame_, nullptr, e.data1 - bounds.x, e.data2 - bounds.y, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            break;
        }
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
            DamageWholeScreen();
            wholeWanted_ = true;
            break;
        // The window manager's close: the frame's quit path.
        case SDL_WINDOWEVENT_CLOSE: DispatchFrameMessage(frame_, WM_CLOSE, 0, 0); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: DispatchFrameMessage(frame_, WM_ACTIVATEAPP, TRUE, 0); break;
        case SDL_WINDOWEVENT_FOCUS_LOST: DispatchFrameMessage(frame_, WM_ACTIVATEAPP, FALSE, 0); break;
        default: break;
        }
    }

    void PostKey(int16_t kind, uint8_t code, uint8_t character) {
        ToolboxEvent event{};
        event.kind = kind;
        event.message = uint32_t(code) << 8 | character;
        TbxGetMouse(&event.where);
        event.modifiers = TbxCurrentModifiers();
        EventQueuePost(event);
    }

    void PostMouse(int16_t kind, int x, int y) {
        Point where{int16_t(y), int16_t(x)};
        EventQueueSetMouse(where);
        EventQueueSetButton(kind == kMouseDown);
        ToolboxEvent event{};
        event.kind = kind;
        event.where = where;
        event.modifiers = TbxCurrentModifiers();
        EventQueuePost(event);
    }

    // Caps lock as the display has it: the key table's toggle follows.
    static void FollowCapsLock() {
        bool on = (SDL_GetModState() & KMOD_CAPS) != 0;
        if (((GetKeyState(VK_CAPITAL) & 1) != 0) != on) {
            SetKeyDown(VK_CAPITAL, true);
            SetKeyDown(VK_CAPITAL, false);
        }
    }

    void HandleKey(const SDL_KeyboardEvent& e) {
        DesktopKey key;
        bool known = LookUpDesktopKey(e.keysym.sym, &key);
        bool down = e.type == SDL_KEYDOWN;
        suppressText_ = false;
        if (known && key.virtualKey != VK_CAPITAL) SetKeyDown(key.virtualKey, down);
        FollowCapsLock();
        if (!known || key.modifier) return;
        int16_t kind = !down ? kKeyUp : e.repeat ? kAutoKey : kKeyDown;
        uint8_t character = key.character;
        const SDL_Keycode sym = e.keysym.sym;
        const bool types = !character && sym >= SDLK_SPACE && sym <= SDLK_z;
        if (types || (!character && known && key.code >= 0x41 && key.code <= 0x5C)) {
            // A key that types text: its character comes with the text
            // input, unless a command, option or system key is held, which
            // types none (the key's own character is taken then).
            const bool chord = (e.keysym.mod & (KMOD_CTRL | KMOD_GUI | KMOD_LALT)) != 0;
            if (down && !chord) {
                pendingCode_ = key.code;
                pendingKind_ = kind;
                return;
            }
            if (types) {
                character = uint8_t(sym);
                if (sym >= SDLK_a && sym <= SDLK_z && (e.keysym.mod & KMOD_SHIFT)) character = uint8_t(sym - 32);
            }
            if (down) suppressText_ = true;
        }
        PostKey(kind, key.code, character);
    }

    void HandleText(const char* text) {
        if (suppressText_) {
            suppressText_ = false;
            return;
        }
        const auto* p = reinterpret_cast<const uint8_t*>(text);
        while (*p) {
            uint32_t c = *p;
            int units = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (units > 1) c &= 0x3F >> (units - 1);
            for (int k = 1; k < units && p[k]; ++k) c = c << 6 | (p[k] & 0x3F);
            for (int k = 0; k < units && *p; ++k) ++p;
            int mac = MacRomanFromUnicode(c);
            // A character the Macintosh set lacks is dropped.
            if (mac < 0) continue;
            PostKey(pendingKind_, pendingCode_, uint8_t(mac));
        }
        pendingCode_ = 0;
        pendingKind_ = kKeyDown;
    }

    void Handle(const SDL_Event& event) {
        switch (event.type) {
        case SDL_WINDOWEVENT: HandleWindowEvent(event.window); break;
        case SDL_MOUSEMOTION:
            EventQueueSetMouse(Point{int16_t(event.motion.y), int16_t(event.motion.x)});
            // An obscured cursor shows again when the mouse moves.
            if (obscured_) {
                obscured_ = false;
                SDL_ShowCursor(TbxCurrentCursor().level >= 0 ? SDL_ENABLE : SDL_DISABLE);
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT)
                PostMouse(event.type == SDL_MOUSEBUTTONDOWN ? kMouseDown : kMouseUp, event.button.x, event.button.y);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: HandleKey(event.key); break;
        case SDL_TEXTINPUT: HandleText(event.text.text); break;
        case SDL_CLIPBOARDUPDATE:
            if (char* text = SDL_GetClipboardText()) {
                win32::TakeDesktopClipboardText(text);
                SDL_free(text);
            }
            break;
        case SDL_DROPBEGIN: drops_.clear(); break;
        case SDL_DROPFILE:
            if (event.drop.file) {
                drops_.emplace_back(event.drop.file);
                SDL_free(event.drop.file);
            }
            break;
        case SDL_DROPCOMPLETE:
            if (!drops_.empty() && frame_)
                DispatchFrameMessage(frame_, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeFileDrop(drops_)), 0);
            drops_.clear();
            break;
        case SDL_APP_TERMINATING:
            // The session ends: asked first, then told.
            if (frame_ && DispatchFrameMessage(frame_, WM_QUERYENDSESSION, 0, 0))
                DispatchFrameMessage(frame_, WM_ENDSESSION, TRUE, 0);
            break;
        default: break;
        }
    }

    SDL_Window* window_ = nullptr;
    HWND frame_ = nullptr;
    int descriptor_ = -1;
    int refreshMilliseconds_ = 16;
    int64_t lastPresent_ = 0;
    int64_t lastTaken_ = 0;
    bool maximised_ = false;
    bool obscured_ = false;
    // The window lost what it showed (shown, exposed, resized): the next
    // present pushes all of it.
    bool wholeWanted_ = true;
    Surface composed_;
    std::vector<std::vector<Rect>> presents_;
    std::map<CursorKey, MadeCursor> cursors_;
    SDL_Surface* currentPicture_ = nullptr;
    std::vector<std::string> drops_;
    // The key whose text is awaited, and whether a held key's text is not
    // wanted (the key was posted with its own character).
    uint8_t pendingCode_ = 0;
    int16_t pendingKind_ = kKeyDown;
    bool suppressText_ = false;
};

DesktopFrontEnd* gDesktop = nullptr;

} // namespace

bool DisplayAvailable() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(name); value && *value) return true;
    return false;
}

bool OpenDesktopFrontEnd(std::ostream& err, const DesktopOptions& options) {
    if (gDesktop) return true;
    if (!options.withoutDisplay && !DisplayAvailable()) return false;
    // The program's own signal handlers end a run in order: SDL keeps out.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window manager's close asks the program, which decides.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The window's surface is the display server's own image of it, and a
    // present sends only its rectangles: no renderer (which would make the
    // window again for its own use and draw the whole frame at each present).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        err << "qzengine: cannot open the display (" << SDL_GetError() << "): running without a window\n";
        return false;
    }
    SDL_EventState(SDL_DROPFILE, SDL_ENABLE);
    // Until the frame's window is made, the screen is the display and the
    // work area what its panels leave (the frame fits beside them); then
    // the screen is the window's client area.
    SDL_Rect bounds, usable;
    DisplayAreas(0, &bounds, &usable);
    SetSystemMetric(SM_CXSCREEN, bounds.w);
    SetSystemMetric(SM_CYSCREEN, bounds.h);
    const RECT work{usable.x - bounds.x, usable.y - bounds.y, usable.x - bounds.x + usable.w,
                    usable.y - bounds.y + usable.h};
    SetDesktopWorkArea(&work);
    gDesktop = new DesktopFrontEnd;
    SetFrontEnd(gDesktop);
    SetPersonAtScreen(true);
    return true;
}

void CloseDesktopFrontEnd() {
    if (!gDesktop) return;
    SetFrontEnd(nullptr);
    SetPersonAtScreen(false);
    SetDesktopWorkArea(nullptr);
    delete gDesktop;
    gDesktop = nullptr;
    // SDL's video stays up (a later open finds it): the libraries it loaded
    // stay too, until the process ends, and what they hold stays theirs.
}

SDL_Window* DesktopSdlWindow() { return gDesktop ? gDesktop->Window() : nullptr; }

void ServiceDesktopNow() {
    if (!gDesktop) return;
    gDesktop->TakeEvents();
    gDesktop->Present(true);
}

const std::vector<std::vector<Rect>>& DesktopPresents() {
    static const std::vector<std::vector<Rect>> none;
    return gDesktop ? gDesktop->Presents() : none;
}

void ClearDesktopPresents() {
    if (gDesktop) gDesktop->Presents().clear();
}

SDL_Surface* DesktopCursorPicture() { return gDesktop ? gDesktop->CursorPictureNow() : nullptr; }
