// The engine's outline list: a tree of text items shown one line per
// visible item, with sublists that expand and collapse. The language's list
// commands, choice lists, form objects, engine dialogs and editors all keep
// their lists in this one record.
//
// Items are relocatable toolbox handles (HierItem, a 32-bit token); a
// HierListItem* from HierItemPtr is good until that item is resized (its text
// set) or disposed. The caller owns a HierList's storage. Lists seen by the
// language are named by a 32-bit reference from the registry of live lists
// (HierListRef), never by an address.
#pragma once

#include <cstdint>
#include "platform/toolbox/MacTypes.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Presentation.h"

struct HierList;
struct HierListItem;
using HierItem = Handle;

// Handed to an item's own drawing procedure.
struct HierLineDrawRecord {
    HierList* list;
    HierItem item;
    uint8_t highlighted;
    Rect lineRect;
    Point textPosition;
};
using HierLineDrawProc = void (*)(HierLineDrawRecord* record);

constexpr uint32_t kHierListTag = 0x44aa41bb;
// The shortest text storage an item gets.
constexpr int16_t kHierItemMinTextLength = 35;

struct HierListItem {
    int16_t depth;
    int16_t mark;
    int32_t reference;
    int16_t number;
    int32_t picture;
    int32_t objectRef;
    HierLineDrawProc drawProc;
    HierItem next;
    HierItem firstChild;
    HierList* sublist;
    uint8_t style;
    uint8_t selectable;
    uint8_t expanded;
    uint8_t auxEnabled;
    uint8_t enterable;
    uint8_t siblingsHaveChildren;
    int16_t previousLine;
    int16_t nextSiblingLine;
    int16_t firstChildLine;
    int16_t line;
    HierItem parent;
    uint8_t text[kHierItemMinTextLength + 1]; // grows with a longer text
};

struct HierList {
    uint32_t tag;
    uint8_t displayStyle;
    uint8_t hasSublists;
    uint8_t inEngineDialog;
    HierList* olderList;
    HierList* newerList;
    uint32_t attachedObject;
    HierItem firstItem;
    Handle scrollBar; // 0 none; kHierListLaidOutBar: laid out, no control
    int16_t lineCount;
    int16_t topLineOffset;
    int16_t visibleLineCount;
    Rect frameRect;
    Rect objectRect;
    Rect contentRect;
    int16_t objectNumber;
    uint32_t lastClickTicks;
    Handle lines; // 4-byte item handles, one per line
    int16_t selectedLine;
    uint8_t active;
    uint8_t revealSelectionOnLayout;
    uint8_t editable;
    int16_t openButtonItem;
    int16_t auxButtonItem;
    int16_t expandButtonItem;
    Handle editRecord;
    HierItem lastItem;
    int32_t lastRevealKey;
    uint8_t appearanceThree;
    uint8_t triangleAppearance;
    uint8_t keepSublistLists;
    uint8_t doubleClickToggles;
    uint8_t clickEditsSelected;
    int16_t fontNumber, fontSize;
    int32_t foreColorIndex, backColorIndex;
    int16_t lineHeight;
    uint16_t ascent, descent, widestChar, leading;
    uint32_t triangleIconId;
    int16_t iconColumnWidth, iconHeight;
    int16_t minLineHeight;
    int16_t maxTextLength;
    uint8_t entryMode;
    uint8_t userActed;
    uint8_t changed;
    uint8_t laidOut;
    int32_t lastEditedLine;
    Handle drawnLines;
    // The caller's slot (a Handle) for its current editing record, cleared
    // when the list's editing record goes away.
    void* editOwner;
    int32_t rebuildCount;
    uint8_t allowedChars[32];
    uint8_t filterChars;
    uint8_t selectableOnly;
    uint8_t keepEditOnSelect;
    // The list's number in the registry, the value the language sees.
    int32_t refNumber;
    // Set when the language chose an appearance for the list (kept for
    // whoever shows it; the two appearance flags say which).
    uint8_t appearanceSet;
    // The record is a block of its own the language's list commands made
    // (TbxNewPtr): only such a record is freed with the list, or attached
    // under an item as a sublist.
    uint8_t languageList;
};

