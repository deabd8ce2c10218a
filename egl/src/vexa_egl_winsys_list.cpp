// The two-ended list the window-system back ends keep their buffers and
// surfaces on.

#include "egl/src/vexa_egl_winsys.h"

// Links and unlinks nodes that live inside the callers' records. Nothing here allocates or locks,
// so exclusion is up to the callers.
void winsys_list_insert(winsys_list *list, winsys_list_node *node, winsys_list_node *existing, int32_t at_front)
{
    if (at_front || existing == nullptr) {
        node->next = list->head;
        if (list->head != nullptr)
            list->head->prev = node;
        node->prev = nullptr;
        list->head = node;
    } else {
        node->next = existing->next;
        node->prev = existing;
        existing->next = node;
        if (node->next != nullptr)
            node->next->prev = node;
    }
    // Covers both branches: in an empty list tail and node->prev are both null, and after an
    // append both are the old tail.
    if (list->tail == node->prev)
        list->tail = node;
}

void winsys_list_remove(winsys_list *list, winsys_list_node *node)
{
    // The node must be on this list: one that is not the head is taken to have a prev.
    if (list->head == node)
        list->head = node->next;
    else
        node->prev->next = node->next;
    if (list->tail == node)
        list->tail = node->prev;
    else
        node->next->prev = node->prev;
}

int32_t gbmp_surface_has_buffer(const winsys_list *list, const winsys_list_node *node)
{
    for (const winsys_list_node *n = list->head; n != nullptr; n = n->next)
        if (n == node)
            return 1;
    return 0;
}
