// Construction, copying and owning destruction of list and tree nodes.
//
// Destroying the first node of a chain would, done by nesting, go one host call
// deeper per node (the host's zebDeleteObject runs the next node's destructor,
// which hands over the node after it, ...), and a long chain would overflow the
// stack. So the first destructor walks the chain itself: it unlinks each node
// before handing it over, the node's own destructor then finds no owned link, and
// the host receives every node once, in the order that nesting would give.
#include "../contract/nodes.h"

#include "../contract/zeb_host.h"

namespace {

// A root whose pre-order is first's pre-order followed by second's: second is
// linked below the last node of first's pre-order, which is a leaf. Walks start at
// the first link of a node with two links and leave every node with two links
// through its second link, and linking only ever gives a leaf one link, so no
// node is walked twice: destroying n nodes takes O(n) steps and no memory.
ZEB_TreeNode *join(ZEB_TreeNode *first, ZEB_TreeNode *second) {
    if (first == nullptr) return second;
    if (second == nullptr) return first;
    ZEB_TreeNode *last = first;
    while (last->first_link != nullptr || last->second_link != nullptr)
        last = last->second_link != nullptr ? last->second_link : last->first_link;
    last->first_link = second;
    return first;
}

}  // namespace

ZEB_ListNode::ZEB_ListNode() : next(nullptr), prev(nullptr) { class_id = ZEB_CLASS_LIST_NODE; }

ZEB_ListNode::ZEB_ListNode(const ZEB_ListNode &) = default;

ZEB_ListNode &ZEB_ListNode::operator=(const ZEB_ListNode &) = default;

ZEB_ListNode::~ZEB_ListNode() {
    if (next != nullptr && zeb_host != nullptr) {
        ZEB_ListNode *node = next;
        next = nullptr;
        while (node != nullptr) {
            ZEB_ListNode *after = node->next;
            node->next = nullptr;
            zeb_host->zebDeleteObject(node);
            node = after;
        }
    }
    value.unset();
}

ZEB_TreeNode::ZEB_TreeNode() : first_link(nullptr), second_link(nullptr) {
    value.owner_flag = 0;
    value.value.int_val = 0;
    class_id = ZEB_CLASS_TREE_NODE;
}

ZEB_TreeNode::ZEB_TreeNode(const ZEB_TreeNode &) = default;

ZEB_TreeNode &ZEB_TreeNode::operator=(const ZEB_TreeNode &) = default;

// Nested destruction hands the nodes over in pre-order: first_link's subtree,
// then second_link's. The walk keeps that order with one pending root.
ZEB_TreeNode::~ZEB_TreeNode() {
    if ((first_link != nullptr || second_link != nullptr) && zeb_host != nullptr) {
        ZEB_TreeNode *node = join(first_link, second_link);
        first_link = nullptr;
        second_link = nullptr;
        while (node != nullptr) {
            ZEB_TreeNode *rest = join(node->first_link, node->second_link);
            node->first_link = nullptr;
            node->second_link = nullptr;
            zeb_host->zebDeleteObject(node);
            node = rest;
        }
    }
    value.unset();
    // second_text, then first_text, then the object base are destroyed after this body.
}

ZEB_List::ZEB_List() : head(nullptr), tail(nullptr) {}

ZEB_List::ZEB_List(const ZEB_List &) = default;

ZEB_List::ZEB_List(ZEB_List &&other) : ZEB_List(static_cast<const ZEB_List &>(other)) {}

ZEB_List &ZEB_List::operator=(const ZEB_List &) = default;

ZEB_List &ZEB_List::operator=(ZEB_List &&other) { return *this = static_cast<const ZEB_List &>(other); }

ZEB_List::~ZEB_List() {}
