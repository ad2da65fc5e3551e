/*
 * Sets up the compiled-code manager for a test and drives it. SetUp opens the engine's resource
 * file, makes an idle process, routes dialogs to the responder and opens a temporary resource
 * file; TearDown undoes this. Load installs a built image there and runs the load selector, after
 * which Call and Variable query the manager through its shared call words. Messages turns the
 * dialogs the responder kept into message codes.
 */
#include "engine/lang/tests/CompiledFixture.h"

#include "engine/services/EngineResources.h"
#include "engine/services/InternationalTables.h"
#include "engine/db/DatabaseOpen.h"
#include "engine/core/Errors.h"
#include "engine/lang/Interpreter.h"
#include "engine/core/Values.h"
#include "engine/lang/Commands.h"
#include "engine/lang/tests/ProcessFixture.h"
#include "engine/util/UtilState.h"
#include "engine/util/resources/ByteSwapDescriptions.h"
#include "engine/util/resources/IndexedStrings.h"
#include "framework/foundation/ResourceFlip.h"
#include "platform/toolbox/Resources.h"

#include <cstring>

TestCompiledImage StandardCompiledImage() {
    TestCompiledImage image;
    // The 100 bytes all differ, since i * 7 + 1 repeats modulo 256 only after 256 steps, so a
    // shifted copy would show. They fill only the start of the 1024-byte code size.
    for (int i = 0; i < 100; ++i) image.image.push_back(uint8_t(i * 7 + 1));
    image.interprocess = {{"GTOTAL", kRealValue, -200},         {"GNAME", kTextValue, -180},
                          {"GLIST", kLongArray, -160, false, 10}, {"GPICTURE", kPictureValue, -140, true},
                          {"GS", kStringValue, -120, false, 20},  {"GBLOB", kBlobValue, -90}};
    // Offsets count from the process block at 64: VOWNED at -20 is byte 44 of the area and VNAMES
    // at 100 is byte 164.
    image.process = {{"VCOUNT", kLongValue, 32},
                     {"VTEXT", kTextValue, 48},
                     {"VSTR", kStringValue, 64, false, 10},
                     {"VNAMES", kStringArray, 100, false, 15},
                     {"VOWNED", kLongValue, -20, true}};
    std::vector<uint8_t> code(40);
    for (size_t i = 0; i < code.size(); ++i) code[i] = uint8_t(0x90 + i);
    auto segment = [](int16_t id, std::vector<uint8_t> bytes, std::vector<int32_t> relocations) {
        TestCompiledSegment s;
        s.id = id;
        s.code = std::move(bytes);
        s.relocations = std::move(relocations);
        return s;
    };
    // Relocations 3, 12 and 20 name the longs at bytes 4, 13 and 21, which do not overlap and lie
    // inside the 40 code bytes.
    TestCompiledSegment first = segment(1, code, {3, 12, 20});
    first.resultWord = 0x0900;
    first.defaultWord = 0x0100;
    first.parameterWords = {0x0900, 0x1808, 0x0200};
    TestCompiledSegment second = segment(2, std::vector<uint8_t>(16, 0x55), {2});
    second.state = 0xFEFD;
    TestCompiledSegment third = segment(3, std::vector<uint8_t>(12, 0xC3), {});
    // The descriptor is still written, so this segment is 12 code bytes plus 8 descriptor bytes,
    // 20 in all.
    third.withTrailer = false;
    image.segments = {first, second, third};
    return image;
}

void CompiledFixture::SetUp() {
    engineFile = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
    ASSERT_GT(engineFile, 0) << QZ_ENGINE_RESOURCE_FILE;
    TbxSetResFileFlipProc(engineFile, FlipEngineFileResource);
    // Descriptions that were already loaded belong to someone else; the flag keeps TearDown from
    // disposing of them.
    ownDescriptions = !gUtil.byteSwap;
    if (ownDescriptions) {
        ASSERT_EQ(LoadByteSwapDescriptions(""), 0);
    }
    LoadInternationalTables();
    ResetErrorReporting();
    MakeIdleTestProcesses(1);
    TbxUseResFile(engineFile);
    CurrentProcessRecord()->interactive = 1;
    win32::SetDialogResponder(&dialogs);
    ASSERT_TRUE(resources.Open(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    gDatabase.databaseOpened = 1;
    LastError = 0;
}

void CompiledFixture::TearDown() {
    // The manager's state goes first, while the resource file its segments came from is still
    // open.
    compiled::ResetCompiledCode();
    resources.Close();
    gDatabase.databaseOpened = 0;
    SetBuiltinCommandHook(nullptr);
    win32::SetDialogResponder(nullptr);
    ClearTestProcesses();
    ResetErrorReporting();
    ResetUtilState();
    LastError = 0;
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so the file may never have
    // been opened.
    if (engineFile > 0) TbxCloseResFile(engineFile);
    if (ownDescriptions) DisposeByteSwapDescriptions();
}

int16_t CompiledFixture::Load(const TestCompiledImage& image, int32_t argument) {
    resources.Install(BuildCompiledResources(image));
    CompiledCall().selector = kCompiledLoad;
    CompiledCodeManager(argument);
    return CompiledCall().code;
}

CompiledCallWords& CompiledFixture::Call(int16_t selector, const char* name) {
    CompiledCallWords& call = CompiledCall();
    call.selector = selector;
    if (name) {
        // The name becomes a length byte followed by its characters: "VSTR" is stored as 4, V, S,
        // T, R. Names must stay within 255 characters, because the length wraps in one byte.
        nameBuffer[0] = uint8_t(std::strlen(name));
        std::memcpy(nameBuffer + 1, name, nameBuffer[0]);
        call.name = nameBuffer;
    }
    CompiledCodeManager();
    // These are the manager's shared words, so the next call overwrites them; copy what must
    // outlast it.
    return call;
}

uint8_t* CompiledFixture::Variable(const char* name, bool interprocess) {
    const uint32_t reference =
        Call(interprocess ? kCompiledInterprocessVariable : kCompiledProcessVariable, name).result;
    return CompiledStorageAt(reference, 2);
}

std::vector<int> CompiledFixture::Messages() {
    std::vector<int> codes;
    // The index is a member, so dialogs already reported are not reported again; other dialogs are
    // passed over but still count as seen.
    for (; messagesSeen < dialogs.shown.size(); ++messagesSeen) {
        const win32::EngineDialog& d = dialogs.shown[messagesSeen];
        if (d.name != "MessageComp") continue;
        int code = 0;
        // The search stops at the first matching string. A message that matches none of the 12 is
        // reported as 0 rather than dropped.
        for (int16_t k = 1; k <= 12 && !code; ++k) {
            uint8_t item[256];
            GetIndexedString(item, kCompilerMessages, k);
            auto text = d.texts.find("mess1");
            if (text != d.texts.end() && text->second == std::string(reinterpret_cast<char*>(item + 1), item[0])) code = k;
        }
        codes.push_back(code);
    }
    return codes;
}
