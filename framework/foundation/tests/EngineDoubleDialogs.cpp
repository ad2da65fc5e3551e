// The engine double's form dialogs: contexts, scripted run steps whose
// object events reach the controller's callback, variables, objects,
// arrays and table lists by name.
#include "EngineDouble.h"

#include "framework/views/FormDialogSelectors.h"
#include "platform/toolbox/Memory.h"

#include <cstring>

namespace {

using ObjectEventProc = void (*)(intptr_t, const ToolboxEvent*, const uint8_t*, int32_t, int32_t);

// Steps past the script end the run cancelled; this many mean the run never ends.
constexpr int kRunawaySteps = 50;

// A null or stale handle reads as empty text. The length comes from the handle's size, so zero
// bytes inside the data are kept.
std::string HandleText(Handle h) {
    if (!h || !TbxIsValidHandle(h)) return {};
    return std::string(reinterpret_cast<const char*>(TbxDeref(h)), size_t(TbxGetHandleSize(h)));
}

// Empty text still gives a handle, of size zero, with the copy skipped. The handle is not kept
// here, so whoever receives it has to dispose of it.
Handle NewHandleOf(const std::string& text) {
    Handle h = TbxNewHandle(int32_t(text.size()));
    if (h && !text.empty()) std::memcpy(TbxDeref(h), text.data(), text.size());
    return h;
}

// Element n (1-based) of a vector, growing it by one when n is one past the end.
template <typename T> T* Element(std::vector<T>& elements, int32_t n) {
    // With two elements, n = 3 appends a default one and returns it, while n = 0 or n = 4 gives
    // null. Writes therefore have to fill an array in order, without gaps.
    if (n == int32_t(elements.size()) + 1) elements.emplace_back();
    if (n < 1 || n > int32_t(elements.size())) return nullptr;
    return &elements[size_t(n - 1)];
}

// The wildcard comparison of array searches: "@" at the end matches any rest.
bool Matches(const std::string& element, const std::string& pattern) {
    // The pattern "ab@" compares two characters, so it matches "ab" and "abc" but not "a". A lone
    // "@" compares none and matches any element.
    if (!pattern.empty() && pattern.back() == '@')
        return element.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return element == pattern;
}

} // namespace

std::string EngineDouble::DialogName(const EngineCallbackBlock& b) {
    // The name is read up to its zero byte or the end of the area, so one that fills the whole
    // area needs no terminator.
    const auto* area = reinterpret_cast<const char*>(b.alphaValue);
    return std::string(area, strnlen(area, kEngineNameAreaSize));
}

EngineDialogContext* EngineDouble::DialogContext(int32_t reference) {
    // Zero finds nothing, even a context whose own reference is zero. The pointer leads into the
    // container, so look the context up again after anything that may add one.
    for (EngineDialogContext& c : dialogContexts)
        if (c.reference == reference && reference != 0) return &c;
    return nullptr;
}

EngineDialogContext& EngineDouble::LastDialog() {
    // The placeholder gives the caller something valid to refer to, so the test fails with a
    // message instead of reading the back of an empty container.
    if (dialogContexts.empty()) {
        ADD_FAILURE() << "no dialog context was made";
        dialogContexts.emplace_back();
    }
    return dialogContexts.back();
}

void EngineDouble::InstallDialogs() {
    InstallDialogRuns();
    InstallDialogValues();
    InstallDialogArrays();
}