// The scrollBar value of a list laid out without a control of its own.
constexpr Handle kHierListLaidOutBar = Handle(0xFFFFFFFFu);

inline HierListItem* HierItemPtr(HierItem item) { return TbxDerefAs<HierListItem>(item); }

// --- The registry of live lists ---
extern HierList* LiveHierLists;
void InitHierList(HierList* list, uint8_t revealSelection, int16_t maxTextLength);
void DisposeHierList(HierList* list);
void ClearHierList(HierList* list);
bool IsLiveHierList(const HierList* list);
// The same for a value the language holds.
bool IsLiveHierList(int32_t ref);
// The list a reference names, null when it names none.
HierList* HierListFromRef(int32_t ref);
inline int32_t HierListRef(const HierList* list) { return list ? list->refNumber : 0; }

// --- Items ---
HierItem NewHierListItem(HierList* list, const uint8_t* text, int16_t number, int16_t mark, int32_t objectRef,
                         HierLineDrawProc drawProc, uint8_t selectable, uint8_t auxEnabled, uint8_t style);
HierItem AppendHierListItem(HierList* list, const uint8_t* text, int16_t number, int16_t mark, int32_t objectRef,
                            HierLineDrawProc drawProc, uint8_t selectable, uint8_t auxEnabled, uint8_t style,
                            HierItem* headSlot, HierItem* tailSlot);
void InsertHierListItemBefore(HierList* list, HierItem beforeItem, HierItem newItem);
// Takes the item out of the tree (after its predecessor, as the first child
// of its parent and its sublist's firstItem, or as the first item) and clears
// its next; false when the list does not hold it.
bool UnlinkHierListItem(HierList* list, HierItem item);
void DeleteHierListItem(HierList* list, HierItem item, bool freeSublists);
void RemoveHierListItem(HierList* list, HierItem item);
void RemoveSelectedHierListItem(HierList* list);
void SetHierListItemText(HierList* list, HierItem item, const uint8_t* text);
void FreeHierListItems(HierList* list, HierItem chain);
void DisposeHierListItems(HierList* list, HierItem chain);
// Under chainHead, depth first: the item before target in its chain (0 when
// target is first) and target's parent; false when target is not there.
bool FindHierListItemRecursive(HierItem chainHead, HierItem target, HierItem* previous, HierItem* parent);

// --- Searches and selection ---
HierItem FindHierListItemByRef(HierList* list, int32_t reference);
// The number 0x8018 matches any number.
HierItem FindHierListItemByRefPair(HierList* list, int32_t objectRef, int16_t number);
HierItem RevealHierListItemByRefPair(HierList* list, int32_t objectRef, int16_t number);
HierItem FindHierListItemInTree(HierList* list, int16_t number);
bool SelectHierListItemByText(HierList* list, const uint8_t* text, bool expandItem);
bool SelectHierListItem(HierList* list, HierItem item, bool expandItem, int32_t revealKey);
bool SelectHierListItemByRef(HierList* list, int32_t objectRef, int16_t number, HierItem item, bool expandItem);
HierItem GetSelectedHierListItem(HierList* list);
HierItem GetLastHierListItem(HierList* list);
HierItem GetHierListItemAfterSelection(HierList* list);
int16_t FindHierListLineOfItem(HierList* list, HierItem item);
// The item shown on a 1-based line (0 when out of range); rebuilds first.
HierItem GetHierListLineItem(HierList* list, int16_t line);

// --- Order and copies ---
void SortHierList(HierList* list, bool ascending);
void BubbleSortHierList(HierList* list, bool ascending);
void CopyHierListItems(HierList* source, HierList* target);
// Sets or clears expanded on every item with children, recursively, and
// selects the selected item again.
void ExpandAllHierListItems(HierList* list, bool expand);
void CollapseHierListItemTree(HierItem item);

// --- Lines ---
void RebuildHierListLines(HierList* list);
bool RefreshHierListLines(HierList* list);
void MarkHierListChanged(HierList* list);

// --- Form objects ---
bool AttachHierListToObject(HierList* list, uint32_t objectId);
bool DetachHierListIfLive(HierList* list);

// Ends in-place editing; nothing while no item is edited.
void EndHierListItemEdit(HierList* list);

