// Services of the application shell that the utility layer reads before the
// shell's start-up exists. Each is deleted by the issue that builds it.
#pragma once

#include "platform/toolbox/Files.h"
#include "platform/toolbox/MacTypes.h"

#include <string>
#include <vector>


// --- Language processes ---
struct ToolboxEvent;
// The process that drains the notification queue (0: any).
extern int16_t NotificationOwnerProcess;

// Built when a database opens, after its structure is loaded.
void StructureHelpTips();
void BuildHelpMenu();
// The help-tips object of the engine's resource file, made at start-up (false
// when it could not be allocated) and deleted at the end.
bool CreateHelpTips(int16_t resourceFile);
void DeleteHelpTips();


// --- Help tips of form objects, before help tips exist ---
// The 'STR#' list and index of a help tip's text (0 and 0 for none).
void LookUpHelpTipEntry(int16_t number, int16_t* list, int16_t* index);

// --- The Help menu, before help exists ---
// A choice of the Help menu (-16490 in the high word): nothing opens yet.
void HandleHelpMenuChoice(int32_t menuChoice);
// --- Help, until it exists ---
struct FormState;
// Opens the help entry for the help key; true when it took the key.
bool ShowContextHelp(int16_t key, int16_t option, FormState* form);
// The tip text of a field (kind 1: table and field) or of an active object
// (kind 2: its tip list and item), length-prefixed, at most 255 characters.
void GetHelpTipText(int16_t kind, int16_t number, int16_t part, uint8_t* text);
// Tests: the text every tip request answers until help exists (null: none).
void SetHelpTipTextForTest(const uint8_t* text);

// --- Picture conversions for plug-ins (service 254), before the clipboard's ---
// The picture as an enhanced metafile or a metafile of the subtype; null.
void* PictureToEnhMetafile(Handle picture, FourCharCode subtype);
void* PictureToMetafile(Handle picture, FourCharCode subtype);
