// Services of the views and controls that are not built yet, declared under
// the names their callers use. Their temporary bodies are in Placeholders.cpp.
#pragma once

#include "framework/foundation/RootObject.h"

class FieldReference;

// The form dialog that edits a field or formula reference and its display
// format.
class ObjectEditorDialog : public RootObject {
public:
    ObjectEditorDialog(RootObject* parent, FieldReference* reference);
    // Runs the dialog modally; answers true when the run ended by a cancel.
    bool RunModal(int32_t value);

private:
    FieldReference* reference_;
};
