// Callback lists: the callbacks a caller attaches to a command at enqueue.

#include "cmar/src/vexa_cmar_context.h"
#include "cmar/src/vexa_cmar_event.h"
#include "device/vexa_cctx.h"

// Hands out callback lists, appends entries to them and takes them back. A released list goes to
// its context's free list with its entry array kept, and the next get pops it and resets the
// count, so the slab is used only when the free list is empty.
cmar_callback_list *cmar_callback_list_get(cctx_device_context *ctx)
{
    cmar_context *cm = cmarp_get(ctx);
    pthread_mutex_lock(&cm->free_list_mutex);
    cmar_callback_list *list = cm->free_callback_lists;
    if (list != nullptr) {
        cm->free_callback_lists = list->next_free;
        pthread_mutex_unlock(&cm->free_list_mutex);
        list->next_free = nullptr;
        list->entries.count = 0;
        return list;
    }
    pthread_mutex_unlock(&cm->free_list_mutex);
    list = static_cast<cmar_callback_list *>(cmarp_slab_alloc(&cm->callback_list_pool));
    if (list == nullptr)
        return nullptr;
    list->next_free = nullptr;
    list->owner = ctx;
    if (cmarp_array_init(&list->entries, ctx, sizeof(cmar_callback_entry), CMARP_CALLBACK_LIST_CAPACITY) != 0) {
        // A list without its array is useless, so it goes back and the caller sees null, as when
        // the slab gives none.
        cmarp_slab_free(&cm->callback_list_pool, list);
        return nullptr;
    }
    return list;
}

uint32_t cmar_callback_list_add(cmar_callback_list *list, uint32_t when, cmar_event_callback_fn fn, void *data)
{
    // Room is made before the count grows, so a failed add returns 2 with no entry counted.
    if (cmarp_array_reserve_one(&list->entries, CMARP_LIST_GROWTH_MAX) != 0)
        return 2;
    auto *entry = static_cast<cmar_callback_entry *>(cmarp_array_at(&list->entries, list->entries.count++));
    entry->fn = fn;
    entry->when = when;
    entry->data = data;
    return 0;
}

void cmar_callback_list_release(cmar_callback_list *list)
{
    if (list == nullptr)
        return;
    // The owner stored at creation leads back to the same context's free list.
    cmar_context *cm = cmarp_get(list->owner);
    pthread_mutex_lock(&cm->free_list_mutex);
    list->next_free = cm->free_callback_lists;
    cm->free_callback_lists = list;
    pthread_mutex_unlock(&cm->free_list_mutex);
}
