/*
 * Translates between version masks and their printed number and suffix, in both directions,
 * through one table. A mask must equal a row exactly: a combination of several masks, or 0, gets
 * the fallback row, so the name and suffix functions always have a string to return.
 */
#include "compiler/essl/preprocessor/vexa_essl_extension.h"

namespace {

struct essl_pversion {
    uint32_t mask;
    cmpbep_string name;
    cmpbep_string suffix;
};

const essl_pversion essl_pversions[] = {
    {ESSL_VERSION_100, {"100", 3}, {"", 0}},
    {ESSL_VERSION_300, {"300", 3}, {"es", 2}},
    {ESSL_VERSION_310, {"310", 3}, {"es", 2}},
    {ESSL_VERSION_320, {"320", 3}, {"es", 2}},
};

const essl_pversion essl_punknown_version = {0, {"unknown version", 15}, {"", 0}};

const essl_pversion &essl_pversion_of(uint32_t mask)
{
    for (const essl_pversion &version : essl_pversions)
        if (version.mask == mask)
            return version;
    return essl_punknown_version;
}

} // namespace

const char *essl_version_name(uint32_t version)
{
    return essl_pversion_of(version).name.ptr;
}

cmpbep_string essl_version_name_counted(uint32_t version)
{
    return essl_pversion_of(version).name;
}

const char *essl_version_suffix(uint32_t version)
{
    return essl_pversion_of(version).suffix.ptr;
}

cmpbep_string essl_version_suffix_counted(uint32_t version)
{
    return essl_pversion_of(version).suffix;
}

// Only the number is matched, and it must match in full. The suffix handed back comes from the
// table, not from the text, so "300" yields "es" for the caller to compare with what follows.
// suffix may be null.
uint32_t essl_version_parse(const char *text, int32_t length, cmpbep_string *suffix)
{
    for (const essl_pversion &version : essl_pversions)
        if (cmpbep_string_equal(text, length, version.name.ptr, version.name.len)) {
            if (suffix != nullptr)
                *suffix = version.suffix;
            return version.mask;
        }
    if (suffix != nullptr)
        *suffix = essl_punknown_version.suffix;
    return 0;
}
