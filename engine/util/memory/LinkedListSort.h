// A bubble sort of the items of a framework linked list, in place: only the
// items move between the cells; the cells stay where they are.
#pragma once

#include <cstdint>

class LinkedList;

// Answers 1 when the first item must come after the second.
using LinkedListOrder = int32_t (*)(intptr_t* a, intptr_t* b, void* context);

// Passes from the first cell exchange neighbouring items the routine puts
// out of order, until a pass exchanges nothing. Lists of fewer than two
// items are left alone.
void SortLinkedList(LinkedList* list, LinkedListOrder order, void* context);
