// The emission tables' rows and their generated row lookups.

#include "compiler/backend/drovane/mc/vexa_drovane_mc_tables.h"

#include <llvm/ADT/ArrayRef.h>

#include <algorithm>

using namespace llvm;

#define GET_drovane_instr_table_IMPL
#define GET_drovane_message_types_IMPL
#define GET_drovane_message_rules_IMPL
#define GET_drovane_clause_messages_IMPL
#define GET_drovane_source_info_IMPL
#define GET_drovane_feature_groups_IMPL
#define GET_drovane_modifier_names_IMPL
#define GET_drovane_mod_families_IMPL
#define GET_drovane_mod_values_IMPL
#define GET_drovane_mod_conditions_IMPL
#define GET_drovane_pairing_ranges_IMPL
#define GET_drovane_pairing_opcodes_IMPL
#define GET_drovane_mod_slots_IMPL
#define GET_drovane_mod_accepted_IMPL
#define GET_drovane_role_masks_IMPL
#define GET_drovane_header_fields_IMPL
#define GET_drovane_header_members_IMPL
#include "compiler/backend/drovane/isa/DrovaneGenSearchableTables.inc"

// Builds the emission tables' rows into the program and checks at compile time that their lengths
// match the row counts in the header. The arrays are visible here through the IMPL macros, while
// other code sees just the lookups and the counts, so this is where the two can be compared. A
// regenerated table with a row more or less stops the build until the enum is updated.
static_assert(std::size(drovane_instr_table) == DROVANE_INSTR_ENTRIES, "per-opcode entries");
static_assert(std::size(drovane_message_types) == DROVANE_MESSAGE_TYPES, "message types");
static_assert(std::size(drovane_message_rules) == DROVANE_MESSAGE_RULES, "message rules");
static_assert(std::size(drovane_clause_messages) == DROVANE_CLAUSE_MESSAGES, "clause messages");
static_assert(std::size(drovane_source_info) == DROVANE_SOURCE_INFOS, "source information");
static_assert(std::size(drovane_feature_groups) == DROVANE_FEATURE_GROUPS, "feature groups");
// drovane_modifier_by_name searches identifiers 1 to this count and reads each probed row without
// a null test, so a count that is too high would end in a null dereference.
static_assert(std::size(drovane_modifier_names) == DROVANE_MODIFIER_NAMES, "modifier names");
static_assert(std::size(drovane_mod_families) == DROVANE_MOD_FAMILIES, "families");
static_assert(std::size(drovane_mod_values) == DROVANE_MOD_VALUES, "family values");
static_assert(std::size(drovane_mod_conditions) == DROVANE_MOD_CONDITIONS, "conditions");
// pTables compares a role's start plus count with this number and reads a longer list as empty, so
// a count that is too low would silently drop valid slots. The accepted-modifier count below is
// used the same way.
static_assert(std::size(drovane_mod_slots) == DROVANE_MOD_SLOTS, "modifier slots");
static_assert(std::size(drovane_mod_accepted) == DROVANE_MOD_ACCEPTED, "accepted modifiers");
static_assert(std::size(drovane_role_masks) == DROVANE_ROLE_MASKS, "role masks");
static_assert(std::size(drovane_header_fields) == DROVANE_HEADER_FIELDS, "clause-header records");
static_assert(std::size(drovane_header_members) == DROVANE_HEADER_MEMBERS, "clause-header value lists");
