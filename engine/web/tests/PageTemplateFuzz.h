// The tag processor as a fuzz target over a fixture web folder (pages to
// include, a file outside the folder) and fixture variables (one holding
// tags that name a secret). The first input byte chooses the tag syntax;
// the rest is the page. The answer is 1 when the page came out changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Makes the fixture under `base` and its variables in the running process.
void MakePageTemplateFixture(const std::string& base);
int FuzzPageTemplate(const uint8_t* data, size_t size);
