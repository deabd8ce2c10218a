// The walk over bitcode that bounds what LLVM's reader will allocate for
// it (see the header): every record read with its declared array and blob
// lengths checked against the bits left, the counts the reader makes
// things by checked against the bits there are, every block ending where
// its length says, and the reader's jumps landing on blocks the walk saw.

#include "compiler/llvm-changes/support/vexa_llx_crash_guard.h"

#include <llvm/Bitcode/BitcodeReader.h>
#include <llvm/Bitcode/LLVMBitCodes.h>
#include <llvm/Bitstream/BitCodes.h>
#include <llvm/Bitstream/BitstreamReader.h>

#include <set>
#include <vector>

namespace vexa {

namespace {

using llvm::BitCodeAbbrev;
using llvm::BitCodeAbbrevOp;
using llvm::BitstreamCursor;
using llvm::BitstreamEntry;

// No module an application hands over comes near this.
constexpr size_t MaxBitcodeBytes = size_t(256) << 20;
// The operands of a record the checks below look at.
constexpr unsigned KeptOperands = 5;

struct Record {
    unsigned Code = 0;
    uint64_t Ops[KeptOperands] = {};
    unsigned NumOps = 0;
    void keep(uint64_t V)
    {
        if (NumOps < KeptOperands)
            Ops[NumOps] = V;
        ++NumOps;
    }
};

class Walk {
  public:
    explicit Walk(llvm::ArrayRef<uint8_t> Bytes) : Cursor(Bytes), TotalBits(uint64_t(Bytes.size()) * 8)
    {
        Cursor.setBlockInfo(&BlockInfo);
    }
    bool run();

  private:
    uint64_t bitsLeft() const { return TotalBits - Cursor.GetCurrentBitNo(); }
    bool scalar(const BitCodeAbbrevOp &Op, uint64_t &V);
    bool readRecord(unsigned AbbrevID, Record &R);
    bool readBlockInfo();
    bool enter(unsigned BlockID);
    bool checkCounts(unsigned BlockID, const Record &R);

