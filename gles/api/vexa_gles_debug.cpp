// Debug output: the filters of the group stack, delivery, the message log
// and the bodies of the debug commands (shared by their KHR twins).

#include <GLES3/gl32.h>

#include <stddef.h>
#include <string.h>

#include "cutils/cstr/vexa_cutils_cstr.h"
#include "gles/api/vexa_gles_bodies.h"
#include "gles/api/vexa_gles_context.h"
#include "gles/api/vexa_gles_debug.h"
#include "gles/api/vexa_gles_entry.h"
#include "gles/api/vexa_gles_state.h"
#include "memory/vexa_cmem.h"

namespace {

// Ids passed to gles_set_error beside the error code. They tell apart failures that raise the same
// error, such as a bad source, type or severity, which are all INVALID_ENUM.
constexpr uint32_t glesp_message_cpu_memory = 1;
constexpr uint32_t glesp_message_negative_count = 17;
constexpr uint32_t glesp_message_negative_buf_size = 40;
constexpr uint32_t glesp_message_null_input = 59;
constexpr uint32_t glesp_message_bad_source = 247;
constexpr uint32_t glesp_message_bad_type = 248;
constexpr uint32_t glesp_message_bad_severity = 249;
constexpr uint32_t glesp_message_bad_filter = 250;
constexpr uint32_t glesp_message_too_long = 251;
constexpr uint32_t glesp_message_overflow = 253;
constexpr uint32_t glesp_message_underflow = 254;

// Bit sets with one bit per table entry below: 6 sources give 0x3F, 9 types 0x1FF and 4 severities
// 0xF.
constexpr uint32_t glesp_all_sources = 0x3Fu;
constexpr uint32_t glesp_all_types = 0x1FFu;
constexpr uint32_t glesp_all_severities = 0xFu;
constexpr uint32_t glesp_type_count = 9;
// An index into glesp_severity_enums, not a bit.
constexpr uint32_t glesp_severity_low = 2;
// Every severity of every type, no explicit bit.
constexpr uint64_t glesp_filter_default = 0xF7BDEF7BDEFull;
// A filter mask gives each type five bits: four severities at the bottom and this bit above them.
// The group of type t starts at bit 5 * t, so nine types fill 45 bits.
constexpr uint64_t glesp_filter_explicit = 0x10u;

// The position of an enum in these three tables is its bit number in the sets, so the order must
// agree with the GLES_DEBUG_* masks that the code below tests against those sets.
constexpr GLenum glesp_source_enums[] = {
    GL_DEBUG_SOURCE_API,         GL_DEBUG_SOURCE_WINDOW_SYSTEM, GL_DEBUG_SOURCE_SHADER_COMPILER,
    GL_DEBUG_SOURCE_THIRD_PARTY, GL_DEBUG_SOURCE_APPLICATION,   GL_DEBUG_SOURCE_OTHER};
constexpr GLenum glesp_type_enums[] = {
    GL_DEBUG_TYPE_ERROR,       GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR, GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR,
    GL_DEBUG_TYPE_PORTABILITY, GL_DEBUG_TYPE_PERFORMANCE,         GL_DEBUG_TYPE_OTHER,
    GL_DEBUG_TYPE_MARKER,      GL_DEBUG_TYPE_PUSH_GROUP,          GL_DEBUG_TYPE_POP_GROUP};
constexpr GLenum glesp_severity_enums[] = {GL_DEBUG_SEVERITY_HIGH, GL_DEBUG_SEVERITY_MEDIUM, GL_DEBUG_SEVERITY_LOW,
                                           GL_DEBUG_SEVERITY_NOTIFICATION};
// The word of each type in the text of an API message.
const char *const glesp_type_words[] = {"Error",       "Warning",     "Warning",     "Warning",    "Performance",
                                        "Information", "Information", "Information", "Information"};

// Null unless a hook was set; read and written atomically, through glesp_debug_alloc and
// glesp_debug_set_fault_hook.
glesp_debug_fault_fn glesp_debug_fault;

// The bit of `value` in `table`, every bit for GL_DONT_CARE when allowed,
// 0 for anything else.
template <size_t N> uint32_t glesp_bit_of(const GLenum (&table)[N], GLenum value, bool dont_care)
{
    // For the nine types this is (1 << 9) - 1 = 0x1FF.
    if (dont_care && value == GL_DONT_CARE)
        return (1u << N) - 1u;
    for (uint32_t k = 0; k < N; k++) {
        if (table[k] == value)
            return 1u << k;
    }
    return 0;
}

// `bit` must not be zero, since __builtin_ctz is undefined for it. With several bits set the
// lowest one wins; 4 gives entry 2.
template <size_t N> GLenum glesp_enum_of(const GLenum (&table)[N], uint32_t bit)
{
    return table[__builtin_ctz(bit)];
}

bool glesp_output_on(const gles_context *ctx)
{
    return (ctx->enable_bits & GLES_ENABLE_DEBUG_OUTPUT) != 0;
}

gles_debug_group *glesp_current_group(gles_context *ctx)
{
    return &ctx->debug_groups[ctx->debug_group_top];
}

bool glesp_test_bit(const uint32_t *words, uint32_t bit)
{
    return ((words[bit / 32] >> (bit % 32)) & 1u) != 0;
}

void glesp_put_bit(uint32_t *words, uint32_t bit, bool on)
{
    if (on)
        words[bit / 32] |= 1u << (bit % 32);
    else
        words[bit / 32] &= ~(1u << (bit % 32));
}

// Numbers the 6 * 9 * 4 = 216 cells of the matrix, severity running fastest. Source 4, type 7,
// severity 3 is 144 + 28 + 3 = 175, which is bit 15 of word 5.
uint32_t glesp_matrix_bit(uint32_t s, uint32_t t, uint32_t v)
{
    return s * 36 + t * 4 + v;
}

// Calls fn(s, t, v) for every combination of the three bit sets.
template <typename F> void glesp_for_each_cell(uint32_t sources, uint32_t types, uint32_t severities, F fn)
{
    for (uint32_t s = 0; s < 6; s++) {
        if ((sources & (1u << s)) == 0)
            continue;
        for (uint32_t t = 0; t < glesp_type_count; t++) {
            if ((types & (1u << t)) == 0)
                continue;
            for (uint32_t v = 0; v < 4; v++) {
                if ((severities & (1u << v)) != 0)
                    fn(s, t, v);
            }
        }
    }
}

// Steps back from the embedded link to the filter that holds it; the node must come from one of
// the two filter lists.
gles_debug_id_filter *glesp_filter_of(cutils_list_node *node)
{
    return reinterpret_cast<gles_debug_id_filter *>(reinterpret_cast<char *>(node) -
                                                    offsetof(gles_debug_id_filter, link));
}

gles_debug_id_filter *glesp_find_filter(const cutils_list *list, uint32_t id)
{
    for (cutils_list_node *node = list->head; node != nullptr; node = node->next) {
        if (glesp_filter_of(node)->message_id == id)
            return glesp_filter_of(node);
    }
    return nullptr;
}

void glesp_free_filters(cutils_list *list)
{
    cutils_list_node *node = list->head;
    while (node != nullptr) {
        // The link lives inside the filter, so the next pointer is read before the filter is
        // freed.
        cutils_list_node *next = node->next;
        cmem_heap_free(glesp_filter_of(node));
        node = next;
    }
    *list = {};
}

// Entry by entry, in order; false with `to` left empty when one cannot be made.
bool glesp_copy_filters(gles_context *ctx, cutils_list *to, const cutils_list *from)
{
    for (cutils_list_node *node = from->head; node != nullptr; node = node->next) {
        auto *copy =
            static_cast<gles_debug_id_filter *>(glesp_debug_alloc(ctx, "group_copy", sizeof(gles_debug_id_filter)));
        if (copy == nullptr) {
            // Drops the copies made so far, so the caller never sees half a list.
            glesp_free_filters(to);
            return false;
        }
        copy->enable_mask = glesp_filter_of(node)->enable_mask;
        copy->message_id = glesp_filter_of(node)->message_id;
        cutils_list_push_back(to, &copy->link);
    }
    return true;
}

// The five bits of type `t` of a filter mask.
uint64_t glesp_type_group(uint64_t mask, uint32_t t)
{
    return (mask >> (5 * t)) & 0x1Fu;
}

// Sets what the list says of one id for messages of type `t`, making the filter on first use.
// Enabling also sets the explicit bit, which lets the id through where the matrix would block it.
void glesp_filter_update(gles_context *ctx, cutils_list *list, uint32_t t, uint32_t id, bool enabled)
{
    const uint64_t group = 0x1Full << (5 * t);
    gles_debug_id_filter *f = glesp_find_filter(list, id);
    if (f != nullptr) {
        // Works on all five bits: enabling type 2 sets bits 10 to 14, disabling clears them, and
        // the groups of other types keep their settings.
        f->enable_mask = enabled ? f->enable_mask | group : f->enable_mask & ~group;
        return;
    }
    f = static_cast<gles_debug_id_filter *>(glesp_debug_alloc(ctx, "filter", sizeof(gles_debug_id_filter)));
    if (f == nullptr) {
        // The list is unchanged in this case; a caller looping over ids carries on with the next
        // one.
        gles_set_error(ctx, GLES_ERROR_OUT_OF_MEMORY, glesp_message_cpu_memory);
        return;
    }
    // A new filter allows the other types without the explicit bit, so for them the matrix still
    // decides. Disabling clears only four bits here because the default has no explicit bit to
    // clear.
    f->enable_mask = enabled ? glesp_filter_default | (glesp_filter_explicit << (5 * t))
                             : glesp_filter_default & ~(0xFull << (5 * t));
    f->message_id = id;
    cutils_list_push_back(list, &f->link);
}

// Applies a control call without ids to the filters that already exist, so an older per-id setting
// does not override it. Only severity bits change; the explicit bits stay as they were.
void glesp_filter_update_all(cutils_list *list, uint32_t types, uint32_t severities, bool enabled)
{
    uint64_t mask = 0;
    for (uint32_t t = 0; t < glesp_type_count; t++) {
        if ((types & (1u << t)) != 0)
            mask |= static_cast<uint64_t>(severities) << (5 * t);
    }
    for (cutils_list_node *node = list->head; node != nullptr; node = node->next) {
        gles_debug_id_filter *f = glesp_filter_of(node);
        f->enable_mask = enabled ? f->enable_mask | mask : f->enable_mask & ~mask;
    }
}

// None leaves the choice to the matrix, drop ends the matter, and deliver overrules the matrix.
enum glesp_decision { glesp_decide_none, glesp_decide_drop, glesp_decide_deliver };

// What the per-id filter of `list` says of a message of type `t`.
glesp_decision glesp_filter_decision(const cutils_list *list, uint32_t id, uint32_t t, uint32_t severities)
{
    const gles_debug_id_filter *f = glesp_find_filter(list, id);
    if (f == nullptr)
        return glesp_decide_none;
    uint64_t group = glesp_type_group(f->enable_mask, t);
    // The drop test comes before the explicit bit, because glesp_filter_update_all can clear
    // severities while leaving that bit set.
    if ((group & severities) != severities)
        return glesp_decide_drop;
    return (group & glesp_filter_explicit) != 0 ? glesp_decide_deliver : glesp_decide_none;
}

// The application's callback gets the text terminated after `length`
// characters; without one the message goes to the log unless it is full.
void glesp_deliver(gles_context *ctx, GLenum source, GLenum type, uint32_t id, GLenum severity, uint32_t length,
                   const char *text)
{
    if (ctx->debug_callback != nullptr) {
        ctx->debug_callback(source, type, id, severity, static_cast<int32_t>(length), text, ctx->debug_user_param);
        return;
    }
    // Equal indices mean either empty or full, and debug_log_empty tells which. A full log keeps
    // its old messages and loses the new one.
    if (ctx->debug_log_read == ctx->debug_log_write && ctx->debug_log_empty == 0)
        return;
    gles_debug_log_entry *entry = &ctx->debug_log[ctx->debug_log_write];
    entry->source = source;
    entry->type = type;
    entry->id = id;
    entry->severity = severity;
    // Both callers pass at most GLES_DEBUG_MESSAGE_MAX - 1 characters, which leaves room for the
    // terminator.
    memcpy(entry->text, text, length);
    entry->text[length] = '\0';
    ctx->debug_log_empty = 0;
    ctx->debug_log_write = (ctx->debug_log_write + 1) % GLES_DEBUG_LOG_SIZE;
}

// "<word>:<entry>::<text>" into `out` (GLES_DEBUG_MESSAGE_MAX bytes); the
// length of what was stored.
uint32_t glesp_format_api(gles_context *ctx, const char *word, uint32_t length, const char *text, char *out)
{
    // An entry point id beyond the count falls back to entry 0 for the name lookup.
    const char *entry =
        gles_entry_point_get_name(ctx->entry_point_id <= GLES_ENTRY_POINT_COUNT ? ctx->entry_point_id : 0);
    // The third field is always empty, which is where the double colon before the text comes from.
    int32_t n = cutils_snprintf(out, GLES_DEBUG_MESSAGE_MAX, "%s:%s:%s:%.*s", word, entry != nullptr ? entry : "", "",
                                static_cast<int>(length), text);
    if (n < 0)
        return 0;
    // The formatter can report the length it wanted rather than the one it stored, so a cut
    // message is counted as the buffer size less its terminator.
    return n < static_cast<int32_t>(GLES_DEBUG_MESSAGE_MAX) ? static_cast<uint32_t>(n) : GLES_DEBUG_MESSAGE_MAX - 1;
}

// A text given with a length: the measured length for a negative one. False
// (with the error raised) when it is NULL or too long.
bool glesp_message_length(gles_context *ctx, const char *text, GLsizei length, uint32_t *out)
{
    if (text == nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, glesp_message_null_input);
        return false;
    }
    // Measuring stops at GLES_DEBUG_MESSAGE_MAX, so a longer or unterminated text yields exactly
    // that number and is refused by the next test.
    size_t n = length < 0 ? cutils_cstr_strnlen(text, GLES_DEBUG_MESSAGE_MAX) : static_cast<size_t>(length);
    if (n > GLES_DEBUG_MESSAGE_MAX - 1) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, glesp_message_too_long);
        return false;
    }
    *out = static_cast<uint32_t>(n);
    return true;
}

} // namespace

