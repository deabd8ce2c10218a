//===-- DrovaneTables.td - Drovane searchable tables ----------------------===//
//
// The constant tables that the emission group's per-opcode tables join here.
//
//===----------------------------------------------------------------------===//

include "llvm/TableGen/SearchableTable.td"

// drovane_operand_role_range: {first role, end role} per cursor filter 0-6.
class DrovaneOperandRoleRange<int filter, int first, int end> {
  bits<8> Filter = filter;
  bits<8> First = first;
  bits<8> End = end;
}
def drovane_operand_role_range : GenericTable {
  let FilterClass = "DrovaneOperandRoleRange";
  let CppTypeName = "DrovaneOperandRoleRange";
  let Fields = ["Filter", "First", "End"];
  let PrimaryKey = ["Filter"];
  let PrimaryKeyName = "drovane_lookup_operand_role_range";
}
def : DrovaneOperandRoleRange<0, 1, 3>;   // destinations
def : DrovaneOperandRoleRange<1, 3, 9>;   // sources
def : DrovaneOperandRoleRange<2, 1, 9>;   // destinations, then sources
def : DrovaneOperandRoleRange<3, 15, 16>; // trailing operand
def : DrovaneOperandRoleRange<4, 9, 15>;  // source modifiers
def : DrovaneOperandRoleRange<5, 9, 16>;  // modifiers, then trailing operand
def : DrovaneOperandRoleRange<6, 1, 15>;  // all

//===----------------------------------------------------------------------===//
// The emission tables. Their rows are DrovaneEmissionRows.td, which
// tools/drovane_tables.py writes (the rows the instruction set fixes, the
// rest by the rules stated there). Every table has an index field as its
// primary key, so that tblgen keeps row order; the C++ side reads the arrays
// by index (compiler/backend/drovane/mc). A field that may be -1 is all ones
// at its width.
//===----------------------------------------------------------------------===//

