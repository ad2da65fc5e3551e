// The stand-in's two standard dialogs: the image compression dialog of the
// standard compression component ('scdi', 'imag') and the open dialog with a
// preview. No one sits before them here: the dialog responder (DialogResponder.h)
// answers them as a user would.
#pragma once

#include "platform/quicktime/QuickTime.h"

#include <string>

// The compression dialog's spatial settings.
struct QtSpatialSettings {
    FourCharCode codecType;
    int32_t codec;
    int16_t depth;
    int32_t spatialQuality;
};

// The compression dialog shows a test image (a PICT in file order, 0 for
// none) cropped to the test rectangle, and the settings. It is an engine
// dialog named "Image compression" to the responder, the settings its
// numbers "codecType", "codec", "depth" and "quality" (which the responder
// may change), the test image's frame its numbers "testWidth" and
// "testHeight" (0 without one). noErr when the responder confirms (any
// answer but the empty one), the settings then as it left them;
// kQtUserCancelled, the settings untouched, when it cancels;
// kQtNotInstalled answering as a machine without QuickTime.
OSErr QtRequestImageSettings(QtSpatialSettings* settings, QtHandle testImage, const Rect* testRect, int16_t flags);

// The open dialog with a preview, listing the files of the types (a
// QuickTime image type 'qtif' stands for every image the importers read):
// the chosen file's full path, or kQtUserCancelled.
OSErr QtStandardGetFilePreview(const FourCharCode* types, int16_t typeCount, std::string* path);

// The PICT importer's export dialog (GraphicsImportDoExportImageFileDialog)
// over the importer's data: a PICT file's bytes (512 bytes before the
// picture, file order). A save dialog titled "Export picture" offers the
// exporters' formats in their list's order ("PNG" "*.png", "JPEG"
// "*.jpg"); the picture is written in the format chosen into the file
// chosen, its path and the exporter's subtype given back. kQtUserCancelled
// when the user cancels, else the export's result.
OSErr QtDoExportImageFileDialog(QtHandle pictFile, int32_t quality, std::string* path, FourCharCode* subtype);
