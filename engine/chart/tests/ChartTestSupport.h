// What the chart component's tests share: the engine's resource file opened
// as the program opens it, engine selectors answered from tables through
// handlers swapped into the real callback entry (each records the blocks the
// component sends), and a component started through its entry.
#pragma once

#include "engine/plugins/PluginHost.h"
#include "engine/services/EngineResources.h"
#include "engine/chart/ChartComponent.h"
#include "engine/chart/component/FormAreas.h"
#include "engine/chart/component/ChartGlobals.h"
#include "engine/plugins/PluginCallback.h"
#include "framework/foundation/PluginInterface.h"
#include "platform/toolbox/International.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

// A block as the component sent it, with its selector (as the entry
// normalised it).
struct SentBlock {
    int16_t selector;
    EngineCallbackBlock block;
};

// Swaps handlers for the selectors given; each records the block on entry
// and then runs the answer set for its selector (none: the block as it is).
// The real handlers come back when the recorder goes.
class EngineRecorder {
public:
    using AnswerProc = void (*)(EngineCallbackBlock* block);
    explicit EngineRecorder(std::initializer_list<int16_t> selectors) {
        Current() = this;
        for (int16_t s : selectors) kept_[s] = SwapEngineSelectorHandler(s, &Record);
    }
    ~EngineRecorder() {
        for (auto& [s, handler] : kept_) SwapEngineSelectorHandler(s, handler);
        Current() = nullptr;
    }
    void Answer(int16_t selector, AnswerProc answer) { answers_[selector] = answer; }
    std::vector<SentBlock> sent;
    // The selectors sent, in order.
    std::vector<int16_t> Selectors() const {
        std::vector<int16_t> out;
        for (const SentBlock& s : sent) out.push_back(s.selector);
        return out;
    }
    const EngineCallbackBlock* Last(int16_t selector) const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->selector == selector) return &it->block;
        return nullptr;
    }

private:
    static EngineRecorder*& Current() {
        static EngineRecorder* current = nullptr;
        return current;
    }
    static void Record(int16_t selector, EngineCallbackBlock* block) {
        EngineRecorder* self = Current();
        if (!self) return;
        self->sent.push_back({selector, *block});
        if (auto at = self->answers_.find(selector); at != self->answers_.end()) at->second(block);
    }
    std::map<int16_t, EngineSelectorHandler> kept_;
    std::map<int16_t, AnswerProc> answers_;
};

// Selector 56 as the engine answers it: version 1652, no file finding.
inline void AnswerEngineInfo(EngineCallbackBlock* block) {
    block->long1.Set(int32_t(0x40000000));
    block->long2.Set(int32_t(0xF0010674u));
}

// The engine's resource file, read in host order as the program reads it.
class EngineResourceFile {
public:
    EngineResourceFile() {
        TbxResetResources();
        file_ = TbxOpenResFile(QZ_ENGINE_RESOURCE_FILE);
        if (file_ > 0) TbxSetResFileFlipProc(file_, FlipEngineFileResource);
    }
    ~EngineResourceFile() { TbxResetResources(); }
    int16_t file() const { return file_; }

private:
    int16_t file_ = 0;
};

// A component started through its entry with selector 56 answered; stopped
// when the test ends.
class StartedChart {
public:
    StartedChart() {
        EngineRecorder engine{56};
        engine.Answer(56, AnswerEngineInfo);
        intptr_t answer = -1;
        ChartAreaEntry(-1, nullptr, &slot, &answer);
    }
    // The toolbox's international record, made when the component reads it,
    // goes too.
    ~StartedChart() {
        Stop();
        TbxResetInternationalSettings();
    }
    // The engine's subscriber list, which the areas told of the fields they
    // show, goes with the component: a database's close would free it.
    void Stop() {
        if (!slot) return;
        intptr_t answer = -1;
        ChartAreaEntry(-2, nullptr, &slot, &answer);
        DisposeHotLinkEntries();
    }
    ChartGlobals* State() const {
        SetChartState(Handle(uint32_t(slot)));
        return ChartState();
    }
    intptr_t slot = 0;
};
