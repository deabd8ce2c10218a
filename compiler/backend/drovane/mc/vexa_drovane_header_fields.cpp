// Clause-header fields: decoding, setting, ShaderFlow combinations, printing.

#include "compiler/backend/drovane/mc/vexa_drovane_header_fields.h"

#include <llvm/Support/raw_ostream.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

using namespace llvm;
using namespace llvm::Drovane;

namespace {

// Reads, writes and prints header fields through table records that give each field's offset,
// width and encoding. Reading masks the word and shifts the bits down; writing clears the same
// mask before it puts the new bits in. ShaderFlow is the exception: a flow and a branch identifier
// share one three-bit code, so changing one half means decoding the pair, replacing that half and
// searching for the code of the result. Printing walks the records of a group and goes through the
// same decoding. Nothing is kept between calls.
constexpr DrovaneHeaderFieldRow EmptyRecord = {0, "", "", 0, 0, 0, 0, 0, 0};

uint64_t pMask(const DrovaneHeaderFieldRow &R)
{
    // Shifting a 64-bit one by 64 is undefined in C++, hence the separate case. Width 3 at offset
    // 11 gives 0x3800; width 0 gives an empty mask, so the empty record reads as 0 and writes
    // nothing.
    uint64_t Bits = R.Width >= 64 ? ~uint64_t(0) : (uint64_t(1) << R.Width) - 1;
    return Bits << R.Offset;
}

uint64_t pBits(uint64_t Header, const DrovaneHeaderFieldRow &R)
{
    return (Header & pMask(R)) >> R.Offset;
}

bool pIsFlow(uint32_t Id)
{
    return Id >= HF_BRANCH && Id <= HF_EF_WE;
}

// The ShaderFlow code of a {flow, branch} pair, or -1.
int pFlowCode(uint32_t Flow, uint32_t Branch)
{
    // Not every pair has a code: eos without a branch is missing from the table and gives -1.
    for (unsigned Code = 0; Code < 8; ++Code)
        if (drovane_flow_code_pair(Code) == (uint64_t(Branch) << 32 | Flow))
            return int(Code);
    return -1;
}

const char *const FlowError = "Invalid ShaderFlow flags combination. Valid combinations are:\n"
                              "eos:br_uncond, ef_nbb:br_pc, ef_nbb:br_uncond, ef_nbb, ef_bb:br_uncond, ef_bb, "
                              "ef_we:br_uncond, ef_we";

} // namespace

const DrovaneHeaderFieldRow &drovane_header_field(uint32_t id)
{
    const DrovaneHeaderFieldRow *R = drovane_header_field_row(id);
    return R ? *R : EmptyRecord;
}

ArrayRef<DrovaneHeaderMember> drovane_header_field_values(const DrovaneHeaderFieldRow &field)
{
    if (field.MemberCount == 0)
        return {};
    return makeArrayRef(drovane_header_member_row(field.FirstMember), field.MemberCount);
}

uint64_t drovane_flow_code_pair(unsigned code)
{
    static const uint32_t Pairs[8][2] = {
        {HF_EOS, HF_BR_UNCOND},   {HF_EF_NBB, HF_BR_PC}, {HF_EF_NBB, HF_BR_UNCOND}, {HF_EF_NBB, 0},
        {HF_EF_BB, HF_BR_UNCOND}, {HF_EF_BB, 0},         {HF_EF_WE, HF_BR_UNCOND},  {HF_EF_WE, 0},
    };
    const uint32_t *P = Pairs[code & 7];
    // Code 1 gives 48 in the high half and 51 in the low half; code 3 gives just 51, as it has no
    // branch.
    return uint64_t(P[1]) << 32 | P[0];
}

uint64_t drovane_decode_header_field(uint64_t header, uint32_t id)
{
    const DrovaneHeaderFieldRow &R = drovane_header_field(id);
    uint64_t V = pBits(header, R);
    if (id == HF_RAW_32_34 || id == HF_BIT_SET || id == HF_RAW_18_23)
        return V;
    if (pIsFlow(id)) {
        uint64_t Pair = drovane_flow_code_pair(unsigned(V));
        // One code makes two identifiers true at once: with code 1 both ef_nbb and br_pc are held.
        // The field identifiers 46 and 50 are in no pair and give 0.
        return id == uint32_t(Pair) || id == uint32_t(Pair >> 32);
    }
    ArrayRef<DrovaneHeaderMember> Values = drovane_header_field_values(R);
    if (Values.empty())
        return V == R.Encoding;
    // The field's own encoding goes before its listed values, so a value with the same encoding is
    // not reported.
    if (V == R.Encoding)
        return id;
    for (const DrovaneHeaderMember &M : Values)
        if (drovane_header_field(M.Id).Encoding == V)
            return M.Id;
    return 0;
}

uint64_t drovane_decode_modifier(uint64_t, uint64_t header, uint32_t id)
{
    return drovane_decode_header_field(header, id);
}

uint64_t drovane_default_header_word()
{
    const DrovaneHeaderFieldRow &R = drovane_header_field(HF_BRANCH);
    // 0x1800 is code 3 in bits 11-13, that is ef_nbb with no branch.
    return uint64_t(R.Encoding) << R.Offset;
}

