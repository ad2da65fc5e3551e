// The posted-form fuzz target (see PostedFormFuzz.cpp) and the table its
// fixture form shows.
#pragma once

#include <cstddef>
#include <cstdint>

int PostedFormFuzzInput(const uint8_t* data, size_t size);
// Table 1 "Posts" of the test structure, with the fields the fixture form
// shows and two it does not let a browser reach; and its end.
void PreparePostedFormTable();
void ReleasePostedFormTable();
