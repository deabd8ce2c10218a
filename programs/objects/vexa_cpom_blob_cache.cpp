// The blob-cache adapter of program compiles.

#include "programs/objects/vexa_cpom_blob_cache.h"

#include <string.h>

#include "device/vexa_cctx.h"
#include "programs/vexa_cpom.h"

namespace {

// Puts the application's load and store callbacks behind a table of cache operations. A stored
// value is an 8-byte payload size followed by the payload, so 100 bytes of data become a value of
// 108. Storing builds both parts in one temporary heap block. Loading asks for the value's length,
// fetches the whole value into a temporary block and checks it against its header before copying
// anything out. Failures are not reported as errors: a load gives 0 and a store is dropped.
constexpr uint64_t cpomp_value_header = sizeof(uint64_t);

// Serves both destructor entries: the adapter only borrows its callbacks and context, so there is
// nothing to release.
void cpomp_adapter_destructor(cpom_blob_cache_adapter *) {}

} // namespace

const cpom_blob_cache_ops cpom_blob_cache_adapter_ops = {cpomp_adapter_destructor, cpomp_adapter_destructor,
                                                         cpom_blob_cache_store, cpom_blob_cache_load};

void cpom_blob_cache_adapter_init(cpom_blob_cache_adapter *adapter, const cpom_blob_cache_callbacks *callbacks,
                                  cctx_device_context *ctx)
{
    adapter->ops = &cpom_blob_cache_adapter_ops;
    adapter->callbacks = callbacks;
    adapter->ctx = ctx;
}

uint64_t cpom_byte_reader_read(cpom_byte_reader *reader, void *out, uint64_t size)
{
    uint64_t left = static_cast<uint64_t>(reader->end - reader->current);
    uint64_t n = size < left ? size : left;
    if (n != 0)
        memcpy(out, reader->current, n);
    reader->current += n;
    return n;
}

cpom_byte_writer *cpom_byte_writer_create(cctx_device_context *ctx, uint64_t payload_size)
{
    // Keeps the sum of struct and payload below from wrapping round to a small block.
    if (payload_size > UINT64_MAX - sizeof(cpom_byte_writer))
        return nullptr;
    auto *writer = static_cast<cpom_byte_writer *>(
        cmem_heap_alloc(&cpomp_state(ctx)->host_heap, sizeof(cpom_byte_writer) + payload_size));
    if (writer == nullptr)
        return nullptr;
    // The payload begins right behind the struct, whose last field is size, so size and payload
    // form one run of bytes that can be stored from &writer->size.
    writer->current = reinterpret_cast<uint8_t *>(writer + 1);
    writer->end = writer->current + payload_size;
    writer->size = payload_size;
    return writer;
}

uint64_t cpom_byte_writer_write(cpom_byte_writer *writer, const void *data, uint64_t size)
{
    uint64_t left = static_cast<uint64_t>(writer->end - writer->current);
    uint64_t n = size < left ? size : left;
    if (n != 0)
        memcpy(writer->current, data, n);
    writer->current += n;
    return n;
}

uint64_t cpom_blob_cache_load(cpom_blob_cache_adapter *adapter, const void *key, void *buffer, uint64_t buffer_size)
{
    const cpom_blob_cache_callbacks *cb = adapter->callbacks;
    int64_t n = cb->load(key, CPOM_BLOB_KEY_SIZE, nullptr, 0, cb->user_data);
    // A value must hold its size header; anything shorter is not ours.
    if (n < static_cast<int64_t>(cpomp_value_header))
        return 0;
    auto *value = static_cast<uint8_t *>(cmem_heap_alloc(&cpomp_state(adapter->ctx)->host_heap, uint64_t(n)));
    if (value == nullptr)
        return 0;
    uint64_t result = 0;
    // The value may change between the two calls, so a length other than n counts as a miss.
    if (cb->load(key, CPOM_BLOB_KEY_SIZE, value, n, cb->user_data) == n) {
        uint64_t payload;
        memcpy(&payload, value, sizeof payload);
        // The header must describe exactly the bytes behind it, else a
        // caller would allocate (or read) what a damaged value claims.
        if (payload == uint64_t(n) - cpomp_value_header) {
            // Even a size query has read the whole value by now, so it reports only a size the
            // header confirms.
            if (buffer == nullptr || buffer_size == 0) {
                result = payload;
            } else {
                cpom_byte_reader reader = {value + cpomp_value_header, value + n};
                result = cpom_byte_reader_read(&reader, buffer, buffer_size);
            }
        }
    }
    cmem_heap_free(value);
    return result;
}

void cpom_blob_cache_store(cpom_blob_cache_adapter *adapter, const void *key, const void *data, uint64_t size)
{
    // The callback takes the value size as int64_t, so payload plus header must not exceed
    // INT64_MAX.
    if (size > static_cast<uint64_t>(INT64_MAX) - cpomp_value_header)
        return;
    cpom_byte_writer *writer = cpom_byte_writer_create(adapter->ctx, size);
    if (writer == nullptr)
        return;
    cpom_byte_writer_write(writer, data, size);
    const cpom_blob_cache_callbacks *cb = adapter->callbacks;
    cb->store(key, CPOM_BLOB_KEY_SIZE, &writer->size, static_cast<int64_t>(size + cpomp_value_header), cb->user_data);
    cmem_heap_free(writer);
}
