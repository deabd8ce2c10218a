/*
 * Helpers for singly linked lists that relink the caller's nodes in place and copy no elements. A
 * list is just a pointer to its first node, null when empty, so functions that may change the
 * front take the address of that pointer.
 */
#include "compiler/interface/vexa_ccomp.h"

namespace {

// Sorts the n nodes from first on and hands back, in *rest, the node that
// followed them. Recursion depth is log2(n); nothing is allocated.
cmpbep_list_node *cmpbepp_sort_run(cmpbep_list_node *first, uint32_t n, cmpbep_list_node **rest,
                                   cmpbep_list_compare_fn compare)
{
    if (n == 1) {
        *rest = first->next;
        first->next = nullptr;
        return first;
    }
    if (n == 2) {
        cmpbep_list_node *second = first->next;
        *rest = second->next;
        if (compare(first, second) > 0) {
            second->next = first;
            first->next = nullptr;
            return second;
        }
        second->next = nullptr;
        return first;
    }
    // Five nodes split into runs of three and two. The first call must come first, because it
    // finds where the second run starts. Both runs come back null-terminated, which is how the
    // merge sees their ends.
    cmpbep_list_node *middle;
    cmpbep_list_node *a = cmpbepp_sort_run(first, n - n / 2, &middle, compare);
    cmpbep_list_node *b = cmpbepp_sort_run(middle, n / 2, rest, compare);
    cmpbep_list_node *head = nullptr;
    cmpbep_list_node **tail = &head;
    // The second run's node goes first only when strictly smaller, so equal
    // elements keep their order.
    while (a != nullptr && b != nullptr) {
        cmpbep_list_node **from = compare(a, b) > 0 ? &b : &a;
        *tail = *from;
        tail = &(*from)->next;
        *from = (*from)->next;
    }
    *tail = a != nullptr ? a : b;
    return head;
}

} // namespace

cmpbep_list_node *cmpbep_list_new_node(cmpbep_pool *pool, size_t size)
{
    // Every node must at least hold the link. The link is not set here.
    if (size < sizeof(cmpbep_list_node))
        size = sizeof(cmpbep_list_node);
    return static_cast<cmpbep_list_node *>(cmpbep_pool_alloc(pool, size));
}

void cmpbep_list_push_front(cmpbep_list_node **head, cmpbep_list_node *node)
{
    node->next = *head;
    *head = node;
}

// Walks the whole list, so the cost grows with its length. The node's own link is left as it is
// and must already be null or lead to a terminated chain.
void cmpbep_list_push_back(cmpbep_list_node **head, cmpbep_list_node *node)
{
    while (*head != nullptr)
        head = &(*head)->next;
    *head = node;
}

// Returns head itself, not the removed node; a caller that needs the node must take it beforehand.
cmpbep_list_node **cmpbep_list_pop_front(cmpbep_list_node **head)
{
    if (*head != nullptr)
        *head = (*head)->next;
    return head;
}

uint32_t cmpbep_list_length(const cmpbep_list_node *first)
{
    uint32_t n = 0;
    for (; first != nullptr; first = first->next)
        n++;
    return n;
}

cmpbep_list_node *cmpbep_list_reverse(cmpbep_list_node *first)
{
    cmpbep_list_node *reversed = nullptr;
    while (first != nullptr) {
        cmpbep_list_node *next = first->next;
        first->next = reversed;
        reversed = first;
        first = next;
    }
    return reversed;
}

cmpbep_list_node *cmpbep_list_sort(cmpbep_list_node *first, cmpbep_list_compare_fn compare)
{
    uint32_t n = cmpbep_list_length(first);
    // The recursive sort needs at least one node.
    if (n == 0)
        return nullptr;
    cmpbep_list_node *rest;
    return cmpbepp_sort_run(first, n, &rest, compare);
}
