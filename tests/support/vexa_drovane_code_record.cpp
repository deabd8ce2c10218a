// The recording code emitter and the check of written code against it (see
// the header).

#include "tests/support/vexa_drovane_code_record.h"

#include <llvm/ADT/SmallString.h>
#include <llvm/MC/MCContext.h>
#include <llvm/MC/MCFixup.h>
#include <llvm/MC/MCInst.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Support/raw_ostream.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

#include "compiler/backend/drovane/emit/vexa_drovane_text_assembler.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause_encoder.h"
#include "compiler/backend/drovane/mc/vexa_drovane_fixups.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_code_emitter.h"
#include "compiler/backend/drovane/vexa_drovane.h"
#include "tests/compiler/backend/drovane/drovane_vbs2_records.h"
#include "tests/support/vexa_drovane_clause_decoder.h"

namespace vexa_test {

namespace {

// One recording for the process, with a run of clauses per encoding thread. The lock guards the
// other members.
struct Recording {
    std::mutex lock;
    bool on = false;
    // Holds indices into runs instead of pointers, since runs may reallocate when another thread
    // adds its own.
    std::map<std::thread::id, size_t> run_of;
    std::vector<EncodedRun> runs;
};

Recording &recording()
{
    // Allocated once and never freed, so it remains usable by code that still runs during static
    // destruction. The language makes the first call's initialisation thread-safe.
    static Recording *const r = new Recording;
    return *r;
}

// The clause as the encoder alone makes it: header and tuple encodings,
// before the layout places them.
EncodedClause encoded(const DrovaneClause &clause, llvm::MCContext &context, const llvm::MCSubtargetInfo &sti)
{
    // Stays empty, with no tuples, if the clause is empty or if preparing or checking it reports a
    // failure. The check of the code later skips such entries.
    EncodedClause e;
    DrovaneClauseEncoder enc(clause, context, *context.getRegisterInfo(), &sti);
    if (clause.Tuples.empty() || drovane_prepare_clause(enc) || drovane_check_clause_instructions(enc))
        return e;
    e.tuples = enc.tupleCount() > 8 ? 8 : enc.tupleCount();
    // The masks here and below cut each field to the width the decoder reads: 45 bits of header, 8
    // of selector, 27 of register block, 23 of FMA and 20 of ADD.
    e.header = enc.header & ((uint64_t(1) << 45) - 1);
    for (unsigned t = 0; t < e.tuples; t++) {
        const DrovaneTupleEncoding &tuple = enc.tuples[t];
        e.selector[t] = tuple.selector & 0xFFu;
        e.register_block[t] = tuple.registerBlock & 0x7FFFFFFu;
        e.fma[t] = tuple.encoding[0][0] & 0x7FFFFFu;
        e.add[t] = tuple.encoding[1][0] & 0xFFFFFu;
        // A tuple with a constant attached gets its selector bits from the layout later, so this
        // early value must not be compared directly.
        e.selector_patched[t] = t < enc.tupleConstant.size() && enc.tupleConstant[t] != nullptr;
    }
    return e;
}

// Emits what the base emitter emits, and keeps a copy of each clause on the side while recording
// is on.
class RecordingEmitter : public DrovaneMCCodeEmitter {
  public:
    using DrovaneMCCodeEmitter::DrovaneMCCodeEmitter;

