// Unload callbacks and the library's load-time and unload-time hooks.

#include <cstdlib>

#include "cdbg/src/vexa_cdbg.h"
#include "cutils/vexa_cutils_list.h"
#include "osu/platform_dummy/vexa_osu.h"

namespace {

// Keeps a mutex-guarded list of callbacks and runs them when the library is unloaded. The
// constructor and destructor hooks go through pthread_once, so further calls of the load or unload
// function repeat nothing. Loading runs the thread layer's start-up and then prepares the list;
// unloading runs the callbacks first and shuts the thread layer down last, so they can still use
// thread data and static mutexes.
struct osup_unload_node {
    cutils_list_node link;
    osup_unload_callback_fn callback;
    void *data;
};

cutils_list osup_unload_list;
pthread_mutex_t osup_unload_mutex;
pthread_once_t osup_load_once = PTHREAD_ONCE_INIT;
pthread_once_t osup_unload_once = PTHREAD_ONCE_INIT;

osup_unload_node *osupp_node(cutils_list_node *n)
{
    // Valid because the link is the node's first member, so both share one address; moving it
    // would break this cast.
    return reinterpret_cast<osup_unload_node *>(n);
}

void osupp_load_once(void)
{
    osup_startup();
    osup_init_unload_hooks();
}

void osupp_unload_once(void)
{
    cutils_list local = {nullptr, nullptr};
    pthread_mutex_lock(&osup_unload_mutex);
    // Moving from front to back keeps the registration order in the local list, so popping its
    // tail below gives the reverse order.
    while (osup_unload_list.head != nullptr)
        cutils_list_push_back(&local, cutils_list_pop_front(&osup_unload_list));
    pthread_mutex_unlock(&osup_unload_mutex);

    // Last registered first, outside the list mutex so that a callback may
    // itself register or deregister.
    while (local.tail != nullptr) {
        osup_unload_node *node = osupp_node(cutils_list_pop_back(&local));
        node->callback(node->data);
        free(node);
    }
    pthread_mutex_destroy(&osup_unload_mutex);
    osup_shutdown();
}

// Before any other static initialiser of the library, and torn down after.
__attribute__((constructor(101))) void osupp_library_constructor(void)
{
    // Priority 101 is the earliest open to applications; lower numbers are reserved for the
    // implementation.
    osupp_library_load();
}

__attribute__((destructor(101))) void osupp_library_destructor(void)
{
    osupp_library_unload();
}

} // namespace

void osup_init_unload_hooks(void)
{
    osup_unload_list.head = nullptr;
    osup_unload_list.tail = nullptr;
    if (pthread_mutex_init(&osup_unload_mutex, nullptr) != 0)
        CDBG_FATAL("OSU", "Failed to init unload hook mutexes");
}

void osupp_library_load(void)
{
    pthread_once(&osup_load_once, osupp_load_once);
}

void osupp_library_unload(void)
{
    pthread_once(&osup_unload_once, osupp_unload_once);
}

int osup_register_unload_callback(osup_unload_callback_fn callback, void *data)
{
    // The same pair may be registered twice: each call adds its own node, and its callback then
    // runs once per node. On allocation failure nothing is registered.
    auto *node = static_cast<osup_unload_node *>(calloc(1, sizeof(osup_unload_node)));
    if (node == nullptr)
        return 1;
    node->callback = callback;
    node->data = data;
    pthread_mutex_lock(&osup_unload_mutex);
    cutils_list_push_back(&osup_unload_list, &node->link);
    pthread_mutex_unlock(&osup_unload_mutex);
    return 0;
}

void osup_deregister_unload_callback(osup_unload_callback_fn callback, void *data)
{
    pthread_mutex_lock(&osup_unload_mutex);
    cutils_list_node *n = osup_unload_list.head;
    while (n != nullptr) {
        osup_unload_node *node = osupp_node(n);
        if (node->callback == callback && node->data == data) {
            // The walk moves on before the node is freed, since its link cannot be read
            // afterwards. It does not stop at the first match, so duplicates of the pair go too.
            n = cutils_list_remove_get_next(&osup_unload_list, n);
            free(node);
        } else {
            n = n->next;
        }
    }
    pthread_mutex_unlock(&osup_unload_mutex);
}
