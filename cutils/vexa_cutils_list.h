#ifndef VEXA_CUTILS_LIST_H
#define VEXA_CUTILS_LIST_H

// Intrusive doubly linked list: the node is embedded in its owner.

#include <stdint.h>

struct cutils_list_node {
    cutils_list_node *next;
    cutils_list_node *prev;
};

struct cutils_list {
    cutils_list_node *head;
    cutils_list_node *tail;
};

void cutils_list_push_back(cutils_list *list, cutils_list_node *node);
void cutils_list_push_front(cutils_list *list, cutils_list_node *node);
void cutils_list_insert_after(cutils_list *list, cutils_list_node *node, cutils_list_node *existing);
void cutils_list_insert_before(cutils_list *list, cutils_list_node *node, cutils_list_node *existing);
void cutils_list_remove(cutils_list *list, cutils_list_node *node);
cutils_list_node *cutils_list_remove_get_next(cutils_list *list, cutils_list_node *node);
cutils_list_node *cutils_list_remove_get_prev(cutils_list *list, cutils_list_node *node);
// Only on a non-empty list.
cutils_list_node *cutils_list_pop_front(cutils_list *list);
cutils_list_node *cutils_list_pop_back(cutils_list *list);
uint32_t cutils_list_contains(const cutils_list *list, const cutils_list_node *node);

#endif