void glesp_debug_set_fault_hook(glesp_debug_fault_fn hook)
{
    // The release store pairs with the acquire load in glesp_debug_alloc, so whatever was set up
    // before installing the hook is visible to the thread that calls it.
    __atomic_store_n(&glesp_debug_fault, hook, __ATOMIC_RELEASE);
}

// Allocates for filters and group copies. A hook that returns non-zero for `step` makes the
// allocation fail, so callers take their out-of-memory path.
void *glesp_debug_alloc(gles_context *ctx, const char *step, uint64_t size)
{
    glesp_debug_fault_fn hook = __atomic_load_n(&glesp_debug_fault, __ATOMIC_ACQUIRE);
    if (hook != nullptr && hook(step) != 0)
        return nullptr;
    return cmem_heap_alloc(ctx->heap, size);
}

uint32_t gles_debug_state_init(gles_context *ctx)
{
    if (ctx->debug_context != 0)
        ctx->enable_bits |= GLES_ENABLE_DEBUG_OUTPUT;
    else
        ctx->enable_bits &= ~GLES_ENABLE_DEBUG_OUTPUT;
    for (gles_debug_group &group : ctx->debug_groups) {
        // The lists are reset without freeing anything, so this must run before any filter is
        // added. Message bits and matrix are set for the bottom group only; a push copies them
        // upwards.
        group.application = {};
        group.third_party = {};
    }
    // Every error message and every combination but the LOW severity.
    gles_debug_group *bottom = &ctx->debug_groups[0];
    memset(bottom->message_bits, 0, sizeof(bottom->message_bits));
    for (uint32_t id = 0; id < GLES_MESSAGE_COUNT; id++)
        glesp_put_bit(bottom->message_bits, id, true);
    memset(bottom->matrix, 0, sizeof(bottom->matrix));
    glesp_for_each_cell(glesp_all_sources, glesp_all_types, glesp_all_severities,
                        [&](uint32_t s, uint32_t t, uint32_t v) {
                            // Cells are written one by one, on or off, so LOW is explicitly off
                            // for each source and type.
                            glesp_put_bit(bottom->matrix, glesp_matrix_bit(s, t, v), v != glesp_severity_low);
                        });
    ctx->debug_log_read = 0;
    ctx->debug_log_write = 0;
    ctx->debug_log_empty = 1;
    return 0;
}

