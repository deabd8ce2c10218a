#ifndef VEXA_CCOMP_H
#define VEXA_CCOMP_H

// The compiler's support library: one memory pool per compile and the
// containers every compiler stage keeps its data in. Nothing is freed one by
// one; a compile ends by destroying its pool. Functions return 1 for success
// and 0 for failure, or a pointer that is NULL on failure. Every failed
// allocation also sets the allocator's sticky out-of-memory flag, after which
// every pool of that allocator refuses to allocate.

#include <stddef.h>
#include <stdint.h>

#include "cutils/vexa_cutils_dict.h"

// ---- allocator and pool ----

typedef void *(*cmpbep_alloc_fn)(uint32_t size);
typedef void (*cmpbep_free_fn)(void *block);

// One per compile, shared by all pools of that compile.
struct cmpbep_allocator {
    cmpbep_alloc_fn alloc;
    cmpbep_free_fn free;
    uint8_t out_of_memory;
};

// One block from the allocation callback; the data follows the header.
struct cmpbep_pool_chunk {
    cmpbep_pool_chunk *next;
    uint64_t capacity;
    // May exceed the capacity by the 8-byte rounding of the last request.
    uint64_t used;
    uint8_t *data;
};

#define CMPBEP_POOL_DEFAULT_CHUNK_SIZE 4096u

// A chunked bump allocator; allocation always takes place in the head chunk.
struct cmpbep_pool {
    cmpbep_pool_chunk *head;
    uint64_t chunk_size;
    cmpbep_allocator *allocator;
};

void cmpbep_allocator_init(cmpbep_allocator *allocator, cmpbep_alloc_fn alloc, cmpbep_free_fn free);
// chunk_size 0 means 4096.
int cmpbep_pool_init(cmpbep_pool *pool, uint64_t chunk_size, cmpbep_allocator *allocator);
void cmpbep_pool_destroy(cmpbep_pool *pool);
int cmpbep_pool_reset(cmpbep_pool *pool);
// Zero-filled, 8-byte aligned relative to the chunk data.
void *cmpbep_pool_alloc(cmpbep_pool *pool, size_t size);
cmpbep_allocator *cmpbep_pool_get_allocator(cmpbep_pool *pool);

// ---- string dictionary ----

// An empty slot has a NULL key; a tombstone has the library's "<dummy>" key.
struct cmpbep_dict_slot {
    uint64_t hash;
    const char *key;
    // > 0 bytes compared by content, 0 the empty string, < 0 an identity key
    // that matches only the very same pointer.
    int32_t key_len;
    void *value;
};

struct cmpbep_dict {
    // Slots that are not empty: live entries and tombstones.
    uint32_t filled;
    uint32_t live;
    uint32_t mask;
    cmpbep_dict_slot *slots;
    cmpbep_pool *pool;
    // One tag per slot, behind the slots in the same pool block: a probe
    // scans these first.
    uint8_t *tags;
};

struct cmpbep_dict_iter {
    const cmpbep_dict *dict;
    uint32_t next;
};

int cmpbep_dict_init(cmpbep_dict *dict, cmpbep_pool *pool);
cmpbep_dict *cmpbep_dict_new(cmpbep_pool *pool);
// Keys are not copied. 0 can come back with the entry present: the table
// could not grow.
int cmpbep_dict_insert(cmpbep_dict *dict, const char *key, int32_t key_len, void *value);
void *cmpbep_dict_lookup(const cmpbep_dict *dict, const char *key, int32_t key_len);
int cmpbep_dict_contains(const cmpbep_dict *dict, const char *key, int32_t key_len);
int cmpbep_dict_remove(cmpbep_dict *dict, const char *key, int32_t key_len);
uint32_t cmpbep_dict_count(const cmpbep_dict *dict);
void cmpbep_dict_iter_init(cmpbep_dict_iter *iter, const cmpbep_dict *dict);
// Slot order; NULL at the end. value and key_len may be NULL.
const char *cmpbep_dict_iter_next(cmpbep_dict_iter *iter, void **value, int32_t *key_len);

// ---- singly linked lists ----

// The first field of any list record.
struct cmpbep_list_node {
    cmpbep_list_node *next;
};

// > 0: b must come before a.
typedef int (*cmpbep_list_compare_fn)(const cmpbep_list_node *a, const cmpbep_list_node *b);

