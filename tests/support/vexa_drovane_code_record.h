#ifndef VEXA_DROVANE_CODE_RECORD_H
#define VEXA_DROVANE_CODE_RECORD_H

// What the Drovane code emitter encodes, recorded for the tests that read
// the written code objects back: while installed, every clause the
// streamers encode is encoded once more by the clause encoder alone, and
// its header and tuple encodings are kept, per thread in emission order.
// The code of an object then decodes (vexa_drovane_clause_decoder.h) to
// these instructions, or the check says where it does not.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace llvm {
class TargetMachine;
} // namespace llvm

namespace vexa_test {

struct EncodedClause {
    unsigned tuples = 0;
    uint64_t header = 0;
    // A lone tuple or slot instruction, written as its tuple's word alone.
    bool lone = false;
    size_t bytes = 0;
    uint32_t selector[8] = {}, register_block[8] = {}, fma[8] = {}, add[8] = {};
    // The tuple reads a clause constant: the layout patches its selector.
    bool selector_patched[8] = {};
    // The clause's bytes as the emitter wrote them (selectors and clause
    // constants included), and the bits of them that fixups resolved later
    // patch (set there), which only the assembled bytes hold.
    std::vector<uint8_t> emitted, unresolved;
};

using EncodedRun = std::vector<EncodedClause>;

// Puts the recording code emitter in place of the Drovane targets' own
// (once; later calls do nothing). Nothing is recorded until a start.
void drovane_code_record_install();
// Forgets what was recorded and records from now on.
void drovane_code_record_start();
// What each thread encoded since the start, in the order the threads began
// encoding; recording stops.
std::vector<EncodedRun> drovane_code_record_take();

// The code of each entry of a VBS2 stage binary (its data left out) and,
// with datas, each entry's data (empty when it has none); false when the
// binary does not read back or has no entry.
bool drovane_object_codes(const std::vector<uint8_t> &binary, std::vector<std::vector<uint8_t>> *codes,
                          std::vector<std::vector<uint8_t>> *datas = nullptr);

// Checks that the code decodes to the clauses at the front of one of the
// runs, which lose them: header, tuples, every selector and the clause
// constants, as far as the emitter wrote them (the bits fixups patch later
// are the bytes' to compare): "" then, else what does not match. Code of more
// than one function may hold their clauses in another order than the run,
// at most one stretch of the run per function.
std::string drovane_check_code(const std::vector<std::vector<uint8_t>> &codes, std::vector<EncodedRun> *runs,
                               size_t functions = 1);

// Checks the clauses an assembly encoded (the runs recorded meanwhile) and
// its bytes against the codes of an object: the codes decode to those
// clauses, clause by clause and tuple by tuple, and are those bytes, each
// code followed by its entry's data in datas (none without); the code of
// `functions` functions as drovane_check_code takes it. "" then, else what
// differs.
std::string drovane_check_assembled(std::vector<EncodedRun> printed, const std::vector<uint8_t> &assembled,
                                    const std::vector<std::vector<uint8_t>> &codes,
                                    const std::vector<std::vector<uint8_t>> &datas = {}, size_t functions = 1);

// The functions a printed text holds (its stack lines).
size_t drovane_text_functions(const std::string &text);

// Checks the text printer's output of a compile against the codes of its
// object: the text assembles for the machine, its clauses, encoded as
// printed, are the ones the codes decode to, clause by clause and tuple by
// tuple, and the assembled bytes are the codes' each followed by its data.
// "" then, else what differs. Records (and stops recording) meanwhile.
std::string drovane_check_text(const llvm::TargetMachine &machine, const std::string &text,
                               const std::vector<std::vector<uint8_t>> &codes,
                               const std::vector<std::vector<uint8_t>> &datas = {});

} // namespace vexa_test

#endif
