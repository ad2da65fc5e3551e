// Services of the form model that the utility layer uses before the form
// model exists. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/MacTypes.h"

// Placeholder until the form model exists: the fields read here.
struct FormObjectRecord {
    Handle next; // the next record of the chain, 0 at its end
    uint8_t mark;
    uint8_t type; // FormObjectType: 9 an active object
    uint8_t hidden;
    uint8_t changed;
    uint8_t resizingOptions;
    uint8_t resizingWork;
    uint8_t name[32];
    Rect rect;
    uint8_t kind;             // ActiveObjectKind of an active object: 11 a plug-in area
    uint8_t interprocess;     // the variable is an interprocess variable
    uint8_t variableName[32]; // the variable's name, or a compiled reference
    Handle entryFilter;       // the data-entry attributes (EntryFilterRecord), or 0
    // A field object (type 1): its table (0: the form's) and field.
    int16_t table;
    int16_t field;
};
constexpr uint8_t kFieldObjectType = 1;
constexpr uint8_t kActiveObjectType = 9;
constexpr uint8_t kPluginAreaKind = 11;

// Turns a text of the form ':' resource id ',' item index into that item of
// the application's 'STR#' resource, in place (the text is a 256-byte
// length-prefixed string); any other text stays.
void ResolveStringReference(uint8_t* text);

// The code handles of the 'CCQZ' companion resource LoadFormCompanionResource
// loaded last (a handle of 4-byte code handles, 0 when none), their count,
// and the flag set when the resource could not be parsed.
extern Handle FormCompanionCodeList;
extern int16_t FormCompanionCodeCount;
extern uint8_t FormCompanionUnreadable;
void LoadFormCompanionResource(int16_t id);
// Tests: the lines the loader finds for a resource number (a null hook:
// none, and the unreadable flag). The hook fills the list and the count.
using CompanionResourceHook = void (*)(int16_t id, Handle* list, int16_t* count);
void SetCompanionResourceHook(CompanionResourceHook hook);

// The form of a table or subtable definition with that name (compared as
// variable names), and its access group (0: everyone); null when none.
void* FindTableFormByName(Handle definition, const uint8_t* name, int16_t* group);

// Records the offscreen drawing mode asked for (-4 keeps the offscreen image
// between uses) and returns the one asked for before.
int32_t SetOffscreenMode(int32_t mode);

// Activates the scroll bars of the table's record list once around a long
// operation, and puts them back.
void ActivateListScrollBarsOnce(int16_t table);
void RestoreListScrollBars(int16_t table);

// --- Drawing a record with a form, before the form model exists ---
// The table's form of that number loaded (null: no such form), and
// disposed.
void* LoadFormByNumber(Handle definition, int16_t number);
void DisposeLoadedForm(void* form);
// The object chain of a page of the loaded form.
Handle GetPageObjectList(void* form, int16_t page);
// Whether the form is a page container sized with its window, and its
// stored width and height.
bool FormSizesWithWindow(void* form, int16_t* width, int16_t* height);
// Readies the objects for drawing, and puts them back after.
void PrepareFormObjects(void* form, Handle objects);
void RestoreFormObjects(void* form, Handle objects);
// Moves and stretches the objects by the differences (redisplay: redraw).
void ResizeFormObjects(void* form, Handle objects, int16_t dx, int16_t dy, uint8_t redisplay);
// Draws the objects inside the window's clip.
void DrawFormObjectsClipped(void* form, Handle objects, void* window);
// Drawing into an offscreen image of the window, copied to it at the end.
void* BeginWindowOffscreenDrawing(void* window);
void EndOffscreenDrawing(void* offscreen);
// The record list's geometry, scroll positions, list form and form method,
// saved while the user event loop runs and put back after it.
void SaveRecordListState();
void RestoreRecordListState();
