// Wrappers over toolbox and engine resource calls that leave the result of
// their last step in LastToolboxError; a save sequence stops at the first
// step that fails.
#pragma once

#include "platform/toolbox/MacTypes.h"

OSErr AddNamedToolboxResource(Handle h, FourCharCode type, int16_t id, const uint8_t* name);
OSErr SaveToolboxResource(Handle h, uint8_t update);
OSErr MarkResourceChangedAndUpdate(Handle h, uint8_t update);
// Makes sure 'PRQZ' 1 exists in the structure's engine file and saves the
// structure header the database open keeps loaded.
void SaveStructureHeader(Handle header);
int16_t UniqueResourceIdFwd(FourCharCode type);
void ClearResourceAttribute10(Handle h);
void SetResourceAttribute10(Handle h);
