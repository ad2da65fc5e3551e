// A small open database for the form runtime's tests: two tables under the
// test structure, the cache, the engine's texts and idle language processes
// (each made with its table contexts and its modified-field marks), process
// 1 current. Later form tests add their forms and windows on top.
#pragma once

#include <initializer_list>

#include "engine/db/Cache.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/db/Structure.h"
#include "engine/forms/model/Forms.h"
#include "engine/db/tests/StructureFixture.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/text/tests/TextFixture.h"

class FormRuntimeTest : public EngineText {
protected:
    static constexpr int16_t kProcesses = 2;
    // Two tables: "People" with 3 fields, "Cities" with 2.
    void SetUp() override {
        EngineText::SetUp();
        ASSERT_TRUE(InitCacheArea(1 << 20));
        SetTestTables({{"People", {{"Name", kFieldAlpha, 0, 0}, {"Age", kFieldLong, 0, 0}, {"City", kFieldAlpha, 0, 0}}},
                       {"Cities", {{"Name", kFieldAlpha, 0, 0}, {"Size", kFieldLong, 0, 0}}}});
        gDatabase.databaseOpened = 1;
        StartTestScheduler();
        MakeIdleTestProcesses(kProcesses);
        LoadFirstProcessState();
    }
    // Sets the event mask of a field object, an active object or a form to
    // the events given (codes from 32 up share the bits of code mod 32).
    static void SetMask(Handle object, std::initializer_list<int> events) {
        int32_t mask = 0;
        for (int e : events) mask |= int32_t(1u << (e % 32));
        switch (FormObjectOf(object)->type) {
        case kFieldObjectType: FormObjectAs<FieldObjectRecord>(object)->eventMask = mask; break;
        case kActiveObjectType: FormObjectAs<ActiveObjectRecord>(object)->eventMask = mask; break;
        default: FormObjectAs<FormRecord>(object)->eventMask = mask; break;
        }
    }
    void TearDown() override {
        ClearTestProcesses();
        gDatabase.databaseOpened = 0;
        SetTestTables({});
        FreeCacheArea();
        EngineText::TearDown();
    }
};