    void encodeInstruction(const llvm::MCInst &inst, llvm::raw_ostream &os,
                           llvm::SmallVectorImpl<llvm::MCFixup> &fixups,
                           const llvm::MCSubtargetInfo &sti) const override
    {
        // Encoding goes to a local buffer first, so that exactly this instruction's bytes can be
        // measured and copied, whatever the output stream already holds.
        llvm::SmallString<128> bytes;
        llvm::raw_svector_ostream out(bytes);
        // The fixup list may already have entries from before; only those added after this point
        // belong to this instruction.
        const size_t earlier = fixups.size();
        DrovaneMCCodeEmitter::encodeInstruction(inst, out, fixups, sti);
        os << bytes;
        Recording &r = recording();
        {
            // The lock is held just for the test of the flag and again for the append, so threads
            // can encode clauses in parallel.
            std::lock_guard<std::mutex> hold(r.lock);
            if (!r.on)
                return;
        }
        // An instruction without a clause record is kept as a lone word: its size is noted for
        // messages, but it takes no part in matching.
        const DrovaneClauseNode *record = drovane_record_of_inst(inst);
        EncodedClause e;
        if (record != nullptr && record->Kind == DROVANE_NODE_CLAUSE)
            e = encoded(*static_cast<const DrovaneClause *>(record), getContext(), sti);
        else
            e.lone = true;
        e.bytes = bytes.size();
        if (!e.lone) {
            e.emitted.assign(bytes.begin(), bytes.end());
            // A mask parallel to the emitted bytes, with ones at the bits that fixups will fill in
            // later.
            e.unresolved.assign(bytes.size(), 0);
            for (const llvm::MCFixup &fixup : llvm::makeArrayRef(fixups).drop_front(earlier))
                drovane_mark_fixup_bits(fixup, e.unresolved);
        }
        std::lock_guard<std::mutex> hold(r.lock);
        auto found = r.run_of.find(std::this_thread::get_id());
        if (found == r.run_of.end()) {
            // The index is taken before the new run is appended, so it names that new run.
            // Swapping the two steps would point one past it.
            found = r.run_of.emplace(std::this_thread::get_id(), r.runs.size()).first;
            r.runs.emplace_back();
        }
        r.runs[found->second].push_back(e);
    }
};

llvm::MCCodeEmitter *createRecordingEmitter(const llvm::MCInstrInfo &info, const llvm::MCRegisterInfo &,
                                            llvm::MCContext &context)
{
    return new RecordingEmitter(info, context);
}

// What differs between a decoded clause and the bytes the emitter wrote
// for it, the bits later fixups patch left out: the selectors, which the
// layout patches for the tuples that read clause constants, and the clause
// constants themselves. "" when nothing does.
std::string emitted_difference(const DecodedClause &d, const EncodedClause &e)
{
    std::vector<DecodedClause> clauses;
    std::string error;
    // The emitter's bytes for one instruction must read back as exactly one clause.
    if (!decode_code(e.emitted.data(), e.emitted.size(), &clauses, &error) || clauses.size() != 1)
        return "the encoded clause does not decode: " + error;
    const DecodedClause &w = clauses[0];
    // One constant for the embedded slot, if the tuple count has one, plus two per constant
    // quadword: 5 tuples with one such quadword give 1 + 2 = 3.
    const unsigned nc = (clause_has_embedded_slot(w.tuples) ? 1u : 0u) + 2 * w.constant_quads;
    // Reads the mask as if it were the clause itself, which puts the patched bits of each field
    // where the field's value would be. It needs decode_clause with known counts, as a mask has no
    // tags to walk by.
    const DecodedClause later = decode_clause(ClauseBits{e.unresolved}, w.tuples, nc);
    if (d.tuples != w.tuples)
        return std::to_string(d.tuples) + " tuples, written " + std::to_string(w.tuples);
    if (d.constants.size() != w.constants.size())
        return std::to_string(d.constants.size()) + " clause constants, written " + std::to_string(w.constants.size());
    for (unsigned t = 0; t < d.tuples; t++) {
        // Only bits that no fixup touches are compared. A fully patched selector has the mask
        // 0xFF, so kept is 0 and any value passes.
        const uint32_t kept = ~later.selector(t) & 0xFFu;
        if ((d.selector(t) & kept) != (w.selector(t) & kept))
            return "tuple " + std::to_string(t) + ": another selector";
    }
    for (size_t k = 0; k < d.constants.size(); k++) {
        // The mask was decoded with the same counts as the written clause, so it has just as many
        // constants and the index is valid.
        const uint64_t kept = ~later.constants[k];
        if ((d.constants[k] & kept) != (w.constants[k] & kept))
            return "clause constant " + std::to_string(k) + ": another value";
    }
    return "";
}

// What differs between a decoded clause and an encoded one; "" when
// nothing does.
std::string difference(const DecodedClause &d, const EncodedClause &e)
{
    // The counts are compared first, so that the loop below reads only tuples both sides have.
    if (d.tuples != e.tuples)
        return std::to_string(d.tuples) + " tuples, encoded " + std::to_string(e.tuples);
    if (16 * size_t(d.quads) != e.bytes)
        return std::to_string(d.quads) + " quadwords, encoded " + std::to_string(e.bytes) + " bytes";
    if (d.header != e.header)
        return "another header";
    for (unsigned t = 0; t < d.tuples; t++) {
        const std::string tuple = "tuple " + std::to_string(t) + ": ";
        // A patched selector is skipped here; its unpatched bits are still compared in
        // emitted_difference.
        if (!e.selector_patched[t] && d.selector(t) != e.selector[t])
            return tuple + "another selector";
        if (d.register_block(t) != e.register_block[t])
            return tuple + "another register block";
        if (d.fma(t) != e.fma[t])
            return tuple + "another FMA instruction";
        if (d.add(t) != e.add[t])
            return tuple + "another ADD instruction";
    }
    return emitted_difference(d, e);
}

} // namespace

void drovane_code_record_install()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // After the targets' own registration, which would undo this.
        vexa_drovane_register_targets();
        // LLVM keeps one emitter constructor per target, so this replaces the regular one.
        // Emitters created before this call do not record.
        for (llvm::Target *target : {&getTheDrovaneTarget(), &getTheDrovane32Target()})
            llvm::TargetRegistry::RegisterMCCodeEmitter(*target, createRecordingEmitter);
    });
}