    BitstreamCursor Cursor;
    llvm::BitstreamBlockInfo BlockInfo;
    const uint64_t TotalBits;
    // The open blocks: their ids and the bit where each must end.
    std::vector<std::pair<unsigned, uint64_t>> Open;
    // Where the module starts (at its identification block, when one comes
    // just before it): the reader's offsets count from there.
    uint64_t ModuleBase = 0, IdentificationAt = 0;
    unsigned LastTopLevel = ~0u;
    std::set<uint64_t> FunctionBlocks, SymbolTables;
    std::vector<uint64_t> FunctionJumps, TableJumps;
};

bool Walk::scalar(const BitCodeAbbrevOp &Op, uint64_t &V)
{
    if (Op.isLiteral()) {
        V = Op.getLiteralValue();
        return true;
    }
    switch (Op.getEncoding()) {
    case BitCodeAbbrevOp::Fixed: {
        llvm::Expected<uint64_t> Read = Cursor.Read(unsigned(Op.getEncodingData()));
        if (!Read) {
            llvm::consumeError(Read.takeError());
            return false;
        }
        V = *Read;
        return true;
    }
    case BitCodeAbbrevOp::VBR: {
        llvm::Expected<uint64_t> Read = Cursor.ReadVBR64(unsigned(Op.getEncodingData()));
        if (!Read) {
            llvm::consumeError(Read.takeError());
            return false;
        }
        V = *Read;
        return true;
    }
    case BitCodeAbbrevOp::Char6: {
        llvm::Expected<uint64_t> Read = Cursor.Read(6);
        if (!Read) {
            llvm::consumeError(Read.takeError());
            return false;
        }
        V = *Read;
        return true;
    }
    default:
        return false;
    }
}

// The record at the cursor, read as LLVM's reader reads it, except that a
// length is checked against the bits left before anything is read by it.
bool Walk::readRecord(unsigned AbbrevID, Record &R)
{
    if (AbbrevID == llvm::bitc::UNABBREV_RECORD) {
        llvm::Expected<uint32_t> Code = Cursor.ReadVBR(6);
        if (!Code) {
            llvm::consumeError(Code.takeError());
            return false;
        }
        R.Code = *Code;
        llvm::Expected<uint32_t> Count = Cursor.ReadVBR(6);
        if (!Count) {
            llvm::consumeError(Count.takeError());
            return false;
        }
        // Every operand takes six bits at least.
        if (uint64_t(*Count) * 6 > bitsLeft())
            return false;
        for (uint32_t I = 0; I < *Count; ++I) {
            llvm::Expected<uint64_t> V = Cursor.ReadVBR64(6);
            if (!V) {
                llvm::consumeError(V.takeError());
                return false;
            }
            R.keep(*V);
        }
        return true;
    }
    llvm::Expected<const BitCodeAbbrev *> Found = Cursor.getAbbrev(AbbrevID);
    if (!Found) {
        llvm::consumeError(Found.takeError());
        return false;
    }
    const BitCodeAbbrev &Abbrev = **Found;
    const unsigned NumOps = Abbrev.getNumOperandInfos();
    if (NumOps == 0)
        return false;
    uint64_t Code;
    if (!scalar(Abbrev.getOperandInfo(0), Code))
        return false;
    R.Code = unsigned(Code);
    for (unsigned I = 1; I < NumOps; ++I) {
        const BitCodeAbbrevOp &Op = Abbrev.getOperandInfo(I);
        if (Op.isLiteral() ||
            (Op.getEncoding() != BitCodeAbbrevOp::Array && Op.getEncoding() != BitCodeAbbrevOp::Blob)) {
            uint64_t V;
            if (!scalar(Op, V))
                return false;
            R.keep(V);
            continue;
        }
        llvm::Expected<uint32_t> Count = Cursor.ReadVBR(6);
        if (!Count) {
            llvm::consumeError(Count.takeError());
            return false;
        }
        if (Op.getEncoding() == BitCodeAbbrevOp::Blob) {
            // The blob's bytes, padded to whole words, must be there.
            const uint64_t End = llvm::alignTo(Cursor.GetCurrentBitNo(), 32) + llvm::alignTo(uint64_t(*Count), 4) * 8;
            if (End > TotalBits)
                return false;
            if (llvm::Error E = Cursor.JumpToBit(End)) {
                llvm::consumeError(std::move(E));
                return false;
            }
            // A blob ends its record.
            return I + 1 == NumOps;
        }
        // An array is the second to last operand; the last gives its
        // elements, each of which takes some bits.
        if (I + 2 != NumOps)
            return false;
        const BitCodeAbbrevOp &Element = Abbrev.getOperandInfo(I + 1);
        if (Element.isLiteral())
            return false;
        uint64_t ElementBits;
        switch (Element.getEncoding()) {
        case BitCodeAbbrevOp::Fixed:
        case BitCodeAbbrevOp::VBR:
            ElementBits = Element.getEncodingData();
            break;
        case BitCodeAbbrevOp::Char6:
            ElementBits = 6;
            break;
        default:
            return false;
        }
        if (ElementBits == 0 || uint64_t(*Count) * ElementBits > bitsLeft())
            return false;
        for (uint32_t E = 0; E < *Count; ++E) {
            uint64_t V;
            if (!scalar(Element, V))
                return false;
            R.keep(V);
        }
        return true;
    }
    return true;
}

// Counts the reader makes as many things by at once (types, blocks, cases,
// clauses, handlers, name characters, strings): none may exceed the bits of
// the whole bitcode, which no honest module's records come near.
bool Walk::checkCounts(unsigned BlockID, const Record &R)
{
    auto Within = [&](unsigned Operand) { return R.NumOps <= Operand || R.Ops[Operand] <= TotalBits; };
    using namespace llvm::bitc;
    switch (BlockID) {
    case TYPE_BLOCK_ID_NEW:
        return R.Code != TYPE_CODE_NUMENTRY || Within(0);
    case FUNCTION_BLOCK_ID:
        switch (R.Code) {
        case FUNC_CODE_DECLAREBLOCKS:
            return Within(0);
        case FUNC_CODE_INST_SWITCH:
            // The old form, marked in its first operand, counts its cases.
            return R.NumOps == 0 || (R.Ops[0] >> 16) != 0x4B5 || Within(4);
        case FUNC_CODE_INST_LANDINGPAD:
            return Within(2);
        case FUNC_CODE_INST_LANDINGPAD_OLD:
            return Within(2) && Within(3);
        case FUNC_CODE_INST_CATCHSWITCH:
            return Within(1);
        default:
            return true;
        }
    case MODULE_BLOCK_ID:
        if (R.Code == MODULE_CODE_COMDAT)
            return Within(1);
        if (R.Code == MODULE_CODE_VSTOFFSET && R.NumOps > 0) {
            if (R.Ops[0] == 0)
                return false;
            TableJumps.push_back(ModuleBase + (R.Ops[0] - 1) * 32);
        }
        return true;
    case VALUE_SYMTAB_BLOCK_ID:
        if (R.Code == VST_CODE_FNENTRY && R.NumOps > 1) {
            if (R.Ops[1] == 0)
                return false;
            FunctionJumps.push_back(ModuleBase + (R.Ops[1] - 1) * 32);
        }
        return true;
    case METADATA_BLOCK_ID:
        return R.Code != METADATA_STRINGS || Within(0);
    default:
        return true;
    }
}

// The abbreviations the block-information block gives other blocks, read
// with the same bounds as records. As for the reader, a block-information
// block replaces what an earlier one gave.
bool Walk::readBlockInfo()
{
    if (llvm::Error E = Cursor.EnterSubBlock(llvm::bitc::BLOCKINFO_BLOCK_ID)) {
        llvm::consumeError(std::move(E));
        return false;
    }
    const llvm::BitstreamBlockInfo::BlockInfo *Own = BlockInfo.getBlockInfo(llvm::bitc::BLOCKINFO_BLOCK_ID);
    unsigned Defined = Own != nullptr ? unsigned(Own->Abbrevs.size()) : 0;
    llvm::BitstreamBlockInfo Replacement;
    llvm::BitstreamBlockInfo::BlockInfo *Current = nullptr;
    for (;;) {
        llvm::Expected<BitstreamEntry> Entry = Cursor.advance(BitstreamCursor::AF_DontAutoprocessAbbrevs);
        if (!Entry) {
            llvm::consumeError(Entry.takeError());
            return false;
        }
        switch (Entry->Kind) {
        case BitstreamEntry::EndBlock:
            BlockInfo = std::move(Replacement);
            return true;
        case BitstreamEntry::Record:
            break;
        default:
            return false;
        }
        if (Entry->ID == llvm::bitc::DEFINE_ABBREV) {
            if (Current == nullptr)
                return false;
            if (llvm::Error E = Cursor.ReadAbbrevRecord()) {
                llvm::consumeError(std::move(E));
                return false;
            }
            llvm::Expected<const BitCodeAbbrev *> Read =
                Cursor.getAbbrev(llvm::bitc::FIRST_APPLICATION_ABBREV + Defined++);
            if (!Read) {
                llvm::consumeError(Read.takeError());
                return false;
            }
            Current->Abbrevs.push_back(std::make_shared<BitCodeAbbrev>(**Read));
            continue;
        }
        Record R;
        if (!readRecord(Entry->ID, R))
            return false;
        if (R.Code == llvm::bitc::BLOCKINFO_CODE_SETBID) {
            if (R.NumOps < 1 || R.Ops[0] > UINT32_MAX)
                return false;
            Current = &Replacement.getOrCreateBlockInfo(unsigned(R.Ops[0]));
        }
    }
}

bool Walk::enter(unsigned BlockID)
{
    unsigned NumWords = 0;
    if (llvm::Error E = Cursor.EnterSubBlock(BlockID, &NumWords)) {
        llvm::consumeError(std::move(E));
        return false;
    }
    const uint64_t End = Cursor.GetCurrentBitNo() + uint64_t(NumWords) * 32;
    if (End > TotalBits)
        return false;
    Open.emplace_back(BlockID, End);
    return true;
}

bool Walk::run()
{
    for (;;) {
        // At the top level, what cannot hold another block is padding the
        // reader ignores too.
        if (Open.empty() && Cursor.getCurrentByteNo() + 8 >= Cursor.SizeInBytes())
            break;
        const uint64_t At = Cursor.GetCurrentBitNo();
        llvm::Expected<BitstreamEntry> Entry = Cursor.advance();
        if (!Entry) {
            llvm::consumeError(Entry.takeError());
            return false;
        }
        switch (Entry->Kind) {
        case BitstreamEntry::Error:
            return false;
        case BitstreamEntry::EndBlock:
            // The reader skips blocks by their length: it must land where
            // this walk goes on.
            if (Open.empty() || Cursor.GetCurrentBitNo() != Open.back().second)
                return false;
            Open.pop_back();
            continue;
        case BitstreamEntry::SubBlock:
            if (Open.empty()) {
                // The reader skips a block-information block outside the
                // module, and reads the module from its identification
                // block on when that comes just before it.
                const unsigned Previous = LastTopLevel;
                LastTopLevel = Entry->ID;
                if (Entry->ID == llvm::bitc::BLOCKINFO_BLOCK_ID) {
                    if (llvm::Error E = Cursor.SkipBlock()) {
                        llvm::consumeError(std::move(E));
                        return false;
                    }
                    continue;
                }
                if (Entry->ID == llvm::bitc::IDENTIFICATION_BLOCK_ID)
                    IdentificationAt = At;
                if (Entry->ID == llvm::bitc::MODULE_BLOCK_ID)
                    ModuleBase = Previous == llvm::bitc::IDENTIFICATION_BLOCK_ID ? IdentificationAt : At;
            } else if (Entry->ID == llvm::bitc::BLOCKINFO_BLOCK_ID) {
                if (!readBlockInfo())
                    return false;
                continue;
            }
            if (!Open.empty() && Open.back().first == llvm::bitc::MODULE_BLOCK_ID) {
                if (Entry->ID == llvm::bitc::FUNCTION_BLOCK_ID)
                    FunctionBlocks.insert(At);
                if (Entry->ID == llvm::bitc::VALUE_SYMTAB_BLOCK_ID)
                    SymbolTables.insert(At);
            }
            if (!enter(Entry->ID))
                return false;
            continue;
        case BitstreamEntry::Record: {
            Record R;
            if (!readRecord(Entry->ID, R) || !checkCounts(Open.empty() ? ~0u : Open.back().first, R))
                return false;
            continue;
        }
        }
    }
    if (!Open.empty())
        return false;
    // The reader jumps to function bodies and the symbol table by these
    // offsets: each must be a block this walk read.
    for (uint64_t Bit : FunctionJumps)
        if (FunctionBlocks.count(Bit) == 0)
            return false;
    for (uint64_t Bit : TableJumps)
        if (SymbolTables.count(Bit) == 0)
            return false;
    return true;
}

} // namespace

bool vexa_bitcode_is_bounded(llvm::StringRef Bytes)
{
    if (Bytes.size() > MaxBitcodeBytes)
        return false;
    const unsigned char *Begin = Bytes.bytes_begin(), *End = Bytes.bytes_end();
    // The reader takes the bitcode inside a wrapper header.
    if (llvm::isBitcodeWrapper(Begin, End) && llvm::SkipBitcodeWrapperHeader(Begin, End, true))
        return false;
    if (End - Begin < 4 || (End - Begin) % 4 != 0 || !llvm::isRawBitcode(Begin, End))
        return false;
    // The magic, then the blocks. The cursor reports an abbreviation it
    // does not have as a fatal error.
    Walk W(llvm::ArrayRef<uint8_t>(Begin + 4, End));
    bool Bounded = false;
    return vexa_run_crash_guarded([&] { Bounded = W.run(); }) && Bounded;
}

} // namespace vexa