void gles_debug_state_term(gles_context *ctx)
{
    // Walks all groups, whatever the current depth; a group not in use has empty lists and costs
    // nothing.
    for (gles_debug_group &group : ctx->debug_groups) {
        glesp_free_filters(&group.application);
        glesp_free_filters(&group.third_party);
    }
}

void gles_debug_report_error(gles_context *ctx, uint32_t id, uint32_t length, const char *text)
{
    // Only the message bit of the current group counts here; neither the matrix nor the id filters
    // are asked.
    if (!glesp_output_on(ctx) || id >= GLES_MESSAGE_COUNT ||
        !glesp_test_bit(glesp_current_group(ctx)->message_bits, id))
        return;
    char formatted[GLES_DEBUG_MESSAGE_MAX];
    uint32_t n = glesp_format_api(ctx, glesp_type_words[0], length, text, formatted);
    glesp_deliver(ctx, GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, id, GL_DEBUG_SEVERITY_HIGH, n, formatted);
}

// Source, type and severity are single bits. The message passes the error bits, then the id
// filters, then the matrix, all of the current group. An application message of LOW severity, off
// in the initial matrix, is still delivered once its id has been enabled explicitly, and an id
// disabled for its type is dropped even where the matrix allows it.
void gles_debug_message_emit(gles_context *ctx, uint32_t source, uint32_t type, uint32_t id, uint32_t severity,
                             uint32_t length, const char *text)
{
    if (!glesp_output_on(ctx))
        return;
    const gles_debug_group *group = glesp_current_group(ctx);
    bool id_flag = false;
    // High-severity API errors are switched by id. A set bit also exempts the message from the
    // matrix test further down.
    if ((source & GLES_DEBUG_SOURCE_API) != 0 && (type & GLES_DEBUG_TYPE_ERROR) != 0 &&
        (severity & GLES_DEBUG_SEVERITY_HIGH) != 0 && id < GLES_MESSAGE_COUNT) {
        if (!glesp_test_bit(group->message_bits, id))
            return;
        id_flag = true;
    }
    bool matrix_flag = false;
    glesp_for_each_cell(source, type, severity, [&](uint32_t s, uint32_t t, uint32_t v) {
        // The flag means blocked: a single cell that is off is enough to set it.
        matrix_flag = matrix_flag || !glesp_test_bit(group->matrix, glesp_matrix_bit(s, t, v));
    });

    const uint32_t t = static_cast<uint32_t>(__builtin_ctz(type));
    glesp_decision decision = glesp_decide_none;
    // Only application and third-party messages have id filters; for other sources both pointers
    // are null and the decision stays at none.
    const cutils_list *lists[] = {(source & GLES_DEBUG_SOURCE_APPLICATION) != 0 ? &group->application : nullptr,
                                  (source & GLES_DEBUG_SOURCE_THIRD_PARTY) != 0 ? &group->third_party : nullptr};
    for (const cutils_list *list : lists) {
        if (list == nullptr)
            continue;
        glesp_decision d = glesp_filter_decision(list, id, t, severity);
        if (d == glesp_decide_drop)
            return;
        if (d == glesp_decide_deliver)
            decision = glesp_decide_deliver;
    }
    // The matrix has the last word only when neither an explicit filter nor an error bit has
    // already let the message through.
    if (decision == glesp_decide_none && matrix_flag && !id_flag)
        return;

    char delivered[GLES_DEBUG_MESSAGE_MAX];
    // Longer texts are cut, not refused. API messages may be cut again below, since the prefix
    // takes part of the same buffer.
    uint32_t n = length < GLES_DEBUG_MESSAGE_MAX ? length : GLES_DEBUG_MESSAGE_MAX - 1;
    if ((source & GLES_DEBUG_SOURCE_API) != 0) {
        // Only API messages get the prefix; others are delivered with the text as given.
        n = glesp_format_api(ctx, glesp_type_words[t], n, text, delivered);
    } else {
        memcpy(delivered, text, n);
        delivered[n] = '\0';
    }
    glesp_deliver(ctx, glesp_enum_of(glesp_source_enums, source), glesp_enum_of(glesp_type_enums, type), id,
                  glesp_enum_of(glesp_severity_enums, severity), n, delivered);
}