// The per-opcode entry of opcodes 354-1964 (index n - 354). The per-role
// arrays (roles 9-15) are seven fields each, in role order.
class DrovaneInstrRow<int index, int fixed, int fixedMask, int group, int srcStart, int srcCount,
                      int message, int alt, int altKind, int placement, int pairing,
                      int slotStart0, int slotStart1, int slotStart2, int slotStart3, int slotStart4, int slotStart5, int slotStart6, int slotCount0, int slotCount1, int slotCount2, int slotCount3, int slotCount4, int slotCount5, int slotCount6, int acceptedStart0, int acceptedStart1, int acceptedStart2, int acceptedStart3, int acceptedStart4, int acceptedStart5, int acceptedStart6, int acceptedCount0, int acceptedCount1, int acceptedCount2, int acceptedCount3, int acceptedCount4, int acceptedCount5, int acceptedCount6, int roleMask0, int roleMask1, int roleMask2, int roleMask3, int roleMask4, int roleMask5, int roleMask6> {
  bits<16> Index = index;
  bits<32> FixedBits = fixed;
  bits<32> FixedMask = fixedMask;
  bits<8> FeatureGroup = group;
  bits<16> SourceStart = srcStart;
  bits<8> SourceCount = srcCount;
  bits<16> MessageType = message;
  bits<16> Alternative = alt;
  bits<8> AlternativeKind = altKind;
  bits<8> Placement = placement;
  bits<8> PairingMask = pairing;
  bits<16> SlotStart0 = slotStart0;
  bits<16> SlotStart1 = slotStart1;
  bits<16> SlotStart2 = slotStart2;
  bits<16> SlotStart3 = slotStart3;
  bits<16> SlotStart4 = slotStart4;
  bits<16> SlotStart5 = slotStart5;
  bits<16> SlotStart6 = slotStart6;
  bits<8> SlotCount0 = slotCount0;
  bits<8> SlotCount1 = slotCount1;
  bits<8> SlotCount2 = slotCount2;
  bits<8> SlotCount3 = slotCount3;
  bits<8> SlotCount4 = slotCount4;
  bits<8> SlotCount5 = slotCount5;
  bits<8> SlotCount6 = slotCount6;
  bits<16> AcceptedStart0 = acceptedStart0;
  bits<16> AcceptedStart1 = acceptedStart1;
  bits<16> AcceptedStart2 = acceptedStart2;
  bits<16> AcceptedStart3 = acceptedStart3;
  bits<16> AcceptedStart4 = acceptedStart4;
  bits<16> AcceptedStart5 = acceptedStart5;
  bits<16> AcceptedStart6 = acceptedStart6;
  bits<8> AcceptedCount0 = acceptedCount0;
  bits<8> AcceptedCount1 = acceptedCount1;
  bits<8> AcceptedCount2 = acceptedCount2;
  bits<8> AcceptedCount3 = acceptedCount3;
  bits<8> AcceptedCount4 = acceptedCount4;
  bits<8> AcceptedCount5 = acceptedCount5;
  bits<8> AcceptedCount6 = acceptedCount6;
  bits<8> RoleMask0 = roleMask0;
  bits<8> RoleMask1 = roleMask1;
  bits<8> RoleMask2 = roleMask2;
  bits<8> RoleMask3 = roleMask3;
  bits<8> RoleMask4 = roleMask4;
  bits<8> RoleMask5 = roleMask5;
  bits<8> RoleMask6 = roleMask6;
}
def drovane_instr_table : GenericTable {
  let FilterClass = "DrovaneInstrRow";
  let CppTypeName = "DrovaneInstrTableEntry";
  let Fields = ["FixedBits", "FixedMask", "FeatureGroup", "SourceStart", "SourceCount",
                "MessageType", "Alternative", "AlternativeKind", "Placement", "PairingMask",
                "SlotStart0", "SlotStart1", "SlotStart2", "SlotStart3", "SlotStart4", "SlotStart5", "SlotStart6", "SlotCount0", "SlotCount1", "SlotCount2", "SlotCount3", "SlotCount4", "SlotCount5", "SlotCount6", "AcceptedStart0", "AcceptedStart1", "AcceptedStart2", "AcceptedStart3", "AcceptedStart4", "AcceptedStart5", "AcceptedStart6", "AcceptedCount0", "AcceptedCount1", "AcceptedCount2", "AcceptedCount3", "AcceptedCount4", "AcceptedCount5", "AcceptedCount6", "RoleMask0", "RoleMask1", "RoleMask2", "RoleMask3", "RoleMask4", "RoleMask5", "RoleMask6", "Index"];
  let PrimaryKey = ["Index"];
  let PrimaryKeyName = "drovane_instr_table_row";
}

// Message types: {code, first rule, rule count}; rules {kind, replacement
// type, modifier, role, previous opcode} (kind 0 reads modifier and role,
// kind 1 the opcode).
class DrovaneMessageType<int index, int msgCode, int first, int count> {
  bits<8> Index = index;
  bits<16> Code = msgCode;
  bits<8> FirstRule = first;
  bits<8> RuleCount = count;
}
def drovane_message_types : GenericTable {
  let FilterClass = "DrovaneMessageType";
  let CppTypeName = "DrovaneMessageTypeEntry";
  let Fields = ["Code", "FirstRule", "RuleCount", "Index"];
  let PrimaryKey = ["Index"];
  let PrimaryKeyName = "drovane_message_type_row";
}
class DrovaneMessageRule<int index, int kind, int repl, int mod, int role, int opcode> {
  bits<8> Index = index;
  bits<8> Kind = kind;
  bits<8> Replacement = repl;
  bits<16> Modifier = mod;
  bits<16> Role = role;
  bits<32> Opcode = opcode;
}
def drovane_message_rules : GenericTable {
  let FilterClass = "DrovaneMessageRule";
  let CppTypeName = "DrovaneMessageTypeRule";
  let Fields = ["Kind", "Replacement", "Modifier", "Role", "Opcode", "Index"];
  let PrimaryKey = ["Index"];
  let PrimaryKeyName = "drovane_message_rule_row";
}

