// Program compilation with the persistent cache in front of the compiler.

#include <stdlib.h>
#include <string.h>

#include "compiler/interface/support/vexa_ccomp_compile.h"
#include "cutils/vexa_cutils_sha1.h"
#include "gfx/program/vexa_gfx_program.h"
#include "gfx/program/vexa_gfx_program_compile.h"

namespace {

// Turns the stages of a program into compiled code, asking a blob cache first and running the
// shader compiler only on a miss. A compile hashes its inputs into a key, probes the cache and on
// a hit builds the outputs straight from the stored value. On a miss it fills the compiler's
// parallel arrays, compiles, copies the logs, then writes one block that serves both as the
// outputs' storage and as the value to store. Logs must be copied before that block is sized,
// since a cached block embeds them. The block's writer and gfx_cached_value_walk share one layout
// and must change together.
const char gfxp_separator[6] = "~sep~";
const uint32_t gfxp_max_name = 1024;

void *gfxp_compiler_alloc(uint32_t size)
{
    return malloc(size);
}

void gfxp_compiler_free(void *block)
{
    free(block);
}

// Works in 64 bits, so a 32-bit size near its maximum does not wrap: 5 gives 8, 8 stays 8, and
// 0xFFFFFFFF gives 0x100000000.
uint64_t gfxp_round4(uint64_t n)
{
    return (n + 3) & ~uint64_t(3);
}

// SHA-1 takes 32-bit lengths: larger data goes in pieces.
void gfxp_hash(cutils_sha1 *sha, const void *data, uint64_t size)
{
    const auto *p = static_cast<const uint8_t *>(data);
    while (size != 0) {
        // Pieces of at most 1 GiB fit the signed 32-bit length, and splitting does not alter a
        // SHA-1 digest. A size of zero never touches the data pointer.
        uint64_t n = size < (1u << 30) ? size : (1u << 30);
        cutils_sha1_update(sha, p, int32_t(n));
        p += n;
        size -= n;
    }
}

void gfxp_hash_byte(cutils_sha1 *sha, uint8_t byte)
{
    cutils_sha1_update(sha, &byte, 1);
}

uint8_t gfxp_form_out(uint32_t options)
{
    return (options & GFX_COMPILE_INTERMEDIATE) != 0 ? CPOM_FORM_INTERMEDIATE : CPOM_FORM_BINARY;
}

// Neither "no register uniforms" nor "no pilot variants".
uint8_t gfxp_pilot_allowed(uint32_t options)
{
    // The compile request and the cache key both take this answer from here, so they cannot
    // disagree about it.
    return (options & (GFX_COMPILE_NO_REGISTER_UNIFORM | GFX_COMPILE_NO_PILOT)) == 0 ? 1 : 0;
}

// Assembles the value byte by byte, lowest first, so neither the host's byte order nor the
// alignment of p matters: bytes 0C 00 00 00 read as 12.
uint32_t gfxp_read32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void gfxp_write32(uint8_t *p, uint32_t v)
{
    for (uint32_t i = 0; i < 4; i++)
        p[i] = uint8_t(v >> (8 * i));
}

// A copy of a log in the allocator, or NULL.
char *gfxp_copy_log(gfx_linear_allocator *allocator, const char *text, uint64_t length)
{
    // Exactly length bytes are requested and no terminator is added, so readers must go by the
    // stored length.
    auto *copy = static_cast<char *>(gfx_linear_allocator_alloc_tracked(allocator, length, 8));
    if (copy != nullptr)
        memcpy(copy, text, length);
    return copy;
}

cpom_stage_code *gfxp_new_code(gfx_linear_allocator *allocator, uint32_t stage, const void *data, uint64_t size,
                               uint8_t form)
{
    auto *code =
        static_cast<cpom_stage_code *>(gfx_linear_allocator_alloc_tracked(allocator, sizeof(cpom_stage_code), 8));
    if (code != nullptr)
        cpom_stage_code_init(code, uint8_t(stage), data, size, form);
    return code;
}

// State handed through the walk's untyped user pointer to gfxp_take_entry.
struct gfxp_load {
    gfx_program_compile_request *request;
    cpom_stage_code **outputs;
    gfx_linear_allocator *allocator;
    uint8_t form;
    // Stays 0 until an allocation fails, then keeps that failure until the walk ends.
    uint32_t status;
};

void gfxp_take_entry(void *user, const gfx_cached_entry *entry)
{
    auto *load = static_cast<gfxp_load *>(user);
    // The visitor has no way to stop the walk, so after a failure the remaining entries are
    // skipped here.
    if (load->status != 0)
        return;
    // The binary is not copied here: the pointer leads into the loaded value, whose buffer came
    // from the same allocator as the record.
    cpom_stage_code *code = gfxp_new_code(load->allocator, entry->stage, entry->binary, entry->binary_size, load->form);
    if (code == nullptr) {
        load->status = GFX_STATUS_OUT_OF_CPU_MEMORY;
        return;
    }
    // Indexing by stage relies on the walk having refused any stage number outside the array.
    load->outputs[entry->stage] = code;
    gfx_program_info_log &log = load->request->logs[entry->stage];
    // Cleared first, so that an entry without a log, or one whose copy fails, does not leave the
    // request's earlier log in place.
    log.text = nullptr;
    log.length = 0;
    if (entry->log_size == 0)
        return;
    // Without room for the log the stage goes without one.
    log.text = gfxp_copy_log(load->allocator, entry->log, entry->log_size);
    if (log.text != nullptr)
        log.length = entry->log_size;
}

// Step 1: 0 on a hit, 2 out of memory, 3 a miss.
uint32_t gfxp_cache_load(gfx_program_compile_request *request, cpom_stage_code **outputs,
                         cpom_blob_cache_adapter *cache, const char *key, gfx_linear_allocator *allocator)
{
    // The first call passes no buffer and only asks for the size. Zero counts as a miss.
    uint64_t n = cache->ops->load(cache, key, nullptr, 0);
    if (n == 0)
        return GFX_STATUS_FAILED;
    // Running out of memory here ends the whole compile, because the caller falls through to the
    // compiler only on GFX_STATUS_FAILED.
    auto *buffer = static_cast<uint8_t *>(gfx_linear_allocator_alloc_tracked(allocator, n, 4));
    if (buffer == nullptr)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    // The size was learned in a separate call, so a value that changed or vanished in between
    // shows up as a different count and becomes a miss.
    if (cache->ops->load(cache, key, buffer, n) != n)
        return GFX_STATUS_FAILED;
    // The value comes from the application: a malformed one is a miss.
    if (!gfx_cached_value_walk(buffer, n, nullptr, nullptr))
        return GFX_STATUS_FAILED;
    gfxp_load load = {request, outputs, allocator, gfxp_form_out(request->options), 0};
    // The result can be ignored because the same bytes have just passed the check. Only the
    // visitor can still fail, and it reports through load.status.
    gfx_cached_value_walk(buffer, n, gfxp_take_entry, &load);
    return load.status;
}

// Compiler input packed without gaps: index k counts the present stages, and stage_of leads back
// to the GPU stage. Vertex plus fragment gives count 2 and stage_of {0, 4}. The struct must stay
// where it is once filled, because shader_options points into its own options array.
struct gfxp_inputs {
    uint32_t count;
    uint32_t stage_of[CPOM_GPU_STAGE_COUNT];
    const char *sources[CPOM_GPU_STAGE_COUNT];
    uint64_t lengths[CPOM_GPU_STAGE_COUNT];
    uint32_t stages[CPOM_GPU_STAGE_COUNT];
    cmpbe_v2_shader_options shader_options[CPOM_GPU_STAGE_COUNT];
    essl_compiler_options options[CPOM_GPU_STAGE_COUNT];
    cmpbe_v2_variant_request variants[4];
    uint32_t variant_count;
    uint32_t phase_mask;
};

void gfxp_compile_options(essl_compiler_options *record, uint32_t options)
{
    // Defaults come first, since the calls below override single options in the initialised
    // record.
    cmpbe_v2_init_options(record, 0, nullptr);
    cmpbe_v2_set_option_value(record, ESSL_OPTION_GFX_HAL, 1);
    cmpbe_v2_set_option_value(record, ESSL_OPTION_FORCE_ONE_VIEW, 1);
    if ((options & GFX_COMPILE_NO_REGISTER_UNIFORM) != 0)
        cmpbe_v2_set_option_value(record, ESSL_OPTION_ENABLE_REGISTER_UNIFORM, 0);
    if ((options & GFX_COMPILE_ROBUST) != 0)
        cmpbe_v2_set_option_value(record, ESSL_OPTION_ENABLE_ROBUSTNESS, 1);
    if ((options & GFX_COMPILE_WORKGROUP_OFFSET) != 0)
        cmpbe_v2_set_option_value(record, ESSL_OPTION_WORKGROUP_OFFSET, 1);
}

// Steps 2 to 4: the compiler's input arrays, variant requests and flag bytes.
void gfxp_inputs_build(gfxp_inputs *in, cmpbe_v2_compile_request *compile, const cpom_stage_code *const *stages,
                       const cpom_link_options *link, uint32_t options)
{
    // The first present stage decides the form for the whole compile, both for the phase mask and
    // for the string lengths, so the stages of one call must share a form.
    const cpom_stage_code *first = nullptr;
    for (uint32_t s = 0; s < CPOM_GPU_STAGE_COUNT; s++) {
        const cpom_stage_code *code = stages[s];
        if (code == nullptr)
            continue;
        if (first == nullptr)
            first = code;
        // Counts up from zero, which depends on the caller having cleared the struct.
        uint32_t k = in->count++;
        in->stage_of[k] = s;
        in->sources[k] = static_cast<const char *>(code->data);
        in->lengths[k] = code->length;
        in->stages[k] = gfx_compiler_stage(s);
        gfxp_compile_options(&in->options[k], options);
        in->shader_options[k].options = &in->options[k];
        // Only source text comes as several strings. For other forms the fields keep the zeros of
        // the cleared struct.
        if (first->form == CPOM_FORM_SOURCE) {
            in->shader_options[k].string_count = code->string_count;
            in->shader_options[k].string_lengths = reinterpret_cast<const int32_t *>(code->string_lengths);
        }
    }
    // Source stopping at intermediate form runs mask 3 and intermediate input runs mask 4.
    // Together they make the 7 that takes source all the way in one call.
    switch (first != nullptr ? first->form : CPOM_FORM_NONE) {
    case CPOM_FORM_SOURCE:
        in->phase_mask = (options & GFX_COMPILE_INTERMEDIATE) != 0 ? 3 : 7;
        break;
    case 1:
        in->phase_mask = 7;
        break;
    case CPOM_FORM_INTERMEDIATE:
        in->phase_mask = 4;
        break;
    default:
        in->phase_mask = 0;
        break;
    }

    bool xfb = link != nullptr && link->varying_count != 0;
    bool separable = link != nullptr && link->separable != 0;
    bool compute = stages[CPOM_GPU_STAGE_COMPUTE] != nullptr;
    bool geometry = stages[CPOM_GPU_STAGE_GEOMETRY] != nullptr;
    bool fragment = stages[CPOM_GPU_STAGE_FRAGMENT] != nullptr;
    bool vertex_like = stages[CPOM_GPU_STAGE_VERTEX] != nullptr || stages[CPOM_GPU_STAGE_TESS_EVALUATION] != nullptr;
    // True for a separable compile without compute, geometry or captured varyings. It steers both
    // the variant list and split_idvs_variants below.
    bool lone_separable = !compute && !xfb && separable && !geometry;
    uint32_t bits[4];
    uint32_t n = 0;
    // A separable vertex or tessellation evaluation stage without a fragment stage requests three
    // variants. With a fragment stage there are two, and otherwise, as for compute, just one.
    if (lone_separable && vertex_like && !fragment) {
        bits[n++] = GFX_VARIANT_PLAIN;
        bits[n++] = 1;
        bits[n++] = 0;
    } else if (fragment) {
        bits[n++] = 0;
        bits[n++] = GFX_VARIANT_CLASS0 | GFX_VARIANT_CLASS1;
    } else {
        bits[n++] = 0;
    }
    // Geometry rules out the three-variant case, so this adds at most a third entry and the four
    // slots suffice.
    if (geometry)
        bits[n++] = 4;
    for (uint32_t i = 0; i < n; i++) {
        in->variants[i].flags = bits[i];
        in->variants[i].xfb_description = link != nullptr ? link->attribute_bindings : nullptr;
        in->variants[i].xfb_flag = xfb ? 1 : 0;
    }
    in->variant_count = n;
    // Set for separable vertex plus fragment or a separable fragment stage alone. A separable
    // vertex stage alone leaves it 0 and gets the three variants above instead.
    compile->split_idvs_variants = lone_separable && (fragment || !vertex_like) ? 1 : 0;
    compile->allow_pilot_variants = gfxp_pilot_allowed(options);
}

// Step 6: 0, or 2 when a log cannot be kept.
uint32_t gfxp_keep_logs(gfx_program_compile_request *request, const gfxp_inputs *in,
                        const cmpbe_v2_compilation_result *result, gfx_linear_allocator *allocator)
{
    // Results come in the order of the packed inputs, so stage_of turns index k into the request's
    // slot.
    for (uint32_t k = 0; k < in->count; k++) {
        gfx_program_info_log &log = request->logs[in->stage_of[k]];
        log.text = nullptr;
        log.length = 0;
        const char *text = result[k].info_log;
        size_t length = text != nullptr ? strlen(text) : 0;
        // Empty logs and logs of a single character, such as a lone newline, are dropped.
        if (length < 2)
            continue;
        log.text = gfxp_copy_log(allocator, text, length);
        if (log.text == nullptr)
            return GFX_STATUS_OUT_OF_CPU_MEMORY;
        // Set only once the copy exists, so a failed copy leaves a NULL text with length 0.
        log.length = length;
    }
    return GFX_STATUS_OK;
}

// Steps 8 and 9: the output block, and the records pointing into it.
uint32_t gfxp_outputs_write(gfx_program_compile_request *request, const gfxp_inputs *in,
                            const cmpbe_v2_compilation_result *result, cpom_stage_code **outputs, bool cached,
                            gfx_linear_allocator *allocator, uint8_t **block_out, uint64_t *size_out)
{
    // A cached block starts with a 4-byte count and has a 12-byte header per stage. Binaries of 10
    // and 8 bytes with logs of 5 and 0 bytes need 4 + 24 + 12 + 8 + 8 + 0 = 56 bytes. Without a
    // cache the block holds just the padded binaries.
    uint64_t size = cached ? 4 + 12ull * in->count : 0;
    for (uint32_t k = 0; k < in->count; k++) {
        size += gfxp_round4(result[k].binary_size);
        // Log lengths are read from the request as they stand. Without GFX_COMPILE_RETURN_LOGS
        // gfxp_keep_logs does not run, so the caller must pass these slots in cleared.
        if (cached)
            size += gfxp_round4(request->logs[in->stage_of[k]].length);
    }
    // An empty block still asks for 4 bytes, so that a NULL return can only mean lack of memory.
    auto *block = static_cast<uint8_t *>(gfx_linear_allocator_alloc_tracked(allocator, size != 0 ? size : 4, 4));
    if (block == nullptr)
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    // Zeroes the padding after binaries and logs, so equal results give equal stored bytes.
    memset(block, 0, size);
    uint8_t *p = block;
    if (cached) {
        gfxp_write32(p, in->count);
        p += 4;
    }
    uint8_t form = gfxp_form_out(request->options);
    for (uint32_t k = 0; k < in->count; k++) {
        uint32_t stage = in->stage_of[k];
        const gfx_program_info_log &log = request->logs[stage];
        uint64_t binary_size = result[k].binary_size;
        if (cached) {
            // Stage, binary size and log size, at the offsets gfx_cached_value_walk reads. The
            // sizes are the unpadded ones, and the reader rounds them up again.
            gfxp_write32(p, stage);
            gfxp_write32(p + 4, uint32_t(binary_size));
            gfxp_write32(p + 8, uint32_t(log.length));
            p += 12;
        }
        uint8_t *binary = p;
        if (binary_size != 0)
            memcpy(binary, result[k].binary, binary_size);
        p += gfxp_round4(binary_size);
        if (cached) {
            if (log.length != 0)
                memcpy(p, log.text, log.length);
            p += gfxp_round4(log.length);
        }
        // The record refers to the bytes inside the block, so the block has to live as long as the
        // outputs. Both come from the caller's allocator.
        cpom_stage_code *code = gfxp_new_code(allocator, stage, binary, binary_size, form);
        if (code == nullptr)
            return GFX_STATUS_OUT_OF_CPU_MEMORY;
        outputs[stage] = code;
    }
    *block_out = block;
    *size_out = size;
    return GFX_STATUS_OK;
}

} // namespace

