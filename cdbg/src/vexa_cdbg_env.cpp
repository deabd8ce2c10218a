// The configuration store: variable name -> value block, under one mutex.
// Values are copied out under the mutex, so a reload never frees a block a
// caller still reads.

#include <ctype.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "cdbg/src/vexa_cdbg_internal.h"
#include "cutils/vexa_cutils_dict.h"

namespace {

// Keeps named settings in a dictionary and hands them out as text, booleans or integers. Each
// value is one heap block owned by the store, with its flags in front of the characters. The cdbg_
// functions run cdbg_init first and then take the mutex; of the cdbgp_ ones, init, term, reload
// and cdbgp_env_get lock by themselves, while set and the flag functions rely on the caller. The
// typed getters build on cdbg_env_get and share its status codes: 0 for no value, 1 for unusable
// text, 2 for success.
struct cdbg_config_store {
    pthread_mutex_t mutex;
    cutils_strdict dict;
};

cdbg_config_store cdbgp_store;

// Value block: 32-bit flags, then the characters and a terminator.
constexpr size_t CDBGP_BLOCK_HEADER = sizeof(uint32_t);

uint32_t cdbgp_block_flags(const void *block)
{
    uint32_t flags;
    memcpy(&flags, block, sizeof flags);
    return flags;
}

const char *cdbgp_block_value(const void *block)
{
    return static_cast<const char *>(block) + CDBGP_BLOCK_HEADER;
}

void *cdbgp_store_alloc(void *user_data, size_t size)
{
    (void)user_data;
    return malloc(size);
}

void cdbgp_store_free(void *ptr)
{
    free(ptr);
}

// The scan stops after CDBGP_NAME_MAX + 1 bytes, so an overlong name is refused without being read
// to its end: 1023 characters pass, 1024 do not.
bool cdbgp_name_valid(const char *name)
{
    if (name == nullptr || name[0] == 0)
        return false;
    return strnlen(name, CDBGP_NAME_MAX + 1) <= CDBGP_NAME_MAX;
}

// The result points into the store and is valid only while the caller keeps the mutex, since a set
// or reload frees the block.
void *cdbgp_lookup(const char *name)
{
    if (!cdbgp_name_valid(name))
        return nullptr;
    void *block = nullptr;
    if (cutils_strdict_get(&cdbgp_store.dict, name, &block) != 0)
        return nullptr;
    return block;
}

// Leaves the dictionary entries pointing at freed blocks; the caller must clear or terminate the
// dictionary before releasing the mutex.
void cdbgp_free_blocks(void)
{
    cutils_strdict_iter it;
    cutils_strdict_iter_init(&it, &cdbgp_store.dict);
    for (;;) {
        void *block = nullptr;
        cutils_strdict_key key = cutils_strdict_iter_next(&it, &block);
        if (key.str == nullptr)
            break;
        free(block);
    }
}

} // namespace

uint32_t cdbgp_env_init(void)
{
    if (pthread_mutex_init(&cdbgp_store.mutex, nullptr) != 0) {
        CDBGP_INIT_PRINT("cdbgp_env_init", "Initialization of spin lock failed (%d)", 1);
        return 3;
    }
    pthread_mutex_lock(&cdbgp_store.mutex);
    cutils_strdict_init(&cdbgp_store.dict, nullptr, cdbgp_store_alloc, cdbgp_store_free);
    // Runs with the mutex held, so the reading code must use the variants that do not lock;
    // cdbgp_env_get would block on this same mutex.
    cdbgp_env_read_in_default_environment();
    pthread_mutex_unlock(&cdbgp_store.mutex);
    return 0;
}

void cdbgp_env_term(void)
{
    pthread_mutex_lock(&cdbgp_store.mutex);
    cdbgp_free_blocks();
    cutils_strdict_term(&cdbgp_store.dict);
    pthread_mutex_unlock(&cdbgp_store.mutex);
    pthread_mutex_destroy(&cdbgp_store.mutex);
}

// Everything is rebuilt from the file and environment, so values stored through cdbg_env_set and
// all flags are lost here.
void cdbgp_env_reload(void)
{
    pthread_mutex_lock(&cdbgp_store.mutex);
    cdbgp_free_blocks();
    cutils_strdict_clear(&cdbgp_store.dict);
    cdbgp_env_read_in_default_environment();
    pthread_mutex_unlock(&cdbgp_store.mutex);
}

