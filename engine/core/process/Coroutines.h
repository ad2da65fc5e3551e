// Switching between the main stack and a process's stack.
//
// A switch always goes between the main stack (SchedulerContext) and one
// process. Each switch saves the thread's recorded stack bounds into the
// context it leaves and installs those of the context it resumes, and tells
// AddressSanitizer (in the sanitizer build) which stack the thread moves to.
#pragma once

#include "engine/core/ProcessEntry.h"

// Saves the caller into save, installs the new stack's bounds and enters
// the entry routine on the new stack (entry never returns). The caller
// continues when somebody later resumes save.
void StartCoroutine(CoroutineContext* save, void* stackPointer, void (*entry)(), void* stackBase, void* stackLimit);
// Saves the caller into save and resumes load; returns when a later switch
// resumes save.
void SwitchCoroutine(CoroutineContext* save, CoroutineContext* load);
// Leaves the current coroutine for good (it ended or ran out of stack) and
// resumes load.
[[noreturn]] void LeaveCoroutine(CoroutineContext* load);
// Writes only the register words of the caller into the context.
void CaptureCoroutineRegisters(CoroutineContext* context);
// The first call of a coroutine's entry routine and of a replaced resume
// point: completes the sanitizer's view of the switch that led here.
void CoroutineEntered();
// Gives a stack back to the sanitizer before it is reused or unmapped.
void UnpoisonStack(void* low, void* top);
