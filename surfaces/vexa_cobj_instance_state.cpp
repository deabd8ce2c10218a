// What an instance's contents are known to be: its version, CRC state and
// the defined and constant channels that writers report.

#include <string.h>

#include "surfaces/vexa_cobj.h"

namespace {

// Tracks what is known about an instance's contents so that later work can rely on it. Each
// reported write advances the version and, for image instances, updates the CRC state and the
// per-channel defined and constant bits under the image's mutex. Constant queries take the same
// mutex, so they never see a half-applied write. A write reported without details falls back to
// this default record.
const cobj_write_info kDefaultWrite = {2, 0xF, 0xF, 0, {0, 0, 0, 0}};

} // namespace

// Returns the version pair around one write. With generation 3 and counter 5 the results are {3,
// 5} and {3, 6}; the atomic add gives concurrent writers different pairs. Generation 0 means
// unversioned: the counter stays put and both results are {0, 0}. Either output may be null.
void cobj_instance_bump_version(cobj_instance *instance, cobj_version *old_version, cobj_version *new_version)
{
    cobj_version before = {0, 0}, after = {0, 0};
    if (instance->generation != 0) {
        uint32_t counter = __atomic_fetch_add(&instance->version, 1, __ATOMIC_ACQ_REL);
        before = {instance->generation, counter};
        after = {instance->generation, counter + 1};
    }
    if (old_version != nullptr)
        *old_version = before;
    if (new_version != nullptr)
        *new_version = after;
}

void cobj_instance_mark_written(cobj_instance *instance, const cobj_write_info *info, cobj_version *old_version,
                                cobj_version *new_version)
{
    cobj_instance_bump_version(instance, old_version, new_version);
    // Only image instances carry contents state.
    if (instance->ops.copy != cobj_image_copy)
        return;
    if (info == nullptr)
        info = &kDefaultWrite;
    auto *im = reinterpret_cast<cobj_image_instance *>(instance);
    pthread_mutex_lock(&im->mutex);
    // An instance whose state is COBJ_CRC_NONE stays that way whatever the write reports. Effects
    // other than 1 and 2 leave the state alone.
    if (im->crc_state != COBJ_CRC_NONE) {
        if (info->crc_effect == 1)
            im->crc_state = COBJ_CRC_VALID;
        else if (info->crc_effect == 2)
            im->crc_state = COBJ_CRC_STALE;
    }
    uint32_t b = info->written & 0xF;
    if (instance->generation != 0 && b != 0) {
        uint32_t d = info->defined;
        // A channel counts as constant only if this write touched it, defined it and reported it
        // constant.
        uint32_t k = b & d & info->constant;
        for (uint32_t i = 0; i < 4; ++i)
            if (k & (1u << i))
                im->constants[i] = info->values[i];
        uint32_t old = im->contents;
        // The low four bits of contents mark constant channels, the next four defined ones;
        // channels not written keep their old bits. Example: old 0xFF, written 0x3, defined 0x1,
        // constant 0x3 gives k = 0x1, both halves become 0x1 | 0xC = 0xD, and contents ends as
        // 0xDD.
        im->contents = ((k | (old & ~b)) & 0xF) | ((((b & d) | ((old >> 4) & ~b)) & 0xF) << 4);
    }
    pthread_mutex_unlock(&im->mutex);
}

uint32_t cobj_instance_constants_match(cobj_instance *instance, uint32_t mask, const uint32_t values[4])
{
    // An empty mask matches trivially, even for instances that carry no contents state.
    if ((mask & 0xF) == 0)
        return 1;
    if (instance->ops.copy != cobj_image_copy)
        return 0;
    auto *im = reinterpret_cast<cobj_image_instance *>(instance);
    pthread_mutex_lock(&im->mutex);
    uint32_t match = 1;
    for (uint32_t i = 0; i < 4 && match; ++i) {
        if ((mask & (1u << i)) == 0)
            continue;
        // The stored value counts only while the channel's constant bit is set; after a
        // non-constant write the array still holds the old number.
        if ((im->contents & (1u << i)) == 0 || im->constants[i] != values[i])
            match = 0;
    }
    pthread_mutex_unlock(&im->mutex);
    return match;
}

// Packs the four channel values into two words, the lower channel in the low half: channels 1 and
// 2 give words[0] = 0x0000000200000001. The instance must be an image, as the cast is unchecked,
// and the constant bits are not consulted.
cobj_constants cobj_instance_get_constants(cobj_instance *instance)
{
    auto *im = reinterpret_cast<cobj_image_instance *>(instance);
    pthread_mutex_lock(&im->mutex);
    cobj_constants c;
    c.words[0] = (uint64_t)im->constants[1] << 32 | im->constants[0];
    c.words[1] = (uint64_t)im->constants[3] << 32 | im->constants[2];
    pthread_mutex_unlock(&im->mutex);
    return c;
}
