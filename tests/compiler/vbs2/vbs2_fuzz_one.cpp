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
void fuzz_one(const uint8_t *data, size_t size)
{
    {
        std::vector<uint8_t> raw(data, data + size);
        TestStream ts;
        cmpbe_chunk_VBS2 *root = nullptr;
        read_binary(ts, raw, &root);
    }
    if (size == 0)
        return;
    std::vector<uint8_t> bin = seeds()[data[0] % seeds().size()];
    size_t i = 1;
    for (; i + 3 <= size; i += 3) {
        size_t at = ((size_t)data[i] | (size_t)data[i + 1] << 8) % bin.size();
        bin[at] = data[i + 2];
    }
    if (i < size)
        bin.resize(bin.size() - (data[i] % bin.size()));
    TestStream ts;
    cmpbe_chunk_VBS2 *root = nullptr;
    read_binary(ts, bin, &root);
}

} // namespace vbs2test
