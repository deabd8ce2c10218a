// The VPB2 program container: writing it, finding its chunks, reading its
// attribute bindings and checking its stage binaries.

#include "gles/framebuffer/vexa_gles_vpb2.h"

#include <string.h>

#include "compiler/vbs2/vexa_vbs2.h"
#include "cutils/cstr/vexa_cutils_cstr.h"
#include "programs/link/vexa_cpom_stage_check.h"
#include "programs/objects/vexa_cpom_compile.h"

// Indexed by stage slot, so the order has to follow the slot numbering. The fifth byte is the
// terminator; only four are written to a container.
const char vpb2_stage_tags[CPOM_SLOT_COUNT][5] = {"COMP", "VERT", "CTRL", "EVAL", "GEOM", "FRAG"};

namespace {

// The digest is the SHA-1 state words H0..H4, each little-endian: the
// words as this (little-endian) machine keeps them.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the build digest is stored as native words");
// The digest fills bytes 4 to 23, right up to the length word at 24; another size would break the
// offsets below.
static_assert(CPOM_BUILD_DIGEST_SIZE == 20, "five SHA-1 words");

// Fixed offsets from the container's start: the four magic bytes, the digest, then the length,
// version and separable words, with the first chunk at 36. Writer and reader share these, so a
// change here alters the format on both sides.
const uint32_t vpb2p_digest_at = 4;
const uint32_t vpb2p_length_at = 24;
const uint32_t vpb2p_version_at = 28;
const uint32_t vpb2p_separable_at = 32;
const uint32_t vpb2p_chunks_at = 36;
const uint32_t vpb2p_chunk_header = 8;
// Tag and padded length before a binding's name, its location after.
const uint32_t vpb2p_binding_overhead = 12;

// Written byte by byte, least significant first, because `at` may be unaligned: stage binaries are
// not padded, so whatever follows one can start at any address.
void vpb2p_put_u32(uint8_t *at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The name length rounded up to the next multiple of 4 strictly above it:
// every name keeps at least one terminating zero.
uint64_t vpb2p_padded(uint64_t length)
{
    // Lengths 0 to 3 give 4, while 4 and 5 both give 8: a multiple of 4 still grows by a full word
    // to make room for the zero.
    return (length & ~uint64_t(3)) + 4;
}

bool vpb2p_writes_slot(const vpb2_stages *stages, uint32_t slot)
{
    // A compute binary excludes the others: when present it is the sole slot written. Otherwise
    // each slot that has data is. Measuring and writing in vpb2_write both ask here, so they
    // cannot disagree.
    bool compute = stages->data[CPOM_SLOT_COMPUTE] != nullptr;
    return stages->data[slot] != nullptr && (slot == CPOM_SLOT_COMPUTE) == compute;
}

uint8_t *vpb2p_put_chunk_header(uint8_t *at, const char *tag, uint64_t size)
{
    memcpy(at, tag, 4);
    vpb2p_put_u32(at + 4, static_cast<uint32_t>(size));
    return at + vpb2p_chunk_header;
}

uint8_t *vpb2p_put_bindings(uint8_t *at, const cutils_strdict *bindings, uint64_t payload)
{
    // payload must be what vpb2p_bindings_size returned for the same, unchanged dictionary, since
    // the buffer was sized from it. A NULL dictionary still yields a chunk, holding just a count
    // of 0.
    at = vpb2p_put_chunk_header(at, "BATT", payload);
    vpb2p_put_u32(at, bindings != nullptr ? static_cast<uint32_t>(cutils_strdict_count(bindings)) : 0);
    at += 4;
    if (bindings == nullptr)
        return at;
    cutils_strdict_iter iter;
    cutils_strdict_iter_init(&iter, bindings);
    void *value = nullptr;
    for (cutils_strdict_key key = cutils_strdict_iter_next(&iter, &value); key.str != nullptr;
         key = cutils_strdict_iter_next(&iter, &value)) {
        // "color" at location 2 becomes STRI, the length 8, the five letters with three zeros, and
        // the word 2: 12 + 8 = 20 bytes. The location is stored in the dictionary's value pointer
        // itself, not behind it.
        uint64_t padded = vpb2p_padded(key.len);
        memcpy(at, "STRI", 4);
        vpb2p_put_u32(at + 4, static_cast<uint32_t>(padded));
        memcpy(at + 8, key.str, key.len);
        memset(at + 8 + key.len, 0, padded - key.len);
        vpb2p_put_u32(at + 8 + padded, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value)));
        at += vpb2p_binding_overhead + padded;
    }
    return at;
}

uint64_t vpb2p_bindings_size(const cutils_strdict *bindings)
{
    // Starts with the count word; one binding named "color" then gives 4 + 20 = 24. The chunk's
    // own header is not included.
    uint64_t size = 4;
    if (bindings == nullptr)
        return size;
    cutils_strdict_iter iter;
    cutils_strdict_iter_init(&iter, bindings);
    void *value = nullptr;
    for (cutils_strdict_key key = cutils_strdict_iter_next(&iter, &value); key.str != nullptr;
         key = cutils_strdict_iter_next(&iter, &value))
        size += vpb2p_binding_overhead + vpb2p_padded(key.len);
    return size;
}