uint32_t gfx_compiler_stage(uint32_t stage)
{
    // Indexed by GPU stage, so the order of the entries matters. A number past the end falls back
    // to the vertex identifier.
    static const uint32_t ids[CPOM_GPU_STAGE_COUNT] = {
        CMPBE_STAGE_VERTEX,   CMPBE_STAGE_TESS_CONTROL, CMPBE_STAGE_TESS_EVALUATION,
        CMPBE_STAGE_GEOMETRY, CMPBE_STAGE_FRAGMENT,     CMPBE_STAGE_COMPUTE,
    };
    return stage < CPOM_GPU_STAGE_COUNT ? ids[stage] : CMPBE_STAGE_VERTEX;
}

void gfx_program_compile_key(const cpom_stage_code *const *stages, const cpom_link_options *options,
                             uint32_t options_word, char key[29])
{
    static const cpom_link_options none = {};
    // Missing options hash like a zeroed record, which spares the code below any NULL checks on
    // the link.
    const cpom_link_options *link = options != nullptr ? options : &none;
    cutils_sha1 sha;
    cutils_sha1_init(&sha);
    for (uint32_t s = 0; s < CPOM_GPU_STAGE_COUNT; s++) {
        const cpom_stage_code *code = stages[s];
        if (code == nullptr)
            continue;
        // Marks the start of a section. The hashed size is 6 because it includes the string's
        // terminator.
        gfxp_hash(&sha, gfxp_separator, sizeof gfxp_separator);
        gfxp_hash_byte(&sha, uint8_t(s));
        gfxp_hash_byte(&sha, code->form);
        gfxp_hash(&sha, code->data, uint32_t(code->length));
        // The joined text does not show where its strings were split: "ab" + "c" and "a" + "bc"
        // are the same bytes, but their lengths 2, 1 and 1, 2 set the keys apart.
        if (code->form == CPOM_FORM_SOURCE && code->string_count != 0) {
            gfxp_hash(&sha, &code->string_count, 4);
            gfxp_hash(&sha, code->string_lengths, 4ull * code->string_count);
        }
    }
    if (link->varying_count != 0) {
        gfxp_hash(&sha, gfxp_separator, sizeof gfxp_separator);
        gfxp_hash_byte(&sha, link->buffer_mode);
        gfxp_hash_byte(&sha, link->xfb_stage);
        // Names are hashed in the order given, so reordering the varyings changes the key. NULL
        // names are passed over.
        for (uint32_t i = 0; i < link->varying_count && link->varying_names != nullptr; i++) {
            const char *name = link->varying_names[i];
            if (name == nullptr)
                continue;
            gfxp_hash(&sha, name, strnlen(name, gfxp_max_name));
            // The zero byte ends a name, so the lists "ab", "c" and "a", "bc" do not hash alike.
            gfxp_hash_byte(&sha, 0);
        }
    }
    if (link->attribute_bindings != nullptr) {
        gfxp_hash(&sha, gfxp_separator, sizeof gfxp_separator);
        cutils_strdict_iter it;
        cutils_strdict_iter_init(&it, link->attribute_bindings);
        void *value = nullptr;
        // The digest follows the iterator's order, so the same bindings met in another order give
        // another key.
        for (cutils_strdict_key k = cutils_strdict_iter_next(&it, &value); k.str != nullptr;
             k = cutils_strdict_iter_next(&it, &value)) {
            gfxp_hash(&sha, k.str, k.len);
            if (value != nullptr) {
                // Hashes the pointer-sized value itself, not anything it might point to, widened
                // to 8 bytes whatever the pointer size.
                uint64_t v = reinterpret_cast<uintptr_t>(value);
                gfxp_hash(&sha, &v, 8);
            }
        }
    }
    // Options word, pilot byte, a zero byte, separable flag, four zero bytes.
    uint8_t tail[11] = {};
    // Copied in host byte order. On a little-endian host, options 0x11 give 11 00 00 00, then a
    // pilot byte of 0 because register uniforms are off.
    memcpy(tail, &options_word, 4);
    tail[4] = gfxp_pilot_allowed(options_word);
    tail[6] = link->separable;
    gfxp_hash(&sha, tail, sizeof tail);
    // Ties the key to the build digest: values stored under a different digest are not found.
    gfxp_hash(&sha, link->build_digest, CPOM_BUILD_DIGEST_SIZE);
    cutils_sha1_final(&sha);
    gfx_sha1_key_text(&sha, key);
}

