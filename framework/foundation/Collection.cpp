/*
 * Hangs child collections on the item positions of a collection and walks the resulting tree. An
 * iterator is a chain of levels linked by child_, one for each nested collection entered; every
 * level keeps its own position, depth and out-of-range flag, and the deepest level is the current
 * place. Move picks the step by mode number, and the steps lengthen the chain through EnterChild
 * and shorten it through DropChild. Items count from 1, and a step that finds nowhere to go sets a
 * flag, which IsOutOfRange reads from the deepest level.
 */
#include "framework/foundation/Collection.h"

#include "framework/foundation/HandleItemList.h"

namespace {

// An item of a children table: the position of the item the child belongs
// to, and the child collection.
struct ChildPair {
    int32_t position;
    int32_t reserved; // 0, so that pairs compare as bytes
    Collection* child;
};

ChildPair PairAt(OrderedList* table, int32_t n) {
    ChildPair pair;
    std::memcpy(&pair, table->GetAt(n), sizeof pair);
    return pair;
}

} // namespace

// PairAt copies a whole pair out of a list item, so the two sizes must agree.
static_assert(sizeof(ChildPair) == OrderedList::kItemSize);

Collection::~Collection() {
    delete ownedObject_;
    delete children_;
}

Iterator* Collection::MakeIterator(int32_t argument, int32_t mode) {
    Iterator* iterator = NewIterator();
    if (!iterator) return nullptr;
    // EnterChild overwrites this depth when the new iterator becomes a lower level.
    iterator->depth_ = 1;
    iterator->position_ = 0;
    iterator->child_ = nullptr;
    iterator->Move(argument, mode);
    return iterator;
}

// Counts the whole subtree by recursion; SeekFlat uses it to skip a child in one step.
int32_t Collection::GetTotalCount() {
    int32_t total = GetCount();
    if (children_)
        for (int32_t i = 1; i <= children_->GetCount(); ++i)
            if (Collection* child = PairAt(children_, i).child) total += child->GetTotalCount();
    return total;
}

// The first pair with that position wins, so a second child attached to the same position is not
// found here.
Collection* Collection::ChildAt(int32_t position) {
    if (!children_) return nullptr;
    for (int32_t i = 1; i <= children_->GetCount(); ++i) {
        ChildPair pair = PairAt(children_, i);
        if (pair.position == position) return pair.child;
    }
    return nullptr;
}

void Collection::AttachChildAt(int32_t position, Collection* child) {
    // The table is made on the first attachment, so a null children_ means that no item has a
    // child.
    if (!children_) children_ = new OrderedList;
    ChildPair pair{position, 0, child};
    children_->AddLast(&pair);
}

// --- The tree iterator -------------------------------------------------------

Iterator::~Iterator() {
    DropChild();
}

void Iterator::DropChild() {
    // Deleting one level deletes all levels below it, since the destructor calls DropChild in
    // turn.
    delete child_;
    child_ = nullptr;
}

Iterator* Iterator::GetDeepest() {
    Iterator* level = this;
    while (level->child_)
        level = level->child_;
    return level;
}

Iterator* Iterator::ParentOfDeepest() {
    if (!child_) return nullptr;
    Iterator* parent = this;
    while (parent->child_->child_)
        parent = parent->child_;
    return parent;
}

bool Iterator::IsOutOfRange() {
    return GetDeepest()->outOfRange_;
}

int32_t Iterator::GetDepth() {
    return GetDeepest()->depth_;
}

bool Iterator::HasChildren() {
    Iterator* deepest = GetDeepest();
    return deepest->collection_->ChildAt(deepest->position_) != nullptr;
}

int16_t Iterator::GetTag() {
    return GetDeepest()->collection_->GetTag();
}

Iterator* Iterator::Clone() {
    // The seek to item 1 only yields a valid iterator; its state is then overwritten level by
    // level down the chain.
    Iterator* copy = collection_->MakeIterator(1, 0);
    if (!copy) return nullptr;
    copy->DropChild();
    copy->depth_ = depth_;
    copy->position_ = position_;
    copy->outOfRange_ = outOfRange_;
    if (child_) copy->child_ = child_->Clone();
    return copy;
}

bool Iterator::IsAtLast() {
    return position_ == collection_->GetCount();
}

bool Iterator::IsAtFirst() {
    return position_ == 1;
}

void Iterator::AttachChild(Collection* child) {
    Iterator* deepest = GetDeepest();
    deepest->collection_->AttachChildAt(deepest->position_, child);
}

// Mode 1: the position in this level, clamped, after leaving any child.
void Iterator::SetPosition(int32_t position) {
    DropChild();
    int32_t count = collection_->GetCount();
    outOfRange_ = false;
    if (position < 1) {
        position = 1;
        outOfRange_ = true;
    }
    // In an empty collection this leaves position 0 with the flag set, as even position 1 exceeds
    // the count.
    if (position > count) {
        position = count;
        outOfRange_ = true;
    }
    position_ = position;
}

