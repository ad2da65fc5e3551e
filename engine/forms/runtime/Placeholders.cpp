#include "engine/forms/runtime/Placeholders.h"

FormHandlerAnswers gFormHandlerAnswers;

// Placeholder until external windows are looked up: the answer a test set.
bool FindExternalWindow(void* window) { return window && gFormHandlerAnswers.externalWindow; }