// Expects a count, then per entry a 12-byte header, the binary and the log, both padded to 4
// bytes. The entry passed to visit is a local that lasts only for that call, while its pointers
// lead into data.
bool gfx_cached_value_walk(const uint8_t *data, uint64_t size, void (*visit)(void *user, const gfx_cached_entry *entry),
                           void *user)
{
    // The first pass checks every bound, the second visits: a malformed
    // value yields nothing.
    for (uint32_t pass = 0; pass < (visit != nullptr ? 2u : 1u); pass++) {
        // Besides guarding the read of the count, this makes at <= size true from the start, so
        // the subtractions below cannot wrap.
        if (size < 4)
            return false;
        uint32_t n = gfxp_read32(data);
        uint64_t at = 4;
        for (uint32_t i = 0; i < n; i++) {
            if (size - at < 12)
                return false;
            gfx_cached_entry e;
            e.stage = gfxp_read32(data + at);
            e.binary_size = gfxp_read32(data + at + 4);
            e.log_size = gfxp_read32(data + at + 8);
            at += 12;
            if (e.stage >= CPOM_GPU_STAGE_COUNT)
                return false;
            uint64_t binary_span = gfxp_round4(e.binary_size);
            uint64_t log_span = gfxp_round4(e.log_size);
            // Compares spans with what is left instead of adding them to at. The second
            // subtraction is reached only after the first test has shown that the binary fits.
            if (size - at < binary_span || size - at - binary_span < log_span)
                return false;
            e.binary = data + at;
            e.log = reinterpret_cast<const char *>(data + at + binary_span);
            at += binary_span + log_span;
            if (pass == 1)
                visit(user, &e);
        }
        // The entries must end exactly at the end of the value; leftover bytes make it malformed.
        if (at != size)
            return false;
    }
    return true;
}

