// The picture face of the graphics layer: the picture classes, the readers of
// picture data, and the services that make pictures for the rest of the
// framework (streams, the host bridge's values and fields, the clipboard).
#pragma once

#include "framework/graphics/EnhMetafilePicture.h"
#include "framework/graphics/PictPicture.h"
#include "framework/graphics/PictureShape.h"
#include "framework/graphics/PictReader.h"
#include "framework/graphics/Picture.h"
#include "framework/graphics/PlaceholderPicture.h"
#include "framework/graphics/QuickTimeBridge.h"
#include "framework/graphics/QuickTimeImages.h"
#include "framework/graphics/StreamPicture.h"
#include "framework/graphics/WindowsMetafilePicture.h"

// An empty picture of a kind whose storage the framework keeps: PICT (1),
// enhanced metafile (2), QuickTime picture data (105) and placeholder (106);
// null for every other code (3 included: a Windows metafile picture is made
// only from another picture).
DataObject* CreatePictureOfKind(int32_t kind);

// A picture that owns the enhanced metafile; null without one.
DataObject* NewEnhMetafilePicture(void* metafile);

// A PICT picture over a copy of size bytes of PICT data in memory; null when
// none can be made.
DataObject* NewPictPicture(const void* data, int32_t size);

// A new handle of the picture's PICT data (a copy), or 0 when the picture
// holds none and none can be made of it.
Handle CopyPictureAsPictHandle(Picture* picture);
