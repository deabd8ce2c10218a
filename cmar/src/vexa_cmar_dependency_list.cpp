// Dependency lists: the events a command waits for, gathered by a caller.

#include "cmar/src/vexa_cmar_context.h"
#include "cmar/src/vexa_cmar_event.h"
#include "device/vexa_cctx.h"

namespace {

cmar_dependency_entry *cmarpp_entry(const cmar_dependency_list *list, uint32_t index)
{
    return static_cast<cmar_dependency_entry *>(cmarp_array_at(&list->entries, index));
}

} // namespace

cmar_dependency_list *cmar_dependency_list_get(cctx_device_context *ctx)
{
    cmar_context *cm = cmarp_get(ctx);
    pthread_mutex_lock(&cm->free_list_mutex);
    cmar_dependency_list *list = cm->free_dependency_lists;
    if (list != nullptr) {
        cm->free_dependency_lists = list->next_free;
        pthread_mutex_unlock(&cm->free_list_mutex);
        list->next_free = nullptr;
        list->entries.count = 0;
        return list;
    }
    pthread_mutex_unlock(&cm->free_list_mutex);
    list = static_cast<cmar_dependency_list *>(cmarp_slab_alloc(&cm->dependency_list_pool));
    if (list == nullptr)
        return nullptr;
    list->next_free = nullptr;
    list->owner = ctx;
    if (cmarp_array_init(&list->entries, ctx, sizeof(cmar_dependency_entry), CMARP_DEPENDENCY_LIST_CAPACITY) != 0) {
        cmarp_slab_free(&cm->dependency_list_pool, list);
        return nullptr;
    }
    return list;
}

uint32_t cmar_dependency_list_add(cmar_dependency_list *list, cmar_event *event, uint8_t type)
{
    uint32_t count = list->entries.count;
    if (count > 0) {
        cmar_dependency_entry *last = cmarpp_entry(list, count - 1);
        if (last->event == event) {
            // A repeat keeps one entry; a failure-propagating request wins.
            if ((type & CMAR_DEP_TYPE_MASK) == CMAR_DEP_TYPE_DATA)
                last->type = type;
            return 0;
        }
    }
    if (cmarp_array_reserve_one(&list->entries, CMARP_LIST_GROWTH_MAX) != 0)
        return 2;
    cmar_dependency_entry *entry = cmarpp_entry(list, list->entries.count++);
    entry->event = event;
    entry->type = type;
    if (event != nullptr)
        cmar_event_retain(event);
    return 0;
}

uint32_t cmar_dependency_list_append(cmar_dependency_list *destination, const cmar_dependency_list *source)
{
    for (uint32_t i = 0; i < source->entries.count; i++) {
        const cmar_dependency_entry *entry = cmarpp_entry(source, i);
        uint32_t status = cmar_dependency_list_add(destination, entry->event, entry->type);
        if (status != 0)
            return status;
    }
    return 0;
}

void cmar_dependency_list_release(cmar_dependency_list *list)
{
    if (list == nullptr)
        return;
    for (uint32_t i = 0; i < list->entries.count; i++)
        cmar_event_release(cmarpp_entry(list, i)->event);
    list->entries.count = 0;
    cmar_context *cm = cmarp_get(list->owner);
    pthread_mutex_lock(&cm->free_list_mutex);
    list->next_free = cm->free_dependency_lists;
    cm->free_dependency_lists = list;
    pthread_mutex_unlock(&cm->free_list_mutex);
}
