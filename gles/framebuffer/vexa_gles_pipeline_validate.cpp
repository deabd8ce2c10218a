// The validation rules of a program pipeline: separability after relinks,
// programs installed for part of their stages, the interfaces between
// programs, the sampler and storage-block limits, and which stages must be
// present together. A failure leaves the message's text as the log.

#include <string.h>

#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_error.h"
#include "gles/api/vexa_gles_messages.h"
#include "gles/framebuffer/vexa_gles_pipeline.h"
#include "programs/link/vexa_cpom_interface.h"
#include "programs/link/vexa_cpom_query.h"
#include "programs/objects/vexa_cpom_objects.h"

namespace {

// Sums over the programs of a pipeline that GL limits are set against.
#define GLESP_MAX_SAMPLERS 96u
#define GLESP_MAX_STORAGE_BLOCKS 36u
// Bounds the name comparison that pairs an output with an input, so names equal in their first
// 1024 characters pair up.
#define GLESP_MAX_NAME 1024u

// The shader type code each graphics slot's program must contain.
const uint32_t glesp_slot_type[GLES_PIPELINE_SLOTS] = {
    GLES_SHADER_TYPE_COUNT, GLES_SHADER_VERTEX,   GLES_SHADER_TESS_CONTROL, GLES_SHADER_TESS_EVALUATION,
    GLES_SHADER_GEOMETRY,   GLES_SHADER_FRAGMENT, GLES_SHADER_COMPUTE,
};

// A symbol without a name is not a built-in, so it still counts as declared.
bool glesp_builtin(const cpom_symbol *s)
{
    return s->name != nullptr && strncmp(s->name, "gl_", 3) == 0;
}

// Null stands for an empty slot or a result without a linked program, so callers test for it
// before they read a table.
const cpom_resource_tables *glesp_tables(const gles_link_result *result)
{
    return result != nullptr && result->linked != nullptr ? result->linked->tables : nullptr;
}

uint32_t glesp_declared_count(const cpom_symbol_table &table)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < table.count; i++)
        n += glesp_builtin(table.symbols[i]) ? 0 : 1;
    return n;
}

// Message 287 or 288 when the producer's outputs and the consumer's inputs
// do not pair up, else 0. Built-ins on either side take no part; no output
// range of ours is exempt from a counterpart.
uint32_t glesp_check_interface(const gles_link_result *producer, const gles_link_result *consumer)
{
    const cpom_resource_tables *p = glesp_tables(producer);
    const cpom_resource_tables *c = glesp_tables(consumer);
    if (p == nullptr || c == nullptr)
        return 0;
    const cpom_symbol_table &outputs = p->outputs;
    const cpom_symbol_table &inputs = c->inputs;
    // The loop below walks the outputs alone, so this comparison is what catches an input without
    // an output: 2 outputs and 3 inputs stop here.
    if (glesp_declared_count(inputs) != glesp_declared_count(outputs))
        return GLES_MESSAGE_PIPELINE_VARYING_COUNT;
    // One bit for each of the first 256 inputs keeps an input from serving two outputs; input 70
    // is bit 6 of word 1.
    uint64_t matched[4] = {};
    uint32_t language = consumer->linked->values.language;
    for (uint32_t o = 0; o < outputs.count; o++) {
        const cpom_symbol *out = outputs.symbols[o];
        if (glesp_builtin(out))
            continue;
        const cpom_symbol *in = nullptr;
        for (uint32_t i = 0; i < inputs.count && in == nullptr; i++) {
            const cpom_symbol *candidate = inputs.symbols[i];
            bool taken = i < 256 && (matched[i / 64] >> (i % 64) & 1u) != 0;
            if (taken || glesp_builtin(candidate))
                continue;
            // An output with a location pairs by location alone, even if the names differ. One
            // without a location pairs by name.
            bool same = out->location >= 0 ? candidate->location == out->location
                                           : out->name != nullptr && candidate->name != nullptr &&
                                                 strncmp(candidate->name, out->name, GLESP_MAX_NAME) == 0;
            if (!same)
                continue;
            in = candidate;
            if (i < 256)
                matched[i / 64] |= uint64_t(1) << (i % 64);
        }
        // A counterpart is not enough: the two variables must also match under the rules of the
        // consumer's language.
        if (in == nullptr || !cpom_interface_variables_match(in, out, language))
            return GLES_MESSAGE_PIPELINE_VARYING_MISMATCH;
    }
    return 0;
}

// True when a texture unit is used for one sampler class by one program and for a different class
// by the other. Sharing a unit within the same class is allowed, hence the skip when ca equals cb.
bool glesp_classes_clash(const gles_link_result *a, const gles_link_result *b)
{
    for (uint32_t ca = 0; ca < GLES_SAMPLER_CLASSES; ca++) {
        for (uint32_t cb = 0; cb < GLES_SAMPLER_CLASSES; cb++) {
            if (ca == cb)
                continue;
            for (uint32_t w = 0; w < GLES_UNIT_SET_WORDS; w++) {
                if ((a->unit_sets[ca][w] & b->unit_sets[cb][w]) != 0)
                    return true;
            }
        }
    }
    return false;
}

