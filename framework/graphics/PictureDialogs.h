// The dialogs the picture commands open through QuickTime: choosing a
// picture file (with a preview of it) and the image compression settings.
// Both answer as cancelled without QuickTime.
#pragma once

class DiskFile;
struct CompressionSettings;

// A new file of type '????' (no folder) for the picture file the user chose
// among the images QuickTime reads; null when the user cancelled. The caller
// owns the file.
DiskFile* AskPictureFileWithPreview();
// The standard compression dialog over the test image ('PICT' 9000 of the
// application's resources, none without it), preset with the settings;
// true, the settings as the user left them, when confirmed.
bool AskImageCompressionSettings(CompressionSettings* settings);