// --- Layout and drawing (into the current port) ---
// The list being tracked or typed to.
extern HierList* CurrentHierList;
void DrawHierListInWindow(HierList* list, int32_t refCon, Handle scrollBar, void* editOwner, int16_t filterMode,
                          const uint8_t* allowedChars);
void RedrawHierListLines(HierList* list);
void DrawHierListLine(HierList* list, int16_t line, bool highlighted);
void RedrawHierListLine(HierList* list, int16_t line, bool highlighted);
void HighlightHierListSelection(HierList* list);
void EraseHierListLine(HierList* list, int16_t line);
void EraseHierListSelection(HierList* list);
void PaintHierListLineBackground(HierList* list, int16_t line, bool highlighted);
void EraseListRect(const Rect* rect, bool saveClip, bool frame);
// The bounds of a line (it may lie outside contentRect).
Rect HierListLineRect(const HierList* list, int16_t line);
// Where the line's text starts.
int16_t HierListTextStart(HierList* list, HierItem item);

// Picture references: below 65536 a library picture, 65536 + n the system
// 'PICT' n, 131072 + n the structure's 'PICT' n. A missing picture is 0 × 0.
void DrawListItemPicture(int32_t pictureRef, const Rect* rect, bool ownSize, bool dimmed);
void GetItemPictureSize(int32_t pictureRef, int16_t* height, int16_t* width);

// --- Scrolling ---
void ScrollHierListLineUp(HierList* list);
void ScrollHierListLineDown(HierList* list);
void ScrollHierListByPart(Handle control, int16_t part);
void ScrollHierListBy(HierList* list, int16_t lines);
void TrackHierListScrollBar(Handle control, HierList* list, Point point, int16_t part);
void SetListScrollBarActive(Handle control, bool active, bool native);
void SetHierListScrollRange(HierList* list);
void RevealHierListSelection(HierList* list);
void RevealHierListSelectionIfHidden(HierList* list);

// --- Clicks, keys and in-place editing ---
int16_t HandleHierListClick(HierList* list, const ToolboxEvent* event, int16_t* itemHit);
int16_t HandleHierListEvent(HierList* list, ToolboxEvent* event);
void ToggleHierListItem(HierList* list, WindowPtr window);
int16_t FindHierListLineByPrefix(HierList* list, HierItem startItem);
int16_t TrackHierListTriangle(HierList* list, HierItem item, int16_t line, Point point);
void BeginHierListItemEdit(HierList* list);
void CommitHierListItemEdit(HierList* list);
void CancelHierListItemEdit(HierList* list);
bool EndHierListEditOnEvent(HierList* list, const ToolboxEvent* event);
bool IsHierListBusy(const HierList* list);
// The type-ahead prefix (tests read it) and the tick of its last character.
extern uint8_t TypeAheadBuffer[11];
extern uint32_t TypeAheadTicks;

// --- Engine dialogs and pop-up objects ---
void UpdateHierListDialogButtons(HierList* list, WindowPtr window);
void ResetHierListLayout(HierList* list);
void DrawHierPopupObject(HierList* list);
void ShowHierPopupMenu(HierList* list, const ToolboxEvent* event, int16_t* itemHit);
// The item number the last pop-up menu choice gave (0: none).
extern int16_t LastHierPopupChoice;
void LayoutHierListFromDialogItem(WindowPtr window, HierList* list);
void DrawHierPopupCallback(WindowPtr window, int16_t itemNumber);
void AddHierListDialogWindow(WindowPtr window);
int16_t FindHierListDialogWindow(WindowPtr window);
void RemoveHierListDialogWindow(WindowPtr window);
void AddHierListToDialogWindow(WindowPtr window, int16_t itemNumber, HierList* list);
void DrawHierListFocusFrame(WindowPtr window, int16_t itemNumber, bool show);
bool HierListDialogFilter(WindowPtr window, ToolboxEvent* event, int16_t* itemHit);
bool HierListKeyFilter(WindowPtr window, ToolboxEvent* event, int16_t* itemHit);
bool HierListDialogKeyFilter(WindowPtr window, ToolboxEvent* event, int16_t* itemHit);
bool NoHierListDialogFilter(WindowPtr window, ToolboxEvent* event, int16_t* itemHit);
