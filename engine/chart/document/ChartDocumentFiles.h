// Chart documents in files: saving an area into a file of type "CTDC"
// (through a replacement file, so a failed save leaves the old document
// whole) and loading a document, from a file or a memory block, into an
// area in place of its content.
#pragma once

#include "engine/chart/component/ChartArea.h"
#include "platform/toolbox/Files.h"
#include "platform/toolbox/MacTypes.h"

// The location of a file named in a volume or a working directory (as the
// standard file dialogs name it); a name that is a full path stands alone.
OSErr ChartFileLocation(int16_t volume, const uint8_t* name, FSSpec* location);
// Writes the area into the named file (created, or replaced when it
// exists) and answers its open reference. When the area already has that
// file open, the file is rewritten and stays the area's open file.
OSErr SaveChartDocumentFile(ChartArea* area, const uint8_t* name, int16_t volume, int16_t* file);
// The area's content is replaced by the document of the memory block, or
// else of the named file. A document that cannot be read leaves the area
// empty but usable. A file read is kept open (as the area's document file)
// when asked; its volume and name are kept either way.
OSErr LoadChartDocumentIntoArea(ChartArea* area, bool keepOpen, Handle memory, int16_t volume, const uint8_t* name);
// The same from a file another opened (the engine's search): it is read and
// closed; the area keeps the name, in the current folder.
OSErr LoadChartDocumentFromFile(ChartArea* area, int16_t file, const uint8_t* name);
