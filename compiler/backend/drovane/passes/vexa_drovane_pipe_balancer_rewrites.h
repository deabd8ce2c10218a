#ifndef VEXA_DROVANE_PIPE_BALANCER_REWRITES_H
#define VEXA_DROVANE_PIPE_BALANCER_REWRITES_H

// The rewrites of the pipe balancer: each replaces one instruction by an
// equivalent form that runs on the other unit, or that has an alternative
// there. A factory looks at an instruction and answers the rewrite that
// fits it, or null; the rewrite's apply builds the new instructions right
// after the old one (its debug location, the new opcode's implicit
// operands) and erases the old one with its bundle.

#include <llvm/ADT/ArrayRef.h>

#include <cstdint>
#include <memory>

namespace llvm {
class MachineInstr;
class MachineOperand;
} // namespace llvm

// The change of the block's unit counts a rewrite makes: low 32 bits the
// signed change of the FMA-bound count, high 32 bits that of the ADD-bound
// count.
constexpr uint64_t drovane_pipe_deltas(int32_t fma, int32_t add)
{
    return uint64_t(uint32_t(fma)) | uint64_t(uint32_t(add)) << 32;
}
constexpr int32_t drovane_pipe_fma_delta(uint64_t deltas)
{
    return int32_t(uint32_t(deltas));
}
constexpr int32_t drovane_pipe_add_delta(uint64_t deltas)
{
    return int32_t(uint32_t(deltas >> 32));
}

class DrovanePipeRewrite {
  public:
    DrovanePipeRewrite(llvm::MachineInstr &MI, uint32_t first, uint32_t second) : MI(&MI), First(first), Second(second)
    {
    }
    DrovanePipeRewrite(const DrovanePipeRewrite &) = delete;
    DrovanePipeRewrite &operator=(const DrovanePipeRewrite &) = delete;

    // Whether the rewrite takes work off the FMA unit (a constant of the
    // class); the balancing step applies only those while the ADD unit has
    // less work.
    virtual bool movesToAddUnit() const = 0;
    // Replaces the instruction; the count deltas (drovane_pipe_deltas).
    virtual uint64_t apply() = 0;
    virtual ~DrovanePipeRewrite();

    llvm::MachineInstr &instr() const { return *MI; }
    uint32_t first() const { return First; }
    uint32_t second() const { return Second; }

  protected:
    llvm::MachineInstr *MI;
    uint32_t First;
    uint32_t Second;
};

// A shift or mask by the lane width minus one, or by one, on the ADD unit:
// first = the new LLVM opcode, second = the packed trailing list.
class DrovaneImmOperandRewrite final : public DrovanePipeRewrite {
  public:
    using DrovanePipeRewrite::DrovanePipeRewrite;
    bool movesToAddUnit() const override { return true; }
    uint64_t apply() override;
};

// x * 2 + c as (x + x) + c, or (x + x) * -1 + c for -2: first = the role of
// the multiplied source (3 or 4), second = the role of the added one (5).
class DrovaneDoublingRewrite final : public DrovanePipeRewrite {
  public:
    DrovaneDoublingRewrite(llvm::MachineInstr &MI, uint32_t mulRole, uint32_t addRole, bool negate)
        : DrovanePipeRewrite(MI, mulRole, addRole), Negate(negate)
    {
    }
    bool movesToAddUnit() const override { return true; }
    uint64_t apply() override;
    bool negate() const { return Negate; }

  private:
    bool Negate;
};

// The same operands under another opcode: first = the new LLVM opcode.
class DrovaneOpcodeSwapRewrite final : public DrovanePipeRewrite {
  public:
    DrovaneOpcodeSwapRewrite(llvm::MachineInstr &MI, uint32_t opcode) : DrovanePipeRewrite(MI, opcode, 0) {}
    bool movesToAddUnit() const override { return true; }
    uint64_t apply() override;
};

// A comparison whose inputs are never NaN in its FMA-unit form, flagged
// no-NaN: first = the new LLVM opcode.
class DrovaneNoNaNRewrite final : public DrovanePipeRewrite {
  public:
    DrovaneNoNaNRewrite(llvm::MachineInstr &MI, uint32_t opcode) : DrovanePipeRewrite(MI, opcode, 0) {}
    bool movesToAddUnit() const override { return false; }
    uint64_t apply() override;
};

// A multiplication by a positive power of two as the scaling form that has
// an ADD-unit alternative: first = the role of the other source, second =
// the role of the constant.
class DrovanePowerOfTwoRewrite final : public DrovanePipeRewrite {
  public:
    using DrovanePipeRewrite::DrovanePipeRewrite;
    bool movesToAddUnit() const override { return true; }
    uint64_t apply() override;
};

using DrovanePipeRewriteFactory = std::unique_ptr<DrovanePipeRewrite> (*)(llvm::MachineInstr &);

std::unique_ptr<DrovanePipeRewrite> drovane_match_imm_operand(llvm::MachineInstr &MI);
std::unique_ptr<DrovanePipeRewrite> drovane_match_doubling(llvm::MachineInstr &MI);
std::unique_ptr<DrovanePipeRewrite> drovane_match_opcode_swap(llvm::MachineInstr &MI);
std::unique_ptr<DrovanePipeRewrite> drovane_match_no_nan(llvm::MachineInstr &MI);
std::unique_ptr<DrovanePipeRewrite> drovane_match_power_of_two(llvm::MachineInstr &MI);

// The doubling's constant: +1 for 2.0, -1 for -2.0 (a floating-point
// immediate in its own format, or an integer holding two equal
// half-precision halves), else 0.
int drovane_doubling_sign(const llvm::MachineOperand &C);

// The fixed lists, in the order they are asked: balancing (doubling,
// immediate operand) and clean-up (power of two, opcode swap, no-NaN).
llvm::ArrayRef<DrovanePipeRewriteFactory> drovane_pipe_balancing_factories();
llvm::ArrayRef<DrovanePipeRewriteFactory> drovane_pipe_cleanup_factories();

#endif
