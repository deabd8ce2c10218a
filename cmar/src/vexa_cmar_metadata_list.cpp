// Metadata lists and the handlers the GL executor runs on their slots.

#include <cstring>

#include "cmar/src/vexa_cmar_context.h"
#include "cmar/src/vexa_cmar_event.h"
#include "device/vexa_cctx.h"

// Keeps fixed arrays of caller pointers, and per context a table of handlers indexed by slot and
// kind. Lists come from the context's slab and return to it through the owner recorded here, so
// the context must outlive them. Setting, clearing or freeing a list runs no handler; that happens
// when cmarp_run_metadata_handlers is given a slot array.
cmar_metadata_list *cmar_metadata_list_create(cctx_device_context *ctx)
{
    auto *list = static_cast<cmar_metadata_list *>(cmarp_slab_alloc(&cmarp_get(ctx)->metadata_list_pool));
    if (list == nullptr)
        return nullptr;
    list->owner = ctx;
    // Slab memory arrives uncleared, and a stray non-null slot would be passed to a handler.
    memset(list->slots, 0, sizeof list->slots);
    return list;
}

uint32_t cmar_metadata_list_set(cmar_metadata_list *list, uint32_t index, void *value)
{
    if (index >= CMAR_METADATA_SLOTS)
        return 3;
    list->slots[index] = value;
    return 0;
}

void cmar_metadata_list_clear(cmar_metadata_list *list)
{
    memset(list->slots, 0, sizeof list->slots);
}

void cmar_metadata_list_free(cmar_metadata_list *list)
{
    if (list == nullptr)
        return;
    cmarp_slab_free(&cmarp_get(list->owner)->metadata_list_pool, list);
}

// A later registration replaces the earlier one, and a null fn removes it. Out-of-range arguments
// are ignored silently.
void cmar_set_metadata_handler(cctx_device_context *ctx, uint32_t slot, uint32_t kind, cmar_metadata_handler_fn fn)
{
    if (slot >= CMAR_METADATA_SLOTS || kind >= CMAR_METADATA_HANDLER_KINDS)
        return;
    cmar_context *cm = cmarp_get(ctx);
    pthread_mutex_lock(&cm->handler_mutex);
    cm->handlers[slot][kind] = fn;
    pthread_mutex_unlock(&cm->handler_mutex);
}

void cmarp_run_metadata_handlers(cctx_device_context *ctx, void *const *slots, uint32_t kind)
{
    if (kind >= CMAR_METADATA_HANDLER_KINDS)
        return;
    cmar_context *cm = cmarp_get(ctx);
    for (uint32_t slot = 0; slot < CMAR_METADATA_SLOTS; slot++) {
        if (slot == CMAR_SLOT_PRIVATE)
            continue;
        // The mutex covers only the lookup, so a handler may itself call cmar_set_metadata_handler
        // without deadlocking.
        pthread_mutex_lock(&cm->handler_mutex);
        cmar_metadata_handler_fn fn = cm->handlers[slot][kind];
        pthread_mutex_unlock(&cm->handler_mutex);
        if (fn != nullptr && slots[slot] != nullptr)
            fn(slots[slot]);
    }
}