uint32_t gfx_program_compile_cached(gfx_program_compile_request *request, const cpom_stage_code *const *stages,
                                    cpom_stage_code **outputs, uint8_t flag, const cpom_link_options *options,
                                    cpom_blob_cache_adapter *cache, gfx_linear_allocator *allocator)
{
    (void)flag; // every caller passes 1
    // Filled only when there is a cache, and read again after the compile when the result is
    // stored under the same key.
    char key[29];
    if (cache != nullptr) {
        gfx_program_compile_key(stages, options, request->options, key);
        uint32_t status = gfxp_cache_load(request, outputs, cache, key, allocator);
        // A hit and a lack of memory both return here; only a miss goes on to compile.
        if (status != GFX_STATUS_FAILED)
            return status;
    }

    gfxp_inputs in;
    // Needed for more than tidiness: the stage count is incremented from this zero, and fields not
    // set for a given form or option are passed on as zero.
    memset(&in, 0, sizeof in);
    cmpbe_v2_compile_request compile;
    memset(&compile, 0, sizeof compile);
    compile.alloc = gfxp_compiler_alloc;
    compile.free = gfxp_compiler_free;
    gfxp_inputs_build(&in, &compile, stages, options, request->options);
    // With no stage present there is nothing to compile. The call succeeds, leaving outputs and
    // cache alone.
    if (in.count == 0)
        return GFX_STATUS_OK;

    cmpbe_v2_compilation_result *result = nullptr;
    int compiled = cmpbe_v2_compile_multiple_shaders(&compile, in.count, in.sources, in.lengths, in.shader_options,
                                                     in.stages, in.phase_mask, in.variant_count, in.variants, &result);
    uint32_t status = GFX_STATUS_OK;
    // Runs before the compiler's status is looked at, so the logs of a failed compile still reach
    // the caller.
    if (result != nullptr && (request->options & GFX_COMPILE_RETURN_LOGS) != 0)
        status = gfxp_keep_logs(request, &in, result, allocator);
    // Being out of memory for a log takes precedence over the compiler's own status.
    if (status == GFX_STATUS_OK && compiled != 0)
        status = uint32_t(compiled);
    // A call that compiled without handing out results gives nothing to
    // write.
    if (status == GFX_STATUS_OK && result == nullptr)
        status = GFX_STATUS_FAILED;
    uint8_t *block = nullptr;
    uint64_t size = 0;
    if (status == GFX_STATUS_OK)
        status = gfxp_outputs_write(request, &in, result, outputs, cache != nullptr, allocator, &block, &size);
    // Only a complete success is stored, so failed compiles are tried again next time. The stored
    // bytes are the very block the outputs refer to.
    if (status == GFX_STATUS_OK && cache != nullptr)
        cache->ops->store(cache, key, block, size);
    // Comes last because the logs and binaries are copied out of the result above. Failures after
    // the compile call pass through here too.
    cmpbe_v2_free_compilation_result(result);
    return status;
}