// Changes the current group only. All arguments are checked before any state is touched. With ids
// it edits single messages, without them it edits every cell selected by the three enums.
void gles_debug_message_control(gles_context *ctx, GLenum source, GLenum type, GLenum severity, GLsizei count,
                                const GLuint *ids, GLboolean enabled)
{
    uint32_t sources = glesp_bit_of(glesp_source_enums, source, true);
    uint32_t types = glesp_bit_of(glesp_type_enums, type, true);
    uint32_t severities = glesp_bit_of(glesp_severity_enums, severity, true);
    if (sources == 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, glesp_message_bad_source);
        return;
    }
    if (types == 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, glesp_message_bad_type);
        return;
    }
    if (severities == 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, glesp_message_bad_severity);
        return;
    }
    if (count < 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, glesp_message_negative_count);
        return;
    }
    const bool on = enabled != GL_FALSE;
    // GL_DONT_CARE counts as a match here, since it has become the full bit set; that is how a
    // per-id call, whose severity must be GL_DONT_CARE, can reach the error bits.
    const bool errors_selected = (sources & GLES_DEBUG_SOURCE_API) != 0 && (types & GLES_DEBUG_TYPE_ERROR) != 0 &&
                                 (severities & GLES_DEBUG_SEVERITY_HIGH) != 0;
    gles_debug_group *group = glesp_current_group(ctx);

    if (count > 0 && ids != nullptr) {
        // Ids have meaning only within one source and one type, so both must be named, while the
        // severity must be left open.
        if (source == GL_DONT_CARE || type == GL_DONT_CARE || severity != GL_DONT_CARE) {
            gles_set_error(ctx, GLES_ERROR_INVALID_OPERATION, glesp_message_bad_filter);
            return;
        }
        cutils_list *list = sources == GLES_DEBUG_SOURCE_APPLICATION   ? &group->application
                            : sources == GLES_DEBUG_SOURCE_THIRD_PARTY ? &group->third_party
                                                                       : nullptr;
        // `types` holds exactly one bit at this point, since GL_DONT_CARE was refused above.
        const uint32_t t = static_cast<uint32_t>(__builtin_ctz(types));
        // Ids are applied in order, so the last setting wins for a repeated one. If a filter
        // cannot be allocated, the changes made for earlier ids remain.
        for (GLsizei k = 0; k < count; k++) {
            if (list != nullptr)
                glesp_filter_update(ctx, list, t, ids[k], on);
            else if (errors_selected && ids[k] < GLES_MESSAGE_COUNT)
                glesp_put_bit(group->message_bits, ids[k], on);
        }
        return;
    }

    // The error bits exempt a message from the matrix, so they have to follow the same call;
    // otherwise disabled errors would still get through.
    if (errors_selected) {
        for (uint32_t id = 0; id < GLES_MESSAGE_COUNT; id++)
            glesp_put_bit(group->message_bits, id, on);
    }
    glesp_for_each_cell(sources, types, severities, [&](uint32_t s, uint32_t t, uint32_t v) {
        glesp_put_bit(group->matrix, glesp_matrix_bit(s, t, v), on);
    });
    // Existing id filters are brought into line as well, since they are asked before the matrix.
    if ((sources & GLES_DEBUG_SOURCE_APPLICATION) != 0)
        glesp_filter_update_all(&group->application, types, severities, on);
    if ((sources & GLES_DEBUG_SOURCE_THIRD_PARTY) != 0)
        glesp_filter_update_all(&group->third_party, types, severities, on);
}

