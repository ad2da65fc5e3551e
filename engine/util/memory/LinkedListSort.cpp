/*
 * Bubble-sorts by exchanging items between neighbouring cells until a pass changes nothing.
 */
#include "engine/util/memory/LinkedListSort.h"

#include "framework/foundation/LinkedList.h"

void SortLinkedList(LinkedList* list, LinkedListOrder order, void* context) {
    if (list->GetCount() < 2) return;
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        for (LinkedList::Cell* cell = list->FirstCell(); cell && cell->next; cell = cell->next) {
            // Equal items must not answer 1: exchanging them would lose their order and keep the
            // passes going forever.
            if (order(&cell->item, &cell->next->item, context) != 1) continue;
            intptr_t item = cell->item;
            cell->item = cell->next->item;
            cell->next->item = item;
            exchanged = true;
        }
    }
}
