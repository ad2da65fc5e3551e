// Temporary bodies for services of the views and controls that are not built
// yet. Each does the least its callers need and goes when the service is built.
#include "framework/views/Placeholders.h"

// Placeholder until the object editor dialog exists: it keeps its reference.
ObjectEditorDialog::ObjectEditorDialog(RootObject*, FieldReference* reference)
    : reference_(reference) {}

// Placeholder until the object editor dialog exists: every run is cancelled.
bool ObjectEditorDialog::RunModal(int32_t) {
    return true;
}