// Mode 0: the items of a level come in order, each followed by its child's.
void Iterator::SeekFlat(int32_t n) {
    DropChild();
    int32_t offset = 0;
    if (OrderedList* table = collection_->GetChildren()) {
        for (int32_t i = 1; i <= table->GetCount(); ++i) {
            ChildPair pair = PairAt(table, i);
            // Stopping here relies on pairs in ascending position.
            if (pair.position >= n) break;
            int32_t total = pair.child ? pair.child->GetTotalCount() : 0;
            // With three items and a two-item child on item 1, n = 3 gives offset 2 within that
            // child, while n = 4 goes past it and becomes item 2 of this level.
            if (pair.position + total >= n) {
                offset = n - pair.position;
                n = pair.position;
                break;
            }
            n -= total;
        }
    }
    SetPosition(n);
    if (offset > 0 && !outOfRange_ && EnterChild()) child_->Move(offset, 0);
}

// Mode 10 at this level: false (out of range) when the item has no child.
bool Iterator::EnterChild() {
    DropChild();
    Collection* child = collection_->ChildAt(position_);
    // An empty child still gets a level and answers true; that level is itself out of range at
    // position 0.
    if (!child || !(child_ = child->MakeIterator(1, 0))) {
        outOfRange_ = true;
        return false;
    }
    child_->depth_ = int16_t(depth_ + 1);
    return true;
}

// Mode 11 at this level: the last item, then its children's last items.
void Iterator::EnterLastDescendant() {
    if (!EnterChild()) return;
    Iterator* level = child_;
    level->SetPosition(level->collection_->GetCount());
    while (!level->outOfRange_) {
        Collection* child = level->collection_->ChildAt(level->position_);
        if (!child || child->GetCount() == 0) break;
        level->EnterChild();
        level = level->child_;
        level->SetPosition(level->collection_->GetCount());
    }
}

void Iterator::NextDepthFirst() {
    if (child_) {
        child_->Move(0, 4);
        if (!child_->IsOutOfRange()) return;
        DropChild();
        Move(0, 6);
        return;
    }
    Collection* child = collection_->ChildAt(position_);
    // An empty child is passed over, because entering it would put the walk on a level without
    // items.
    if (child && child->GetCount() > 0 && EnterChild()) return;
    outOfRange_ = false;
    Move(0, 6);
}

void Iterator::PreviousDepthFirst() {
    if (child_) {
        child_->Move(0, 5);
        // A parent comes before its children, so running off the front of the child level lands on
        // this item, which is a valid place.
        if (child_->IsOutOfRange()) {
            DropChild();
            outOfRange_ = false;
        }
        return;
    }
    Move(0, 7);
    if (outOfRange_) return;
    EnterLastDescendant();
    // EnterLastDescendant sets the flag when the item has no child, yet the step back itself
    // succeeded.
    outOfRange_ = false;
    // A previous sibling without a child leaves no empty child level behind.
    if (child_ && child_->collection_->GetCount() == 0) DropChild();
}

// Modes 8 and 9: a step at the deepest level; a level that runs out is left
// and its parent steps instead.
void Iterator::SiblingLeaving(int32_t step) {
    if (child_) {
        // The recursion starts at the bottom, so each exhausted level is dropped before its parent
        // steps: from the last child of item 2, a forward step reaches item 3.
        child_->SiblingLeaving(step);
        if (!child_->IsOutOfRange()) return;
        DropChild();
    }
    Move(0, step > 0 ? 6 : 7);
}

void Iterator::Move(int32_t argument, int32_t mode) {
    // Clears only this level's flag; modes 6 and 7 clear the deepest one themselves.
    outOfRange_ = false;
    Iterator* deepest = GetDeepest();
    switch (mode) {
    case 0: SeekFlat(argument); break;
    case 1: SetPosition(argument); break;
    case 2: deepest->Move(argument, 0); break;
    case 3: deepest->Move(argument, 1); break;
    case 4: NextDepthFirst(); break;
    case 5: PreviousDepthFirst(); break;
    case 6:
        deepest->outOfRange_ = false;
        if (deepest->position_ + 1 > deepest->collection_->GetCount()) {
            // A failed step stays on the last item, so a later step back moves from there.
            deepest->position_ = deepest->collection_->GetCount();
            deepest->outOfRange_ = true;
        } else {
            ++deepest->position_;
        }
        break;
    case 7:
        deepest->outOfRange_ = false;
        if (deepest->position_ - 1 < 1) {
            deepest->position_ = 1;
            deepest->outOfRange_ = true;
        } else {
            --deepest->position_;
        }
        break;
    case 8: SiblingLeaving(1); break;
    case 9: SiblingLeaving(-1); break;
    case 10: deepest->EnterChild(); break;
    case 11: deepest->EnterLastDescendant(); break;
    case 12:
        // Dropping the deepest level returns to the item it was entered from, as the parent's
        // position never changed.
        if (Iterator* parent = ParentOfDeepest()) parent->DropChild();
        else outOfRange_ = true;
        break;
    case 13:
        DropChild();
        position_ = 1;
        break;
    case 14: deepest->position_ = 1; break;
    case 15: deepest->position_ = deepest->collection_->GetCount(); break;
    default: break;
    }
}

Iterator* ValueCollection::NewIterator() {
    return new ListIteratorImpl(this);
}
