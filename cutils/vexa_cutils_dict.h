#ifndef VEXA_CUTILS_DICT_H
#define VEXA_CUTILS_DICT_H

// Open-addressing hash dictionaries keyed by strings and by pointer-sized
// integers. They allocate only through the owner's callbacks, iterate in
// insertion order, never shrink, and do no locking of their own.
// Status codes: 0 success, 2 an allocation failed, 3 key not found or
// invalid.

#include <stddef.h>
#include <stdint.h>

typedef void *(*cutils_dict_alloc_fn)(void *user_data, size_t size);
typedef void (*cutils_dict_free_fn)(void *ptr);

#define CUTILS_STRDICT_INLINE_BUCKETS 32
// Keys are 1 to CUTILS_STRDICT_KEY_MAX characters.
#define CUTILS_STRDICT_KEY_MAX 1024

struct cutils_strdict_bucket {
    uint32_t hash;
    // NULL: empty. Keys are pointer and length, not terminated.
    const char *key;
    uint64_t key_len;
    void *value;
    int32_t next;
    int32_t prev;
    // The dictionary's own copy of the key, or NULL.
    char *owned_key;
};

// Must not be copied while it uses its inline buckets.
struct cutils_strdict {
    // Buckets that ever held an entry since the last rebuild, tombstones
    // included: they count toward growth.
    int32_t used;
    int32_t live;
    cutils_strdict_bucket inline_buckets[CUTILS_STRDICT_INLINE_BUCKETS];
    uint32_t mask;
    cutils_strdict_bucket *buckets;
    int32_t head;
    int32_t tail;
    void *user_data;
    cutils_dict_alloc_fn alloc_fn;
    cutils_dict_free_fn free_fn;
};

struct cutils_strdict_iter {
    const cutils_strdict *dict;
    int32_t next;
};

// A key as stored: str is NULL at the end of an iteration.
struct cutils_strdict_key {
    const char *str;
    uint64_t len;
};

void cutils_strdict_init(cutils_strdict *dict, void *user_data, cutils_dict_alloc_fn alloc_fn,
                         cutils_dict_free_fn free_fn);
void cutils_strdict_term(cutils_strdict *dict);
void cutils_strdict_clear(cutils_strdict *dict);
uint32_t cutils_strdict_get(const cutils_strdict *dict, const char *key, void **value);
bool cutils_strdict_contains(const cutils_strdict *dict, const char *key);
// With copy_key the dictionary keeps its own copy of the key's characters;
// without it the key memory must outlive the entry.
uint32_t cutils_strdict_insert(cutils_strdict *dict, const char *key, void *value, bool copy_key);
uint32_t cutils_strdict_remove(cutils_strdict *dict, const char *key, void **value);
int32_t cutils_strdict_count(const cutils_strdict *dict);
void cutils_strdict_iter_init(cutils_strdict_iter *iter, const cutils_strdict *dict);
cutils_strdict_key cutils_strdict_iter_next(cutils_strdict_iter *iter, void **value);

struct cutils_ptrdict_entry {
    uint64_t hash;
    uintptr_t key;
    void *value;
    int32_t next;
    int32_t prev;
    // 0 empty, 1 used, 2 deleted.
    uint32_t state;
};

// Starts in single-entry mode, which needs no memory: most pointer maps of
// the driver hold one entry.
struct cutils_ptrdict {
    void *user_data;
    // 32 bits: large maps (the SVM registry, the program caches) can hold more
    // than 65,535 live entries, and owners read the count to find leaks.
    uint32_t live;
    uint8_t single;
    cutils_dict_alloc_fn alloc_fn;
    cutils_dict_free_fn free_fn;
    union {
        struct {
            uintptr_t key;
            void *value;
        } one;
        struct {
            uint32_t used;
            uint32_t mask;
            uint32_t log2_size;
            cutils_ptrdict_entry *entries;
            int32_t head;
            int32_t tail;
        } table;
    } u;
};

struct cutils_ptrdict_iter {
    const cutils_ptrdict *dict;
    // In single-entry mode: the entries not yet returned.
    int32_t next;
};

cutils_ptrdict *cutils_ptrdict_init(cutils_ptrdict *dict, void *user_data, cutils_dict_alloc_fn alloc_fn,
                                    cutils_dict_free_fn free_fn);
void cutils_ptrdict_term(cutils_ptrdict *dict);
uint32_t cutils_ptrdict_get(const cutils_ptrdict *dict, uintptr_t key, void **value);
bool cutils_ptrdict_contains(const cutils_ptrdict *dict, uintptr_t key);
// An existing key gets the new value.
uint32_t cutils_ptrdict_insert(cutils_ptrdict *dict, uintptr_t key, void *value);
uint32_t cutils_ptrdict_remove(cutils_ptrdict *dict, uintptr_t key, void **value);
void cutils_ptrdict_clear(cutils_ptrdict *dict);
// Oldest entry first; the r-variants newest first. next returns 3 at the end.
void cutils_ptrdict_iter_init(cutils_ptrdict_iter *iter, const cutils_ptrdict *dict);
uint32_t cutils_ptrdict_iter_next(cutils_ptrdict_iter *iter, uintptr_t *key, void **value);
void cutils_ptrdict_riter_init(cutils_ptrdict_iter *iter, const cutils_ptrdict *dict);
uint32_t cutils_ptrdict_riter_next(cutils_ptrdict_iter *iter, uintptr_t *key, void **value);

#endif
