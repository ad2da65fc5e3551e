// Sounds: a named 'snd ' resource played as 8-bit PCM through the wave
// output, or a sound file through the media control interface.
#pragma once

#include "platform/toolbox/MacTypes.h"

// Plays the named sound (a 'snd ' resource of the open resource files, else
// a file path); synchronous, or for a file, returning at once. Nothing is
// ever reported: what cannot play is silent.
void PlaySoundByName(const uint8_t* name, bool synchronous);
// Closes the sound file device when one is open (the frame window calls it
// when an asynchronous playback ends, and every new file playback first).
void StopSoundPlayback();
