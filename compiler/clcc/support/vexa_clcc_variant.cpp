// Kernel variant keys in both directions.

#include "compiler/clcc/support/vexa_clcc_variant.h"

#include <ctype.h>

namespace clcc {

namespace {

// An unsigned decimal after optional white space, as formatted input reads
// it: false when no digit follows.
bool clccp_read_number(const char *key, size_t length, size_t *at, uint64_t *value)
{
    size_t i = *at;
    while (i < length && isspace(static_cast<unsigned char>(key[i])))
        i++;
    if (i < length && key[i] == '+')
        i++;
    size_t digits = i;
    uint64_t read = 0;
    while (i < length && key[i] >= '0' && key[i] <= '9')
        read = read * 10 + static_cast<uint64_t>(key[i++] - '0');
    if (i == digits)
        return false;
    *at = i;
    *value = read;
    return true;
}

} // namespace

std::string variant_layout::to_string() const
{
    std::string key;
    if (!(x == 1 && y == 1 && z == 1))
        key = std::to_string(x) + "_" + std::to_string(y) + "_" + std::to_string(z);
    if (interchange) {
        if (!key.empty())
            key += "_";
        key += "i" + std::to_string(first) + std::to_string(second);
    }
    return key;
}

bool variant_layout::parse(const char *key, size_t length)
{
    if (length == 0)
        return true;
    size_t at = 0;
    uint64_t factors[3];
    bool read = clccp_read_number(key, length, &at, &factors[0]);
    for (int i = 1; i < 3 && read; i++) {
        read = at < length && key[at] == '_';
        if (read) {
            at++;
            read = clccp_read_number(key, length, &at, &factors[i]);
        }
    }
    if (read) {
        x = factors[0];
        y = factors[1];
        z = factors[2];
        if (at == length)
            return true;
        at++; // the separator, whatever it is
    } else {
        at = 0;
    }
    if (length - at != 3 || key[at] != 'i')
        return false;
    char a = key[at + 1], b = key[at + 2];
    if (a < '0' || a > '2' || b < '0' || b > '2' || a == b)
        return false;
    interchange = true;
    first = static_cast<uint32_t>(a - '0');
    second = static_cast<uint32_t>(b - '0');
    return true;
}

} // namespace clcc
