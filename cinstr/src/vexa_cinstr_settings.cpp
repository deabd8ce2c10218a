// Process-wide instrumentation settings, read once when the first device
// context takes a reference.

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "cdbg/src/vexa_cdbg.h"
#include "cinstr/src/vexa_cinstr_internal.h"
#include "cutils/cstr/vexa_cutils_cstr.h"

namespace {

cinstr_settings cinstrp_settings;
static_assert(offsetof(cinstr_settings, roles) + sizeof(uint32_t) == sizeof(cinstr_settings), "roles is last");
uint32_t cinstrp_settings_refs;

// Names every layer writes in its roles list; only "cl" switches a timeline on.
struct cinstrp_role {
    const char *name;
    uint32_t bits;
};
constexpr cinstrp_role cinstrp_roles[] = {
    {"cl", CINSTR_ROLE_CL}, {"vector_dump", 0}, {"vulkan", 0}, {"vr", 0}, {"cl_dev", 0}, {"gles", 0}, {"cmem", 0},
    {"cmemp", 0},           {"deps", 0},        {"csffw", 0},
};

uint32_t cinstrp_role_bits(const char *name, size_t length)
{
    for (const cinstrp_role &role : cinstrp_roles) {
        if (strlen(role.name) == length && memcmp(role.name, name, length) == 0)
            return role.bits;
    }
    return 0;
}

// A value that does not fit its field falls back to the default rather than
// being cut into a different name.
void cinstrp_read_text(const char *name, char *field, uint32_t size, const char *fallback)
{
    int32_t length = cdbg_env_get(name, field, size);
    if (length < 0 || static_cast<uint32_t>(length) >= size)
        cutils_snprintf(field, size, "%s", fallback);
}

} // namespace

void cinstrp_settings_read_timeline(cinstr_settings *settings)
{
    const char *test_name = getenv("TEST_NAME");
    if (test_name == nullptr || strlen(test_name) >= sizeof settings->test_name)
        test_name = "Untitled";
    cutils_snprintf(settings->test_name, sizeof settings->test_name, "%s", test_name);

    cinstrp_read_text("VEXA_INSTR_OUTPUT_DIR", settings->output_dir, sizeof settings->output_dir, ".");

    uint8_t lossless = 0;
    settings->lossless = cdbg_env_get_bool("VEXA_TIMELINE_UDS_LOSSLESS_MODE", &lossless) == 2 ? lossless : 0;

    uint32_t autoflush = 0;
    settings->autoflush_ms = cdbg_env_get_u32("VEXA_TIMELINE_AUTOFLUSH_TIME", &autoflush) == 2 ? autoflush : 2000;

    cinstrp_read_text("VEXA_TIMELINE_OUTFILE_PREFIX", settings->file_prefix, sizeof settings->file_prefix,
                      "timeline_u");
}

void cinstrp_settings_parse_roles(cinstr_settings *settings)
{
    char list[1024];
    uint32_t roles = 0;
    if (cdbg_env_get("VEXA_TIMELINE_ROLES", list, sizeof list) > 0) {
        const char *name = list;
        for (;;) {
            const char *comma = strchr(name, ',');
            size_t length = comma != nullptr ? static_cast<size_t>(comma - name) : strlen(name);
            roles |= cinstrp_role_bits(name, length);
            if (comma == nullptr)
                break;
            name = comma + 1;
        }
    }
    __atomic_store_n(&settings->roles, roles, __ATOMIC_RELEASE);
}

// The count is atomic, but the first read and the last clear also take the
// instrumentation's mutex: a second context must not see half-read settings,
// nor a clear race a fresh read.
void cinstr_settings_acquire(void)
{
    pthread_mutex_t *mutex = osup_mutex_static_get(4);
    osup_mutex_lock(mutex);
    if (__atomic_fetch_add(&cinstrp_settings_refs, 1u, __ATOMIC_ACQ_REL) == 0) {
        cinstrp_settings_read_timeline(&cinstrp_settings);
        cinstrp_settings_parse_roles(&cinstrp_settings);
    }
    osup_mutex_unlock(mutex);
}

void cinstr_settings_release(void)
{
    pthread_mutex_t *mutex = osup_mutex_static_get(4);
    osup_mutex_lock(mutex);
    uint32_t refs = __atomic_load_n(&cinstrp_settings_refs, __ATOMIC_ACQUIRE);
    if (refs != 0 && __atomic_sub_fetch(&cinstrp_settings_refs, 1u, __ATOMIC_ACQ_REL) == 0) {
        // Writers read roles without the mutex: it is cleared atomically, the
        // rest (read under the mutex only) with memset.
        __atomic_store_n(&cinstrp_settings.roles, 0u, __ATOMIC_RELEASE);
        memset(&cinstrp_settings, 0, offsetof(cinstr_settings, roles));
    }
    osup_mutex_unlock(mutex);
}

const cinstr_settings *cinstr_settings_get(void)
{
    return &cinstrp_settings;
}

uint32_t cinstr_tl_flags_get(void)
{
    return __atomic_load_n(&cinstrp_settings.roles, __ATOMIC_ACQUIRE);
}
