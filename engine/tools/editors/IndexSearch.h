// The index search window: the indexed fields of a table with one-line
// entries, on pages; searching selects the records whose indexed fields
// equal every value typed.
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <cstdint>

struct GrafPort;

// One listed field: its number, its TextEdit record and rectangle, and the
// width of its entry in characters.
struct IndexSearchEntry {
    int16_t field;
    int16_t characters;
    Handle text;
    Rect rect;
};

// The window's state: the entries (a handle of IndexSearchEntry), their
// count and the entries a page holds; the table; the window's top, left and
// right; the font's ascent, line height and row pitch (line height + 15);
// the selected entry (0 none), the page (from 0) and the page count; the
// measuring string of the current entry's width; the four buttons.
struct IndexSearchEntries {
    Handle entries;
    int16_t count;
    int16_t perPage;
    Handle definition;
    int16_t top, left, right;
    int16_t fontSize;
    int16_t ascent;
    int16_t lineHeight;
    int16_t pitch;
    int16_t selected;
    int16_t page;
    int16_t pages;
    uint8_t measure[64];
    GrafPort* window;
    Handle search, cancel, next, previous;
};

// Whether the field is listed: alpha, real, date, integer, long, time or
// an eight-byte value, indexed, neither invisible nor waiting for its index.
bool ListedForIndexSearch(Handle definition, int16_t field);

// Runs the window on the table: OK 1 when a search ran (the found records
// become the selection; an empty one is told by an alert), else 0 (no
// listed field: an alert; nothing typed or cancelled: the selection stays).
void RunIndexSearchWindow(int16_t table);

// Called at each turn of the window's event loop when set (tests watch the
// window through it).
extern void (*IndexSearchTurnHook)(IndexSearchEntries* entries);
// The turns without an event after which a window no one sits in front of
// is cancelled (as a dialog nobody answers is).
constexpr int32_t kIndexSearchIdleTurns = 600;

// The pieces of the run.
bool BuildIndexSearchEntries(IndexSearchEntries* entries);
void DrawIndexSearchWindow(IndexSearchEntries* entries);
void ShowIndexSearchPage(IndexSearchEntries* entries);
void NextIndexSearchPage(IndexSearchEntries* entries);
void PreviousIndexSearchPage(IndexSearchEntries* entries);
void UpdateIndexSearchPageButtons(IndexSearchEntries* entries);
void IndexSearchEditMenu(int32_t menuChoice, IndexSearchEntries* entries);
// Intersects the records of every entry with text into the table's new
// selection; false when no entry took part.
bool SearchIndexEntries(IndexSearchEntries* entries, int16_t table);
