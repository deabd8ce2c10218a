// Permissions: VEXA_CDBG_PERMISSIONS parsed into a table of enabled
// features per module. No print path consults the table; a malformed string
// is reported and the items before the error stay applied.

#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include "cdbg/src/vexa_cdbg_internal.h"

namespace {

// Turns a comma-separated list of module_feature items into one bit mask per module and answers
// later queries from it. Start-up zeroes the table, creates the mutex, fetches the variable with
// cdbgp_env_get, so the store must already be initialised, and hands the text to the parser. The
// parser matches names by prefix and only adds bits, so a later item cannot withdraw what an
// earlier one granted. The mutex is taken per item, not per string: a concurrent reader may see a
// list half applied.
constexpr const char *CDBGP_PARSE_FN = "process_permissions";
constexpr const char *CDBGP_DEFAULT_PERMISSIONS = "ALL_WARN,ALL_ERROR";
constexpr uint32_t CDBGP_PERMISSION_BUFFER = 128;

struct cdbgp_feature {
    uint32_t value;
    char name[8];
};

// The first prefix match wins, so order matters if names ever share a beginning. ALL is 1 | 2 | 4
// = 7: it leaves out FAIL (8), which has to be named itself.
const cdbgp_feature cdbgp_features[] = {
    {CDBGP_FEATURE_INFO, "INFO"},
    {CDBGP_FEATURE_WARN, "WARN"},
    {CDBGP_FEATURE_ERROR, "ERROR"},
    {CDBGP_FEATURE_FAIL, "FAIL"},
    {7, "ALL"},
};

struct cdbgp_permission_table {
    pthread_mutex_t mutex;
    uint32_t table[CDBG_MODULE_COUNT];
};

cdbgp_permission_table cdbgp_permissions;

// Case-sensitive. The length test comes first to keep memcmp inside name: "ERR" matches "ERROR" (3
// <= 5), while "ERRORS" fails at 6 > 5 before a byte is compared.
bool cdbgp_prefix_of(const char *text, size_t len, const char *name)
{
    return len <= strlen(name) && memcmp(text, name, len) == 0;
}

void cdbgp_permission_or(uint32_t first, uint32_t last, uint32_t value)
{
    pthread_mutex_lock(&cdbgp_permissions.mutex);
    for (uint32_t i = first; i <= last; i++)
        cdbgp_permissions.table[i] |= value;
    pthread_mutex_unlock(&cdbgp_permissions.mutex);
}

} // namespace

void cdbgp_process_permissions(const char *permissions)
{
    const char *p = permissions;
    for (;;) {
        while (*p == ' ')
            p++;
        const char *item = p;
        const char *end = strchr(item, ',');
        if (end == nullptr)
            end = item + strlen(item);
        const char *underscore = static_cast<const char *>(memchr(item, '_', static_cast<size_t>(end - item)));
        if (underscore == nullptr) {
            // This item has no underscore; what follows picks the message. "FOO,ALL_WARN" has one
            // later, so the comma is unexpected; "FOO" alone lacks its underscore; in "ALL_WARN,"
            // the last item is empty, so the comma is trailing.
            if (strchr(end, '_') != nullptr)
                CDBGP_INIT_PRINT(CDBGP_PARSE_FN, "Unexpected '%c' in permissions '%s'", ',', permissions);
            else if (end != item)
                CDBGP_INIT_PRINT(CDBGP_PARSE_FN, "Missing '%c' in permissions '%s'", '_', permissions);
            else
                CDBGP_INIT_PRINT(CDBGP_PARSE_FN, "Trailing '%c' at end of permissions '%s'", ',', permissions);
            return;
        }
        const char *feature = underscore + 1;
        // Blanks after the feature are cut off here, so "ALL_WARN ,ALL_ERROR" parses like the form
        // without the blank.
        const char *feature_end = static_cast<const char *>(memchr(feature, ' ', static_cast<size_t>(end - feature)));
        if (feature_end == nullptr)
            feature_end = end;
        size_t feature_len = static_cast<size_t>(feature_end - feature);
        const cdbgp_feature *match = nullptr;
        for (const cdbgp_feature &f : cdbgp_features) {
            if (cdbgp_prefix_of(feature, feature_len, f.name)) {
                match = &f;
                break;
            }
        }
        if (match == nullptr) {
            CDBGP_INIT_PRINT(CDBGP_PARSE_FN, "Unrecognized feature name '%.*s' in permissions '%s'",
                             static_cast<int>(feature_len), feature, permissions);
            return;
        }
        size_t module_len = static_cast<size_t>(underscore - item);
        if (strncmp(item, "ALL", 3) == 0) {
            cdbgp_permission_or(0, CDBG_MODULE_COUNT - 1, match->value);
        } else {
            uint32_t id = 0;
            // Ids are tried in ascending order, so an abbreviation shared by several modules
            // selects the lowest id.
            while (id < CDBG_MODULE_COUNT && !cdbgp_prefix_of(item, module_len, cdbg_module_get_name(id)))
                id++;
            if (id == CDBG_MODULE_COUNT) {
                CDBGP_INIT_PRINT(CDBGP_PARSE_FN, "Unrecognized module ID '%.*s' in permissions '%s'",
                                 static_cast<int>(module_len), item, permissions);
                return;
            }
            cdbgp_permission_or(id, id, match->value);
        }
        if (*end == 0)
            return;
        p = end + 1;
    }
}