// The messages a clause sends by one member's opcode: {LLVM opcode, type}.
class DrovaneClauseMessage<int opcode, int type> {
  bits<32> Opcode = opcode;
  bits<8> Type = type;
}
def drovane_clause_messages : GenericTable {
  let FilterClass = "DrovaneClauseMessage";
  let CppTypeName = "DrovaneClauseMessageEntry";
  let Fields = ["Opcode", "Type"];
  let PrimaryKey = ["Opcode"];
  let PrimaryKeyName = "drovane_clause_message_row";
}
// Source information: {role, position A, position B, width, value, mask,
// class word}.
class DrovaneSourceInfoRow<int index, int role, int posA, int posB, int width, int value, int mask,
                           int word> {
  bits<8> Index = index;
  bits<32> Role = role;
  bits<8> PositionA = posA;
  bits<8> PositionB = posB;
  bits<8> Width = width;
  bits<8> Value = value;
  bits<32> Mask = mask;
  bits<32> ClassWord = word;
}
def drovane_source_info : GenericTable {
  let FilterClass = "DrovaneSourceInfoRow";
  let CppTypeName = "DrovaneSourceInfo";
  let Fields = ["Role", "PositionA", "PositionB", "Width", "Value", "Mask", "ClassWord", "Index"];
  let PrimaryKey = ["Index"];
  let PrimaryKeyName = "drovane_source_info_row";
}

// Feature groups: required values and masks over the three feature words,
// in 32-bit halves (tblgen-14 writes values of 32 bits and more as
// sign-extended 32-bit ones).
class DrovaneFeatureGroup<int index, list<int> values, list<int> masks> {
  bits<8> Index = index;
  bits<32> V0 = values[0];
  bits<32> V1 = values[1];
  bits<32> V2 = values[2];
  bits<32> V3 = values[3];
  bits<32> V4 = values[4];
  bits<32> V5 = values[5];
  bits<32> M0 = masks[0];
  bits<32> M1 = masks[1];
  bits<32> M2 = masks[2];
  bits<32> M3 = masks[3];
  bits<32> M4 = masks[4];
  bits<32> M5 = masks[5];
}
def drovane_feature_groups : GenericTable {
  let FilterClass = "DrovaneFeatureGroup";
  let CppTypeName = "DrovaneFeatureGroup";
  let Fields = ["V0", "V1", "V2", "V3", "V4", "V5", "M0", "M1", "M2", "M3", "M4", "M5", "Index"];
  let PrimaryKey = ["Index"];
  let PrimaryKeyName = "drovane_feature_group_row";
}

// Modifier names, sorted; identifier = position + 1.
class DrovaneModifierName<int id, string name> {
  bits<8> Id = id;
  string Name = name;
}
def drovane_modifier_names : GenericTable {
  let FilterClass = "DrovaneModifierName";
  let CppTypeName = "DrovaneModifierName";
  let Fields = ["Name", "Id"];
  let PrimaryKey = ["Id"];
  let PrimaryKeyName = "drovane_modifier_name_row";
}

// Families {kind, width, default, first source, second source, value
// count, first value}, their values {identifier, encoding, flag}, the
// conditions {mask, value}.
class DrovaneModFamily<int index, int kind, int width, int default, int s1, int s2, int count,
                       int first> {
  bits<16> Index = index;
  bits<8> Kind = kind;
  bits<8> Width = width;
  bits<8> Default = default;
  bits<8> FirstSource = s1;
  bits<8> SecondSource = s2;
  bits<8> ValueCount = count;
  bits<16> FirstValue = first;
}
def drovane_mod_families : GenericTable {
  let FilterClass = "DrovaneModFamily";
  let CppTypeName = "DrovaneModFamily";
  let Fields = ["Kind", "Width", "Default", "FirstSource", "SecondSource", "ValueCount", "FirstValue",
                "Index"];
  let PrimaryKey = ["Index"];
  let PrimaryKeyName = "drovane_mod_family_row";
}
class DrovaneModValue<int index, int id, int enc, int flag> {
  bits<16> Index = index;
  bits<16> Id = id;
  bits<8> Encoding = enc;
  bits<8> Flag = flag;
}
def drovane_mod_values : GenericTable {
  let FilterClass = "DrovaneModValue";
  let CppTypeName = "DrovaneModValue";
  let Fields = ["Id", "Encoding", "Flag", "Index"];
  let PrimaryKey = ["Index"];
  let PrimaryKeyName = "drovane_mod_value_row";
}
class DrovaneModCondition<int id, int mask, int value> {
  bits<16> Id = id;
  bits<16> Mask = mask;
  bits<16> Value = value;
}
def drovane_mod_conditions : GenericTable {
  let FilterClass = "DrovaneModCondition";
  let CppTypeName = "DrovaneModCondition";
  let Fields = ["Mask", "Value", "Id"];
  let PrimaryKey = ["Id"];
  let PrimaryKeyName = "drovane_mod_condition_row";
}