void gles_debug_message_insert(gles_context *ctx, GLenum source, GLenum type, GLuint id, GLenum severity,
                               GLsizei length, const GLchar *buf)
{
    // With the output off nothing is examined, so nothing can fail.
    if (!glesp_output_on(ctx))
        return;
    uint32_t source_bit = glesp_bit_of(glesp_source_enums, source, false);
    // Also catches an unknown enum, whose bit is 0. Other valid sources are refused because an
    // application may insert only under these two.
    if ((source_bit & (GLES_DEBUG_SOURCE_APPLICATION | GLES_DEBUG_SOURCE_THIRD_PARTY)) == 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, glesp_message_bad_source);
        return;
    }
    uint32_t type_bit = glesp_bit_of(glesp_type_enums, type, false);
    if (type_bit == 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, glesp_message_bad_type);
        return;
    }
    uint32_t severity_bit = glesp_bit_of(glesp_severity_enums, severity, false);
    if (severity_bit == 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, glesp_message_bad_severity);
        return;
    }
    uint32_t n = 0;
    if (!glesp_message_length(ctx, buf, length, &n))
        return;
    // From here the message takes the same filters and the same delivery as any other.
    gles_debug_message_emit(ctx, source_bit, type_bit, id, severity_bit, n, buf);
}

