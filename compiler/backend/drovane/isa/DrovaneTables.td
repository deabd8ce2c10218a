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
