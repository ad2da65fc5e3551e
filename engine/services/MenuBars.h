// The application's numbered menu bars: each 'BAQZ' bar of the structure
// names its 'MENQ' menus; a bar is loaded on first use, its menus built as
// toolbox menus and shared by use counts between every bar and process that
// shows them. Each language process shows a base bar and, after it, an added
// bar. The engine's own stored bars are switched here too, and the menu bar
// is redrawn once 15 ticks after a burst of changes.
#pragma once

#include "platform/toolbox/MacTypes.h"

struct ToolboxEvent;

// A loaded bar (a copy of its 'BAQZ'): the menu count at 0, the use count at
// 2, and from 12 one 6-byte entry per menu: the 'MENQ' id and the handle of
// the menu's record.
constexpr int kMenuBarMenusOffset = 12;
constexpr int kMenuBarEntrySize = 6;
// A built menu (a copy of its 'MENQ'): the item count at 0, the title at 2
// (at most 15 characters), the use count at 18, the toolbox menu at 20, the
// 86-byte items from 24 (the offsets are in EngineMenus.h).
constexpr int kMenuRecordTitleOffset = 2;
constexpr int kMenuRecordUseOffset = 18;
constexpr int kMenuRecordMenuOffset = 20;
// Item bytes beyond the text, the method's name and the flags at 64.
constexpr int kMenuItemStyleOffset = 65;
constexpr int kMenuItemIconOffset = 66;
constexpr int kMenuItemKeyOffset = 68;
constexpr int kMenuItemMarkOffset = 69;
constexpr int kMenuItemPictureOffset = 82;
// The first id a built menu can take; the map holds 4096 of them.
constexpr int16_t kFirstBuiltMenuId = 2500;
constexpr int kBuiltMenuIdCount = 4096;
// Numbers 2049 to 2147 name the menus of the added bar.
constexpr int16_t kAddedBarMenuBase = 2048;

// --- Bars and their menus ---
// Bar n's record with one use more (of it and of each of its menus); null
// when n is out of range, the bar has no resource or its resource is damaged.
Handle LoadMenuBar(int16_t n);
// One use less of bar n; at 0 the bar and the menus it alone used are freed.
void ReleaseMenuBar(int16_t n);
// The shared record of 'MENQ' id (built on first use), one use more; 0 when
// the resource is missing or damaged.
Handle GetMenuOfMenuBar(int16_t id, int16_t n, int16_t position);
// One use less of built menu 'MENQ' id; at 0 the toolbox menu, its id and
// its tool bar buttons are freed with it.
void FreeMenuOfMenuBar(int16_t id);
// Makes the toolbox menu of a record; the items' button pictures go to the
// tool bar.
Handle BuildMenu(Handle record, int16_t menuId);
// Appends one item of its definition (86 bytes) to a toolbox menu.
void SetMenuItemsFromEntries(const uint8_t* item, Handle menu);
// Appends a built menu's items again from their definitions.
void RefreshMenuItems(Handle record);
// The next free menu id (2500 + the first clear bit; 2500 when all are taken).
int16_t AllocateMenuId();
void FreeMenuId(int16_t menuId);
// How many menus are built, and the use count of 'MENQ' id's (0: not built).
int16_t BuiltMenuCount();
int16_t BuiltMenuUseCount(int16_t id);
// Frees every bar and built menu and forgets every process's bars (the
// structure's close, tests).
void ResetMenuBars();

// --- The current process's menus ---
void SetProcessMenuBar(int16_t n);
void DropProcessMenuBar(int16_t n);
void InsertMenuBarMenus(int16_t offset, int16_t n);
void RebuildProcessMenuBar();
void ReleaseProcessMenus();
// The added bar of the current process (0: none).
int16_t ProcessAddedMenuBar();
// Asks that the process's menus be rebuilt from their definitions at their
// next load.
void SetProcessRefreshMenus(bool on);
// The position of a menu among the current process's menus: m from 0 to 100
// is a position, 2049 to 2147 a menu of the added bar, anything else a menu
// id; 0 when none matches.
int16_t FindMenuIndexOfProcess(int16_t m);
// Which bar holds position p (*added set for the added bar) and the index
// there.
int16_t LocateMenuInBars(int16_t p, bool* added);
// The record of the menu at a position of the current process's menus.
Handle MenuRecordOfProcessPosition(int16_t position);

// --- The menu bar shown ---
// Installs stored engine bar n (1: the first standard menu alone).
void SwitchMenuBar(int16_t n);
// Asks for a redraw of the menu bar; the scheduler draws it once 15 ticks
// after the last request.
void ScheduleMenuBarUpdate();
void RequestMenuBarUpdate();
// The toolbox's current menu list, read and written by the scheduler at
// every switch.
Handle GetCurrentMenuList();
void SetCurrentMenuList(Handle menuList);
bool IsCurrentMenuList(Handle menuList);
Handle GetCurrentMenuListFwd();
void SetCurrentMenuListFwd(Handle menuList);
void InstallMenuBar(Handle menuList);
void EmptyMenuBar();

// The menu choice of a mouse-down in the menu bar or on a tool bar button:
// menu id in the high word, item in the low; 0 for none.
int32_t SelectMenuFromEvent(const ToolboxEvent* event);

// --- Reading definitions from the structure ---
// One process at a time reads menu or method definitions from the
// structure: another waits (30 ticks a turn). While held, the menu list is
// held aside and the structure's resource file is current.
void BeginStructureRead(Handle resource);
void EndStructureRead();