// The stage reader's records come from here and all go at once.
struct vpb2p_arena {
    const vpb2_allocator *allocator;
    void *blocks; // each block starts with the previous one's address
    bool failed;
};

void *vpb2p_arena_alloc(void *user_data, size_t size)
{
    auto *arena = static_cast<vpb2p_arena *>(user_data);
    // A 16-byte link keeps the records' alignment.
    const size_t link = 16;
    if (size > SIZE_MAX - link)
        return nullptr;
    auto *block = static_cast<uint8_t *>(arena->allocator->alloc(arena->allocator->user_data, size + link));
    if (block == nullptr) {
        // Remembered here so that vpb2_check_stage can tell lack of memory from a bad binary after
        // the reader has failed.
        arena->failed = true;
        return nullptr;
    }
    memcpy(block, &arena->blocks, sizeof(void *));
    arena->blocks = block;
    return block + link;
}

void vpb2p_arena_release(vpb2p_arena *arena)
{
    while (arena->blocks != nullptr) {
        // Walks from the newest block to the oldest. The link sits inside the block, so it has to
        // be read out before the block is freed.
        void *block = arena->blocks;
        memcpy(&arena->blocks, block, sizeof(void *));
        arena->allocator->free(block);
    }
}

} // namespace

uint32_t vpb2_read_u32(const void *at)
{
    const auto *b = static_cast<const uint8_t *>(at);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Measures, allocates once, then fills in. Returns 0, or 2 when the container is too large or
// allocation fails, with *out left NULL. On success the container comes from `allocator` and is
// the caller's to free.
uint32_t vpb2_write(const vpb2_allocator *allocator, const vpb2_stages *stages, const cutils_strdict *bindings,
                    uint8_t separable, void **out, uint32_t *out_length)
{
    *out = nullptr;
    *out_length = 0;
    // Attribute bindings go with a vertex stage, and not beside a compute binary.
    bool with_bindings = stages->data[CPOM_SLOT_COMPUTE] == nullptr && stages->data[CPOM_SLOT_VERTEX] != nullptr;
    uint64_t bindings_size = with_bindings ? vpb2p_bindings_size(bindings) : 0;
    // The 8 covers the version and separable words, which the length word counts. A lone 100-byte
    // vertex stage without bindings gives 8 + (8 + 4) + (8 + 100) = 128.
    uint64_t n = 8 + (with_bindings ? vpb2p_chunk_header + bindings_size : 0);
    for (uint32_t slot = 0; slot < CPOM_SLOT_COUNT; slot++) {
        if (!vpb2p_writes_slot(stages, slot))
            continue;
        // Each size must fit its 32-bit chunk word; bounding them one by one also keeps the 64-bit
        // sum from wrapping.
        if (stages->size[slot] > UINT32_MAX)
            return 2;
        n += vpb2p_chunk_header + stages->size[slot];
    }
    if (n > UINT32_MAX - VPB2_HEADER_SIZE)
        return 2;
    uint64_t length = VPB2_HEADER_SIZE + n;
    auto *container = static_cast<uint8_t *>(allocator->alloc(allocator->user_data, size_t(length)));
    if (container == nullptr)
        return 2;
    memcpy(container, "VPB2", 4);
    // vpb2_find_chunk compares this with the running build's digest, so a container is readable
    // only where the digests match.
    cpom_build_digest(container + vpb2p_digest_at);
    vpb2p_put_u32(container + vpb2p_length_at, static_cast<uint32_t>(n));
    vpb2p_put_u32(container + vpb2p_version_at, VPB2_VERSION);
    vpb2p_put_u32(container + vpb2p_separable_at, separable != 0 ? 1 : 0);
    uint8_t *at = container + vpb2p_chunks_at;
    for (uint32_t slot = 0; slot < CPOM_SLOT_COUNT; slot++) {
        if (!vpb2p_writes_slot(stages, slot))
            continue;
        at = vpb2p_put_chunk_header(at, vpb2_stage_tags[slot], stages->size[slot]);
        memcpy(at, stages->data[slot], size_t(stages->size[slot]));
        at += stages->size[slot];
    }
    if (with_bindings)
        vpb2p_put_bindings(at, bindings, bindings_size);
    *out = container;
    *out_length = static_cast<uint32_t>(length);
    return 0;
}

// On success the payload points into `binary` and lives no longer than it does. The first chunk
// with the name wins; any failure leaves NULL and 0.
bool vpb2_find_chunk(const void *binary, uint64_t length, const char *name, const void **payload, uint32_t *size)
{
    *payload = nullptr;
    *size = 0;
    const auto *b = static_cast<const uint8_t *>(binary);
    if (b == nullptr || length < VPB2_HEADER_SIZE || length > VPB2_MAX_LENGTH)
        return false;
    if (cutils_cstr_strncmp(reinterpret_cast<const char *>(b), "VPB2", 4) != 0)
        return false;
    uint8_t digest[CPOM_BUILD_DIGEST_SIZE];
    cpom_build_digest(digest);
    if (memcmp(b + vpb2p_digest_at, digest, sizeof digest) != 0)
        return false;
    // 64-bit sums: no length word can wrap.
    uint64_t n = vpb2_read_u32(b + vpb2p_length_at);
    // The length must match exactly, so truncated data and trailing bytes both fail. The minimum
    // of 8 guarantees the two fixed words and keeps n - 8 below from wrapping.
    if (n + VPB2_HEADER_SIZE != length || n < 8)
        return false;
    // These two are bare words without a chunk header, so they are answered from their fixed
    // offsets.
    if (cutils_cstr_strncmp(name, "VRSN", 4) == 0 || cutils_cstr_strncmp(name, "SSEP", 4) == 0) {
        *payload = b + (name[0] == 'V' ? vpb2p_version_at : vpb2p_separable_at);
        *size = 4;
        return true;
    }
    uint64_t at = vpb2p_chunks_at;
    uint64_t remaining = n - 8;
    while (remaining > vpb2p_chunk_header) {
        uint32_t chunk = vpb2_read_u32(b + at + 4);
        // remaining > 8 here, so the subtraction cannot wrap.
        if (chunk > remaining - vpb2p_chunk_header)
            return false;
        if (cutils_cstr_strncmp(reinterpret_cast<const char *>(b + at), name, 4) == 0) {
            *payload = b + at + vpb2p_chunk_header;
            *size = chunk;
            return true;
        }
        // Chunks follow one another without padding. For n = 128 the walk starts with 120 bytes; a
        // 100-byte stage takes 108 and leaves 12, just the empty bindings chunk.
        at += vpb2p_chunk_header + chunk;
        remaining -= vpb2p_chunk_header + chunk;
    }
    return false;
}

bool vpb2_check_version(const void *binary, uint64_t length)
{
    const void *word = nullptr;
    uint32_t size = 0;
    return vpb2_find_chunk(binary, length, "VRSN", &word, &size) && vpb2_read_u32(word) == VPB2_VERSION;
}

// Entries inserted before a failure stay in the dictionary. A failed insertion returns its own
// status, not the malformed one.
uint32_t vpb2_parse_attrib_bindings(const void *payload, uint32_t size, cutils_strdict *bindings)
{
    const auto *p = static_cast<const uint8_t *>(payload);
    if (size < 4)
        return VPB2_STATUS_MALFORMED;
    auto count = static_cast<int32_t>(vpb2_read_u32(p));
    if (count < 0)
        return VPB2_STATUS_MALFORMED;
    uint64_t at = 4;
    for (int32_t i = 0; i < count; i++) {
        // at <= size throughout, so size - at never wraps.
        uint64_t left = size - at;
        if (left < vpb2p_chunk_header || memcmp(p + at, "STRI", 4) != 0)
            return VPB2_STATUS_MALFORMED;
        uint64_t padded = vpb2_read_u32(p + at + 4);
        // Covers the tag, the length, the name and the location word at once, so the reads below
        // stay inside the payload.
        if (padded + vpb2p_binding_overhead > left)
            return VPB2_STATUS_MALFORMED;
        const char *name = reinterpret_cast<const char *>(p + at + 8);
        // The search is bounded by the padded length; a name without a zero gets length 0 and is
        // rejected below.
        const void *end = memchr(name, 0, size_t(padded));
        uint64_t name_length = end != nullptr ? uint64_t(static_cast<const char *>(end) - name) : 0;
        // The dictionary takes 1 to CUTILS_STRDICT_KEY_MAX characters; any
        // other name is a malformed entry, not a failed insertion.
        if (name_length == 0 || name_length > CUTILS_STRDICT_KEY_MAX)
            return VPB2_STATUS_MALFORMED;
        uint32_t location = vpb2_read_u32(p + at + 8 + padded);
        uint32_t status = cutils_strdict_insert(bindings, name, reinterpret_cast<void *>(uintptr_t(location)), true);
        if (status != 0)
            return status;
        at += vpb2p_binding_overhead + padded;
    }
    return 0;
}

uint32_t vpb2_check_stage(const vpb2_allocator *allocator, const void *payload, uint32_t size, uint32_t slot,
                          const uint32_t *limits)
{
    vpb2p_arena arena = {allocator, nullptr, false};
    vbs2_stream stream;
    memset(&stream, 0, sizeof stream);
    stream.user_data = &arena;
    vbs2_stream_init_reader(&stream, vpb2p_arena_alloc, nullptr, nullptr, payload, size);
    cmpbe_chunk_VBS2 *root = nullptr;
    uint32_t status = vbs2_read_binary(&stream, &root);
    // The check reads records held in the arena, so it must finish before the release; only the
    // bool outlives them.
    bool fits = status == 0 && root != nullptr && cpom_stage_binary_check(root, slot, limits);
    vpb2p_arena_release(&arena);
    // Lack of memory takes precedence, as a reader starved of it says nothing about whether the
    // binary is well formed.
    if (arena.failed)
        return 2;
    return fits ? 0 : VPB2_STATUS_MALFORMED;
}
