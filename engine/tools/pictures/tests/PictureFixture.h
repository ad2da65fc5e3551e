// A test with a small port of its own made current (the pictures code puts
// the current port back, and tests check it), and the pictures state reset
// at the end.
#pragma once

#include "engine/tools/pictures/PicturesState.h"
#include "platform/toolbox/Drawing.h"
#include "platform/toolbox/Memory.h"

#include <gtest/gtest.h>

class PicturePortTest : public ::testing::Test {
protected:
    void SetUp() override {
        TbxGetPort(&saved_);
        port_.portRect = Rect{0, 0, 20, 20};
        AttachPortSurface(&port_, 20, 20);
        TbxSetPort(&port_);
    }
    void TearDown() override {
        GrafPtr now;
        TbxGetPort(&now);
        EXPECT_EQ(now, &port_) << "the current port was not put back";
        TbxSetPort(saved_);
        DetachPortSurface(&port_);
        if (port_.clipRgn) TbxDisposeRgn(port_.clipRgn);
        TbxClearAllocationFailures();
        ResetPicturesState();
    }
    GrafPort port_{};
    GrafPtr saved_ = nullptr;
};