uint32_t cdbgp_env_set(const char *name, const char *value)
{
    if (!cdbgp_name_valid(name))
        return 3;
    if (value == nullptr) {
        void *old = nullptr;
        // Removing a name that is not there also counts as success.
        if (cutils_strdict_remove(&cdbgp_store.dict, name, &old) == 0)
            free(old);
        return 0;
    }
    size_t len = strnlen(value, CDBGP_VALUE_MAX + 1);
    if (len > CDBGP_VALUE_MAX)
        return 3;
    // Needs 4 bytes of flags, len characters and 1 terminator, len + 5 in all; len + 8 covers
    // that.
    char *block = static_cast<char *>(malloc(len + 8));
    if (block == nullptr)
        return 2;
    void *old = cdbgp_lookup(name);
    // The flags outlive the old value: a variable set by a line for this process stays marked, and
    // later generic lines keep skipping it.
    uint32_t flags = old != nullptr ? cdbgp_block_flags(old) : 0;
    memcpy(block, &flags, sizeof flags);
    memcpy(block + CDBGP_BLOCK_HEADER, value, len);
    block[CDBGP_BLOCK_HEADER + len] = 0;
    uint32_t status = cutils_strdict_insert(&cdbgp_store.dict, name, block, true);
    if (status != 0) {
        // The entry still points at the old block, which therefore stays.
        free(block);
        return status;
    }
    // Freed only once the insert has replaced it; null for a new name, which free ignores.
    free(old);
    return 0;
}

uint32_t cdbgp_env_flags_get(const char *name)
{
    void *block = cdbgp_lookup(name);
    return block != nullptr ? cdbgp_block_flags(block) : 0;
}

uint32_t cdbgp_env_flags_set(const char *name, uint32_t flags)
{
    void *block = cdbgp_lookup(name);
    if (block == nullptr)
        return 3;
    memcpy(block, &flags, sizeof flags);
    return 0;
}

// Returns the full length even when the copy is cut, or -1 if there is no entry. With size 4,
// "hello" yields "hel" and 5, so a result >= size tells the caller to retry with more room. Size 0
// only measures and leaves buffer untouched.
int32_t cdbgp_env_get(const char *name, char *buffer, uint32_t size)
{
    pthread_mutex_lock(&cdbgp_store.mutex);
    void *block = cdbgp_lookup(name);
    int32_t len = -1;
    if (block != nullptr) {
        const char *value = cdbgp_block_value(block);
        size_t n = strlen(value);
        len = static_cast<int32_t>(n);
        if (size > 0) {
            size_t copy = n < size - 1 ? n : size - 1;
            memcpy(buffer, value, copy);
            buffer[copy] = 0;
        }
    }
    pthread_mutex_unlock(&cdbgp_store.mutex);
    return len;
}

int32_t cdbg_env_get(const char *name, char *buffer, uint32_t size)
{
    if (cdbg_init() != 0)
        return -1;
    return cdbgp_env_get(name, buffer, size);
}

uint32_t cdbg_env_set(const char *name, const char *value)
{
    // Must come before the lock: start-up creates this mutex and takes it itself.
    uint32_t status = cdbg_init();
    if (status != 0)
        return status;
    pthread_mutex_lock(&cdbgp_store.mutex);
    status = cdbgp_env_set(name, value);
    pthread_mutex_unlock(&cdbgp_store.mutex);
    return status;
}

// Accepts exactly "0" or "1"; "true" or "01" gives 1. The caller's value is written only when 2 is
// returned, so a default placed there survives.
uint32_t cdbg_env_get_bool(const char *name, uint8_t *value)
{
    char text[CDBGP_VALUE_MAX + 1];
    if (cdbg_env_get(name, text, sizeof text) < 0)
        return 0;
    if (strcmp(text, "0") != 0 && strcmp(text, "1") != 0)
        return 1;
    *value = text[0] == '1' ? 1 : 0;
    return 2;
}

uint32_t cdbg_env_get_u64(const char *name, uint64_t *value)
{
    char text[CDBGP_VALUE_MAX + 1];
    if (cdbg_env_get(name, text, sizeof text) < 0)
        return 0;
    // strtoull skips blanks and then accepts a sign, negating the value:
    // look past the blanks so " -1" is refused like "-1".
    const char *p = text;
    while (isspace(static_cast<unsigned char>(*p)))
        p++;
    if (*p == '-')
        return 1;
    char *end = nullptr;
    // strtoull reports overflow only through errno and never resets it, so an old error would
    // otherwise reject a good number.
    errno = 0;
    // Base 0 lets the prefix choose: "0x10" is 16, "010" is 8, "10" is 10. If no digits are found,
    // end stays at text.
    unsigned long long v = strtoull(text, &end, 0);
    if (errno != 0 || end == text)
        return 1;
    *value = v;
    return 2;
}

uint32_t cdbg_env_get_u32(const char *name, uint32_t *value)
{
    uint64_t v = 0;
    uint32_t status = cdbg_env_get_u64(name, &v);
    if (status != 2)
        return status;
    // Without this test 4294967296 would wrap to 0 in the cast.
    if (v > 0xffffffffull)
        return 1;
    *value = static_cast<uint32_t>(v);
    return 2;
}
