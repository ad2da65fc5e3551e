// blank loaded as the engine loads it (dlopen from the plug-in folder),
// called with the engine's selectors.
#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

class Blank : public ::testing::Test {
protected:
    void SetUp() override {
        library = dlopen(QZ_BLANK_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        entry = reinterpret_cast<PluginEntryPoint>(dlsym(library, kPluginEntryName));
        ASSERT_NE(entry, nullptr);
    }
    void TearDown() override {
        if (library) dlclose(library);
    }
    void* library = nullptr;
    PluginEntryPoint entry = nullptr;
};

TEST_F(Blank, AnswersOnlyItsInitialisationAndShutdown) {
    const int32_t live = TbxLiveHandleCount();
    PluginInitBlock init{kEngineVersionWord, int32_t(sizeof(PluginInitBlock)), 3, nullptr, 0};
    intptr_t slot = 0;
    // Before initialisation nothing is written, whatever the selector.
    for (int32_t selector : {1, 2, -2, -3, 0}) {
        intptr_t answer = 55;
        entry(selector, &init, &slot, &answer);
        EXPECT_EQ(answer, 55) << selector;
        EXPECT_EQ(slot, 0) << selector;
    }
    EXPECT_EQ(TbxLiveHandleCount(), live);
    // -1 makes a 4-byte cleared handle and leaves the answer alone.
    intptr_t answer = 55;
    entry(kPluginInitialise, &init, &slot, &answer);
    EXPECT_EQ(answer, 55);
    const Handle data = Handle(uint32_t(slot));
    ASSERT_TRUE(TbxIsValidHandle(data));
    EXPECT_EQ(TbxGetHandleSize(data), 4);
    // A second -1, a routine or an area event: -1, written whole, and the
    // handle kept.
    for (int32_t selector : {int32_t(kPluginInitialise), 1, 2, -3, 600}) {
        for (intptr_t preset : {intptr_t(0), intptr_t(-1), intptr_t(0x123456789)}) {
            answer = preset;
            entry(selector, &init, &slot, &answer);
            EXPECT_EQ(answer, -1) << selector;
            EXPECT_EQ(slot, intptr_t(data)) << selector;
        }
    }
    EXPECT_EQ(TbxLiveHandleCount(), live + 1);
    // -2 frees the data; the engine clears its own slot.
    answer = 55;
    entry(kPluginShutDown, nullptr, &slot, &answer);
    EXPECT_EQ(answer, 55);
    EXPECT_FALSE(TbxIsValidHandle(data));
    EXPECT_EQ(TbxLiveHandleCount(), live);
    slot = 0;
    // -2 with an empty slot does nothing.
    entry(kPluginShutDown, nullptr, &slot, &answer);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(answer, 55);
}

TEST_F(Blank, ItsResourceFileHoldsItsBundleAndAnEmptyRoutineList) {
    TbxResetResources();
    const int16_t file = TbxOpenResFile(QZ_BLANK_RESOURCES);
    ASSERT_GT(file, 0);
    Handle bundle = TbxGet1IndResource(MakeFourCharCode("QBNX"), 1);
    ASSERT_NE(bundle, 0u);
    int16_t id;
    ResType type;
    uint8_t name[256];
    TbxGetResInfo(bundle, &id, &type, name);
    EXPECT_EQ(id, 15000);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 1), name[0]), "blank");
    // The routine list's id at offset 8, as the file stores it.
    const uint8_t* b = TbxDeref(bundle);
    EXPECT_EQ(b[8] << 8 | b[9], 15000);
    Handle routines = TbxGet1Resource(MakeFourCharCode("STR#"), 15000);
    ASSERT_NE(routines, 0u);
    ASSERT_EQ(TbxGetHandleSize(routines), 2);
    EXPECT_EQ(TbxDeref(routines)[0] << 8 | TbxDeref(routines)[1], 0);
    TbxResetResources();
}

} // namespace
