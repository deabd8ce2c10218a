// Templates shared between threads: the template mutex, and getting,
// refreshing and replacing the current instance under it.

#include "surfaces/vexa_cobj.h"

// Guards a template's current instance so that threads can fetch, refresh and replace it while
// others use it. Locking is opt-in: until it is enabled, the lock helpers do nothing, so enabling
// has to happen before the template is shared. Getters hand out a retained instance, which stays
// alive after a replacement until its holder releases it. Size and format queries copy values out
// under the lock instead of taking a reference.
uint32_t cobj_template_enable_locking(cobj_template *tmpl)
{
    if (tmpl->locking)
        return 0;
    if (pthread_mutex_init(&tmpl->mutex, nullptr) != 0)
        return 3;
    tmpl->locking = 1;
    return 0;
}

void cobjp_template_lock(cobj_template *tmpl)
{
    // The locking flag itself is read without protection, so it must not change while other
    // threads use the template.
    if (tmpl->locking)
        pthread_mutex_lock(&tmpl->mutex);
}

void cobjp_template_unlock(cobj_template *tmpl)
{
    if (tmpl->locking)
        pthread_mutex_unlock(&tmpl->mutex);
}

cobj_instance *cobj_template_get_instance(cobj_template *tmpl)
{
    cobjp_template_lock(tmpl);
    cobj_instance *instance = tmpl->current;
    // The reference is taken inside the lock; otherwise a replacement could drop the last one
    // between the read and the retain.
    if (instance != nullptr)
        cobj_instance_retain(instance);
    cobjp_template_unlock(tmpl);
    return instance;
}

// Swaps the caller's reference for one on the current instance. If held is already current, the
// counts stay untouched and the caller keeps its reference. Otherwise held is released here and
// must not be used again.
cobj_instance *cobj_template_refresh_instance(cobj_template *tmpl, cobj_instance *held)
{
    cobjp_template_lock(tmpl);
    cobj_instance *current = tmpl->current;
    if (current != held) {
        cobj_instance_retain(current);
        cobj_instance_release(held);
    }
    cobjp_template_unlock(tmpl);
    return current;
}

uint32_t cobj_template_new_instance(cobj_template *tmpl, cobj_instance **out)
{
    if (out != nullptr)
        *out = nullptr;
    if (tmpl->new_instance == nullptr)
        return 3;
    cobjp_template_lock(tmpl);
    uint32_t generation = tmpl->generation + 1;
    // The counter wraps from 0xFFFFFFFF to 0, which is skipped, so the next generation is 1.
    if (generation == 0)
        generation = 1; // 0 means unversioned
    // Stored before the callback runs, so a failed attempt still uses up its number.
    tmpl->generation = generation;
    cobj_instance *fresh = nullptr;
    // Runs with the template lock held. The callback must not call functions that lock the same
    // template, because the mutex is not recursive.
    uint32_t status = tmpl->new_instance(tmpl, generation, &fresh);
    if (status == 0) {
        cobj_instance *old = tmpl->current;
        // The template takes over the creation reference of the fresh instance. On failure the old
        // instance stays current.
        tmpl->current = fresh;
        if (old != nullptr) {
            __atomic_store_n(&old->current, 0, __ATOMIC_RELEASE);
            cobj_instance_release(old);
        }
        if (out != nullptr) {
            // The caller gets a second reference of its own and has to release it.
            cobj_instance_retain(fresh);
            *out = fresh;
        }
    }
    cobjp_template_unlock(tmpl);
    return status;
}

namespace {

// The image instance a surface template holds now, read under its lock.
template <typename F> auto cobjp_with_image(cobj_template *tmpl, F f)
{
    cobjp_template_lock(tmpl);
    auto *im = reinterpret_cast<cobj_image_instance *>(tmpl->current);
    // The result is returned by value, so it stays valid after the unlock. The template must hold
    // an image instance, since neither null nor the kind is checked.
    auto value = f(im);
    cobjp_template_unlock(tmpl);
    return value;
}

} // namespace

uint32_t cobj_surface_get_width(cobj_template *tmpl)
{
    return cobjp_with_image(tmpl, [](cobj_image_instance *im) { return im->width; });
}

uint32_t cobj_surface_get_height(cobj_template *tmpl)
{
    return cobjp_with_image(tmpl, [](cobj_image_instance *im) { return im->height; });
}

uint32_t cobj_surface_get_depth(cobj_template *tmpl)
{
    return cobjp_with_image(tmpl, [](cobj_image_instance *im) { return im->depth; });
}

// Reads all three sizes under one lock. Separate width and height calls could straddle a
// replacement and mix two instances.
void cobj_surface_get_dimensions(cobj_template *tmpl, uint32_t out[3])
{
    cobjp_template_lock(tmpl);
    auto *im = reinterpret_cast<cobj_image_instance *>(tmpl->current);
    out[0] = im->width;
    out[1] = im->height;
    out[2] = im->depth;
    cobjp_template_unlock(tmpl);
}

cobj_format cobj_surface_get_format(cobj_template *tmpl)
{
    return cobjp_with_image(tmpl, [](cobj_image_instance *im) { return im->format; });
}

void cobj_template_mark_shared(cobj_template *tmpl)
{
    cobjp_template_lock(tmpl);
    // The cast requires an image surface template; a plain template has no such field to set.
    reinterpret_cast<cobj_image_surface_template *>(tmpl)->shared = 1;
    cobjp_template_unlock(tmpl);
}

uint8_t cobj_template_is_shared(cobj_template *tmpl)
{
    cobjp_template_lock(tmpl);
    uint8_t shared = reinterpret_cast<cobj_image_surface_template *>(tmpl)->shared;
    cobjp_template_unlock(tmpl);
    return shared;
}

uint8_t cobj_template_can_renew(cobj_template *tmpl)
{
    // Answers without the lock whether cobj_template_new_instance has a callback to run or would
    // return 3.
    return tmpl->new_instance != nullptr ? 1 : 0;
}

void cobj_template_add_memory_flags(cobj_template *tmpl, uint64_t flags)
{
    cobjp_template_lock(tmpl);
    // Flags only accumulate here, and the current instance is left as it is.
    tmpl->memory_flags |= flags;
    cobjp_template_unlock(tmpl);
}
