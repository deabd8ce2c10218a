#include "tests/compiler/vbs2/vbs2_fuzz_one.h"

#include "tests/compiler/vbs2/vbs2_test_util.h"

namespace vbs2test {

static const std::vector<std::vector<uint8_t>> &seeds()
{
    static const std::vector<std::vector<uint8_t>> s = rich_binaries();
    return s;
}

// The input is read as is, and also as edits of one of the well-formed
// binaries, so that mutations reach deep into valid structure: byte 0
// selects the binary, then each group of three bytes overwrites one byte
// (16-bit offset, value); a trailing single byte truncates.
static bool read_keeps_contract(const std::vector<uint8_t> &bytes)
{
    TestStream ts;
    cmpbe_chunk_VBS2 *root = nullptr;
    uint32_t status = read_binary(ts, bytes, &root);
    if (status == 0)
        return root != nullptr && ts.errors.statuses.empty();
    return (status == 2 || status == 3);
}

bool fuzz_one(const uint8_t *data, size_t size)
{
    if (!read_keeps_contract(std::vector<uint8_t>(data, data + size)))
        return false;
    if (size == 0)
        return true;
    std::vector<uint8_t> bin = seeds()[data[0] % seeds().size()];
    size_t i = 1;
    for (; i + 3 <= size; i += 3) {
        size_t at = ((size_t)data[i] | (size_t)data[i + 1] << 8) % bin.size();
        bin[at] = data[i + 2];
    }
    if (i < size)
        bin.resize(bin.size() - (data[i] % bin.size()));
    return read_keeps_contract(bin);
}

} // namespace vbs2test
