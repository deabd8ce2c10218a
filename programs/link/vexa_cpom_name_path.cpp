// The name path grammar of resource names.

#include "programs/link/vexa_cpom_name_path.h"

#include <string.h>

namespace {

bool cpomp_is_aggregate(const cpom_symbol *s)
{
    // A block or struct recorded without a member array does not count, so callers may index
    // c.members once this has returned true.
    return (s->kind == CPOM_KIND_STRUCT || s->kind == CPOM_KIND_BLOCK) && s->c.members != nullptr;
}

// The identifier at `p`, up to a subscript, a separator or the end.
size_t cpomp_identifier_length(const char *p)
{
    size_t n = 0;
    while (p[n] != 0 && p[n] != '[' && p[n] != '.')
        n++;
    return n;
}

bool cpomp_name_is(const char *name, const char *text, size_t n)
{
    // Equal in the first n characters and ended right there, so "ab" does not match a symbol named
    // "abc". The identifier holds no zero byte, which means a match of n characters proves name[n]
    // can be read.
    return name != nullptr && n <= CPOM_NAME_COMPARE_LIMIT && strncmp(name, text, n) == 0 && name[n] == 0;
}

// The member named text[0..n) and the locations of the members before it
// that some stage uses or stores.
const cpom_symbol *cpomp_find_member(const cpom_symbol *s, const char *text, size_t n, uint32_t *skipped)
{
    uint32_t before = 0;
    for (uint32_t i = 0; i < s->a.member_count; i++) {
        const cpom_symbol *m = s->c.members[i];
        if (cpomp_name_is(m->name, text, n)) {
            *skipped = before;
            return m;
        }
        // Members that no stage uses or stores take no locations. With a used "a" of 2 locations,
        // an unused "b" and then "c", finding "c" reports 2.
        if ((m->used_mask | m->storage_mask) != 0)
            before += m->location_count;
    }
    return nullptr;
}

// "[digits]" without sign or leading zeros; advances past it.
bool cpomp_parse_subscript(const char **p, uint32_t *index)
{
    const char *q = *p + 1;
    // "[0]" and "[10]" pass; "[]", "[-1]" and "[07]" do not.
    if (*q < '0' || *q > '9' || (*q == '0' && q[1] >= '0' && q[1] <= '9'))
        return false;
    uint64_t value = 0;
    while (*q >= '0' && *q <= '9') {
        value = value * 10 + static_cast<uint64_t>(*q - '0');
        // Tested after each digit, so the 64-bit value cannot wrap however long the number is.
        if (value > 0xFFFFFFFFu)
            return false;
        q++;
    }
    if (*q != ']')
        return false;
    *index = static_cast<uint32_t>(value);
    *p = q + 1;
    return true;
}

template <typename At> bool cpomp_resolve(uint64_t count, At at, const char *name, cpom_name_path *out)
{
    const char *p = name;
    size_t n = cpomp_identifier_length(p);
    if (n == 0)
        return false;
    cpom_symbol *top = nullptr;
    const cpom_symbol *cur = nullptr;
    uint32_t offset = 0;
    for (uint64_t i = 0; i < count && top == nullptr; i++) {
        cpom_symbol *s = at(i);
        // Members of a block without an instance name are in scope by themselves, so the first
        // segment is looked up among them. A failed lookup leaves the offset at 0 for the next
        // symbol.
        if (s->kind == CPOM_KIND_BLOCK && !s->has_instance_name && cpomp_is_aggregate(s)) {
            if ((cur = cpomp_find_member(s, p, n, &offset)) != nullptr)
                top = s;
        } else if (cpomp_name_is(s->name, p, n)) {
            top = s;
            cur = s;
        }
    }
    if (top == nullptr)
        return false;
    p += n;
    for (;;) {
        if (*p == '[') {
            uint32_t index;
            // An array of recorded size 0 refuses any subscript, since no index is below it.
            if (cur->kind != CPOM_KIND_ARRAY || !cpomp_parse_subscript(&p, &index) || index >= cur->c.array_size)
                return false;
            cur = cur->a.element;
            // For an array of structs with 4 locations each, "a[1].b" adds 4 here, then the
            // locations of the used members before "b".
            offset += index * cur->location_count;
        } else if (*p == '.') {
            const cpom_symbol *aggregate = cur;
            // A member path may follow a block array without subscripts, as in "Block.member". An
            // array of structs stays an array here and is refused until it has been subscripted
            // down to one struct.
            while (aggregate->kind == CPOM_KIND_ARRAY && aggregate->a.element->kind == CPOM_KIND_ARRAY)
                aggregate = aggregate->a.element;
            if (aggregate->kind == CPOM_KIND_ARRAY && aggregate->a.element->kind == CPOM_KIND_BLOCK)
                aggregate = aggregate->a.element;
            if (!cpomp_is_aggregate(aggregate))
                return false;
            p++;
            n = cpomp_identifier_length(p);
            uint32_t skipped = 0;
            const cpom_symbol *member = n != 0 ? cpomp_find_member(aggregate, p, n, &skipped) : nullptr;
            if (member == nullptr)
                return false;
            offset += skipped;
            cur = member;
            p += n;
        } else if (*p == 0) {
            break;
        } else {
            // Reached by text directly after a subscript, as in "a[0]b".
            return false;
        }
    }
    // The result is written only once the whole path has resolved; on failure the caller's record
    // keeps its old contents.
    out->top = top;
    out->element = const_cast<cpom_symbol *>(cur);
    out->offset = offset;
    return true;
}

} // namespace

bool cpom_name_path_resolve(const cpom_symbol_list *list, const char *name, cpom_name_path *out)
{
    return cpomp_resolve(
        list->fill, [list](uint64_t i) { return list->entries[i].symbol; }, name, out);
}

bool cpom_name_path_resolve_symbols(cpom_symbol *const *symbols, uint64_t count, const char *name, cpom_name_path *out)
{
    return cpomp_resolve(
        count, [symbols](uint64_t i) { return symbols[i]; }, name, out);
}
