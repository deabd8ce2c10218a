#ifndef VEXA_CPOM_BLOB_CACHE_H
#define VEXA_CPOM_BLOB_CACHE_H

// The application's blob cache as the program compiler sees it. Values are
// stored as a 64-bit payload size (host byte order) and the payload; keys
// are the first 20 bytes of the compiler's key text.

#include <stddef.h>
#include <stdint.h>

struct cctx_device_context;

typedef void (*cpom_blob_store_fn)(const void *key, int64_t key_size, const void *value, int64_t value_size,
                                   void *user_data);
typedef int64_t (*cpom_blob_load_fn)(const void *key, int64_t key_size, void *value, int64_t value_size,
                                     void *user_data);

struct cpom_blob_cache_callbacks {
    cpom_blob_store_fn store;
    cpom_blob_load_fn load;
    void *user_data;
};

#define CPOM_BLOB_KEY_SIZE 20u

struct cpom_blob_cache_adapter;
struct cpom_blob_cache_ops {
    void (*destructor)(cpom_blob_cache_adapter *adapter);
    void (*deleting_destructor)(cpom_blob_cache_adapter *adapter);
    void (*store)(cpom_blob_cache_adapter *adapter, const void *key, const void *data, uint64_t size);
    uint64_t (*load)(cpom_blob_cache_adapter *adapter, const void *key, void *buffer, uint64_t buffer_size);
};

// Lives on the caller's stack for one compile or link.
struct cpom_blob_cache_adapter {
    const cpom_blob_cache_ops *ops;
    const cpom_blob_cache_callbacks *callbacks;
    cctx_device_context *ctx;
};

extern const cpom_blob_cache_ops cpom_blob_cache_adapter_ops;

void cpom_blob_cache_adapter_init(cpom_blob_cache_adapter *adapter, const cpom_blob_cache_callbacks *callbacks,
                                  cctx_device_context *ctx);
// Without a buffer (size 0): the stored payload size; else the bytes
// copied. 0: a miss.
uint64_t cpom_blob_cache_load(cpom_blob_cache_adapter *adapter, const void *key, void *buffer, uint64_t buffer_size);
void cpom_blob_cache_store(cpom_blob_cache_adapter *adapter, const void *key, const void *data, uint64_t size);

struct cpom_byte_reader {
    const uint8_t *current;
    const uint8_t *end;
};
// Copies up to size bytes; the number copied.
uint64_t cpom_byte_reader_read(cpom_byte_reader *reader, void *out, uint64_t size);

struct cpom_byte_writer {
    uint8_t *current;
    uint8_t *end;
    uint64_t size; // the value starts here, the payload follows
};
cpom_byte_writer *cpom_byte_writer_create(cctx_device_context *ctx, uint64_t payload_size);
// Copies what fits; the number copied.
uint64_t cpom_byte_writer_write(cpom_byte_writer *writer, const void *data, uint64_t size);

#endif
