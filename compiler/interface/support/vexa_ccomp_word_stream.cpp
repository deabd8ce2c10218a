#include "compiler/interface/support/vexa_ccomp_word_stream.h"

namespace {

uint32_t cmpbepp_le32(const char *p)
{
    const unsigned char *b = reinterpret_cast<const unsigned char *>(p);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

// Out of memory is on the allocator's sticky flag; the compile driver reads
// it there, so a failed append just ends the write.
void cmpbepp_append(cmpbep_word_buffer *buffer, const char *ptr, size_t size)
{
    size_t i = 0;
    // Bytes up to a word boundary first, so that the words land whole.
    while (i < size && buffer->bit != 0) {
        if (!cmpbep_word_buffer_append_bits(buffer, 8, static_cast<unsigned char>(ptr[i])))
            return;
        i++;
    }
    for (; i + 4 <= size; i += 4)
        if (!cmpbep_word_buffer_append_bits(buffer, 32, cmpbepp_le32(ptr + i)))
            return;
    for (; i < size; i++)
        if (!cmpbep_word_buffer_append_bits(buffer, 8, static_cast<unsigned char>(ptr[i])))
            return;
}

} // namespace

cmpbep_word_stream::cmpbep_word_stream(cmpbep_word_buffer *buffer) : buffer_(buffer) {}

cmpbep_word_stream::~cmpbep_word_stream()
{
    flush();
}

void cmpbep_word_stream::set_word_buffer(cmpbep_word_buffer *buffer)
{
    flush();
    buffer_ = buffer;
}

void cmpbep_word_stream::discard_pending()
{
    // Without a buffer the flush writes nowhere.
    buffer_ = nullptr;
    flush();
}

void cmpbep_word_stream::write_impl(const char *ptr, size_t size)
{
    if (buffer_ != nullptr)
        cmpbepp_append(buffer_, ptr, size);
}

void cmpbep_word_stream::pwrite_impl(const char *ptr, size_t size, uint64_t offset)
{
    // The bytes may still sit in LLVM's own buffer.
    flush();
    if (buffer_ == nullptr)
        return;
    uint64_t end = cmpbep_word_buffer_byte_size(buffer_);
    uint32_t *words = cmpbep_word_buffer_words(buffer_);
    for (size_t i = 0; i < size && offset + i < end; i++) {
        uint64_t at = offset + i;
        uint32_t shift = static_cast<uint32_t>(at % 4) * 8;
        uint32_t &word = words[at / 4];
        word = (word & ~(0xffu << shift)) | static_cast<uint32_t>(static_cast<unsigned char>(ptr[i])) << shift;
    }
}

uint64_t cmpbep_word_stream::current_pos() const
{
    return buffer_ != nullptr ? cmpbep_word_buffer_byte_size(buffer_) : 0;
}

cmpbep_null_stream::~cmpbep_null_stream()
{
    flush();
}

void cmpbep_null_stream::write_impl(const char *, size_t) {}

void cmpbep_null_stream::pwrite_impl(const char *, size_t, uint64_t) {}

uint64_t cmpbep_null_stream::current_pos() const
{
    return 0;
}
