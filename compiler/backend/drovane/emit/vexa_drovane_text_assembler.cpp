/*
 * Turns the printer's assembly text back into finished code blocks by replaying it into a VBS2
 * streamer. drovane_assemble_text sets up the MC context and the streamer, then hands the text to
 * a TextAssembler, which takes it line by line and routes each line by its first characters.
 * Tuples gather in one open clause, which is emitted when the next line that is neither tuple,
 * comment nor blank arrives, or at the end of the text. Parse failures come back as a status with
 * a line number, encoding failures through the context's diagnostic handler, and both are checked
 * before the blocks are copied out of the streamer's state.
 */
#include "compiler/backend/drovane/emit/vexa_drovane_text_assembler.h"

#include "compiler/backend/drovane/emit/vexa_drovane_emission.h"
#include "compiler/backend/drovane/emit/vexa_drovane_vbs2_streamer.h"
#include "compiler/backend/drovane/isa/vexa_drovane_operand_cursor.h"
#include "compiler/backend/drovane/mc/vexa_drovane_clause.h"
#include "compiler/backend/drovane/mc/vexa_drovane_instr_tables.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_code_emitter.h"
#include "compiler/backend/drovane/mc/vexa_drovane_mc_expr.h"

#include <llvm/ADT/SmallString.h>
#include <llvm/ADT/StringMap.h>
#include <llvm/MC/MCContext.h>
#include <llvm/MC/MCExpr.h>
#include <llvm/MC/MCInstrInfo.h>
#include <llvm/MC/MCObjectFileInfo.h>
#include <llvm/MC/MCRegisterInfo.h>
#include <llvm/MC/MCSubtargetInfo.h>
#include <llvm/MC/TargetRegistry.h>
#include <llvm/Support/Format.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/Target/TargetMachine.h>

#include <cstring>
#include <memory>

using namespace llvm;

namespace {

// Directives the printer writes that put nothing in a code block.
const char *const Ignored[] = {".file", ".globl", ".ident", ".type", ".size"};

// Holds the position in the text: the open clause, the announced function and which kind of block,
// if any, takes the next line. One object serves one text, since nothing resets these between
// runs.
class TextAssembler {
  public:
    TextAssembler(const TargetMachine &TM, MCContext &Ctx, DrovaneAssembly &Out) : TM(TM), Ctx(Ctx), Out(Out)
    {
        // Names are looked up in the target's own tables, so the text has to use exactly the
        // spelling LLVM's tables give.
        const MCInstrInfo &MII = *TM.getMCInstrInfo();
        for (unsigned Op = 0, N = MII.getNumOpcodes(); Op < N; ++Op)
            Opcodes[MII.getName(Op)] = Op;
        const MCRegisterInfo &MRI = *TM.getMCRegisterInfo();
        // Register 0 is LLVM's "no register" and is left out; the operand parser handles its
        // printed name separately.
        for (unsigned R = 1, N = MRI.getNumRegs(); R < N; ++R)
            Registers[MRI.getName(R)] = R;
    }

    DrovaneAsmStatus run(StringRef Text, MCStreamer &S);

  private:
    // Returns the status it is given, so a caller can record the message and leave in one
    // statement. The Twine is turned into a string at once because it only refers to temporaries
    // of the call.
    DrovaneAsmStatus fail(DrovaneAsmStatus Status, const Twine &Message)
    {
        Out.Message = Message.str();
        Out.Line = LineNumber;
        return Status;
    }
    DrovaneAsmStatus line(StringRef L, MCStreamer &S);
    DrovaneAsmStatus directive(StringRef L, MCStreamer &S);
    DrovaneAsmStatus data(StringRef Name, StringRef Rest, MCStreamer &S);
    DrovaneAsmStatus tuple(StringRef L);
    DrovaneAsmStatus encoded(StringRef L);
    DrovaneAsmStatus slot(StringRef L, DrovaneSlot &Slot);
    DrovaneAsmStatus operand(StringRef T, MCOperand &Op);
    void flush(MCStreamer &S);
    // Expressions: sums and differences of symbols, integers and
    // parenthesised expressions, as LLVM prints them.
    const MCExpr *expr(StringRef &T);
    const MCExpr *primary(StringRef &T);

