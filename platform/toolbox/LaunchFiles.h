// The launch file list: the documents the program was started with, as the
// program's command line gives them. Each entry is a file named in a folder
// (a working-directory reference, Files.h).
#pragma once

#include "platform/toolbox/MacTypes.h"

#include <string>
#include <vector>

// Replaces the list (the command line does this once at start).
void TbxSetLaunchFiles(const std::vector<std::string>& paths);
int16_t TbxListCount();
// Entry index (from 1): its folder's working-directory reference and its
// name (length-prefixed). paramErr for an index outside the list; the
// folder's error when it no longer exists.
OSErr TbxGetIndItemName(int16_t index, int16_t* folderRef, uint8_t* name);
// Marks entry index as dealt with: it stays in the list and in the count.
void TbxListStep(int16_t index);
// Whether entry index was marked.
bool TbxListItemDone(int16_t index);

// Documents the program is asked to open while it runs (files dropped on it):
// each path is queued, oldest first, and a high-level event of class 'aevt'
// is posted for it (its path is taken from the queue).
void TbxPostOpenDocument(const std::string& path);
// Takes the oldest queued path; false when none is queued.
bool TbxTakeOpenDocument(std::string* path);
