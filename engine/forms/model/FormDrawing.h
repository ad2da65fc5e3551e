// The drawing half of the form model: offscreen bracketing of a window's
// drawing, the engine's standard colours, and the form objects drawn from
// array variables and tab strips.
//
// Offscreen drawing. Drawing between a Begin and an End goes into one
// offscreen world that covers the rectangle being drawn; the outermost End
// copies that rectangle to the window at once, so a redraw never shows its
// stages. Brackets nest. One process at a time owns the world: Begins and
// Ends of any other process pass through untouched and its drawing goes to
// its window directly. The mode decides how worlds live:
//   -3  off: nothing is drawn offscreen;
//   -4  one world as large as the screen is kept between uses;
//   -5  the world left by -4 is used while it still fits, none is made;
//   any other value: a world of the rectangle is made for each use.
// A world that cannot be had is never an error: the caller draws directly.
#pragma once

#include "platform/toolbox/Pictures.h"
#include "platform/toolbox/Presentation.h"
#include "platform/toolbox/Worlds.h"

#include <cstdint>

// --- Offscreen drawing ---
// Records the mode and returns the one asked for before. With no owner, a
// kept world that the new mode no longer wants is released at once; in
// every other case the mode takes effect at the next outermost Begin.
int32_t SetOffscreenMode(int32_t mode);
void ReleaseOffscreenWorld();
// Begin for the current process's drawing rectangle in the current port.
void BeginWindowOffscreenDrawing();
// Begin for a rectangle of the current port (local coordinates).
void BeginPortOffscreenDrawing(const Rect* rect);
// The outermost End copies the buffered rectangle to the window.
void EndOffscreenDrawing();
// The outermost End gives the window back without copying anything.
void EndPortOffscreenDrawing();
// The world being drawn into, when the current process owns the drawing and
// draws offscreen; else null.
GWorldPtr GetOffscreenWorld();
// The window whose drawing the world buffers, for the world itself; any
// other port unchanged.
GrafPtr MapOffscreenToWindowPort(GrafPtr port);
// Copies from the world to the buffered window in copy mode, black on white.
void CopyOffscreenToWindow(const Rect* source, const Rect* destination);
// The picture repeated over the rectangle from its top-left corner, clipped
// to it; transparent copies leave the background colour's pixels alone.
void DrawPictureInObjectRect(Handle picture, const Rect* rect, bool transparent);

// The clip region and port saved by SaveClipAndPort; the port given back its
// clip by RestoreClipAndPort, which also disposes of the saved region.
struct ClipAndPort {
    Handle clip;
    GrafPtr port;
    GrafPtr current;
};
// Saves the current port and its clip, then clips that port to the
// intersection of its clip and the rectangle.
void SaveClipAndPort(ClipAndPort* save, const Rect* rect);
void RestoreClipAndPort(ClipAndPort* save);

// The module's state: one set for the whole engine.
struct OffscreenState {
    int16_t owner = -1;     // the process that owns the drawing; -1 none
    int16_t depth = 0;      // the owner's open Begins
    int16_t useCount = 0;   // of them, those that draw into the world
    int32_t requestedMode = 0;
    int32_t activeMode = 0;
    GWorldPtr world = nullptr;
    GrafPtr savedPort = nullptr;
    GDHandle savedDevice = 0;
    GrafPtr bufferedPort = nullptr;
    Rect bufferedRect{};
    Rect keptBounds{};      // the kept world's bounds (modes -4 and -5)
    int16_t keptDepth = 0;
    // Worlds made so far, buffer and tile worlds alike: a redraw in mode -4
    // makes none once the screen-sized world exists.
    int64_t worldsMade = 0;
};
extern OffscreenState gOffscreen;
// Releases the world and puts the module back to its start-up state.
void ResetOffscreenDrawing();

// --- Ports ---
// Whether the port (null: the current one) records a picture.
bool IsRecordingPicture(GrafPtr port = nullptr);

// --- Standard colours ---
// Packed colours hold red in the low byte, green in the next, blue in the
// third. The table's seven roles:
enum StandardColorIndex : int16_t {
    kFrameColor = 0,
    kButtonShadowColor = 1,
    kButtonFaceColor = 2,
    kBevelLightColor = 3,
    kButtonTextColor = 4,
    kGrayTextColor = 5,
    kButtonHighlightColor = 6,
};
constexpr int16_t kStandardColorCount = 7;
// The packed colour of the role (0 to 6); black for any other index.
uint32_t GetStandardColor(int16_t index);
// Fills the table from the system colours (the window frame, button shadow,
// face, highlight text, button text, grey text and button highlight).
void LoadStandardColorsFromSystem();
// Puts the defaults back (black, greys 0x88 and 0xDD, white, black, grey
// 0x88, white).
void ResetStandardColors();
// The current port's foreground or background from a packed colour.
void SetForeColorPacked(uint32_t color);
void SetBackColorPacked(uint32_t color);
// The current port's text transfer mode and pen's vertical position.
int16_t GetPortTextMode(GrafPtr port);
int16_t GetPortPenV(GrafPtr port);
// The carriage returns in a length-prefixed text (0 for one line).
int16_t CountTextLines(const uint8_t* text);