void drovane_code_record_start()
{
    Recording &r = recording();
    std::lock_guard<std::mutex> hold(r.lock);
    // Whatever an earlier recording left is dropped, and the thread indices have to go along with
    // the runs they point into.
    r.runs.clear();
    r.run_of.clear();
    r.on = true;
}

std::vector<EncodedRun> drovane_code_record_take()
{
    Recording &r = recording();
    std::lock_guard<std::mutex> hold(r.lock);
    r.on = false;
    r.run_of.clear();
    // Moves the runs out instead of copying them; the next start clears the vector before it is
    // used again.
    return std::move(r.runs);
}

// Returns false if the binary cannot be read or has no code entries. Results are appended to the
// caller's vectors, which are not cleared first.
bool drovane_object_codes(const std::vector<uint8_t> &binary, std::vector<std::vector<uint8_t>> *codes,
                          std::vector<std::vector<uint8_t>> *datas)
{
    llvm::SmallVector<char, 0> bytes(binary.begin(), binary.end());
    DrovaneVbs2ReadBack read(bytes);
    if (read.Status != 0 || read.Root == nullptr)
        return false;
    const cmpbe_chunk_VBS2 &root = *read.Root;
    // The first stage chunk present is used, in this order; the entries of any other stage are not
    // looked at.
    const cmpbe_chunk_CMMN *common = root.cver   ? &root.cver->cmmn
                                     : root.cfra ? &root.cfra->cmmn
                                     : root.ccom ? &root.ccom->cmmn
                                     : root.ctsc ? &root.ctsc->cmmn
                                     : root.ctse ? &root.ctse->cmmn
                                     : root.cgeo ? &root.cgeo->cmmn
                                                 : nullptr;
    if (common == nullptr || common->nof_ebin == 0 || common->ebin == nullptr)
        return false;
    for (u32 i = 0; i < common->nof_ebin; i++) {
        const cmpbe_chunk_EBIN &entry = common->ebin[i];
        // With an object of 160 bytes and data at offset 128, the code is bytes 0 to 127 and the
        // data the last 32. An offset of 0, or one at or past the end, makes it all code.
        u32 size = entry.objc.size;
        // The entry's data follows its code.
        if (entry.data_section_offset != 0 && entry.data_section_offset < size)
            size = entry.data_section_offset;
        codes->emplace_back(entry.objc.data, entry.objc.data + size);
        // Pushed even when empty, so that datas[k] stays the data of codes[k].
        if (datas != nullptr)
            datas->emplace_back(entry.objc.data + size, entry.objc.data + entry.objc.size);
    }
    return true;
}

