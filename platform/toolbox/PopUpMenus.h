// Pop-up menus over the menu model of Presentation.h.
//
// There is no one to point at an item here: the dialog responder chooses,
// through ChooseListItem with the menu's id as the dialog's number, the
// item texts as its lines and the item the menu pops up on as the selected
// line. With no responder nothing is chosen.
#pragma once

#include "platform/toolbox/Presentation.h"

// Pops the menu up with item popUpItem under the point (global; recorded as
// "PopUpMenuSelect <id> <top> <left> <item>"). Answers the menu id in the
// high 16 bits and the chosen item in the low 16; 0 when nothing was
// chosen, which is also the answer for a disabled item or a disabled menu.
int32_t TbxPopUpMenuSelect(Handle menu, int16_t top, int16_t left, int16_t popUpItem);
// A menu drawn and chosen by code of its own in place of the standard list:
// the definition is called with size (2, it sets the menu's width and
// height), place (3, the menu's rectangle from the point), draw (0), then
// choose (1, with the mouse; it sets the item and redraws its highlight
// with 16967). The chosen item is the responder's when it answers one, else
// the one under the (scripted) mouse.
using MenuDefinitionProc = void (*)(int16_t message, Handle menu, Rect* menuRect, Point hitPoint, int16_t* item);
// The choice inside the submenu the menu's item opens (its key the submenu
// mark, its mark the id of a listed submenu), made by the responder through
// ChooseSubmenuItem (recorded as "PopUpSubmenu <id> <item>"); a submenu
// with a definition is sized, placed, drawn and chosen through it as a
// pop-up is. Answers the submenu's id in the high 16 bits and its item in
// the low 16; 0 when the item opens none or no submenu item was chosen
// (the item itself stands); -1 for a submenu item that cannot be chosen.
int32_t TbxChooseInSubmenu(Handle menu, int16_t item);
// Sets (or, with null, clears) the menu's definition; disposing of the
// menu clears it.
void TbxSetMenuDefinition(Handle menu, MenuDefinitionProc definition);
MenuDefinitionProc TbxGetMenuDefinition(Handle menu);

// The menu popped up now (null when none): what a responder sees on screen.
Handle TbxPoppedUpMenu();
// TbxPopUpMenuSelect with the two values some callers pass on (recorded as
// "PopUpMenuSelectEx <option1> <option2>" before the pop-up's own line);
// the layer has no use for them.
int32_t TbxPopUpMenuSelectEx(Handle menu, int16_t top, int16_t left, int16_t popUpItem, int32_t option1,
                             int16_t option2);