// Pairing-flag opcode lists: {first, count} per family 0-7 into the opcodes.
class DrovanePairingRange<int family, int first, int count> {
  bits<8> Family = family;
  bits<8> First = first;
  bits<8> Count = count;
}
def drovane_pairing_ranges : GenericTable {
  let FilterClass = "DrovanePairingRange";
  let CppTypeName = "DrovanePairingRange";
  let Fields = ["First", "Count", "Family"];
  let PrimaryKey = ["Family"];
  let PrimaryKeyName = "drovane_pairing_range_row";
}
class DrovanePairingOpcode<int index, int opcode> {
  bits<8> Index = index;
  bits<32> Opcode = opcode;
}
def drovane_pairing_opcodes : GenericTable {
  let FilterClass = "DrovanePairingOpcode";
  let CppTypeName = "DrovanePairingOpcode";
  let Fields = ["Opcode", "Index"];
  let PrimaryKey = ["Index"];
  let PrimaryKeyName = "drovane_pairing_opcode_row";
}

// Per-opcode, per-role lists: modifier slots {family, bit position, default
// encoding}, accepted modifiers {identifier, family, slot index, bit
// position}, role masks {low half, high half}.
class DrovaneModSlot<int index, int family, int pos, int default> {
  bits<16> Index = index;
  bits<16> Family = family;
  bits<8> Position = pos;
  bits<8> Default = default;
}
def drovane_mod_slots : GenericTable {
  let FilterClass = "DrovaneModSlot";
  let CppTypeName = "DrovaneModSlot";
  let Fields = ["Family", "Position", "Default", "Index"];
  let PrimaryKey = ["Index"];
  let PrimaryKeyName = "drovane_mod_slot_row";
}
class DrovaneModAccepted<int index, int id, int family, int slot, int pos> {
  bits<16> Index = index;
  bits<16> Id = id;
  bits<16> Family = family;
  bits<8> Slot = slot;
  bits<8> Position = pos;
}
def drovane_mod_accepted : GenericTable {
  let FilterClass = "DrovaneModAccepted";
  let CppTypeName = "DrovaneModAccepted";
  let Fields = ["Id", "Family", "Slot", "Position", "Index"];
  let PrimaryKey = ["Index"];
  let PrimaryKeyName = "drovane_mod_accepted_row";
}
class DrovaneRoleMask<int index, int low, int high> {
  bits<8> Index = index;
  bits<32> Low = low;
  bits<32> High = high;
}
def drovane_role_masks : GenericTable {
  let FilterClass = "DrovaneRoleMask";
  let CppTypeName = "DrovaneRoleMask";
  let Fields = ["Low", "High", "Index"];
  let PrimaryKey = ["Index"];
  let PrimaryKeyName = "drovane_role_mask_row";
}