cmpbep_list_node *cmpbep_list_new_node(cmpbep_pool *pool, size_t size);
void cmpbep_list_push_front(cmpbep_list_node **head, cmpbep_list_node *node);
// The node's own next must be NULL.
void cmpbep_list_push_back(cmpbep_list_node **head, cmpbep_list_node *node);
// The unlinked node keeps its next field.
cmpbep_list_node **cmpbep_list_pop_front(cmpbep_list_node **head);
uint32_t cmpbep_list_length(const cmpbep_list_node *first);
cmpbep_list_node *cmpbep_list_reverse(cmpbep_list_node *first);
// Stable and in place.
cmpbep_list_node *cmpbep_list_sort(cmpbep_list_node *first, cmpbep_list_compare_fn compare);

// ---- pointer arrays ----

// count and items are read directly by users.
struct cmpbep_ptr_array {
    uint32_t capacity;
    uint32_t count;
    void **items;
    cmpbep_pool *pool;
};

int cmpbep_ptr_array_init(cmpbep_ptr_array *array, cmpbep_pool *pool, uint32_t capacity);
int cmpbep_ptr_array_push(cmpbep_ptr_array *array, void *item);
// index 0 to count.
int cmpbep_ptr_array_insert(cmpbep_ptr_array *array, uint32_t index, void *item);
void *cmpbep_ptr_array_pop(cmpbep_ptr_array *array);
// The items up to floor belong to an outer user and are never popped.
void *cmpbep_ptr_array_pop_above(cmpbep_ptr_array *array, uint32_t floor);
void cmpbep_ptr_array_clear(cmpbep_ptr_array *array);

// ---- pointer sets ----

// Iterates in insertion order.
struct cmpbep_ptr_set {
    cutils_ptrdict dict;
};

struct cmpbep_ptr_set_iter {
    cutils_ptrdict_iter iter;
};

void cmpbep_ptr_set_init(cmpbep_ptr_set *set, cmpbep_pool *pool);
cmpbep_ptr_set *cmpbep_ptr_set_new(cmpbep_pool *pool);
int cmpbep_ptr_set_insert(cmpbep_ptr_set *set, const void *key);
int cmpbep_ptr_set_remove(cmpbep_ptr_set *set, const void *key);
int cmpbep_ptr_set_contains(const cmpbep_ptr_set *set, const void *key);
void cmpbep_ptr_set_clear(cmpbep_ptr_set *set);
uint32_t cmpbep_ptr_set_count(const cmpbep_ptr_set *set);
void cmpbep_ptr_set_iter_init(cmpbep_ptr_set_iter *iter, const cmpbep_ptr_set *set);
void *cmpbep_ptr_set_iter_next(cmpbep_ptr_set_iter *iter);
// A pointer dictionary whose tables come from the pool; NULL when it ran
// out.
cutils_ptrdict *cmpbep_ptrdict_new(cmpbep_pool *pool);

// ---- counted strings ----

// The characters need not be NUL-terminated.
struct cmpbep_string {
    const char *ptr;
    int32_t len;
};

int cmpbep_string_equal(const char *a, int32_t a_len, const char *b, int32_t b_len);
// -1 when the string is shorter than the prefix, else memcmp of the prefix
// bytes (0: it begins with the prefix).
int cmpbep_string_prefix_cmp(const char *str, int32_t len, const char *prefix, int32_t prefix_len);
// A NULL string gives the static "<null>".
const char *cmpbep_string_to_cstr(cmpbep_pool *pool, const char *str, int32_t len);
cmpbep_string cmpbep_string_dup_cstr(cmpbep_pool *pool, const char *cstr);
cmpbep_string cmpbep_string_from_cstr(const char *cstr);
uint32_t cmpbep_popcount(uint32_t value);

// ---- word buffer ----

// The emitted shader binary as 32-bit words, bits packed from the least
// significant bit of each word upwards. The word at index is always
// allocated and holds the bits written so far.
struct cmpbep_word_buffer {
    cmpbep_pool *pool;
    uint64_t index;
    // 0 to 31.
    uint64_t bit;
    uint64_t capacity;
    uint32_t *words;
};

int cmpbep_word_buffer_init(cmpbep_word_buffer *buffer, cmpbep_pool *pool);
// n is 1 to 32.
int cmpbep_word_buffer_append_bits(cmpbep_word_buffer *buffer, uint32_t n, uint32_t value);
uint64_t cmpbep_word_buffer_byte_size(const cmpbep_word_buffer *buffer);
// Complete words.
uint64_t cmpbep_word_buffer_word_count(const cmpbep_word_buffer *buffer);
uint32_t *cmpbep_word_buffer_words(const cmpbep_word_buffer *buffer);
// 1 when the buffer holds everything written to it. Writers drop what does
// not fit and leave the failure on the pool's allocator, so a buffer whose
// allocator ran out may hold a cut-off binary; 0 then.
int cmpbep_word_buffer_is_whole(const cmpbep_word_buffer *buffer);

#endif