    const TargetMachine &TM;
    MCContext &Ctx;
    DrovaneAssembly &Out;
    StringMap<unsigned> Opcodes, Registers;
    // Counts from 1. Text that follows a section name on the same line is parsed under the same
    // number.
    unsigned LineNumber = 0;
    // Set by a stack line and cleared by the label of that name or by a data block; empty when no
    // function is awaited.
    std::string PendingFunction;
    bool InFunction = false;
    // After a data block's start, until the next function.
    bool InData = false;
    // The printer's text begins in the text section.
    bool InText = true;
    // Kept for the error message only; InText is what decides whether lines are accepted.
    std::string CurrentSection = ".text";
    // Null when no clause is open. Tuple and encoded lines need it set, and flush gives it up.
    std::unique_ptr<DrovaneClause> Clause;
};

DrovaneAsmStatus TextAssembler::run(StringRef Text, MCStreamer &S)
{
    // The first failing line ends the run, and a clause still open at that point is never emitted.
    while (!Text.empty()) {
        ++LineNumber;
        StringRef L;
        std::tie(L, Text) = Text.split('\n');
        DrovaneAsmStatus Status = line(L.trim(), S);
        if (Status != DROVANE_ASM_OK)
            return Status;
    }
    LineNumber = 0;
    // The last clause has no following line to push it out.
    flush(S);
    return DROVANE_ASM_OK;
}

// Reports no status: an encoding error raised by the streamer reaches the caller through the
// diagnostic handler. Resetting the clause keeps it from being emitted twice and makes a later
// tuple need a new header.
void TextAssembler::flush(MCStreamer &S)
{
    if (Clause == nullptr)
        return;
    S.emitInstruction(drovane_clause_instruction(*Clause), *TM.getMCSubtargetInfo());
    Clause.reset();
}

DrovaneAsmStatus TextAssembler::line(StringRef L, MCStreamer &S)
{
    // Has to come before the comment test, because an encoded line also begins with a semicolon
    // and would be skipped as a comment.
    if (L.consume_front("; encoded"))
        return encoded(L);
    // Blank lines and comments return before the flush below, so they may stand between the tuples
    // of a clause.
    if (L.empty() || L.startswith(";"))
        return DROVANE_ASM_OK;
    // Outside the text section and outside a data block, only a line that switches sections or an
    // identification line gets through. Anything else is refused here rather than put into a code
    // block.
    if (!InText && !InData && !L.startswith(".section") && !L.startswith(".text") && !L.startswith(".ident"))
        return fail(DROVANE_ASM_UNSUPPORTED_DIRECTIVE,
                    "'" + L + "' in the section '" + CurrentSection + "', which holds no code");
    if (L.startswith("{")) {
        if (Clause == nullptr)
            return fail(DROVANE_ASM_BAD_LINE, "a tuple outside a clause");
        return tuple(L);
    }
    // Whatever reaches this point ends the open clause, so its code is emitted before the label,
    // directive or clause that follows it.
    flush(S);
    if (L.consume_front("clause")) {
        if (!InFunction)
            return fail(DROVANE_ASM_NO_FUNCTION, "a clause outside a function");
        uint64_t Header = 0;
        // getAsInteger returns true on failure, and radix 0 lets the prefix choose the base, so
        // both 0x1f and 31 are read as 31.
        if (L.trim().getAsInteger(0, Header))
            return fail(DROVANE_ASM_BAD_LINE, "a clause header that is no number: '" + L.trim() + "'");
        Clause = std::make_unique<DrovaneClause>();
        Clause->Header = Header;
        return DROVANE_ASM_OK;
    }
    // A leading dot can also begin a local label. It is a directive if there is no colon, or if a
    // blank, tab or quote comes before the colon: ".L1:" goes on as a label, while ".long"
    // followed by a tab is a directive.
    if (L.startswith("."))
        if (L.find(':') == StringRef::npos || L.find_first_of(" \t\"") < L.find(':'))
            return directive(L, S);
    if (L.endswith(":")) {
        StringRef Name = L.drop_back();
        if (Name.size() >= 2 && Name.front() == '"' && Name.back() == '"')
            Name = Name.drop_front().drop_back();
        // An empty name would also equal PendingFunction when no function is awaited, so it must
        // be refused before that comparison.
        if (Name.empty())
            return fail(DROVANE_ASM_BAD_LINE, "a label without a name");
        MCSymbol *Symbol = Ctx.getOrCreateSymbol(Name);
        if (Name == PendingFunction) {
            // The function start goes to the streamer before the label, so that the label falls
            // into the block that this opens.
            static_cast<DrovaneTargetStreamer *>(S.getTargetStreamer())->emitFunctionStart(Symbol);
            InFunction = true;
            PendingFunction.clear();
        } else if (!InFunction && !InData) {
            return fail(DROVANE_ASM_NO_FUNCTION, "the label '" + Name + "' outside a function");
        }
        S.emitLabel(Symbol);
        return DROVANE_ASM_OK;
    }
    return fail(DROVANE_ASM_BAD_LINE, "'" + L + "' is no label, clause, tuple or directive");
}

// Checks the open clause against the words printed for it and emits nothing. The line must follow
// the last tuple of its clause, since the comparison takes the tuples read so far.
DrovaneAsmStatus TextAssembler::encoded(StringRef L)
{
    if (Clause == nullptr)
        return fail(DROVANE_ASM_BAD_LINE, "an encoded line without its clause");
    SmallVector<uint64_t, 16> Said, Words;
    for (StringRef Rest = L.trim(); !Rest.empty(); Rest = Rest.ltrim()) {
        StringRef Word;
        std::tie(Word, Rest) = Rest.split(' ');
        uint64_t Value = 0;
        if (Word.getAsInteger(0, Value))
            return fail(DROVANE_ASM_BAD_LINE, "an encoded word that is no number: '" + Word + "'");
        Said.push_back(Value);
    }
    // A clause that does not encode fails where the streamer takes it.
    if (!drovane_clause_written_words(*Clause, Ctx, TM.getMCSubtargetInfo(), Words))
        return DROVANE_ASM_OK;
    // The lengths are compared first, which lets the loop below index both lists with one counter.
    if (Words.size() != Said.size())
        return fail(DROVANE_ASM_ENCODING_DIFFERS, "the clause is written as " + Twine(Words.size()) +
                                                      " words, its encoded line has " + Twine(Said.size()));
    for (size_t K = 0; K < Words.size(); ++K)
        if (Words[K] != Said[K])
            return fail(DROVANE_ASM_ENCODING_DIFFERS, "the clause's operands write word " + Twine(K) + " as " +
                                                          Twine::utohexstr(Words[K]) + ", its encoded line says " +
                                                          Twine::utohexstr(Said[K]));
    return DROVANE_ASM_OK;
}

DrovaneAsmStatus TextAssembler::directive(StringRef L, MCStreamer &S)
{
    StringRef Name, Rest;
    // A tab is the normal separator; a line without one is split at its first blank instead.
    std::tie(Name, Rest) = L.split('\t');
    if (Rest.empty() && Name.contains(' '))
        std::tie(Name, Rest) = L.split(' ');
    Rest = Rest.trim();
    for (const char *I : Ignored)
        if (Name == I)
            return DROVANE_ASM_OK;
    if (Name == ".text") {
        CurrentSection = ".text";
        InText = true;
        return DROVANE_ASM_OK;
    }
    if (Name == ".section") {
        // Only the text section holds code; what another section holds is
        // refused where it comes, unless a data block holds it. The printer
        // ends no section switch with a line end: what follows the name on
        // the line is the next line (a label, a directive), unless it is
        // the section's flags.
        StringRef Section, After;
        if (Rest.consume_front("\"")) {
            std::tie(Section, After) = Rest.split('"');
        } else {
            // The longer .data.rel.ro stands before .data, its own prefix, so that the longer name
            // is tried first. For ".textmain:" the search finds no blank or comma, .text matches
            // with a colon after it, and the line splits into the section ".text" and the label
            // "main:".
            static const char *const Known[] = {".data.rel.ro", ".text", ".data", ".bss"};
            size_t Length = Rest.find_first_of(" \t,");
            for (const char *K : Known)
                if (Rest.startswith(K) && Length > strlen(K) && Rest.substr(strlen(K)).find(':') != StringRef::npos) {
                    Length = strlen(K);
                    break;
                }
            // Without a blank or comma Length is npos: take_front then gives the whole text, and
            // the drop has to be clamped to its size.
            Section = Rest.take_front(Length);
            After = Rest.drop_front(std::min(Length, Rest.size()));
        }
        CurrentSection = Section.str();
        // Must be set before the remainder of the line is parsed, because line() judges that
        // remainder by the new section.
        InText = Section == ".text";
        After = After.trim();
        if (After.empty() || After.startswith(","))
            return DROVANE_ASM_OK;
        return line(After, S);
    }
    if (Name == ".stack") {
        // The function whose label comes next begins a code block.
        StringRef Function = Rest.split(',').first.trim();
        if (Function.empty())
            return fail(DROVANE_ASM_BAD_LINE, "a stack line without a function");
        // Only the name before the comma is used. Code is refused until the label arrives, so a
        // clause placed between the two lines fails instead of joining the previous function.
        PendingFunction = Function.str();
        InFunction = false;
        InData = false;
        return DROVANE_ASM_OK;
    }
    if (Name == ".data_block") {
        // What the asm printer's global start gave the object streamer.
        StringRef Symbol, Alignment;
        // Splitting at the last comma keeps a quoted symbol whole when it contains commas. A null
        // Alignment pointer means there was no comma.
        std::tie(Symbol, Alignment) = Rest.rsplit(',');
        Symbol = Symbol.trim();
        if (Symbol.size() >= 2 && Symbol.front() == '"' && Symbol.back() == '"')
            Symbol = Symbol.drop_front().drop_back();
        uint64_t Bytes = 0;
        if (Symbol.empty() || Alignment.data() == nullptr || Alignment.trim().getAsInteger(0, Bytes))
            return fail(DROVANE_ASM_BAD_LINE, "a data block without its symbol and alignment: '" + Rest + "'");
        static_cast<DrovaneTargetStreamer *>(S.getTargetStreamer())
            ->emitGlobalStart(Ctx.getOrCreateSymbol(Symbol), Bytes, 1);
        // The block is open from here on without waiting for a label, and a function announced
        // earlier is dropped.
        InData = true;
        InFunction = false;
        PendingFunction.clear();
        return DROVANE_ASM_OK;
    }
    // The directives above are tried first so that a section switch, a stack line or a new data
    // block can still be read inside a data block. The zero fill below is the form for functions;
    // data() has its own, with a fill byte.
    if (InData)
        return data(Name, Rest, S);
    if (Name == ".zero") {
        uint64_t Count = 0;
        if (Rest.getAsInteger(0, Count))
            return fail(DROVANE_ASM_BAD_LINE, "a zero fill of no count: '" + Rest + "'");
        if (!InFunction)
            return fail(DROVANE_ASM_NO_FUNCTION, "a zero fill outside a function");
        S.emitZeros(Count);
        return DROVANE_ASM_OK;
    }
    return fail(DROVANE_ASM_UNSUPPORTED_DIRECTIVE, "the directive '" + Name + "' is not assembled");
}

// A string as LLVM's textual streamer quotes it: the escapes it writes
// (octal bytes among them) and nothing after the closing quote but a comment.
bool unquote(StringRef T, std::string &Out)
{
    if (!T.consume_front("\""))
        return false;
    // Runs to the first quote that is not escaped; the test after the loop tells a closing quote
    // from text that ran out.
    while (!T.empty() && T.front() != '"') {
        char C = T.front();
        T = T.drop_front();
        if (C != '\\') {
            Out += C;
            continue;
        }
        if (T.empty())
            return false;
        C = T.front();
        T = T.drop_front();
        if (C >= '0' && C <= '7') {
            unsigned Value = unsigned(C - '0');
            // An octal escape takes at most three digits, so a digit after the third is an
            // ordinary character. \101 gives 1 * 64 + 0 * 8 + 1 = 65, the letter A, and \400 gives
            // 256 and is refused.
            for (int K = 0; K < 2 && !T.empty() && T.front() >= '0' && T.front() <= '7'; ++K) {
                Value = Value * 8 + unsigned(T.front() - '0');
                T = T.drop_front();
            }
            if (Value > 0xFF)
                return false;
            Out += char(Value);
            continue;
        }
        switch (C) {
        case 'b':
            Out += '\b';
            break;
        case 'f':
            Out += '\f';
            break;
        case 'n':
            Out += '\n';
            break;
        case 'r':
            Out += '\r';
            break;
        case 't':
            Out += '\t';
            break;
        case '"':
        case '\\':
            Out += C;
            break;
        default:
            return false;
        }
    }
    if (!T.consume_front("\""))
        return false;
    T = T.trim();
    return T.empty() || T.startswith(";");
}

DrovaneAsmStatus TextAssembler::data(StringRef Name, StringRef Rest, MCStreamer &S)
{
    // Strings are handled before the comment is cut off, since a semicolon inside the quotes
    // belongs to the string.
    if (Name == ".ascii" || Name == ".asciz") {
        std::string Bytes;
        if (!unquote(Rest, Bytes))
            return fail(DROVANE_ASM_BAD_OPERAND, "a string that is not one: '" + Rest + "'");
        if (Name == ".asciz")
            Bytes += '\0';
        S.emitBytes(Bytes);
        return DROVANE_ASM_OK;
    }
    // The textual streamer's comments follow the value.
    Rest = Rest.split(';').first.trim();
    if (Name == ".p2align") {
        uint64_t Power = 0;
        // The operand is an exponent: 4 asks for 16 bytes. The limit of 31 keeps the shift within
        // 32 bits.
        if (Rest.getAsInteger(0, Power) || Power > 31)
            return fail(DROVANE_ASM_BAD_OPERAND, "an alignment that is no power: '" + Rest + "'");
        S.emitValueToAlignment(1u << Power);
        return DROVANE_ASM_OK;
    }
    if (Name == ".zero") {
        StringRef Count, Value;
        std::tie(Count, Value) = Rest.split(',');
        uint64_t Bytes = 0, Fill = 0;
        // A null Value pointer means no comma was written and the fill stays 0; a comma with
        // nothing behind it is an error.
        if (Count.trim().getAsInteger(0, Bytes) || (Value.data() != nullptr && Value.trim().getAsInteger(0, Fill)) ||
            Fill > 0xFF)
            return fail(DROVANE_ASM_BAD_OPERAND, "a fill that is no count and byte: '" + Rest + "'");
        S.emitFill(Bytes, Fill);
        return DROVANE_ASM_OK;
    }
    static const struct {
        const char *Name;
        unsigned Size;
    } Values[] = {{".byte", 1}, {".short", 2}, {".long", 4}, {".quad", 8}};
    for (const auto &V : Values) {
        if (Name != V.Name)
            continue;
        StringRef T = Rest;
        const MCExpr *E = expr(T);
        // expr stops at the first character it cannot use, so text left in T means that only part
        // of the value was understood.
        if (E == nullptr || !T.empty())
            return fail(DROVANE_ASM_BAD_OPERAND, "a value that is no expression: '" + Rest + "'");
        S.emitValue(E, V.Size);
        return DROVANE_ASM_OK;
    }
    return fail(DROVANE_ASM_UNSUPPORTED_DIRECTIVE, "the directive '" + Name + "' is not assembled in a data block");
}

DrovaneAsmStatus TextAssembler::tuple(StringRef L)
{
    if (!L.consume_front("{") || !L.consume_back("}"))
        return fail(DROVANE_ASM_BAD_LINE, "a tuple not in braces");
    StringRef Fma, Add;
    std::tie(Fma, Add) = L.split(" ;");
    // Exactly one separator is accepted: a null Add means there was none, and a second one inside
    // Add would mean three slots.
    if (Add.data() == nullptr || Add.empty() || Add.contains(" ;"))
        return fail(DROVANE_ASM_BAD_LINE, "a tuple without its two slots");
    DrovaneTuple T;
    DrovaneAsmStatus Status = slot(Fma.trim(), T.Fma);
    if (Status == DROVANE_ASM_OK)
        Status = slot(Add.trim(), T.Add);
    // The tuple joins the clause only when both slots parsed. Clause is set here, because line()
    // refuses a tuple without one.
    if (Status == DROVANE_ASM_OK)
        Clause->Tuples.push_back(T);
    return Status;
}

DrovaneAsmStatus TextAssembler::slot(StringRef L, DrovaneSlot &Slot)
{
    StringRef Name, Rest;
    std::tie(Name, Rest) = L.split(' ');
    auto It = Opcodes.find(Name);
    if (Name.empty() || It == Opcodes.end())
        return fail(DROVANE_ASM_UNKNOWN_OPCODE, "no instruction '" + Name + "'");
    Slot.Opcode = It->second;
    Slot.Operands.clear();
    Rest = Rest.trim();
    while (!Rest.empty()) {
        StringRef Text;
        // Operands are split at a comma and a blank together, before any of them is parsed, so
        // this pair may not occur inside an operand, not even in a quoted symbol.
        std::tie(Text, Rest) = Rest.split(", ");
        MCOperand Op;
        DrovaneAsmStatus Status = operand(Text.trim(), Op);
        if (Status != DROVANE_ASM_OK)
            return Status;
        Slot.Operands.push_back(Op);
    }
    // The encoder takes a slot's operands by the descriptor's positions, so
    // a slot of another shape would encode something else without a word.
    const MCInstrDesc &Desc = TM.getMCInstrInfo()->get(Slot.Opcode);
    const unsigned Count = Desc.getNumOperands();
    // A variadic instruction may have more operands than its descriptor declares but not fewer;
    // any other must match exactly. This also makes the indexing in the loop below valid.
    if (Desc.isVariadic() ? Slot.Operands.size() < Count : Slot.Operands.size() != Count)
        return fail(DROVANE_ASM_BAD_OPERAND,
                    Name + " takes " + Twine(Count) + " operands, not " + Twine(unsigned(Slot.Operands.size())));
    for (unsigned I = 0; I < Count; ++I) {
        uint32_t Role = drovane_operand_role(&Desc, int(I));
        if (Role >= DROVANE_ROLE_MOD0 && Role <= DROVANE_ROLE_TRAILING && !Slot.Operands[I].isImm())
            return fail(DROVANE_ASM_BAD_OPERAND, Name + " takes a modifier list, a number, as its operand " + Twine(I));
    }
    return DROVANE_ASM_OK;
}

DrovaneAsmStatus TextAssembler::operand(StringRef T, MCOperand &Op)
{
    if (T.empty())
        return fail(DROVANE_ASM_BAD_OPERAND, "an empty operand");
    int64_t Value = 0;
    // Only plain decimal text becomes an immediate. 0x10 falls through to the expression parser
    // and becomes a constant expression of 16, a different kind of operand.
    if (!T.getAsInteger(10, Value)) {
        Op = MCOperand::createImm(Value);
        return DROVANE_ASM_OK;
    }
    // The printer's name of an operand without a register.
    if (T == "noreg") {
        Op = MCOperand::createReg(0);
        return DROVANE_ASM_OK;
    }
    // Registers are looked up before expressions, because expr would accept a register's name as a
    // symbol and create it.
    auto Reg = Registers.find(T);
    if (Reg != Registers.end()) {
        Op = MCOperand::createReg(Reg->second);
        return DROVANE_ASM_OK;
    }
    // kind[.lane](inner), else an expression of LLVM's.
    size_t Open = T.find('(');
    uint32_t Kind = 0, Lane = DROVANE_LANE_NONE;
    // Without a parenthesis Head stays empty. An unknown kind is no error yet: "(a+b)" has an
    // empty head and is left to the expression parser below.
    StringRef Head = Open == StringRef::npos ? StringRef() : T.take_front(Open);
    StringRef KindName = Head, LaneName;
    std::tie(KindName, LaneName) = Head.split('.');
    if (Open != StringRef::npos && T.endswith(")") && drovane_expr_kind_of_name(KindName, &Kind)) {
        if (LaneName == "w0")
            Lane = DROVANE_LANE_W0;
        else if (LaneName == "w1")
            Lane = DROVANE_LANE_W1;
        else if (!LaneName.empty())
            return fail(DROVANE_ASM_BAD_OPERAND, "no lane '" + LaneName + "' in '" + T + "'");
        // For an operand written kind.w1(sym+4), this leaves "sym+4", which has to parse
        // completely.
        StringRef Inner = T.drop_front(Open + 1).drop_back();
        const MCExpr *E = expr(Inner);
        if (E == nullptr || !Inner.empty())
            return fail(DROVANE_ASM_BAD_OPERAND, "an operand that is no expression: '" + T + "'");
        Op = MCOperand::createExpr(DrovaneMCExpr::createExact(E, Lane, Kind, Ctx));
        return DROVANE_ASM_OK;
    }
    StringRef Rest = T;
    const MCExpr *E = expr(Rest);
    if (E == nullptr || !Rest.empty())
        return fail(DROVANE_ASM_BAD_OPERAND, "no register, number or expression: '" + T + "'");
    Op = MCOperand::createExpr(E);
    return DROVANE_ASM_OK;
}

// Takes what it can from the front of T and leaves the rest to the caller. Terms group from the
// left, so a-b+c is read as (a-b)+c.
const MCExpr *TextAssembler::expr(StringRef &T)
{
    const MCExpr *E = primary(T);
    while (E != nullptr && (T.startswith("+") || T.startswith("-"))) {
        bool Minus = T.front() == '-';
        T = T.drop_front();
        const MCExpr *R = primary(T);
        if (R == nullptr)
            return nullptr;
        E = Minus ? MCBinaryExpr::createSub(E, R, Ctx) : MCBinaryExpr::createAdd(E, R, Ctx);
    }
    return E;
}

const MCExpr *TextAssembler::primary(StringRef &T)
{
    if (T.consume_front("(")) {
        const MCExpr *E = expr(T);
        // A missing closing parenthesis makes the whole expression fail.
        return E != nullptr && T.consume_front(")") ? E : nullptr;
    }
    // A negative number is the constant LLVM prints so, not a negation: the
    // encoder shares a constant's slot with equal numbers only.
    const bool Negative = T.size() > 1 && T.front() == '-' && isDigit(T[1]);
    // A minus before anything but a digit negates the next primary, so -sym and -(a+b) become
    // unary expressions, while -4 is read below as one constant.
    if (!Negative && T.consume_front("-")) {
        const MCExpr *E = primary(T);
        return E != nullptr ? MCUnaryExpr::createMinus(E, Ctx) : nullptr;
    }
    if (Negative || (!T.empty() && isDigit(T.front()))) {
        // The scan starts behind a minus sign and takes hexadecimal digits and x, so -0x10+sym
        // stops at the plus and gives -16. Letters without the prefix, as in 1f, are taken in too
        // and then fail as a number.
        size_t End = T.find_first_not_of("0123456789abcdefABCDEFx", Negative ? 1 : 0);
        int64_t Value = 0;
        if (T.take_front(End).getAsInteger(0, Value))
            return nullptr;
        T = T.drop_front(std::min(End, T.size()));
        return MCConstantExpr::create(Value, Ctx);
    }
    StringRef Name;
    if (T.consume_front("\"")) {
        size_t Close = T.find('"');
        if (Close == StringRef::npos)
            return nullptr;
        Name = T.take_front(Close);
        T = T.drop_front(Close + 1);
    } else {
        size_t End = T.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.$@");
        Name = T.take_front(End);
        T = T.drop_front(std::min(End, T.size()));
    }
    // Also catches a missing term, such as the end of the text after a plus sign.
    if (Name.empty())
        return nullptr;
    // The symbol is created if it is new, so an expression may refer to a label that comes later
    // in the text.
    return MCSymbolRefExpr::create(Ctx.getOrCreateSymbol(Name), Ctx);
}

} // namespace

