#ifndef VEXA_DROVANE_ANTI_DEP_BREAKER_H
#define VEXA_DROVANE_ANTI_DEP_BREAKER_H

// The anti-dependence breaker of the post-allocation scheduler: renames
// registers so that a region's instructions depend on each other less
// before the list scheduler orders them.
//
// Liveness is kept per register unit, bottom up: a unit's def index is the
// index of the nearest definition above what was walked, its kill index
// that of the last use below it; none (all ones) is larger than every
// index. Registers whose operands must change together form groups; only a
// group of one register, not live, with its renamable flag still set is
// renamed.

#include <llvm/ADT/BitVector.h>
#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/CodeGen/AntiDepBreaker.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace llvm {
class MachineFunction;
class MachineOperand;
class MachineRegisterInfo;
class RegisterClassInfo;
class TargetInstrInfo;
class TargetRegisterClass;
class TargetRegisterInfo;
} // namespace llvm

class DrovaneAggressiveAntiDepBreaker : public llvm::AntiDepBreaker {
  public:
    static constexpr uint32_t None = 0xFFFFFFFFu;
    static constexpr int32_t NoGroup = -1;

    struct UnitState {
        uint32_t def = None;
        uint32_t kill = None;
        int32_t group = NoGroup;
    };
    struct Group {
        llvm::SmallVector<unsigned, 2> regs;
        llvm::SmallVector<llvm::MachineOperand *, 8> refs;
        bool renamable = true;
    };
    // One block's liveness and groups, between StartBlock and FinishBlock.
    struct State {
        std::vector<UnitState> units;
        std::vector<Group> groups;
    };

    DrovaneAggressiveAntiDepBreaker(llvm::MachineFunction &mf, const llvm::RegisterClassInfo &rci,
                                    const std::vector<const llvm::TargetRegisterClass *> &criticalPathRCs);
    ~DrovaneAggressiveAntiDepBreaker() override;

    void StartBlock(llvm::MachineBasicBlock *bb) override;
    // The number of anti-dependences broken.
    unsigned BreakAntiDependencies(const std::vector<llvm::SUnit> &sunits, llvm::MachineBasicBlock::iterator begin,
                                   llvm::MachineBasicBlock::iterator end, unsigned insertPosIndex,
                                   DbgValueVector &dbgValues) override;
    void Observe(llvm::MachineInstr &mi, unsigned count, unsigned insertPosIndex) override;
    void FinishBlock() override;

    // The scheduler's map from instruction to unit for the next calls of
    // BreakAntiDependencies (LLVM's interface has no room for it); without
    // one the units' own instructions are mapped.
    void setUnitMap(const llvm::DenseMap<llvm::MachineInstr *, llvm::SUnit *> *map) { unitMap = map; }

    // The block's state; null outside a block.
    const State *state() const { return blockState.get(); }
    // The group of reg (that of its first unit that has one), or NoGroup.
    int32_t groupOf(unsigned reg) const;
    // A unit with a kill and no def below it.
    bool isLive(unsigned reg) const;

  private:
    using UnitMap = llvm::DenseMap<llvm::MachineInstr *, llvm::SUnit *>;

    bool isGroupLive(int32_t group) const;
    void addToGroup(Group &g, unsigned reg) const;
    int32_t mergeGroups(int32_t a, int32_t b);
    int32_t join(unsigned reg, uint32_t index);
    void freeze(unsigned reg);

    void processDefs(llvm::MachineInstr &mi, uint32_t index);
    void releaseDefs(const llvm::MachineInstr &mi);
    void processUses(llvm::MachineInstr &mi, uint32_t index);

    const llvm::TargetRegisterClass *renameClass(const Group &g) const;
    unsigned correspondingReg(unsigned groupReg, unsigned refReg, unsigned newReg) const;
    bool candidateFits(const Group &g, unsigned newReg) const;
    unsigned findNewRegister(const Group &g, std::vector<int32_t> &renameOrder) const;
    unsigned breakRegion(const std::vector<llvm::SUnit> &sunits, const UnitMap &map,
                         llvm::MachineBasicBlock::iterator begin, llvm::MachineBasicBlock::iterator end,
                         unsigned insertPosIndex, DbgValueVector &dbgValues);

    llvm::MachineFunction &MF;
    llvm::MachineRegisterInfo &MRI;
    const llvm::TargetInstrInfo *TII;
    const llvm::TargetRegisterInfo *TRI;
    const llvm::RegisterClassInfo &RegClassInfo;
    llvm::BitVector criticalPathSet;
    llvm::BitVector allocatableSet;
    std::unique_ptr<State> blockState;
    const UnitMap *unitMap = nullptr;
};

#endif