void gles_debug_message_callback(gles_context *ctx, GLDEBUGPROC callback, const void *userParam)
{
    ctx->debug_callback = callback;
    ctx->debug_user_param = userParam;
}

// Moves up to `count` of the oldest messages out of the log and returns how many. Null output
// arrays are skipped, and with a null `messageLog` the buffer size does not matter, though the
// messages are still consumed.
GLuint gles_get_debug_message_log(gles_context *ctx, GLuint count, GLsizei bufSize, GLenum *sources, GLenum *types,
                                  GLuint *ids, GLenum *severities, GLsizei *lengths, GLchar *messageLog)
{
    if (bufSize < 0 && messageLog != nullptr) {
        gles_set_error(ctx, GLES_ERROR_INVALID_VALUE, glesp_message_negative_buf_size);
        return 0;
    }
    uint32_t logged = gles_debug_get_logged_count(ctx);
    uint32_t n = count < logged ? count : logged;
    size_t left = bufSize < 0 ? 0 : static_cast<size_t>(bufSize);
    uint32_t k = 0;
    for (; k < n; k++) {
        const gles_debug_log_entry *entry = &ctx->debug_log[ctx->debug_log_read];
        size_t length = cutils_cstr_strnlen(entry->text, GLES_DEBUG_MESSAGE_MAX);
        if (messageLog != nullptr) {
            // A message is handed over whole or not at all. With a buffer of 10, "abc" takes 4 and
            // leaves 6; a following text of six characters needs 7, so it stays in the log and 1
            // is returned.
            if (length + 1 > left)
                break;
            memcpy(messageLog, entry->text, length);
            messageLog[length] = '\0';
            messageLog += length + 1;
            left -= length + 1;
        }
        if (sources != nullptr)
            sources[k] = entry->source;
        if (types != nullptr)
            types[k] = entry->type;
        if (ids != nullptr)
            ids[k] = entry->id;
        if (severities != nullptr)
            severities[k] = entry->severity;
        // The reported length includes the terminator, matching the step taken through
        // `messageLog`.
        if (lengths != nullptr)
            lengths[k] = static_cast<GLsizei>(length + 1);
        ctx->debug_log_read = (ctx->debug_log_read + 1) % GLES_DEBUG_LOG_SIZE;
        // After a read, equal indices can only mean an empty log, so the flag is set each time; it
        // is consulted only when the indices meet.
        ctx->debug_log_empty = 1;
    }
    return k;
}

