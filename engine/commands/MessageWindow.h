// The running text a method writes into its process's window (the message
// commands), for the commands and the benchmark that measures them.
#pragma once

#include <cstdint>

// The message font (a fixed-width family) and size.
constexpr int16_t kMessageFont = 4;
constexpr int16_t kMessageSize = 12;
struct MessageMetrics {
    int16_t ascent = 0;
    int16_t lineHeight = 1;
    int16_t charWidth = 1;
};
// Sets the message font, size and plain style in the current port and
// answers its metrics.
MessageMetrics UseMessageFont();
// Writes the text (carriage returns start new lines) as the write-message
// command does, in the current process.
void WriteMessageText(const uint8_t* text, int32_t length);