DrovaneAsmStatus drovane_assemble_text(const TargetMachine &machine, StringRef text, DrovaneAssembly *out)
{
    *out = DrovaneAssembly();
    MCContext Ctx(machine.getTargetTriple(), machine.getMCAsmInfo(), machine.getMCRegisterInfo(),
                  machine.getMCSubtargetInfo(), nullptr, &machine.Options.MCOptions, false);
    std::unique_ptr<MCObjectFileInfo> Info(machine.getTarget().createMCObjectFileInfo(Ctx, false));
    Ctx.setObjectFileInfo(Info.get());
    // The encoder's and the streamer's errors end the assembly, never the
    // process; the first is the one reported.
    std::string Error;
    // The handler holds a reference to Error, which is declared before the streamer and therefore
    // outlives it.
    Ctx.setDiagnosticHandler([&Error](const SMDiagnostic &D, bool, const SourceMgr &, std::vector<const MDNode *> &) {
        if (Error.empty())
            Error = D.getMessage().str();
    });
    SmallString<256> Object;
    raw_svector_ostream OS(Object);
    std::unique_ptr<MCStreamer> S = drovane_create_vbs2_streamer(machine, Ctx, OS);
    if (S == nullptr) {
        out->Message = "the target makes no VBS2 streamer";
        return DROVANE_ASM_ENCODING_FAILED;
    }
    S->initSections(false, *machine.getMCSubtargetInfo());
    // The printer's functions are all in the text section.
    S->SwitchSection(Info->getTextSection());
    TextAssembler A(machine, Ctx, *out);
    DrovaneAsmStatus Status = A.run(text, *S);
    // Errors from the handler count even when every line parsed. If both kinds occurred, the
    // parser's message is kept, as it comes with a line number.
    if (Status != DROVANE_ASM_OK || !Error.empty()) {
        if (Status == DROVANE_ASM_OK) {
            out->Message = Error;
            Status = DROVANE_ASM_ENCODING_FAILED;
        }
        out->Blocks.clear();
        return Status;
    }
    // Finishing can raise further errors through the handler, which is why Error is tested again
    // before any block is read.
    S->Finish();
    // The cast relies on drovane_create_vbs2_streamer returning a DrovaneVbs2Streamer. The state
    // is read while the streamer lives, and the code bytes are copied into the result.
    MCVBS2AssemblyState *State = static_cast<DrovaneVbs2Streamer &>(*S).getState();
    if (!Error.empty() || State == nullptr) {
        out->Message = Error.empty() ? std::string("the streamer kept no assembly") : Error;
        return DROVANE_ASM_ENCODING_FAILED;
    }
    for (const MCVBS2FinishedSection &F : State->Finished) {
        DrovaneAssembledBlock B;
        B.Function = F.Key != nullptr ? F.Key->getName().str() : std::string();
        if (F.Code != nullptr)
            B.Code.assign(F.Code->begin(), F.Code->end());
        B.CodeSize = B.Code.size();
        // Data behind the code shortens CodeSize but not Code: a block of 96 bytes with data at
        // offset 64 has a code size of 64. An offset at or past the end, or the no-data marker,
        // leaves it at 96.
        for (const auto &Entry : State->DataOffsets)
            if (Entry.first == F.Key && Entry.second != DROVANE_VBS2_NO_DATA && Entry.second < B.Code.size())
                B.CodeSize = static_cast<size_t>(Entry.second);
        out->Blocks.push_back(std::move(B));
    }
    return DROVANE_ASM_OK;
}

// Writes the line that TextAssembler::encoded reads back. The width of 18 includes the 0x prefix,
// so each word has 16 digits, and 1 is written as 0x0000000000000001.
std::string drovane_encoded_line(ArrayRef<uint64_t> words)
{
    std::string Line = "\t; encoded";
    raw_string_ostream OS(Line);
    for (uint64_t Word : words)
        OS << ' ' << format_hex(Word, 18);
    return OS.str();
}