void EngineDouble::InstallDialogRuns() {
    On(kSelDialogNew, [this](EngineCallbackBlock& b) {
        EngineDialogContext context;
        // References run 7000, 7001 and so on by count. The close and free handlers only set flags
        // and leave the context in place, so they do not cause a number to be handed out twice.
        context.reference = 7000 + int32_t(dialogContexts.size());
        dialogContexts.push_back(context);
        b.long1.Set(context.reference);
    });
    On(kSelDialogOpen, [this](EngineCallbackBlock& b) {
        EngineDialogContext* c = DialogContext(b.long1.Get());
        // A refusal is told by zeroing the reference the caller sent. The context itself stays,
        // with `opened` unset.
        if (!c || refuseDialogOpen) {
            b.long1.Set(0);
            return;
        }
        c->opened = true;
    });
    On(kSelDialogClose, [this](EngineCallbackBlock& b) {
        if (EngineDialogContext* c = DialogContext(b.long1.Get())) c->closed = true;
    });
    On(kSelDialogFreeUnopened, [this](EngineCallbackBlock& b) {
        if (EngineDialogContext* c = DialogContext(b.long1.Get())) c->freed = true;
    });
    On(kSelDialogCloseModeless, [this](EngineCallbackBlock& b) {
        if (EngineDialogContext* c = DialogContext(b.long1.Get())) c->closed = true;
    });
    // These requests are accepted and change nothing in the double.
    On(kSelDialogAttachModeless, [](EngineCallbackBlock&) {});
    On(kSelDialogWindowRegistry, [](EngineCallbackBlock&) {});
    On(kSelDialogBeginUpdate, [](EngineCallbackBlock&) {});
    On(kSelDialogEndUpdate, [](EngineCallbackBlock&) {});
    On(kSelDialogWindowSize, [](EngineCallbackBlock&) {});
    // Erasing the name is what lets a later fill under the same name pass the check in the
    // kSelTableListFill handler.
    On(kSelTableListDispose, [this](EngineCallbackBlock& b) {
        if (EngineDialogContext* c = DialogContext(b.long1.Get())) c->tableLists.erase(DialogName(b));
    });
    On(kSelDialogSetReference, [this](EngineCallbackBlock& b) {
        if (EngineDialogContext* c = DialogContext(b.long1.Get())) c->engineReference = b.long2.Get();
    });
    On(kSelDialogGetReference, [this](EngineCallbackBlock& b) {
        if (EngineDialogContext* c = DialogContext(b.long1.Get())) b.long2.Set(c->engineReference);
    });
    On(kSelDialogCurrentPage, [this](EngineCallbackBlock& b) {
        if (EngineDialogContext* c = DialogContext(b.long1.Get())) b.long2.Set(c->page);
    });
    On(kSelDialogGotoPage, [this](EngineCallbackBlock& b) {
        if (EngineDialogContext* c = DialogContext(b.long1.Get())) c->page = int16_t(b.long2.Get());
    });
    On(kSelDialogWindow, [this](EngineCallbackBlock& b) {
        // As the engine answers: the low word in `long2`, the whole address in `handle`.
        if (EngineDialogContext* c = DialogContext(b.long1.Get())) {
            b.long2.Set(int32_t(reinterpret_cast<uintptr_t>(c->window)));
            b.handle.SetPointer(c->window);
        }
    });
    On(kSelDialogObjectRect, [this](EngineCallbackBlock& b) {
        EngineDialogContext* c = DialogContext(b.long1.Get());
        auto* rect = static_cast<Rect*>(b.long2.GetPointer());
        // `long2` carries the address of the caller's rectangle, which is written in place. For an
        // object without a scripted rectangle it keeps what the caller had in it.
        if (!c || !rect) return;
        auto found = c->objectRects.find(DialogName(b));
        if (found != c->objectRects.end()) *rect = found->second;
    });
    On(kSelDialogEnd, [this](EngineCallbackBlock& b) {
        // The reference arrives in `handle` here because `long1` carries the verdict, where only 1
        // means accepted. The end is merely noted; the run step acts on it once its callbacks have
        // returned.
        if (EngineDialogContext* c = DialogContext(b.handle.Get())) {
            c->endRequested = true;
            c->endAccepted = b.long1.Get() == 1;
        }
    });
    // A run step: the scripted events reach the callback, then the step ends
    // with its object, or with "+" when a hook asked for the end.
    auto runStep = [this](EngineCallbackBlock& b, ObjectEventProc callback) -> DialogStep {
        int32_t reference = b.long1.Get();
        EngineDialogContext* c = DialogContext(reference);
        if (!c) return {};
        DialogStep step;
        // The step is copied out of the script, so its events can still be walked if a callback
        // makes a new context and the old storage moves.
        if (c->nextStep < c->steps.size()) {
            step = c->steps[c->nextStep++];
        } else {
            step.ended = true;
            // Comparing for equality reports the failure once per context, not on each further
            // step. With three scripted steps, the 53rd call reports it.
            if (++c->runawaySteps == kRunawaySteps) ADD_FAILURE() << "the run did not end";
        }
        // Cleared before the events go out, so only an end asked for by this step's own callbacks
        // counts.
        c->endRequested = false;
        for (const DialogObjectEvent& e : step.events) {
            uint8_t name[256];
            PutPascal(name, e.object);
            if (callback) callback(reference, &e.record, name, e.code, 0);
            // The context may have moved while the callback ran.
            c = DialogContext(reference);
            // With the context gone there is no end request left to read, so the scripted outcome
            // stands as it is.
            if (!c) return step;
        }
        // A requested end overrides whatever end name and verdict the script gave this step.
        if (c->endRequested) {
            step.endName = "+";
            step.accepted = c->endAccepted;
            step.ended = true;
        }
        return step;
    };
    On(kSelDialogRunStep, [runStep](EngineCallbackBlock& b) {
        auto callback = reinterpret_cast<ObjectEventProc>(b.long2.GetPointer());
        DialogStep step = runStep(b, callback);
        // The area that brought no name in takes a Pascal string out: a length byte and at most 31
        // characters, 32 bytes in all.
        PutPascal(b.alphaValue, step.endName.substr(0, 31));
        b.flagA = step.accepted ? 1 : 0;
        b.flagB = step.ended ? 1 : 0;
    });
    On(kSelDialogWindowEvent, [runStep](EngineCallbackBlock& b) {
        auto callback = reinterpret_cast<ObjectEventProc>(b.long2.GetPointer());
        DialogStep step = runStep(b, callback);
        b.longValue.Set(step.handled ? 1 : 0);
        // Set whenever the step names an ending object, which includes the "+" of an end requested
        // by a callback.
        b.shortValue = step.endName.empty() ? 0 : 1;
        PutPascal(b.alphaValue, step.endName.substr(0, 31));
        b.flagA = step.accepted ? 1 : 0;
        b.flagB = step.ended ? 1 : 0;
    });
    On(kSelEngineMarker, [this](EngineCallbackBlock& b) {
        // An unknown marker answers with both an error result and the text "stale", so a caller
        // can notice by either.
        auto found = markers.find(b.long1.Get());
        if (found == markers.end()) {
            b.result = -1;
            PutPascal(b.text, "stale");
            return;
        }
        PutPascal(b.text, found->second);
    });
}

