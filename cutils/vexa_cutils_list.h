/*
 * Links nodes that their owners provide, so nothing here allocates or frees. A null prev or next
 * marks an end of the list, and each operation uses that to decide whether to patch a neighbour or
 * the list's head or tail. A node can be in one list at a time through the same links, and must
 * stay in place while linked.
 */
#ifndef VEXA_CUTILS_LIST_H
#define VEXA_CUTILS_LIST_H

// Intrusive doubly linked list: the node is embedded in its owner.

#include <stdint.h>

struct cutils_list_node {
    cutils_list_node *next;
    cutils_list_node *prev;
};

// Empty when both are null; with one node, both point to it.
struct cutils_list {
    cutils_list_node *head;
    cutils_list_node *tail;
};

// The list operations are inline: the allocators' hot paths are made of them.
inline void cutils_list_push_back(cutils_list *list, cutils_list_node *node)
{
    node->next = nullptr;
    node->prev = list->tail;
    // A null tail means the list is empty, so the node becomes the head as well.
    if (list->tail != nullptr)
        list->tail->next = node;
    else
        list->head = node;
    list->tail = node;
}

inline void cutils_list_push_front(cutils_list *list, cutils_list_node *node)
{
    node->prev = nullptr;
    node->next = list->head;
    if (list->head != nullptr)
        list->head->prev = node;
    else
        list->tail = node;
    list->head = node;
}

inline void cutils_list_insert_after(cutils_list *list, cutils_list_node *node, cutils_list_node *existing)
{
    node->prev = existing;
    node->next = existing->next;
    // existing must already be in this list; if it was the tail, the node takes over that role.
    if (existing->next != nullptr)
        existing->next->prev = node;
    else
        list->tail = node;
    existing->next = node;
}

inline void cutils_list_insert_before(cutils_list *list, cutils_list_node *node, cutils_list_node *existing)
{
    node->next = existing;
    node->prev = existing->prev;
    if (existing->prev != nullptr)
        existing->prev->next = node;
    else
        list->head = node;
    existing->prev = node;
}

// The node must be in this list. Null links are taken to mean an end, so removing an already
// removed node would set head and tail to null and lose the remaining nodes.
inline void cutils_list_remove(cutils_list *list, cutils_list_node *node)
{
    if (node->prev != nullptr)
        node->prev->next = node->next;
    else
        list->head = node->next;
    if (node->next != nullptr)
        node->next->prev = node->prev;
    else
        list->tail = node->prev;
    node->next = nullptr;
    node->prev = nullptr;
}

inline cutils_list_node *cutils_list_remove_get_next(cutils_list *list, cutils_list_node *node)
{
    // Read before the removal, which clears the node's links; this lets a loop remove nodes as it
    // walks.
    cutils_list_node *next = node->next;
    cutils_list_remove(list, node);
    return next;
}

inline cutils_list_node *cutils_list_remove_get_prev(cutils_list *list, cutils_list_node *node)
{
    cutils_list_node *prev = node->prev;
    cutils_list_remove(list, node);
    return prev;
}

// Only on a non-empty list.
inline cutils_list_node *cutils_list_pop_front(cutils_list *list)
{
    cutils_list_node *node = list->head;
    cutils_list_remove(list, node);
    return node;
}

// Needs a non-empty list too, because the removal reads the links of the tail.
inline cutils_list_node *cutils_list_pop_back(cutils_list *list)
{
    cutils_list_node *node = list->tail;
    cutils_list_remove(list, node);
    return node;
}

uint32_t cutils_list_contains(const cutils_list *list, const cutils_list_node *node);

#endif