// Returns "" once one run matches, and removes the matched front from that run, so a further call
// continues with the clauses encoded after it. Otherwise the message is about the first run that
// failed.
std::string drovane_check_code(const std::vector<std::vector<uint8_t>> &codes, std::vector<EncodedRun> *runs,
                               size_t functions)
{
    // Padding quadwords carry no instruction, and lone words do not reach
    // a code object's clauses: neither side counts them.
    std::vector<DecodedClause> decoded;
    for (const std::vector<uint8_t> &code : codes) {
        std::vector<DecodedClause> clauses;
        std::string error;
        if (!decode_code(code.data(), code.size(), &clauses, &error)) {
            std::string sizes;
            // To help with a failed decode, the message lists the sizes of up to six entries per
            // run, with L marking lone words.
            for (size_t r = 0; r < runs->size(); r++)
                for (size_t k = 0; k < (*runs)[r].size() && k < 6; k++)
                    sizes += " " + std::to_string((*runs)[r][k].bytes) + ((*runs)[r][k].lone ? "L" : "");
            return "the code does not decode: " + error + "; " + std::to_string(code.size()) +
                   " bytes; encoded:" + sizes;
        }
        for (const DecodedClause &c : clauses)
            if (c.tuples != 0)
                decoded.push_back(c);
    }
    std::string first_mismatch;
    for (EncodedRun &run : *runs) {
        // Indices of the run's first usable clauses, as many as were decoded. The run may hold
        // more, which are left for later calls.
        std::vector<size_t> used;
        for (size_t i = 0; i < run.size() && used.size() < decoded.size(); i++)
            if (!run[i].lone && run[i].tuples != 0)
                used.push_back(i);
        if (used.size() < decoded.size()) {
            if (first_mismatch.empty())
                first_mismatch =
                    std::to_string(decoded.size()) + " clauses decoded, " + std::to_string(used.size()) + " encoded";
            continue;
        }
        // The layout may place the functions in another order than they
        // were encoded in: the code is then at most one piece per function,
        // each piece a stretch of the run's clauses, every clause of the
        // run's front in exactly one piece. One function: the run in order.
        std::vector<bool> taken(used.size(), false);
        std::string mismatch;
        size_t pieces = 0;
        for (size_t k = 0; k < decoded.size();) {
            // The earliest clause not yet matched. With one function it is the only place tried,
            // which forces the run's own order.
            size_t next = 0;
            while (next < used.size() && taken[next])
                next++;
            size_t best = next, longest = 0;
            // Picks the longest stretch that matches, the earliest on a tie. If clauses A B C were
            // encoded as functions AB and C, and the code holds C A B, the first pass takes C and
            // the second takes A B: two pieces for two functions.
            for (size_t j = next; j < used.size() && (j == next || functions > 1); j++) {
                size_t n = 0;
                while (k + n < decoded.size() && j + n < used.size() && !taken[j + n] &&
                       difference(decoded[k + n], run[used[j + n]]).empty())
                    n++;
                if (n > longest) {
                    longest = n;
                    best = j;
                }
            }
            // pieces counts only when something matched, since the left side is tested first. A
            // function count of 0 is treated as 1.
            if (longest == 0 || ++pieces > std::max<size_t>(functions, 1)) {
                // What the clause in the run's order would have been.
                const std::string why = next < used.size() ? difference(decoded[k], run[used[next]]) : "";
                // An empty reason means the clause in order did match, so it was the number of
                // pieces that ran out.
                mismatch = "clause " + std::to_string(k) + " at byte " + std::to_string(decoded[k].offset) + ": " +
                           (why.empty() ? "a piece more than the functions" : why);
                break;
            }
            for (size_t n = 0; n < longest; n++)
                taken[best + n] = true;
            k += longest;
        }
        if (!mismatch.empty()) {
            if (first_mismatch.empty())
                first_mismatch = mismatch;
            continue;
        }
        // Erases up to and including the last matched clause, lone words in between too. If no
        // clause was decoded, nothing is erased.
        run.erase(run.begin(), used.empty() ? run.begin() : run.begin() + long(used.back()) + 1);
        return "";
    }
    return first_mismatch.empty() ? "nothing was encoded" : first_mismatch;
}