uint32_t gles_debug_get_logged_count(gles_context *ctx)
{
    uint32_t write = ctx->debug_log_write;
    uint32_t read = ctx->debug_log_read;
    // Adding the size first keeps the unsigned difference from wrapping. In a log of 8 entries,
    // write 2 and read 6 give (2 + 8 - 6) % 8 = 4.
    if (write != read)
        return (write + GLES_DEBUG_LOG_SIZE - read) % GLES_DEBUG_LOG_SIZE;
    return ctx->debug_log_empty != 0 ? 0 : GLES_DEBUG_LOG_SIZE;
}

uint32_t gles_debug_get_next_message_length(gles_context *ctx)
{
    if (gles_debug_get_logged_count(ctx) == 0)
        return 0;
    const char *text = ctx->debug_log[ctx->debug_log_read].text;
    // Includes the terminator, so even an empty text gives 1 and 0 is left to mean an empty log.
    return static_cast<uint32_t>(cutils_cstr_strnlen(text, GLES_DEBUG_MESSAGE_MAX)) + 1;
}

uint32_t gles_debug_get_group_depth(gles_context *ctx)
{
    // The bottom group counts, so the depth is 1 before any push.
    return ctx->debug_group_top + 1;
}

// The new group starts as a copy of the current one, so later control calls inside it are undone
// by the pop. The top index moves only after everything that can fail has succeeded.
void gles_push_debug_group(gles_context *ctx, GLenum source, GLuint id, GLsizei length, const GLchar *message)
{
    uint32_t source_bit = glesp_bit_of(glesp_source_enums, source, false);
    if ((source_bit & (GLES_DEBUG_SOURCE_APPLICATION | GLES_DEBUG_SOURCE_THIRD_PARTY)) == 0) {
        gles_set_error(ctx, GLES_ERROR_INVALID_ENUM, glesp_message_bad_source);
        return;
    }
    // The bottom group takes one slot, so at most GLES_DEBUG_GROUP_COUNT - 1 pushes can be open at
    // once.
    if (ctx->debug_group_top >= GLES_DEBUG_GROUP_COUNT - 1) {
        gles_set_error(ctx, GLES_ERROR_STACK_OVERFLOW, glesp_message_overflow);
        return;
    }
    uint32_t n = 0;
    if (!glesp_message_length(ctx, message, length, &n))
        return;
    const gles_debug_group *below = glesp_current_group(ctx);
    gles_debug_group *group = &ctx->debug_groups[ctx->debug_group_top + 1];
    if (!glesp_copy_filters(ctx, &group->application, &below->application) ||
        !glesp_copy_filters(ctx, &group->third_party, &below->third_party)) {
        // If the second copy failed, the first list is complete and has to go too; if the first
        // failed, it is already empty. Either way the slot is ready for another push.
        glesp_free_filters(&group->application);
        gles_set_error_from_status(ctx, 2);
        return;
    }
    memcpy(group->message_bits, below->message_bits, sizeof(group->message_bits));
    memcpy(group->matrix, below->matrix, sizeof(group->matrix));
    ctx->debug_group_top++;
    group->group_id = id;
    group->group_source = source_bit;
    // Source, id and text are stored because the pop has to emit the same message again.
    group->group_message_length = n;
    memcpy(group->group_message, message, n);
    group->group_message[n] = '\0';
    // Sent after the top index has moved, so the new group, still equal to the one below, filters
    // it.
    gles_debug_message_emit(ctx, source_bit, GLES_DEBUG_TYPE_PUSH_GROUP, id, GLES_DEBUG_SEVERITY_NOTIFICATION, n,
                            group->group_message);
}

void gles_pop_debug_group(gles_context *ctx)
{
    // The bottom group can never be popped.
    if (ctx->debug_group_top == 0) {
        gles_set_error(ctx, GLES_ERROR_STACK_UNDERFLOW, glesp_message_underflow);
        return;
    }
    gles_debug_group *group = glesp_current_group(ctx);
    // Filtered by the group being left, as its push marker was.
    gles_debug_message_emit(ctx, group->group_source, GLES_DEBUG_TYPE_POP_GROUP, group->group_id,
                            GLES_DEBUG_SEVERITY_NOTIFICATION, group->group_message_length, group->group_message);
    // The slot's lists must be empty again, because the next push appends its copies to them.
    glesp_free_filters(&group->application);
    glesp_free_filters(&group->third_party);
    ctx->debug_group_top--;
}
