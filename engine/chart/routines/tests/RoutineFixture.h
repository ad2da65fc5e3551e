// The fixture of the chart routine tests: a started component with its
// resources, routines sent through the component's entry as the engine's
// commands send them, and the error routine 13 gives back afterwards.
#pragma once

#include "engine/chart/component/ChartGlobals.h"
#include "engine/chart/tests/ChartTestSupport.h"
#include "engine/core/Arrays.h"
#include "engine/core/Values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

class ChartRoutines : public ::testing::Test {
protected:
    // A routine sent as the engine's commands send it; the code routine 13
    // gives back afterwards, with its text.
    intptr_t Run(int32_t routine, std::initializer_list<void*> arguments, intptr_t preset = -7) {
        std::vector<void*> block(arguments);
        intptr_t answer = preset;
        ChartAreaEntry(routine, block.data(), &chart_.slot, &answer);
        return answer;
    }
    int16_t LastError(std::string* text = nullptr) {
        uint8_t message[256] = {0};
        const intptr_t code = Run(13, {message});
        if (text) text->assign(reinterpret_cast<char*>(message + 1), message[0]);
        return int16_t(code);
    }
    ChartArea* DefaultArea() { return AreaRecord(chart_.State()->defaultArea); }
    EngineResourceFile resources_;
    StartedChart chart_;
};

inline TypedValue Array(uint8_t type) {
    TypedValue v{};
    DeclareArray(&v, type, 0, true, 0);
    return v;
}