// Takes the printed runs by value because the clause check erases from them. That check comes
// first as it can name the differing clause, while the byte comparison gives only a position.
std::string drovane_check_assembled(std::vector<EncodedRun> printed, const std::vector<uint8_t> &assembled,
                                    const std::vector<std::vector<uint8_t>> &codes,
                                    const std::vector<std::vector<uint8_t>> &datas, size_t functions)
{
    const std::string differs = drovane_check_code(codes, &printed, functions);
    if (!differs.empty())
        return "the printed clauses against the decoded ones: " + differs;
    std::vector<uint8_t> object;
    for (size_t k = 0; k < codes.size(); k++) {
        object.insert(object.end(), codes[k].begin(), codes[k].end());
        // datas may be shorter than codes; a code without a data entry is followed directly by the
        // next code.
        if (k < datas.size())
            object.insert(object.end(), datas[k].begin(), datas[k].end());
    }
    if (assembled != object) {
        size_t at = 0;
        // If one side is merely a prefix of the other, the position reported is the length of the
        // shorter one.
        while (at < assembled.size() && at < object.size() && assembled[at] == object[at])
            at++;
        return std::to_string(assembled.size()) + " bytes assembled, " + std::to_string(object.size()) +
               " in the object, first differing at byte " + std::to_string(at);
    }
    return "";
}

std::string drovane_check_text(const llvm::TargetMachine &machine, const std::string &text,
                               const std::vector<std::vector<uint8_t>> &codes,
                               const std::vector<std::vector<uint8_t>> &datas)
{
    drovane_code_record_start();
    DrovaneAssembly assembly;
    const DrovaneAsmStatus status = drovane_assemble_text(machine, text, &assembly);
    // The recording is taken before the status is looked at, so that it is switched off even when
    // the text does not assemble.
    std::vector<EncodedRun> printed = drovane_code_record_take();
    if (status != DROVANE_ASM_OK)
        return "the text does not assemble (status " + std::to_string(unsigned(status)) + "): line " +
               std::to_string(assembly.Line) + ": " + assembly.Message;
    std::vector<uint8_t> assembled;
    for (const DrovaneAssembledBlock &block : assembly.Blocks)
        assembled.insert(assembled.end(), block.Code.begin(), block.Code.end());
    // The number of functions in the text limits how many pieces the layout may have split the
    // clauses into.
    return drovane_check_assembled(std::move(printed), assembled, codes, datas, drovane_text_functions(text));
}

// Counts functions by their .stack directives, matched with the tabs around them so that the word
// inside another token does not count.
size_t drovane_text_functions(const std::string &text)
{
    size_t count = 0;
    for (size_t at = text.find("\t.stack\t"); at != std::string::npos; at = text.find("\t.stack\t", at + 1))
        count++;
    return count;
}

} // namespace vexa_test
