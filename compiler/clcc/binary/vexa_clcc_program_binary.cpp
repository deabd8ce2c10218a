// The program binary container: writing, validation at open, and the
// lookups through which a program is restored from it.

#include "compiler/clcc/binary/vexa_clcc_program_binary.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <set>

namespace clcc {

namespace {

// Writes and reads a stream of tagged chunks that refer to each other by 1-based index and to
// texts by offset into a string table. When writing, the add functions collect payloads in
// storage_ and texts in strings_, and finish() appends the closing chunks, completes the header
// and lays out the bytes. When reading, open() walks the stream, keeps pointers into the caller's
// bytes and returns a container only once records_valid() has passed. Target views then filter the
// chunk list for their records. Views and entries point back to the container, so they must not be
// used after it is gone.
constexpr const char *clccp_known_tags[] = {"CLCC", "TERM", "STRT", "LLVM", "VBSX", "KRNL", "LIBR", "CLCS"};

// Tags are four bytes without a terminator, so they are compared by length and not as C strings.
bool clccp_tag_is(const program_binary::chunk &c, const char *tag)
{
    return memcmp(c.tag, tag, 4) == 0;
}

// Assembled byte by byte, so neither the alignment of p nor the host's byte order matters. Each
// byte is widened before its shift, because a high top byte shifted by 24 would not fit a signed
// int.
uint32_t clccp_read_u32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The inverse of clccp_read_u32, lowest byte first: 0x0102 is appended as 02 01 00 00.
void clccp_put_u32(std::vector<uint8_t> *out, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A "KRNL" record's fields, when the payload holds all seven.
struct clccp_krnl {
    // options, variant_key, name and attributes are string table offsets; head is the chunk index
    // of the code chain's first link, 0 for an empty chain.
    uint32_t arch, address_bits, options, variant_key, name, head, attributes;
};

// Fails without touching `out` when the tag differs or the payload is shorter than seven 4-byte
// fields, 28 bytes. Callers use the result as their test for a "KRNL" chunk.
bool clccp_read_krnl(const program_binary::chunk &c, clccp_krnl *out)
{
    if (!clccp_tag_is(c, "KRNL") || c.size < 28)
        return false;
    // In payload order, which add_chain writes: field i lies at byte 4 * i, so head is read from
    // byte 20.
    uint32_t *fields[] = {&out->arch, &out->address_bits, &out->options,   &out->variant_key,
                          &out->name, &out->head,         &out->attributes};
    for (uint32_t i = 0; i < 7; i++)
        *fields[i] = clccp_read_u32(c.payload + 4 * i);
    return true;
}

// The release function of the records get_binary fills; it has to match the malloc there.
void clccp_free_copy(void *owner)
{
    free(owner);
}

} // namespace

program_binary::~program_binary() = default;

// Index 0 stands for "no chunk" throughout the format, so index 1 is chunks_[0]. The pointer goes
// into a vector and is good only until the next append().
const program_binary::chunk *program_binary::chunk_at(uint32_t index) const
{
    if (index == 0 || index > chunks_.size())
        return nullptr;
    return &chunks_[index - 1];
}

bool program_binary::field(const chunk &c, uint32_t offset, uint32_t *value)
{
    // The size is tested first because c.size - 4 would wrap around for a shorter payload. With 16
    // bytes the last offset accepted is 12.
    if (c.size < 4 || offset > c.size - 4)
        return false;
    *value = clccp_read_u32(c.payload + offset);
    return true;
}

// Leaves `out` as it was on failure. string_table_ is set by open(), so in a container being
// written it is 0 and every lookup here fails.
bool program_binary::string_at(uint32_t offset, std::string *out) const
{
    const chunk *table = chunk_at(string_table_);
    if (table == nullptr || offset >= table->size)
        return false;
    // The terminator has to lie inside the table; otherwise the assign below would read on past
    // the payload.
    const void *end = memchr(table->payload + offset, 0, table->size - offset);
    if (end == nullptr)
        return false;
    out->assign(reinterpret_cast<const char *>(table->payload + offset));
    return true;
}

uint32_t program_binary::append(const char *tag, std::vector<uint8_t> payload)
{
    // The payload vector sits behind its own pointer, so the data address stored in the chunk
    // stays valid when storage_ grows.
    storage_.push_back(std::make_unique<std::vector<uint8_t>>(std::move(payload)));
    const std::vector<uint8_t> &kept = *storage_.back();
    chunk c;
    memcpy(c.tag, tag, 4);
    c.payload = kept.data();
    c.size = static_cast<uint32_t>(kept.size());
    chunks_.push_back(c);
    // The new length of the list is also the 1-based index of the chunk just added.
    return static_cast<uint32_t>(chunks_.size());
}

std::unique_ptr<program_binary> program_binary::create_for_writing(const char *source, size_t length)
{
    std::unique_ptr<program_binary> container(new program_binary());
    if (source != nullptr)
        container->source_.assign(source, length);
    // The first position waits for "CLCC", which finish() fills in.
    chunk first;
    // "CLCC" has to be the first chunk, since open() reads its fields at fixed offsets. Its size
    // is known now, three 4-byte fields, but the chunk count and the table index are not.
    memcpy(first.tag, "CLCC", 4);
    first.payload = nullptr;
    first.size = 12;
    container->chunks_.push_back(first);
    return container;
}

// Creates the view on the first request and returns the same one afterwards, which lets the view's
// entries_ recognise a name and key it has already added. The container owns the view.
binary_target_view *program_binary::get_target_view(uint32_t arch, uint32_t address_bits, const std::string &options)
{
    auto key = std::make_tuple(arch, address_bits, options);
    auto found = views_.find(key);
    if (found != views_.end())
        return found->second.get();
    auto view = std::make_unique<binary_target_view>(this, arch, address_bits, options);
    binary_target_view *kept = view.get();
    views_.emplace(key, std::move(view));
    return kept;
}

binary_library_view *program_binary::add_library(uint32_t arch, uint32_t address_bits, const std::string &options)
{
    for (const chunk &c : chunks_)
        if (clccp_tag_is(c, "LIBR"))
            return nullptr;
    return add_library_record(arch, address_bits, options, 0);
}

// Writes the 16-byte record that find_library reads back: architecture at byte 0, address width at
// 4, options offset at 8 and module chunk index at 12.
binary_library_view *program_binary::add_library_record(uint32_t arch, uint32_t address_bits,
                                                        const std::string &options, uint32_t module_chunk)
{
    uint32_t offset = intern_string(options);
    std::vector<uint8_t> payload;
    clccp_put_u32(&payload, arch);
    clccp_put_u32(&payload, address_bits);
    clccp_put_u32(&payload, offset);
    clccp_put_u32(&payload, module_chunk);
    uint32_t index = append("LIBR", std::move(payload));
    library_.reset(new binary_library_view{arch, address_bits, options, index});
    return library_.get();
}

// The key is the address of the bytes, not their content, so a binary's memory must stay allocated
// while the container is being filled. On a repeated address `next` is not used: the chunk keeps
// the link it was first written with.
uint32_t program_binary::add_vbsx(const binary_record &binary, uint32_t next)
{
    auto found = written_binaries_.find(binary.bytes);
    if (found != written_binaries_.end())
        return found->second;
    std::vector<uint8_t> payload;
    payload.reserve(4 + binary.size);
    // The link to the next chunk comes first and the binary's bytes follow at offset 4, where
    // get_binary picks them up.
    clccp_put_u32(&payload, next);
    payload.insert(payload.end(), binary.bytes, binary.bytes + binary.size);
    uint32_t index = append("VBSX", std::move(payload));
    written_binaries_.emplace(binary.bytes, index);
    return index;
}

// Gives equal texts one offset and reserves room for a terminator after each. If "abc" is the
// first text it gets offset 0, and the next new text gets 4. The bytes themselves are placed by
// finish().
uint32_t program_binary::intern_string(const std::string &text)
{
    auto found = strings_.find(text);
    if (found != strings_.end())
        return found->second;
    uint32_t offset = next_string_;
    strings_.emplace(text, offset);
    next_string_ += static_cast<uint32_t>(text.size()) + 1;
    return offset;
}

// Meant to be called once, after the last add: each call appends its closing chunks to the list
// again.
void program_binary::finish(std::vector<uint8_t> *out)
{
    if (!source_.empty())
        append("CLCS", std::vector<uint8_t>(source_.begin(), source_.end()));
    // The table starts out as zeros, so copying each text without its terminator still leaves it
    // terminated.
    std::vector<uint8_t> table(next_string_, 0);
    for (const auto &entry : strings_)
        memcpy(table.data() + entry.second, entry.first.data(), entry.first.size());
    uint32_t table_index = append("STRT", std::move(table));
    append("TERM", {});
    std::vector<uint8_t> head;
    // Taken after "TERM" is appended, so the count covers all chunks, including "CLCC" itself.
    clccp_put_u32(&head, static_cast<uint32_t>(chunks_.size()));
    clccp_put_u32(&head, BINARY_FORMAT_VERSION);
    clccp_put_u32(&head, table_index);
    storage_.push_back(std::make_unique<std::vector<uint8_t>>(std::move(head)));
    chunks_[0].payload = storage_.back()->data();

    out->clear();
    for (const chunk &c : chunks_) {
        // Padding goes in front of a chunk and is not part of any size field. "TERM" has no
        // payload, so the stream ends right after its header, as open() requires.
        while (out->size() % 4 != 0)
            out->push_back(0);
        out->insert(out->end(), c.tag, c.tag + 4);
        clccp_put_u32(out, c.size);
        if (c.size != 0)
            out->insert(out->end(), c.payload, c.payload + c.size);
    }
}

std::unique_ptr<program_binary> program_binary::open(const void *data, size_t size)
{
    return open(data, size, nullptr);
}

// Checks the records once at open, in two passes. The sizes come first, because the second pass
// and chain_ok read payload fields without testing lengths again.
bool program_binary::records_valid() const
{
    const uint32_t count = chunk_count();
    auto text_ok = [&](uint32_t offset) {
        std::string text;
        return string_at(offset, &text);
    };
    // A chain from `head` only meets code chunks and ends within as many
    // links as there are chunks.
    auto chain_ok = [&](uint32_t head) {
        uint32_t index = head;
        // A chain without a loop has at most `count` links, so reaching that many steps with the
        // index still not 0 means that it loops.
        for (uint32_t steps = 0; index != 0; steps++) {
            const chunk *c = chunk_at(index);
            if (c == nullptr || steps >= count)
                return false;
            uint32_t next;
            // The link is the first field of a "VBSX" payload but the second of an "LLVM" payload,
            // whose first field is the kind.
            if (clccp_tag_is(*c, "VBSX"))
                next = clccp_read_u32(c->payload);
            else if (clccp_tag_is(*c, "LLVM"))
                next = clccp_read_u32(c->payload + 4);
            else
                return false;
            index = next;
        }
        return true;
    };
    for (const chunk &c : chunks_) {
        if ((clccp_tag_is(c, "KRNL") && c.size != 28) || (clccp_tag_is(c, "LIBR") && c.size != 16) ||
            (clccp_tag_is(c, "LLVM") && c.size < 8) || (clccp_tag_is(c, "VBSX") && c.size < 4) ||
            (clccp_tag_is(c, "CLCC") && c.size != 12) || (clccp_tag_is(c, "TERM") && c.size != 0))
            return false;
    }
    for (const chunk &c : chunks_) {
        clccp_krnl k;
        if (clccp_read_krnl(c, &k)) {
            if (!text_ok(k.options) || !text_ok(k.variant_key) || !text_ok(k.name) || !text_ok(k.attributes) ||
                !chain_ok(k.head))
                return false;
        } else if (clccp_tag_is(c, "LIBR")) {
            uint32_t module = clccp_read_u32(c.payload + 12);
            const chunk *m = chunk_at(module);
            if (!text_ok(clccp_read_u32(c.payload + 8)) || (module != 0 && (m == nullptr || !clccp_tag_is(*m, "LLVM"))))
                return false;
        } else if (clccp_tag_is(c, "LLVM") || clccp_tag_is(c, "VBSX")) {
            // Chains are also followed from each code chunk, so chunks that no "KRNL" record
            // reaches are checked as well. The position in the vector plus 1 is the chunk's index.
            if (!chain_ok(static_cast<uint32_t>(&c - chunks_.data()) + 1))
                return false;
        }
    }
    return true;
}

std::unique_ptr<program_binary> program_binary::open(const void *data, size_t size, llvm::LLVMContext *context)
{
    const auto *bytes = static_cast<const uint8_t *>(data);
    // 28 bytes are a "CLCC" chunk of 8 + 12 bytes and an empty "TERM" of 8, which keeps the header
    // reads below inside the data.
    if (bytes == nullptr || size < 28 || memcmp(bytes, "CLCC", 4) != 0)
        return nullptr;
    uint32_t count = clccp_read_u32(bytes + 8);
    uint32_t version = clccp_read_u32(bytes + 12);
    uint32_t table = clccp_read_u32(bytes + 16);
    if (version < BINARY_FORMAT_VERSION || table == 0 || count == 0 || table > static_cast<uint64_t>(count) + 1)
        return nullptr;
    std::unique_ptr<program_binary> container(new program_binary());
    uint64_t at = 0;
    bool source_seen = false;
    for (uint32_t i = 0; i < count; i++) {
        // Rounds up to the next multiple of 4: a chunk ending at 33 is followed by one at 36. The
        // 64-bit position keeps the sums from wrapping.
        at = (at + 3) & ~uint64_t{3};
        if (at + 8 > size)
            return nullptr;
        chunk c;
        memcpy(c.tag, bytes + at, 4);
        c.size = clccp_read_u32(bytes + at + 4);
        if (std::none_of(std::begin(clccp_known_tags), std::end(clccp_known_tags),
                         [&](const char *tag) { return clccp_tag_is(c, tag); }))
            return nullptr;
        // The test above ensures that at + 8 does not exceed size, so the subtraction cannot wrap.
        if (c.size > size - (at + 8))
            return nullptr;
        c.payload = bytes + at + 8;
        if (clccp_tag_is(c, "CLCS")) {
            if (source_seen)
                return nullptr;
            source_seen = true;
            container->source_.assign(reinterpret_cast<const char *>(c.payload), c.size);
        }
        container->chunks_.push_back(c);
        at += 8 + static_cast<uint64_t>(c.size);
    }
    // The chunks must use up the input exactly, so trailing bytes are refused. count is not 0
    // here, so back() has an element.
    if (at != size || !clccp_tag_is(container->chunks_.back(), "TERM"))
        return nullptr;
    const chunk *strings = container->chunk_at(table);
    if (strings == nullptr || !clccp_tag_is(*strings, "STRT"))
        return nullptr;
    // Has to be set before records_valid(), whose text checks go through string_at().
    container->string_table_ = table;
    if (!container->records_valid())
        return nullptr;
    container->context_ = context;
    return container;
}

// For exact options a view is returned even when no record matches; its lookups then find nothing.
// Only "*" searches the records.
binary_target_view *program_binary::find_target_view(uint32_t arch, uint32_t address_bits, const std::string &options)
{
    auto key = std::make_tuple(arch, address_bits, options);
    auto found = views_.find(key);
    if (found != views_.end())
        return found->second.get();
    if (options != "*")
        return get_target_view(arch, address_bits, options);
    for (const chunk &c : chunks_) {
        clccp_krnl k;
        if (!clccp_read_krnl(c, &k) || k.arch != arch || k.address_bits != address_bits)
            continue;
        std::string first;
        if (!string_at(k.options, &first) || first == "*")
            return nullptr;
        // The view carries the options found but is stored under the "*" key, so later "*"
        // requests skip the search. A request for those options by name gets a separate view.
        auto view = std::make_unique<binary_target_view>(this, arch, address_bits, first);
        binary_target_view *kept = view.get();
        views_.emplace(key, std::move(view));
        return kept;
    }
    return nullptr;
}

binary_library_view *program_binary::find_library(uint32_t arch, uint32_t address_bits)
{
    if (library_ != nullptr)
        return library_.get();
    for (uint32_t i = 1; i <= chunks_.size(); i++) {
        const chunk &c = chunks_[i - 1];
        uint32_t record_arch, record_bits, options;
        if (!clccp_tag_is(c, "LIBR") || c.size < 16 || !field(c, 0, &record_arch) || !field(c, 4, &record_bits) ||
            !field(c, 8, &options) || record_arch != arch || record_bits != address_bits)
            continue;
        std::string text;
        if (!string_at(options, &text))
            continue;
        library_.reset(new binary_library_view{arch, address_bits, text, i});
        return library_.get();
    }
    return nullptr;
}

// Calls `visit` with the chunk index, the fields and the two texts, and stops when it returns
// false. Options are not compared here; visitors that care test them against options_. The texts
// are locals of each round, so a visitor has to copy what it keeps.
template <typename F> void binary_target_view::each_record(F &&visit) const
{
    for (uint32_t i = 1; i <= container_->chunk_count(); i++) {
        clccp_krnl k;
        if (!clccp_read_krnl(*container_->chunk_at(i), &k) || k.arch != arch_ || k.address_bits != address_bits_)
            continue;
        std::string options, name;
        // A record whose texts do not lie in the string table counts as absent.
        if (!container_->string_at(k.options, &options) || !container_->string_at(k.name, &name))
            continue;
        if (!visit(i, k, options, name))
            return;
    }
}

binary_kernel_entry *binary_target_view::add_kernel(const std::string &name, const std::string &variant_key,
                                                    const binary_record *binary, const std::string &attributes)
{
    // A next of 0 ends the chain behind the binary. With no binary either, the record's head is 0.
    return add_chain(name, variant_key, 0, binary, attributes);
}

binary_kernel_entry *binary_target_view::add_chain(const std::string &name, const std::string &variant_key,
                                                   uint32_t next, const binary_record *binary,
                                                   const std::string &attributes)
{
    auto key = std::make_pair(name, variant_key);
    // Tested before anything is written, so a refused duplicate leaves no stray "VBSX" chunk or
    // text behind.
    if (entries_.count(key) != 0)
        return nullptr;
    if (binary != nullptr)
        next = container_->add_vbsx(*binary, next);
    uint32_t offsets[4] = {container_->intern_string(options_), container_->intern_string(variant_key),
                           container_->intern_string(name), container_->intern_string(attributes)};
    std::vector<uint8_t> payload;
    // The order has to match clccp_read_krnl: the chain head goes between the name and the
    // attributes.
    clccp_put_u32(&payload, arch_);
    clccp_put_u32(&payload, address_bits_);
    clccp_put_u32(&payload, offsets[0]);
    clccp_put_u32(&payload, offsets[1]);
    clccp_put_u32(&payload, offsets[2]);
    clccp_put_u32(&payload, next);
    clccp_put_u32(&payload, offsets[3]);
    uint32_t index = container_->append("KRNL", std::move(payload));
    auto entry = std::make_unique<binary_kernel_entry>(container_, index);
    binary_kernel_entry *kept = entry.get();
    entries_.emplace(key, std::move(entry));
    return kept;
}

std::vector<std::string> binary_target_view::kernel_names() const
{
    std::set<std::string> names;
    each_record([&](uint32_t, const clccp_krnl &, const std::string &options, const std::string &name) {
        if (options == options_)
            names.insert(name);
        return true;
    });
    return std::vector<std::string>(names.begin(), names.end());
}

uint32_t binary_target_view::count_kernel_entries(const std::string &name) const
{
    uint32_t count = 0;
    each_record([&](uint32_t, const clccp_krnl &, const std::string &options, const std::string &record_name) {
        // The comparison adds 1 or 0. The filter is the one kernel_entry uses, so n from 0 to this
        // count minus 1 addresses the records.
        count += options == options_ && record_name == name;
        return true;
    });
    return count;
}

std::string binary_target_view::kernel_attributes(const std::string &name) const
{
    std::string attributes;
    each_record([&](uint32_t, const clccp_krnl &k, const std::string &, const std::string &record_name) {
        if (record_name != name)
            return true;
        if (!container_->string_at(k.attributes, &attributes))
            attributes.clear();
        return false;
    });
    return attributes;
}

binary_kernel_entry *binary_target_view::kernel_entry(const std::string &name, uint32_t n)
{
    uint32_t found = 0;
    binary_kernel_entry *result = nullptr;
    each_record([&](uint32_t index, const clccp_krnl &k, const std::string &options, const std::string &record_name) {
        // found++ runs only when options and name match, so it numbers matching records alone. For
        // n = 1 the first match compares 0 and is passed over, and the second compares 1 and is
        // taken.
        if (options != options_ || record_name != name || found++ != n)
            return true;
        std::string key;
        if (!container_->string_at(k.variant_key, &key))
            return false;
        // Entries are kept by name and variant key, so asking again returns the same pointer,
        // which the view owns.
        auto slot = std::make_pair(name, key);
        auto existing = entries_.find(slot);
        if (existing == entries_.end())
            existing = entries_.emplace(slot, std::make_unique<binary_kernel_entry>(container_, index)).first;
        result = existing->second.get();
        return false;
    });
    return result;
}

// Follows the links from the record's head. In a chain of "VBSX", then "LLVM" of kind 2 and kind
// 3, a search for 3 passes the first two; a search for 4 reaches link 0, where chunk_at gives
// NULL, and returns 0.
uint32_t binary_kernel_entry::find_chunk(uint32_t kind) const
{
    clccp_krnl k;
    const program_binary::chunk *record = container_->chunk_at(chunk_);
    if (record == nullptr || !clccp_read_krnl(*record, &k))
        return 0;
    // A chain of more links than chunks loops: the walk stops there.
    uint32_t index = k.head;
    for (uint32_t steps = 0; steps < container_->chunk_count(); steps++) {
        const program_binary::chunk *c = container_->chunk_at(index);
        if (c == nullptr)
            return 0;
        uint32_t next;
        if (clccp_tag_is(*c, "VBSX")) {
            if (kind == 0)
                return index;
            if (!program_binary::field(*c, 0, &next))
                return 0;
        } else if (clccp_tag_is(*c, "LLVM")) {
            uint32_t chunk_kind;
            if (!program_binary::field(*c, 0, &chunk_kind) || !program_binary::field(*c, 4, &next))
                return 0;
            if (chunk_kind == kind)
                return index;
        } else {
            return 0;
        }
        index = next;
    }
    return 0;
}

// An empty result can mean an empty key or one that could not be read, as for an entry of a
// container still being written.
std::string binary_kernel_entry::variant_key() const
{
    clccp_krnl k;
    std::string key;
    const program_binary::chunk *record = container_->chunk_at(chunk_);
    if (record != nullptr && clccp_read_krnl(*record, &k) && container_->string_at(k.variant_key, &key))
        return key;
    return std::string();
}

// Looks only at the head of the chain and does not search further links. `out` is filled in only
// on success, and a failed allocation throws.
uint32_t binary_kernel_entry::get_binary(binary_record *out) const
{
    constexpr uint32_t invalid_binary = 31;
    clccp_krnl k;
    const program_binary::chunk *record = container_->chunk_at(chunk_);
    if (record == nullptr || !clccp_read_krnl(*record, &k) || k.arch != BINARY_ARCH_DROVANE)
        return invalid_binary;
    const program_binary::chunk *head = container_->chunk_at(k.head);
    if (head == nullptr || !clccp_tag_is(*head, "VBSX") || head->size < 4)
        return invalid_binary;
    // The payload without its 4-byte link: 104 bytes of payload give a binary of 100.
    uint32_t size = head->size - 4;
    // At least one byte is requested because malloc(0) may return NULL, which would be taken for a
    // failed allocation.
    auto *copy = static_cast<uint8_t *>(malloc(size != 0 ? size : 1));
    if (copy == nullptr)
        throw std::bad_alloc();
    memcpy(copy, head->payload + 4, size);
    out->size = size;
    out->bytes = copy;
    out->owner = copy;
    out->release = clccp_free_copy;
    return 0;
}

} // namespace clcc
