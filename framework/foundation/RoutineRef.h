// RoutineRef: calls an application method (an engine routine) by name.
//
// The name is resolved to the routine's number once (selector 117) and kept
// until the name changes; a name the engine does not know is asked again at
// the next call. A call converts the typed values of a list into the engine's
// value records, in one zero-filled block of (n + 1) records of 260 bytes:
// record 0 is the result (undefined going in), records 1..n the parameters
// in call order. After the call every record is given back to the engine
// (selector 410) so that it disposes of the handles the records hold, and
// the block is disposed of.
#pragma once

#include "framework/foundation/RootObject.h"

class DataObject;
class PointerList;
class StringObject;

class RoutineRef : public RootObject {
public:
    RoutineRef();
    explicit RoutineRef(StringObject* name);
    ~RoutineRef() override;
    RoutineRef(const RoutineRef&) = delete;
    RoutineRef& operator=(const RoutineRef&) = delete;

    // Replaces the name; the next call resolves it.
    void SetName(StringObject* name);
    int32_t GetRoutineNumber() const { return number_; }

    // The parameters are a list of DataObject pointers (may be null: none).
    // A new typed value, or null (unknown routine, failed call).
    DataObject* CallWithResult(PointerList* parameters);
    void Call(PointerList* parameters);
    // The parameters as value addresses ended by a null.
    DataObject* CallWithResultArgs(DataObject* first, ...);
    void CallArgs(DataObject* first, ...);

private:
    bool Resolve();
    DataObject* Run(PointerList* parameters, bool wantResult);

    StringObject* name_;
    int32_t number_ = 0;
};