// The first failing rule's message, GLES_MESSAGE_NO_ERROR for an empty
// pipeline (invalid, without a log), or UINT32_MAX when valid.
uint32_t glesp_validate(const gles_program_pipeline *pipeline, bool report)
{
    // The graphics rules run over the vertex to fragment slots. Compute takes part only in the
    // separability loop and in the test for an empty pipeline.
    const uint32_t first = GLES_PIPELINE_SLOT_VERTEX;
    const uint32_t last = GLES_PIPELINE_SLOT_FRAGMENT;
    bool any = false;
    for (uint32_t slot = first; slot <= GLES_PIPELINE_SLOT_COMPUTE; slot++) {
        const gles_program_instance *instance = pipeline->instances[slot];
        if (instance == nullptr)
            continue;
        any = true;
        if (instance->separable == 0)
            return GLES_MESSAGE_PIPELINE_RELINKED_NOT_SEPARABLE;
    }
    if (!any)
        return GLES_MESSAGE_NO_ERROR;

    gles_link_result *const *results = pipeline->results;
    for (uint32_t slot = first; slot <= last; slot++) {
        const gles_link_result *result = results[slot];
        if (result == nullptr)
            continue;
        for (uint32_t other = first; other <= last; other++) {
            // A program linked with vertex and fragment stages but installed for vertex only fails
            // here: its mask has the fragment bit while the fragment slot holds null or another
            // result.
            bool contains = (result->stage_mask & (1u << glesp_slot_type[other])) != 0;
            if (contains && results[other] != result)
                return GLES_MESSAGE_PIPELINE_PARTIAL_PROGRAM;
        }
    }

    // Each present stage against the next one of another program.
    uint32_t producer = 0;
    for (uint32_t slot = first; slot <= last; slot++) {
        if (results[slot] == nullptr)
            continue;
        // Neighbouring stages of one instance are skipped; only a change of program is an
        // interface to check. Producer 0 means no earlier stage, as the graphics slots start above
        // 0.
        if (producer != 0 && pipeline->instances[producer] != pipeline->instances[slot]) {
            uint32_t message = glesp_check_interface(results[producer], results[slot]);
            if (message != 0)
                return message;
        }
        // Empty slots never become the producer, so without tessellation and geometry the vertex
        // outputs meet the fragment inputs directly.
        producer = slot;
    }

    // Limits count every program once, whatever the stages it fills.
    uint32_t samplers = 0;
    uint32_t storage_blocks = 0;
    for (uint32_t slot = first; slot <= last; slot++) {
        const gles_link_result *result = results[slot];
        bool seen = false;
        // The same result in an earlier slot has been added already: a program with 20 samplers in
        // two slots adds 20, not 40.
        for (uint32_t earlier = first; earlier < slot && !seen; earlier++)
            seen = results[earlier] == result;
        if (result == nullptr || seen)
            continue;
        samplers += result->sampler_count;
        storage_blocks += result->bindings != nullptr ? result->bindings->counts[GLES_BINDING_STORAGE_BLOCKS] : 0;
    }
    if (samplers > GLESP_MAX_SAMPLERS)
        return GLES_MESSAGE_PIPELINE_TOO_MANY_SAMPLERS;
    // This rule runs only for a reporting call, so the outcome can differ with the report
    // argument. A program in two slots is also compared with itself.
    if (report) {
        for (uint32_t a = first; a <= last; a++) {
            for (uint32_t b = a + 1; b <= last; b++) {
                if (results[a] != nullptr && results[b] != nullptr && glesp_classes_clash(results[a], results[b]))
                    return GLES_MESSAGE_PIPELINE_SAMPLER_CLASH;
            }
        }
    }
    if (storage_blocks >= GLESP_MAX_STORAGE_BLOCKS)
        return GLES_MESSAGE_PIPELINE_TOO_MANY_STORAGE_BLOCKS;

    bool tc = results[GLES_PIPELINE_SLOT_TESS_CONTROL] != nullptr;
    bool te = results[GLES_PIPELINE_SLOT_TESS_EVALUATION] != nullptr;
    bool vertex = results[GLES_PIPELINE_SLOT_VERTEX] != nullptr;
    if (tc && !te)
        return GLES_MESSAGE_PIPELINE_NO_TESS_EVALUATION;
    if (te && !tc)
        return GLES_MESSAGE_PIPELINE_NO_TESS_CONTROL;
    // Testing tc covers both tessellation stages, because the two checks above leave them either
    // both present or both absent. A fragment program alone needs no vertex stage.
    if (!vertex && (tc || results[GLES_PIPELINE_SLOT_GEOMETRY] != nullptr))
        return GLES_MESSAGE_PIPELINE_NO_VERTEX;
    return UINT32_MAX;
}

} // namespace

// Stores the outcome in the pipeline as well as returning it. With report set, a failure that has
// a message also raises a GL error; an empty pipeline fails without one.
bool gles_pipeline_validate(gles_context *ctx, gles_program_pipeline *pipeline, bool report)
{
    pipeline->validate_status = 1;
    // Cleared on failure too: validate_status then holds the answer until something asks for
    // validation again.
    pipeline->needs_validation = 0;
    pipeline->info_log = nullptr;
    pipeline->info_log_length = 0;
    uint32_t message = glesp_validate(pipeline, report);
    if (message == UINT32_MAX)
        return true;
    pipeline->validate_status = 0;
    if (message == GLES_MESSAGE_NO_ERROR)
        return false;
    // The log points into the message table rather than at a copy, so the pipeline does not own
    // this text.
    pipeline->info_log = gles_messages[message];
    // The stored length includes the terminator.
    pipeline->info_log_length = static_cast<uint32_t>(strlen(gles_messages[message]) + 1);
    if (report)
        gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, message);
    return false;
}