uint32_t drovane_second_message_value(uint64_t, uint32_t id)
{
    if (id >= HF_SECOND_MESSAGE_TYPE && id <= HF_SECOND_MESSAGE_TYPE + 2)
        return HF_SECOND_MESSAGE_TYPE + 1;
    const DrovaneHeaderFieldRow &Message = drovane_header_field(HF_MESSAGE_TYPE);
    const DrovaneHeaderFieldRow &R = drovane_header_field(id);
    // Membership in the message field is judged by position: a value record has the same offset
    // and width as field 8 itself.
    if (id == HF_MESSAGE_TYPE || R.Offset != Message.Offset || R.Width != Message.Width)
        return 0;
    for (const DrovaneHeaderMember &M : drovane_header_field_values(drovane_header_field(HF_SECOND_MESSAGE_TYPE)))
        if (drovane_header_field(M.Id).Encoding == R.Encoding)
            return M.Id;
    return 0;
}

uint64_t drovane_set_header_field_raw(uint64_t, uint64_t header, uint32_t id, uint64_t encoding)
{
    const DrovaneHeaderFieldRow &R = drovane_header_field(id);
    return (header & ~pMask(R)) | ((encoding << R.Offset) & pMask(R));
}

uint64_t drovane_encode_header_field(uint64_t header, uint32_t id, ArrayRef<uint32_t> values, std::string &error)
{
    const DrovaneHeaderFieldRow &R = drovane_header_field(id);
    uint64_t T = R.Encoding;
    if (!values.empty()) {
        if (id == HF_BIT_SET) {
            // The bits are added to the record's own encoding. Values 0 and 3 add 0x9; the & 31
            // keeps the shift count in range.
            for (uint32_t V : values)
                T |= uint64_t(1) << (V & 31);
        } else {
            T = values.front();
        }
    } else if (pIsFlow(id) && id != HF_BRANCH && id != HF_FLOW) {
        uint64_t Pair = drovane_flow_code_pair(unsigned(pBits(header, R)));
        uint32_t Flow = uint32_t(Pair), Branch = uint32_t(Pair >> 32);
        // Only the named half changes, so the order of calls matters. From the default {ef_nbb,
        // none}, setting eos fails, because {eos, none} has no code; setting br_uncond first gives
        // code 2, and eos then gives code 0.
        if (id == HF_BR_UNCOND || id == HF_BR_PC)
            Branch = id;
        else
            Flow = id;
        int Code = pFlowCode(Flow, Branch);
        if (Code < 0) {
            error = FlowError;
            T = 0;
        } else {
            T = unsigned(Code);
        }
    }
    // Error text already present on entry also gives 0, so callers must pass an empty string to
    // get a header back.
    if (!error.empty())
        return 0;
    // A value wider than its field keeps to the field's bits.
    return (header & ~pMask(R)) | ((T << R.Offset) & pMask(R));
}

uint64_t drovane_set_header_field(uint64_t, uint64_t header, uint32_t id, std::string &error, ArrayRef<uint32_t> values)
{
    return drovane_encode_header_field(header, id, values, error);
}

void drovane_print_header_fields(uint64_t, raw_ostream &OS, uint64_t header, unsigned group)
{
    // (offset, width) -> the group's records there, by own encoding.
    std::map<std::pair<unsigned, unsigned>, std::vector<const DrovaneHeaderFieldRow *>> Fields;
    for (uint32_t Id = 0; Id < 64; ++Id)
        if (const DrovaneHeaderFieldRow *R = drovane_header_field_row(Id))
            if (R->Group == group)
                Fields[{R->Offset, R->Width}].push_back(R);
    const char *Separator = "";
    auto Item = [&]() -> raw_ostream & {
        OS << Separator;
        Separator = ":";
        return OS;
    };
    // The map's order prints fields from the lowest offset up.
    for (auto &F : Fields) {
        std::vector<const DrovaneHeaderFieldRow *> &Records = F.second;
        // The record with the lowest encoding stands for the field in the tests below; on equal
        // encodings the lower identifier stays first.
        std::stable_sort(
            Records.begin(), Records.end(),
            [](const DrovaneHeaderFieldRow *A, const DrovaneHeaderFieldRow *B) { return A->Encoding < B->Encoding; });
        const DrovaneHeaderFieldRow &Low = *Records.front();
        uint64_t V = pBits(header, Low);
        uint32_t H = Low.Id;
        if (H == HF_RAW_18_23)
            continue;
        if (H == HF_RAW_32_34 || H == HF_BIT_SET) {
            uint64_t Message = drovane_decode_header_field(header, HF_MESSAGE_TYPE);
            // A zero is normally left out. Field 39 still prints its zero when the message type is
            // neither field 8's own encoding nor value 2.
            bool Show = V != 0 || (H == HF_RAW_32_34 && Message != HF_MESSAGE_TYPE && Message != HF_MESSAGE_15);
            if (!Show)
                continue;
            Item() << Low.Name << '(';
            if (H == HF_RAW_32_34) {
                OS << V;
            } else {
                const char *Comma = "";
                // Bits 0 and 2 set print as "(0, 2)".
                for (unsigned Bit = 0; Bit < 8; ++Bit)
                    if (V & (uint64_t(1) << Bit)) {
                        OS << Comma << Bit;
                        Comma = ", ";
                    }
            }
            OS << ')';
        } else if (pIsFlow(H)) {
            uint64_t Pair = drovane_flow_code_pair(unsigned(V));
            Item() << drovane_header_field(uint32_t(Pair)).Name;
            if (uint32_t(Pair >> 32) != 0)
                OS << ':' << drovane_header_field(uint32_t(Pair >> 32)).Name;
        } else {
            for (const DrovaneHeaderFieldRow *R : Records)
                if (R->Encoding == V) {
                    // A value with an empty name prints nothing, and no separator either, since
                    // Item is what writes it.
                    if (*R->Name != '\0')
                        Item() << R->Name;
                    break;
                }
        }
    }
}
