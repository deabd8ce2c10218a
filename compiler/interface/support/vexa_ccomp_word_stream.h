#ifndef VEXA_CCOMP_WORD_STREAM_H
#define VEXA_CCOMP_WORD_STREAM_H

// The output streams the code emitter writes the shader binary to. Only
// files compiled with the LLVM header flags include this.

#include <llvm/Support/raw_ostream.h>

#include "compiler/interface/vexa_ccomp.h"

// Writes into a word buffer, each group of four bytes as one little-endian
// word. Bytes short of a word stay in the buffer's current word between
// writes, so any split of the same bytes gives the same words. The buffer
// belongs to the compile that set it; without one, writes are dropped.
class cmpbep_word_stream : public llvm::raw_pwrite_stream {
  public:
    explicit cmpbep_word_stream(cmpbep_word_buffer *buffer = nullptr);
    ~cmpbep_word_stream() override;

    // Flushes the bytes LLVM still holds into the old buffer first.
    void set_word_buffer(cmpbep_word_buffer *buffer);
    // Drops the bytes LLVM still holds and lets go of the buffer.
    void discard_pending();
    cmpbep_word_buffer *word_buffer() const { return buffer_; }

  private:
    void write_impl(const char *ptr, size_t size) override;
    // Patches bytes already written; bytes past the end are not written.
    void pwrite_impl(const char *ptr, size_t size, uint64_t offset) override;
    uint64_t current_pos() const override;

    cmpbep_word_buffer *buffer_;
};

// Discards everything; its position stays 0.
class cmpbep_null_stream : public llvm::raw_pwrite_stream {
  public:
    cmpbep_null_stream() = default;
    ~cmpbep_null_stream() override;

  private:
    void write_impl(const char *ptr, size_t size) override;
    void pwrite_impl(const char *ptr, size_t size, uint64_t offset) override;
    uint64_t current_pos() const override;
};

#endif