void EngineDouble::InstallDialogValues() {
    auto variable = [this](const EngineCallbackBlock& b) -> DialogVariable* {
        // Looking up does not create a variable. For an unknown name the setters do nothing and
        // the getters leave the block's value as the caller sent it.
        auto found = dialogVariables.find(DialogName(b));
        return found == dialogVariables.end() ? nullptr : &found->second;
    };
    On(kSelDialogSetNumber, [variable](EngineCallbackBlock& b) {
        if (DialogVariable* v = variable(b)) v->number = b.longValue.Get();
    });
    On(kSelDialogGetNumber, [variable](EngineCallbackBlock& b) {
        if (DialogVariable* v = variable(b)) b.longValue.Set(v->number);
    });
    On(kSelDialogSetReal, [variable](EngineCallbackBlock& b) {
        if (DialogVariable* v = variable(b)) v->real = b.realValue;
    });
    On(kSelDialogGetReal, [variable](EngineCallbackBlock& b) {
        if (DialogVariable* v = variable(b)) b.realValue = v->real;
    });
    On(kSelDialogSetText, [variable](EngineCallbackBlock& b) {
        if (DialogVariable* v = variable(b)) v->text = GetPascal(b.text);
    });
    On(kSelDialogGetText, [variable](EngineCallbackBlock& b) {
        if (DialogVariable* v = variable(b)) PutPascal(b.text, v->text);
    });
    On(kSelDialogSetLongText, [variable](EngineCallbackBlock& b) {
        Handle h = b.handle.GetHandle();
        // The text has to be copied before the handle is disposed of below. `hasLongText` records
        // that a handle came, even one holding no text.
        if (DialogVariable* v = variable(b)) v->text = HandleText(h), v->hasLongText = h != 0;
        // The engine takes the handle.
        if (h && TbxIsValidHandle(h)) TbxDisposeHandle(h);
    });
    On(kSelDialogGetLongText, [variable](EngineCallbackBlock& b) {
        DialogVariable* v = variable(b);
        // Empty text leaves `handle` as it was sent. Otherwise each call makes a new handle,
        // independent of the stored text.
        if (v && !v->text.empty()) b.handle.SetHandle(NewHandleOf(v->text));
    });
    On(kSelDialogVariableVisible, [variable](EngineCallbackBlock& b) {
        // Only the low byte is the flag: 0x0001 shows the variable, 0x0100 hides it.
        if (DialogVariable* v = variable(b)) v->visible = (b.long2.Get() & 0xFF) != 0;
    });
    On(kSelDialogNamedVisible, [this](EngineCallbackBlock& b) {
        EngineDialogContext* c = DialogContext(b.long1.Get());
        if (!c) return;
        auto found = c->namedObjectsVisible.find(DialogName(b));
        // Only names the test has already entered are updated; others are not added.
        if (found != c->namedObjectsVisible.end()) found->second = (b.long2.Get() & 0xFF) != 0;
    });
    On(kSelDialogEntryFilter, [variable](EngineCallbackBlock& b) {
        if (DialogVariable* v = variable(b)) v->entryFilter = GetPascal(b.text);
    });
    On(kSelDialogObjectCallback, [](EngineCallbackBlock&) {});
    On(kSelDialogFocusName, [](EngineCallbackBlock&) {});
}

