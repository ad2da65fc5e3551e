// Fuzz targets of what a browser sends the web server besides the request
// line: the Basic credentials, the posted items and the keyword URLs of a
// context. Built into the unit tests (driven there by damaged inputs) and,
// with QZ_FUZZ and clang, as libFuzzer programs of their own. Each answers
// 1 for an input accepted, 0 for one refused; a broken invariant ends the
// program (FuzzCheck).
#pragma once

#include <cstddef>
#include <cstdint>

// The bytes as an Authorization header value: decoded credentials stay
// within the characters read and nothing is read outside the block; a name
// and password taken from the bytes, encoded, decode back.
int FuzzBasicAuthorization(const uint8_t* data, size_t size);

// The first byte chooses URL-encoded or multipart (boundary "QzB"); the rest
// is the body, split and bound in the running process: a variable the body
// does not name keeps its value, a refused item holds no memory, and a
// bound plain variable reads back as its text converts.
int FuzzPostedData(const uint8_t* data, size_t size);

// The first byte chooses one of the special paths, the rest follows it:
// classified and dispatched by keyword against a context that takes no
// request: the results are the handlers' codes and nothing is handed to
// the context. Runs in test process 1 (process 2 stands as the context).
int FuzzUrlActions(const uint8_t* data, size_t size);

// What the targets need: the running process's web fields and a network
// component that takes the replies (the unit tests make the processes).
void PrepareWebInputFuzz();
void FinishWebInputFuzz();