// Compiles one text through all three phases without variant requests, then moves the binary into
// the caller's allocator. Nothing is written to *out until every step has succeeded.
uint32_t gfx_program_compile_internal_shader(const char *text, uint64_t length, uint8_t stage,
                                             gfx_linear_allocator *allocator, cpom_stage_code *out)
{
    cmpbe_v2_compile_request compile;
    memset(&compile, 0, sizeof compile);
    compile.alloc = gfxp_compiler_alloc;
    compile.free = gfxp_compiler_free;
    essl_compiler_options record;
    cmpbe_v2_init_options(&record, 0, nullptr);
    cmpbe_v2_set_option_value(&record, ESSL_OPTION_ESSL_ON_SPIRV, 1);
    cmpbe_v2_set_option_value(&record, ESSL_OPTION_GFX_HAL, 1);
    cmpbe_v2_shader_options shader;
    memset(&shader, 0, sizeof shader);
    shader.options = &record;

    cmpbe_v2_compilation_result *result = nullptr;
    int status = cmpbe_v2_compile_single_shader(&compile, text, length, &shader, gfx_compiler_stage(stage),
                                                CMPBE_PHASE_FRONT_END | CMPBE_PHASE_MIDDLE_END | CMPBE_PHASE_BACK_END,
                                                0, nullptr, &result);
    if (status != 0 || result == nullptr) {
        cmpbe_v2_free_compilation_result(result);
        // Passes on the compiler's status unchanged, so a call that reports 0 but hands out no
        // result returns 0 here. The caller cannot tell from the return value alone that *out was
        // filled.
        return uint32_t(status);
    }
    uint64_t size = result[0].binary_size;
    // The binary must be copied because the compiler's result is released before returning. As
    // above, an empty binary still gets 4 bytes, so NULL means out of memory.
    void *copy = gfx_linear_allocator_alloc_tracked(allocator, size != 0 ? size : 4, 4);
    if (copy == nullptr) {
        cmpbe_v2_free_compilation_result(result);
        return GFX_STATUS_OUT_OF_CPU_MEMORY;
    }
    if (size != 0)
        memcpy(copy, result[0].binary, size);
    cpom_stage_code_init(out, stage, copy, size, CPOM_FORM_BINARY);
    cmpbe_v2_free_compilation_result(result);
    return GFX_STATUS_OK;
}
