// The routines language processes start with: the language process, which
// runs one method and ends; the event process, which runs the on-event
// method for every mouse and key event; and the device-poll process, which
// runs a method whenever an open device or file has bytes waiting.
#pragma once

#include "engine/core/ProcessEvents.h"
#include "platform/toolbox/Events.h"

// What a creator hands to a new language process; the body takes it once
// and clears it.
struct LanguageProcessHandOver {
    // The method: a handle of one code handle per line (disposed with the
    // process), its line count and its number.
    Handle methodLines = 0;
    int16_t lineCount = 0;
    int16_t methodNumber = 0;
    // A handle of 260-byte typed values and their count.
    Handle parameters = 0;
    int16_t parameterCount = 0;
    uint8_t webConnection = 0;
    // Set when a web context's method creates the process: the number of
    // the context it becomes for the browser's second window.
    int32_t webContextNumber = 0;
    // 1: the method is the engine's exit method; set to 2 once it has run.
    int16_t exitMethodState = 0;
};
extern LanguageProcessHandOver gProcessHandOver;

// What the commands that start and stop the capturing processes set.
struct CaptureProcessSettings {
    uint8_t eventMethodName[32] = {};
    uint8_t eventStop = 0;
    // Cleared by the event-filtering command when the method consumed the
    // event.
    uint8_t eventContinue = 0;
    uint8_t deviceMethodName[32] = {};
    int16_t deviceReference = 0;
    int16_t deviceWord = 0;
    uint8_t deviceStop = 0;
};
extern CaptureProcessSettings gCaptureSettings;

void LanguageProcessBody();
void EventProcessBody();
void DevicePollProcessBody();

// The default window of a process with that record number: the base
// rectangle ("QRec" 1, else 50, 50, 350, 200), 30 lower with the tool bar,
// moved by 10 and 20 per record after the third, kept 5 pixels inside the
// screen's bottom and right while at least 350 by 200.
Rect DefaultProcessWindowRect(int16_t recordNumber);

// The process that receives every mouse and key event (0 none).
void SetEventCaptureProcess(int16_t n);
int16_t GetEventCaptureProcess();
// Passes a captured event on to the owner of its window (the key window
// for keys) when that is another process.
void ForwardCapturedEvent(ToolboxEvent* event);
// Tests: clears the hand-over and the settings.
void ResetProcessBodies();
