// The chart editor's File menu and the document-level operations behind it:
// opening a document or importing a picture file, saving into the open file
// or under a new name, saving the drawing or the selection as a picture
// file, a copy named after the area, the question about unsaved changes,
// and the choice offered when saving the area into its field failed.
//
// Documents are files of type 'CTDC' (creator 'QZ06'); pictures are 'PICT'
// files: 512 header bytes, then the picture with its size and frame most
// significant byte first. A file is named by a volume or working-directory
// reference and a name, as the standard file dialogs answer.
#pragma once

#include "engine/chart/component/ChartArea.h"
#include "platform/toolbox/MacTypes.h"

constexpr FourCharCode kChartDocumentType = 0x43544443; // 'CTDC'
constexpr FourCharCode kChartPictureType = 0x50494354;  // 'PICT'

// A choice of the File menu (items 9 and 13 and any unknown item do
// nothing). Errors are shown, except a cancelled dialog (20).
void HandleChartFileMenu(ChartArea* area, int16_t item);

// The open dialogs for a document and for a picture file: true when a file
// was chosen.
bool OpenChartDocumentDialog(ChartArea* area, FourCharCode* type, int16_t* volume, uint8_t* name);
bool OpenPictureFileDialog(ChartArea* area, FourCharCode* type, int16_t* volume, uint8_t* name);
// The save dialogs proposing the name: 0 (or true) when accepted, 20 (false)
// when cancelled.
int16_t AskChartSaveFile(ChartArea* area, FourCharCode* type, int16_t* volume, uint8_t* name);
bool AskPictureSaveFile(ChartArea* area, FourCharCode* type, int16_t* volume, uint8_t* name, bool selectionOnly);

// A document ('CTDC') replaces the area's content; a picture file is added
// to it (after a new empty document unless the content is kept). Either
// way the content is marked as coming from a file the user chose.
OSErr OpenChartDocument(ChartArea* area, bool keepContent, FourCharCode type, int16_t volume, const uint8_t* name);
// Saves the document ('CTDC', which becomes the area's document file) or a
// picture of the objects (the selection: 15 without one, 16 when empty).
OSErr SaveChartDocument(ChartArea* area, bool retitle, bool selectionOnly, FourCharCode type, int16_t volume,
                        const uint8_t* name);
OSErr SaveIntoOpenFile(ChartArea* area);
// The save dialog, then the save; 20 when cancelled. Errors but 20 shown.
OSErr SaveChartDocumentAs(ChartArea* area, bool retitle);

// Asks about unsaved changes when the area asks before discarding them:
// true when the caller may go on (the document file is then closed).
bool AskSaveChanges(ChartArea* area, bool cancelAllowed, bool* cancelled);
// "ct_SaveChanges": 1 save, 2 cancel, 3 discard. A dialog that could not be
// shown or was closed otherwise counts as cancel when cancelling is
// allowed, and as save when it is not, so changes are never lost unasked.
int16_t RunSaveChangesDialog(ChartArea* area, bool cancelAllowed);
// "ct_AutoSaveError": the modes already tried (bits: 1 picture, 2 data, 4
// file) are not offered; answers the mode chosen (1, 2 or 4), 0 cancelled.
int16_t RunAutoSaveErrorDialog(ChartArea* area, int16_t tried);

// A picture file's picture (none, and no error, when the file holds only
// its header); a picture of the list written as a picture file of the
// exportable type at the index. A failed write leaves any old file as it
// was.
OSErr ReadPictureFile(ChartArea* area, int16_t volume, const uint8_t* name, Handle* picture);
OSErr WritePictureFile(ChartArea* area, int16_t index, int16_t volume, const uint8_t* name, Handle list);

// Closes the area's document file, if any.
void CloseAreaDocumentFile(ChartArea* area);
// The external window the engine opened for the current area takes the
// name as its title (not for an area made by a routine).
void SetEngineWindowTitle(ChartArea* area, const uint8_t* name);
// An editor window's document name: its window's title, or a fresh default
// name (entry 1 of 'STR#' 14512, numbered from the second untitled document
// on) when asked, when the title is empty or is a default name already. It
// becomes the area's name and the title the engine gives the window (with
// the chart suffix). A form area keeps its own name.
void SetAreaTitle(ChartArea* area, bool freshName);
