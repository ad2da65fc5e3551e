// The entry tests' fixture: the form runtime's small database with entry
// texts made and freed for each test, and helpers that build entered
// objects with their entry attributes.
#pragma once

#include "engine/forms/runtime/FormRuntime.h"
#include "engine/forms/runtime/tests/FormRuntimeFixture.h"
#include "platform/screen/EventQueue.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/TextEdit.h"

#include <cstring>
#include <string>
#include <vector>

// Builds the pieces an entry test needs and takes them back when it ends. A usual test gets
// segments and template from Filter, shows the template with Entered, sends characters one by one
// through Type, then reads the outcome with Text, Caret or EntryOf. What Filter, NewText and the
// two object helpers make is noted in three lists, which TearDown walks before the base fixture is
// torn down. Attributes are in none of these lists: they belong to the object they are given to
// and are freed with it. The global entry state is reset at both ends.
class EntryTest : public FormRuntimeTest {
protected:
    void SetUp() override {
        FormRuntimeTest::SetUp();
        gEntryText = EntryTextState{};
        // A click in an entry text tracks while the button is down: start
        // with it up, whatever a test before left.
        EventQueueReset();
        EventQueueSetButton(false);
    }
    void TearDown() override {
        for (Handle h : handles_) TbxDisposeHandle(h);
        for (TEHandle te : records_) TbxTEDispose(te);
        for (Handle o : objects_) DisposeObject(o);
        gEntryText = EntryTextState{};
        FormRuntimeTest::TearDown();
    }
    static std::string P(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }
    // Holds at most 255 characters, since the length is one byte: a text of 300 would get the
    // length 44 and be read back cut short.
    static std::vector<uint8_t> Pascal(const std::string& s) {
        std::vector<uint8_t> p(s.size() + 1);
        p[0] = uint8_t(s.size());
        std::memcpy(p.data() + 1, s.data(), s.size());
        return p;
    }
    TEHandle NewText(int16_t height = 16) {
        const Rect frame{0, 0, height, 300};
        TEHandle te = TbxTENew(&frame, &frame);
        records_.push_back(te);
        return te;
    }
    // Parses the filter (kept until the test ends); the template to tmpl.
    Handle Filter(const std::string& text, std::string* tmpl = nullptr) {
        uint8_t out[257];
        // The parser also writes the template, as a Pascal string, so the buffer has room for a
        // length byte and 255 characters.
        Handle h = ParseEntryFilterText(Pascal(text).data(), out);
        handles_.push_back(h);
        if (tmpl) *tmpl = P(out);
        return h;
    }
    // An entry text showing the filter's template, caret on the first position.
    TEHandle Entered(Handle segments, const std::string& tmpl) {
        TEHandle te = NewText();
        TbxTESetText(tmpl.data(), int32_t(tmpl.size()), te);
        ApplyEntryFilterToText(nullptr, 0, te, segments);
        return te;
    }
    static std::string Text(TEHandle te) {
        const TERec* r = TbxDerefAs<TERec>(te);
        // The text is cut by teLength, as nothing here relies on an ending zero. A record without
        // a text handle reads as empty.
        return r->hText ? std::string(reinterpret_cast<const char*>(TbxDeref(r->hText)), size_t(r->teLength)) : "";
    }
    static int16_t Caret(TEHandle te) { return TbxDerefAs<TERec>(te)->selStart; }
    static void Type(TEHandle te, Handle segments, const std::string& keys) {
        for (char c : keys) HandleEntryFilterKey(uint8_t(c), te, 0, segments);
    }
    static std::string EntryOf(TEHandle te, Handle segments) {
        Handle h;
        int32_t length;
        bool allocated;
        GetEntryText(te, &h, &length, &allocated, segments);
        // The characters are copied out first, because the handle may be one made for this call
        // and is then freed on the next line.
        std::string s = h && length ? std::string(reinterpret_cast<const char*>(TbxDeref(h)), size_t(length)) : "";
        if (allocated) TbxDisposeHandle(h);
        return s;
    }
    // Gives an object entry attributes with the filter, lists and bounds.
    static Handle Attributes(const std::string& filter = "") {
        Handle h = TbxNewHandleClear(int32_t(sizeof(EntryFilterRecord)));
        auto* e = TbxDerefAs<EntryFilterRecord>(h);
        e->list1 = e->list2 = e->list3 = -1;
        e->minimumType = e->maximumType = 5;
        e->enterable = 1;
        e->filter[0] = uint8_t(filter.size());
        // The filter must fit the record's filter field behind its length byte; nothing here
        // shortens it.
        std::memcpy(e->filter + 1, filter.data(), filter.size());
        return h;
    }
    Handle FieldObject(int16_t field, Handle attributes = 0) {
        Handle o = NewFieldObjectRecord();
        FormObjectAs<FieldObjectRecord>(o)->field = field;
        FormObjectAs<FieldObjectRecord>(o)->entryFilter = attributes;
        FormObjectOf(o)->rect = Rect{10, 10, 30, 100};
        objects_.push_back(o);
        return o;
    }
    Handle VariableObject(const std::string& name, Handle attributes = 0) {
        Handle o = NewActiveObjectRecord();
        auto* a = FormObjectAs<ActiveObjectRecord>(o);
        a->kind = kEnterableVariableKind;
        a->variableName[0] = uint8_t(name.size());
        std::memcpy(a->variableName + 1, name.data(), name.size());
        a->entryFilter = attributes;
        FormObjectOf(o)->rect = Rect{10, 10, 30, 100};
        objects_.push_back(o);
        return o;
    }

private:
    static void DisposeObject(Handle o) {
        const FormObjectRecord* r = FormObjectOf(o);
        // The attributes sit in different places in the two records, so the type picks the layout.
        // They are read and freed before the object, whose memory holds the handle to them.
        Handle attributes = r->type == kFieldObjectType ? FormObjectAs<FieldObjectRecord>(o)->entryFilter
                                                        : FormObjectAs<ActiveObjectRecord>(o)->entryFilter;
        if (attributes) TbxDisposeHandle(attributes);
        TbxDisposeHandle(o);
    }
    std::vector<Handle> handles_;
    std::vector<TEHandle> records_;
    std::vector<Handle> objects_;
};