// The split table: {part opcode (LLVM's), 16 operand words}, the word of
// role r at Word(r - 1). An opcode's parts are the rows from its
// alternative on.
class DrovaneSplitRow<int index, int opcode, int w0, int w1, int w2, int w3, int w4, int w5, int w6, int w7, int w8, int w9, int w10, int w11, int w12, int w13, int w14, int w15> {
  bits<16> Index = index;
  bits<32> Opcode = opcode;
  bits<32> Word0 = w0;
  bits<32> Word1 = w1;
  bits<32> Word2 = w2;
  bits<32> Word3 = w3;
  bits<32> Word4 = w4;
  bits<32> Word5 = w5;
  bits<32> Word6 = w6;
  bits<32> Word7 = w7;
  bits<32> Word8 = w8;
  bits<32> Word9 = w9;
  bits<32> Word10 = w10;
  bits<32> Word11 = w11;
  bits<32> Word12 = w12;
  bits<32> Word13 = w13;
  bits<32> Word14 = w14;
  bits<32> Word15 = w15;
}
def drovane_split_parts : GenericTable {
  let FilterClass = "DrovaneSplitRow";
  let CppTypeName = "DrovaneSplitPart";
  let Fields = ["Opcode", "Word0", "Word1", "Word2", "Word3", "Word4", "Word5", "Word6", "Word7", "Word8", "Word9", "Word10", "Word11", "Word12", "Word13", "Word14", "Word15", "Index"];
  let PrimaryKey = ["Index"];
  let PrimaryKeyName = "drovane_split_part_row";
}

// The special FAU sources: {code, name} (code 7 has none; 16 is no source).
// Looked up by code and by exact name.
class DrovaneFauSpecialRow<int fauCode, string name> {
  bits<8> Code = fauCode;
  string Name = name;
}
def drovane_fau_specials : GenericTable {
  let FilterClass = "DrovaneFauSpecialRow";
  let CppTypeName = "DrovaneFauSpecial";
  let Fields = ["Code", "Name"];
  let PrimaryKey = ["Code"];
  let PrimaryKeyName = "drovane_fau_special_row_by_code";
}
def drovane_fau_special_row_by_name : SearchIndex {
  let Table = drovane_fau_specials;
  let Key = ["Name"];
}
def : DrovaneFauSpecialRow<1, "lane_id">;
def : DrovaneFauSpecialRow<2, "warp_id">;
def : DrovaneFauSpecialRow<3, "core_id">;
def : DrovaneFauSpecialRow<4, "framebuffer_size">;
def : DrovaneFauSpecialRow<5, "atest_datum">;
def : DrovaneFauSpecialRow<6, "sample">;
foreach i = 0-7 in
  def : DrovaneFauSpecialRow<!add(8, i), "blend_descriptor_"#i>;

