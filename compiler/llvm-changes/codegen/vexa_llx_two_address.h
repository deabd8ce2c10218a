#ifndef VEXA_LLX_TWO_ADDRESS_H
#define VEXA_LLX_TWO_ADDRESS_H

// "vexa-twoaddressinstruction": LLVM's two-address pass with sub-register
// lane tracking for drovane and drovane32. A register built by a chain of
// INSERT_SUBREG holds defined values only in the lanes written so far; when
// the pass must copy such a register in front of the next insertion, the
// copy is narrowed to the one sub-register that covers exactly those lanes
// instead of reading lanes never written. LLVM 14's pass gains no hooks, so
// this pass records the lanes of each block's insertion chains, runs LLVM's
// pass (from its registry record) and then narrows the full copies it put
// in front of the recorded insertions. Every other architecture gets
// LLVM's pass unchanged.

#include <llvm/CodeGen/MachineBasicBlock.h>
#include <llvm/MC/LaneBitmask.h>

#include <vector>

namespace llvm {
class MachineFunction;
class MachineFunctionPass;
class PassRegistry;
class TargetRegisterClass;
class TargetRegisterInfo;
} // namespace llvm

namespace vexa {

// An INSERT_SUBREG Dst = Src, Value, SubIdx whose source's defined lanes
// were recorded in its block: the copy of Src that LLVM's pass may put in
// front of it is narrowed to those lanes.
struct TwoAddrInsertion {
    llvm::Register Dst;
    llvm::Register Src;
    unsigned SubIdx;
    llvm::LaneBitmask SrcLanes;
};

// The recording rules over one block, in order: an insertion into an
// undefined or recorded source gets the source's lanes (none when
// undefined) and, unless the inserted value is undefined, its index's
// lanes. Returns the insertions whose source was recorded.
std::vector<TwoAddrInsertion> vexa_two_address_record_block(const llvm::MachineBasicBlock &MBB,
                                                            const llvm::TargetRegisterInfo &TRI);

// The first sub-register index whose lane mask is Lanes, whose size is not
// the size of RC and which RC's registers have (a subclass with it); 0 when
// there is none.
unsigned vexa_two_address_narrow_index(const llvm::TargetRegisterInfo &TRI, const llvm::TargetRegisterClass &RC,
                                       llvm::LaneBitmask Lanes);

// Whether the pass tracks lanes for MF: drovane and drovane32 only.
bool vexa_two_address_tracks_lanes(const llvm::MachineFunction &MF);

} // namespace vexa

namespace llvm {
// Registers LLVM's two-address pass, then this one; once per process.
void initializeVexaTwoAddressPass(PassRegistry &Registry);
extern char &VexaTwoAddressID;
MachineFunctionPass *createVexaTwoAddressPass();
} // namespace llvm

#endif
