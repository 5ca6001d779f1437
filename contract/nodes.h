// List nodes, tree nodes and the list record (classes 15 and 16 for the nodes).
//
// Ownership: a node owns its value's payload (when the value says so) and the
// nodes behind its owned links. Destroying a node hands each owned link to the
// host's zebDeleteObject and then releases its value, so a whole chain goes with
// its first node. Unlink a node (owned links null) first to keep the rest.
//
// Copies are shallow: a copy names the same owned links and the same owned value.
// Only one of the two may be destroyed while they are in place; clear the other's
// owned links and void its value first. Nothing checks whether a linked node is
// also linked elsewhere.
#ifndef VORNIX_CONTRACT_NODES_H
#define VORNIX_CONTRACT_NODES_H

#include "value.h"

class ZEB_EXPORT ZEB_ListNode : public ZEB_Object {
public:
    ZEB_Value value;     // the node's value; released by the destructor
    ZEB_ListNode *next;  // owned: handed to zebDeleteObject by the destructor
    ZEB_ListNode *prev;  // not owned, never touched by the destructor

    ZEB_ListNode();  // class 15, void value, no links
    ZEB_ListNode(const ZEB_ListNode &other);
    ZEB_ListNode &operator=(const ZEB_ListNode &other);
    // Hands over next (and, one after the other, every node behind it), then
    // releases the value.
    ~ZEB_ListNode() override;
};

static_assert(sizeof(ZEB_ListNode) == 64);
ZEB_PIN_OFFSET(ZEB_ListNode, value, 24)
ZEB_PIN_OFFSET(ZEB_ListNode, next, 48)
ZEB_PIN_OFFSET(ZEB_ListNode, prev, 56)

class ZEB_EXPORT ZEB_TreeNode : public ZEB_Object {
public:
    ZEB_Value value;            // the node's value; released by the destructor
    ZEB_TreeNode *first_link;   // owned: handed over first by the destructor
    ZEB_TreeNode *second_link;  // owned: handed over second
    ZEB_TreeNode *parent;       // not owned, never touched; left unset by construction
    ZEB_String first_text;      // embedded, destroyed with the node (after second_text)
    ZEB_String second_text;     // embedded, destroyed with the node

    ZEB_TreeNode();  // class 16, void value, no links; counts three objects
    ZEB_TreeNode(const ZEB_TreeNode &other);
    ZEB_TreeNode &operator=(const ZEB_TreeNode &other);
    // Hands over first_link's subtree, then second_link's, then releases the
    // value and destroys the two strings.
    ~ZEB_TreeNode() override;
};

static_assert(sizeof(ZEB_TreeNode) == 184);
ZEB_PIN_OFFSET(ZEB_TreeNode, value, 24)
ZEB_PIN_OFFSET(ZEB_TreeNode, first_link, 48)
ZEB_PIN_OFFSET(ZEB_TreeNode, second_link, 56)
ZEB_PIN_OFFSET(ZEB_TreeNode, parent, 64)
ZEB_PIN_OFFSET(ZEB_TreeNode, first_text, 72)
ZEB_PIN_OFFSET(ZEB_TreeNode, second_text, 128)

// A list's two ends. The host makes lists; only copies are built here.
class ZEB_EXPORT ZEB_List : public ZEB_Object {
public:
    ZEB_ListNode *head;  // not owned
    ZEB_ListNode *tail;  // not owned

    ZEB_List(const ZEB_List &other);
    ZEB_List(ZEB_List &&other);
    ZEB_List &operator=(const ZEB_List &other);
    ZEB_List &operator=(ZEB_List &&other);
    ~ZEB_List() override;  // leaves head and tail alone

private:
    ZEB_List();  // no ends
};

static_assert(sizeof(ZEB_List) == 40);
ZEB_PIN_OFFSET(ZEB_List, head, 24)
ZEB_PIN_OFFSET(ZEB_List, tail, 32)

#endif