// The clause-header fields: 57 records, identifiers 2-58, each {group,
// bit offset, width, own encoding} and the value identifiers a field lists
// (FirstMember / MemberCount into drovane_header_members). The names are
// empty in every record. A value record has its field's offset and width
// and its own encoding.
class DrovaneHeaderFieldRow<int id, int group, int offset, int width, int encoding,
                            int firstMember = 0, int memberCount = 0> {
  bits<32> Id = id;
  string Name = "";
  string Text = "";
  bits<8> Group = group;
  bits<8> Offset = offset;
  bits<8> Width = width;
  bits<8> Encoding = encoding;
  bits<8> FirstMember = firstMember;
  bits<8> MemberCount = memberCount;
}
def drovane_header_fields : GenericTable {
  let FilterClass = "DrovaneHeaderFieldRow";
  let CppTypeName = "DrovaneHeaderFieldRow";
  let Fields = ["Id", "Name", "Text", "Group", "Offset", "Width", "Encoding", "FirstMember", "MemberCount"];
  let PrimaryKey = ["Id"];
  let PrimaryKeyName = "drovane_header_field_row";
}
class DrovaneHeaderMember<int index, int id> {
  bits<8> Index = index;
  bits<32> Id = id;
}
def drovane_header_members : GenericTable {
  let FilterClass = "DrovaneHeaderMember";
  let CppTypeName = "DrovaneHeaderMember";
  let Fields = ["Id", "Index"];
  let PrimaryKey = ["Index"];
  let PrimaryKeyName = "drovane_header_member_row";
}
// Bits 5-6: field 4 with the values 5-7.
def : DrovaneHeaderFieldRow<4, 0, 5, 2, 0, 0, 3>;
foreach i = 1-3 in {
  def : DrovaneHeaderFieldRow<!add(4, i), 0, 5, 2, i>;
  def : DrovaneHeaderMember<!add(-1, i), !add(4, i)>;
}
def : DrovaneHeaderFieldRow<3, 0, 7, 1, 1>;
def : DrovaneHeaderFieldRow<58, 0, 8, 1, 1>;
// Bits 9-10: field 54 with the values 55-57.
def : DrovaneHeaderFieldRow<54, 0, 9, 2, 0, 3, 3>;
foreach i = 1-3 in {
  def : DrovaneHeaderFieldRow<!add(54, i), 0, 9, 2, i>;
  def : DrovaneHeaderMember<!add(2, i), !add(54, i)>;
}
// Bits 11-13, ShaderFlow: branch field 46 {br_uncond 47, br_pc 48}, flow
// field 50 {eos 49, ef_nbb 51, ef_bb 52, ef_we 53}.
def : DrovaneHeaderFieldRow<46, 1, 11, 3, 3, 6, 2>;
def : DrovaneHeaderFieldRow<47, 1, 11, 3, 0>;
def : DrovaneHeaderFieldRow<48, 1, 11, 3, 1>;
def : DrovaneHeaderMember<6, 47>;
def : DrovaneHeaderMember<7, 48>;
def : DrovaneHeaderFieldRow<50, 1, 11, 3, 3, 8, 4>;
def : DrovaneHeaderFieldRow<49, 1, 11, 3, 4>;
def : DrovaneHeaderFieldRow<51, 1, 11, 3, 5>;
def : DrovaneHeaderFieldRow<52, 1, 11, 3, 6>;
def : DrovaneHeaderFieldRow<53, 1, 11, 3, 7>;
def : DrovaneHeaderMember<8, 49>;
def : DrovaneHeaderMember<9, 51>;
def : DrovaneHeaderMember<10, 52>;
def : DrovaneHeaderMember<11, 53>;
def : DrovaneHeaderFieldRow<41, 1, 15, 1, 1>;
// Bit 16: 42 set, 43 clear.
def : DrovaneHeaderFieldRow<42, 1, 16, 1, 1>;
def : DrovaneHeaderFieldRow<43, 1, 16, 1, 0>;
def : DrovaneHeaderFieldRow<44, 1, 17, 1, 1>;
// Raw numbers and the bit set.
def : DrovaneHeaderFieldRow<45, 0, 18, 6, 0>;
def : DrovaneHeaderFieldRow<40, 1, 24, 8, 0>;
def : DrovaneHeaderFieldRow<39, 1, 32, 3, 0>;
// Bits 35-39: the message type, field 8; its values 9-21, 2, 22 encode
// 1-10 and 12-16 (11 is no value).
def : DrovaneHeaderFieldRow<8, 0, 35, 5, 0, 12, 15>;
foreach i = 1-10 in {
  def : DrovaneHeaderFieldRow<!add(8, i), 0, 35, 5, i>;
  def : DrovaneHeaderMember<!add(11, i), !add(8, i)>;
}
foreach i = 12-14 in {
  def : DrovaneHeaderFieldRow<!add(7, i), 0, 35, 5, i>;
  def : DrovaneHeaderMember<!add(10, i), !add(7, i)>;
}
def : DrovaneHeaderFieldRow<2, 0, 35, 5, 15>;
def : DrovaneHeaderMember<25, 2>;
def : DrovaneHeaderFieldRow<22, 0, 35, 5, 16>;
def : DrovaneHeaderMember<26, 22>;
// Bits 40-44: the second message-type field, 23; its values 24-38 encode
// 1-10 and 12-16.
def : DrovaneHeaderFieldRow<23, 1, 40, 5, 0, 27, 15>;
foreach i = 1-10 in {
  def : DrovaneHeaderFieldRow<!add(23, i), 1, 40, 5, i>;
  def : DrovaneHeaderMember<!add(26, i), !add(23, i)>;
}
foreach i = 12-16 in {
  def : DrovaneHeaderFieldRow<!add(22, i), 1, 40, 5, i>;
  def : DrovaneHeaderMember<!add(25, i), !add(22, i)>;
}

include "DrovaneEmissionRows.td"