void EngineDouble::InstallDialogArrays() {
    auto array = [this](const EngineCallbackBlock& b) -> DialogVariable* {
        auto found = dialogVariables.find(DialogName(b));
        // A plain variable under the name counts as no array, so the array requests treat it like
        // an unknown name.
        return found == dialogVariables.end() || !found->second.isArray ? nullptr : &found->second;
    };
    auto makeArray = [this](EngineCallbackBlock& b) {
        DialogVariable& v = dialogVariables[DialogName(b)];
        // Making an array under a name already in use starts it afresh, dropping the old values
        // and flags. The same function serves the four kinds, because the setter used later
        // decides which of the vectors fills.
        v = DialogVariable();
        v.isArray = true;
    };
    On(kSelNewStringArray, makeArray);
    On(kSelNewTextArray, makeArray);
    On(kSelNewLongArray, makeArray);
    On(kSelNewRealArray, makeArray);
    On(kSelArraySetText, [array](EngineCallbackBlock& b) {
        if (DialogVariable* v = array(b))
            if (std::string* e = Element(v->texts, b.long2.Get())) *e = GetPascal(b.text);
    });
    On(kSelArrayGetText, [array](EngineCallbackBlock& b) {
        DialogVariable* v = array(b);
        int32_t n = b.long2.Get();
        // Reading does not grow the array as writing does; an index outside it leaves the caller's
        // text untouched.
        if (v && n >= 1 && n <= int32_t(v->texts.size())) PutPascal(b.text, v->texts[size_t(n - 1)]);
    });
    On(kSelArraySetLongText, [array](EngineCallbackBlock& b) {
        // The text is copied and the handle left alone, unlike kSelDialogSetLongText, which
        // disposes of the handle it is given.
        if (DialogVariable* v = array(b))
            if (std::string* e = Element(v->texts, b.long2.Get())) *e = HandleText(b.handle.GetHandle());
    });
    On(kSelArrayGetLongText, [array](EngineCallbackBlock& b) {
        DialogVariable* v = array(b);
        int32_t n = b.long2.Get();
        Handle h = b.handle.GetHandle();
        if (!v || !h || n < 1 || n > int32_t(v->texts.size())) return;
        const std::string& text = v->texts[size_t(n - 1)];
        // The answer goes into the caller's own handle, cut or grown to fit. The address is taken
        // only after the resize, which may move the block.
        TbxSetHandleSize(h, int32_t(text.size()));
        if (!text.empty()) std::memcpy(TbxDeref(h), text.data(), text.size());
    });
    On(kSelArraySetLong, [array](EngineCallbackBlock& b) {
        if (DialogVariable* v = array(b))
            if (int32_t* e = Element(v->longs, b.long2.Get())) *e = b.long3.Get();
    });
    On(kSelArrayGetLong, [array](EngineCallbackBlock& b) {
        DialogVariable* v = array(b);
        int32_t n = b.long2.Get();
        if (v && n >= 1 && n <= int32_t(v->longs.size())) b.long3.Set(v->longs[size_t(n - 1)]);
    });
    On(kSelArraySetReal, [array](EngineCallbackBlock& b) {
        if (DialogVariable* v = array(b))
            if (double* e = Element(v->reals, b.long2.Get())) *e = b.realValue;
    });
    On(kSelArraySize, [array](EngineCallbackBlock& b) {
        DialogVariable* v = array(b);
        // -1 tells a name that is no array from an empty array, which answers 0.
        if (!v) {
            b.long2.Set(-1);
            return;
        }
        // The longest vector gives the size, whichever kind was filled: no texts, four longs and
        // no reals answer 4.
        size_t n = v->texts.size();
        if (v->longs.size() > n) n = v->longs.size();
        if (v->reals.size() > n) n = v->reals.size();
        b.long2.Set(int32_t(n));
    });
    On(kSelArrayFindText, [array](EngineCallbackBlock& b) {
        DialogVariable* v = array(b);
        // `long2` brings the start in and takes the answer out, so it is read before -1 is stored.
        // In "ab", "cd", "abc", searching "ab@" from 2 answers 3; a start below 1 counts as 1.
        int32_t start = b.long2.Get();
        std::string pattern = GetPascal(b.text);
        b.long2.Set(-1);
        if (!v) return;
        for (int32_t i = start < 1 ? 1 : start; i <= int32_t(v->texts.size()); ++i)
            if (Matches(v->texts[size_t(i - 1)], pattern)) {
                b.long2.Set(i);
                return;
            }
    });
    On(kSelTableListFill, [this](EngineCallbackBlock& b) {
        EngineDialogContext* c = DialogContext(b.long1.Get());
        if (!c) return;
        std::string name = DialogName(b);
        // A second fill without a dispose fails the test, yet the list still gets a new reference
        // so the run can go on.
        if (c->tableLists.count(name)) ADD_FAILURE() << "the list under \"" << name << "\" was not disposed first";
        c->tableLists[name] = ++c->lastListReference;
    });
}
