/*
 * Finds a node by address, walking from the head in linear time.
 */
#include "cutils/vexa_cutils_list.h"

uint32_t cutils_list_contains(const cutils_list *list, const cutils_list_node *node)
{
    for (const cutils_list_node *n = list->head; n != nullptr; n = n->next) {
        if (n == node)
            return 1;
    }
    return 0;
}
