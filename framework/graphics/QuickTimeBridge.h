// The framework's contact with QuickTime for pictures (our stand-in in
// platform/quicktime): the version every picture operation tests first, the
// moves of picture data between toolbox handles and QuickTime handles, and
// importing picture files and exporting pictures to other formats.
//
// A toolbox handle holds a PICT with its size and frame in host order; a
// QuickTime handle holds it in file order. Moving a PICT between the two
// swaps those five words; other image data is copied unchanged.
#pragma once

#include "platform/quicktime/QuickTime.h"
#include "platform/toolbox/MacTypes.h"

class FileSpec;

// Called by framework start-up: keeps QuickTime's version; without QuickTime
// the toolbox's image hook is taken away, as nothing could draw the images.
void InitPictureServices();
void ShutdownPictureServices();
// The installed QuickTime's version (0: none), kept by InitPictureServices.
int32_t GetQuickTimeVersion();

// Import results besides 0.
constexpr int32_t kImportNoMemory = 100;
constexpr int32_t kImportFailed = 600;

// A new toolbox handle of a QuickTime PICT, the header in host order; the
// QuickTime handle is disposed. 0 when none could be had.
Handle MoveHandleData(QtHandle pict);
// A new QuickTime handle of a toolbox PICT, the header in file order; the
// toolbox handle stays.
QtHandle CopyPictToQuickTimeHandle(Handle pict);
// A QuickTime PICT of a picture file, or 0 with the error (100 or 600).
QtHandle ImportFileToPict(const char* path, int32_t* error);
// A toolbox PICT of a picture file, or 0 with the error.
Handle ImportPictureFromFile(FileSpec* file, int32_t* error);
// A new toolbox handle holding the picture as a file of the exporter's
// subtype ('PNGf', 'JPEG'); 0 without QuickTime 4 or when the export fails.
Handle ExportPictureWithQuickTime(Handle pict, FourCharCode subtype);