uint32_t cdbgp_permission_get(uint32_t module_id)
{
    if (module_id >= CDBG_MODULE_COUNT)
        return 0;
    pthread_mutex_lock(&cdbgp_permissions.mutex);
    uint32_t v = cdbgp_permissions.table[module_id];
    pthread_mutex_unlock(&cdbgp_permissions.mutex);
    return v;
}

void cdbgp_permissions_clear(void)
{
    pthread_mutex_lock(&cdbgp_permissions.mutex);
    memset(cdbgp_permissions.table, 0, sizeof cdbgp_permissions.table);
    pthread_mutex_unlock(&cdbgp_permissions.mutex);
}

uint32_t cdbgp_control_init(void)
{
    // No lock here: the mutex does not exist until the next step.
    memset(cdbgp_permissions.table, 0, sizeof cdbgp_permissions.table);
    if (pthread_mutex_init(&cdbgp_permissions.mutex, nullptr) != 0) {
        CDBGP_INIT_PRINT("cdbgp_control_init", "Initialization of spin lock failed (%d)", 1);
        return 3;
    }
    char buffer[CDBGP_PERMISSION_BUFFER];
    int32_t len = cdbgp_env_get("VEXA_CDBG_PERMISSIONS", buffer, sizeof buffer);
    // Unset means the defaults, WARN | ERROR = 6 for each module. A variable set to an empty
    // string has length 0, skips this branch and leaves every mask at 0.
    if (len < 0) {
        cdbgp_process_permissions(CDBGP_DEFAULT_PERMISSIONS);
        return 0;
    }
    char *value = buffer;
    // The returned length excludes the terminator: 127 characters fit the buffer, 128 were cut and
    // need a second read into 129 bytes.
    if (static_cast<uint32_t>(len) >= sizeof buffer) {
        size_t size = static_cast<size_t>(len) + 1;
        value = static_cast<char *>(malloc(size));
        if (value == nullptr) {
            CDBGP_INIT_PRINT("cdbgp_control_init", "Failed to allocate %zu bytes for environment variable value", size);
            // cdbgp_run_stages terminates only the stages before the failed one, so this stage
            // must undo its own mutex.
            pthread_mutex_destroy(&cdbgp_permissions.mutex);
            return 2;
        }
        // A concurrent change may have shortened it: the read terminates
        // within size anyway.
        if (cdbgp_env_get("VEXA_CDBG_PERMISSIONS", value, static_cast<uint32_t>(size)) < 0)
            value[0] = 0;
    }
    if (value[0] != 0)
        cdbgp_process_permissions(value);
    if (value != buffer)
        free(value);
    return 0;
}

void cdbgp_control_term(void)
{
    pthread_mutex_destroy(&cdbgp_permissions.mutex);
}
