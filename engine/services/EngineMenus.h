// The engine's own menus: the application menu, the built-in menu bars kept
// as snapshots of the menu list, and the menu choices of the user process
// (the Edit menu and the items of the application's menu bars).
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <vector>

constexpr int16_t kApplicationMenuId = 1;
constexpr int16_t kEngineEditMenuId = 262;
// The engine's File menu (Quit), shown before the application's menus when
// the application has no File menu of its own.
constexpr int16_t kEngineFileMenuId = 2;
constexpr int16_t kFontMenuId = 281;
constexpr int16_t kHelpMenuId = 16490;
constexpr int kEngineMenuSlotCount = 18;

// The menu of an item definition of the application's menus (the 'MENQ'
// layout as held in memory): the item count at 0, the title at 2, the use
// count at 18, the toolbox menu at 20 and one 86-byte item from 24. In an
// item: the text at 0, the method's name at 32, the flags at 64 (bit 0: the
// method runs in a process of its own) and the access group at 72.
constexpr int kMenuRecordItemsOffset = 24;
constexpr int kMenuItemRecordSize = 86;
constexpr int kMenuItemMethodOffset = 32;
constexpr int kMenuItemFlagsOffset = 64;
constexpr int kMenuItemGroupOffset = 72;

// One built-in bar: its 18 menu slots and the menu list it was shown with.
struct EngineMenuBarSnapshot {
    Handle slots[kEngineMenuSlotCount];
    Handle menuList;
};

struct EngineMenuState {
    Handle applicationMenu = 0;
    Handle slots[kEngineMenuSlotCount] = {};
    // The first is the runtime bar of the user environment.
    std::vector<EngineMenuBarSnapshot> snapshots;
    // The last bar built, with the font and style submenus.
    Handle defaultMenuList = 0;
    // Every menu built here, each once (they live for the whole run).
    std::vector<Handle> menus;
    // Names the processes of menu methods ("ML_" and the count).
    int32_t menuProcessCounter = 0;
    // The command-key state a menu choice starts from.
    int16_t commandKeyItem = 0;
    int16_t commandKeyMenu = 0;
    // The menu processes are named after the item's text (the open sets it).
    uint8_t nameMenuProcessesByItem = 0;
    // The method the "about" item runs (length-prefixed, at most 30
    // characters; empty: the engine's own).
    uint8_t aboutMethodName[32] = {};
    // Set while the menu bar editor tries the application's bars: a process
    // choosing a bar only notes its number.
    uint8_t menuBarEditing = 0;
    // Set by the design environment: process 1's bar stays as it is.
    uint8_t protectFirstProcessBar = 0;
};
extern EngineMenuState gEngineMenus;
// Disposes of every menu and list built (the program's end, tests).
void ReleaseEngineMenus();

// Builds the application menu and the built-in bars from the engine's 'MBAR'
// resources (128 onwards: the runtime bar first), taking a snapshot after
// each, then the font and style submenus; the last bar becomes the default
// menu list and the menu bar is left holding the application menu alone.
void BuildEngineMenuBars();
// The menu list of built-in bar n (1 the first); 0 when there is none.
Handle EngineMenuBarList(int16_t n);

// The Edit menu follows the front window while the main window is the
// current process's front window: cut, copy, paste and clear only for
// another window; undo and select all off; show clipboard on.
void UpdateEditMenu();
// A menu choice of the user process: menu id in the high word, item low.
void HandleMenuCommandOfUserProcess(int32_t choice);

// The font-information replacement: for fonts other than 0 and 3 the ascent
// grows so that the leading reaches the line step the customisation record
// asks for (values at 72 and 74, else the least leading at 60 / 256).
struct FontMetrics {
    int16_t ascent;
    int16_t descent;
    int16_t widMax;
    int16_t leading;
};
void AdjustFontMetrics(int16_t font, FontMetrics* metrics);
using FontMetricsAdjuster = void (*)(int16_t font, FontMetrics* metrics);
// Makes AdjustFontMetrics the replacement the toolbox patch installs.
void InstallDeferredCallbacks();
FontMetricsAdjuster DeferredFontMetricsAdjuster();

// Starts a language process of kind 2 that runs the method at a position of
// the method directory (its code in resource `resource`), named `name`; the
// process's slot, 0 when it could not start.
int16_t StartMethodProcess(int16_t position, int16_t resource, const uint8_t* name, int16_t waitOption);
