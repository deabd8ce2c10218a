#ifndef VEXA_LLX_METADATA_H
#define VEXA_LLX_METADATA_H

// The module, function and symbol records the compiler carries through LLVM
// IR. The LLVM we link lets no metadata class be added from outside, so a
// record rides in a carrier: a distinct tuple of two strings, the tag
// ("vexa.module", "vexa.function" or "vexa.symbol") and the record's YAML
// text. The record itself sits in the context's arena and is found through
// the binding's table of carriers; a carrier met without an entry (parsed
// from text, read from bitcode, cloned by LLVM) has its text decoded once.
// LLVM prints, parses, writes and reads the carriers as the plain metadata
// they are, so a record's text must be current before that:
// vexa_metadata_sync brings it up to date.
//
// Carriers hang where the compiler's builders put them, each inside a
// one-operand tuple: named metadata "module_metadata", the function
// attachment "function_metadata" and one entry per symbol of named metadata
// "symbols".

#include "compiler/interface/vexa_ccomp.h"
#include "compiler/vbs2/vexa_vbs2_chunks.h"

#include <llvm/ADT/StringRef.h>
#include <llvm/Transforms/Utils/ValueMapper.h>

#include <string>
#include <vector>

namespace llvm {
class Function;
class LLVMContext;
class MDTuple;
class Metadata;
class Module;
} // namespace llvm

namespace vexa {

using VexaModuleMetadata = cmpbe_chunk_VBS2;
using VexaFunctionMetadata = cmpbe_chunk_EBIN;
using VexaSymbol = cmpbe_chunk_SYMB;
// The type descriptor of a symbol, a member or an output.
using VexaTypeDesc = cmpbe_chunk_TYPE;

enum VexaMDKind : unsigned {
    VexaModuleMDKind = 32,
    VexaFunctionMDKind = 33,
    VexaSymbolMDKind = 34,
};

// A handle on a carrier, or an empty one.
class VexaMD {
  public:
    VexaMD() = default;
    // The handle of a carrier; empty for any other metadata.
    static VexaMD get(const llvm::Metadata *MD);
    // A new carrier of Kind for Record (null: a carrier without a record),
    // its text made from the record, entered in the context's table. Empty
    // when Kind is none of the three or the context has no arena.
    static VexaMD create(llvm::LLVMContext &Context, unsigned Kind, void *Record);

    explicit operator bool() const { return Carrier != nullptr; }
    bool operator==(const VexaMD &Other) const { return Carrier == Other.Carrier; }
    bool operator!=(const VexaMD &Other) const { return Carrier != Other.Carrier; }

    // VexaModuleMDKind to VexaSymbolMDKind; 0 for an empty handle.
    unsigned getMetadataID() const;
    llvm::MDTuple *getCarrier() const { return Carrier; }
    // The text the carrier holds now.
    llvm::StringRef getText() const;
    // The record, decoded from the text when the carrier has no entry yet;
    // null for a carrier without a record, and in a context without arena.
    void *getRecordPointer() const;

  protected:
    explicit VexaMD(llvm::MDTuple *C) : Carrier(C) {}
    llvm::MDTuple *Carrier = nullptr;
};

template <unsigned Kind, typename RecordT> class VexaRecordMD : public VexaMD {
  public:
    using RecordType = RecordT;
    static constexpr unsigned MDKind = Kind;

    VexaRecordMD() = default;
    static VexaRecordMD get(const llvm::Metadata *MD)
    {
        VexaMD Node = VexaMD::get(MD);
        return Node.getMetadataID() == Kind ? VexaRecordMD(Node.getCarrier()) : VexaRecordMD();
    }
    static VexaRecordMD create(llvm::LLVMContext &Context, RecordT *Record)
    {
        return VexaRecordMD(VexaMD::create(Context, Kind, Record).getCarrier());
    }
    RecordT *getRecord() const { return static_cast<RecordT *>(getRecordPointer()); }

  private:
    explicit VexaRecordMD(llvm::MDTuple *C) : VexaMD(C) {}
};

using VexaModuleMD = VexaRecordMD<VexaModuleMDKind, VexaModuleMetadata>;
using VexaFunctionMD = VexaRecordMD<VexaFunctionMDKind, VexaFunctionMetadata>;
using VexaSymbolMD = VexaRecordMD<VexaSymbolMDKind, VexaSymbol>;

// Enters the carrier and its record (null allowed) in the table of the
// context's binding. False for an empty handle or a context without arena.
bool addVexaMetadata(llvm::LLVMContext &Context, VexaMD Node, void *Record);

// The record's text: a whole YAML document; empty for a carrier without a
// record.
std::string vexa_metadata_to_yaml(VexaMD Node);
// A new carrier of Kind holding Text, with the record read from it: no
// record when the text holds no YAML document; on a YAML error the message
// goes to standard error and the record keeps what was read before it.
// Empty when Kind is none of the three or the context has no arena.
VexaMD vexa_metadata_from_yaml(unsigned Kind, llvm::StringRef Text, llvm::LLVMContext &Context);
// Rewrites the text of every carrier with a record in the module's context
// from its record; to be called before the module is printed or written.
void vexa_metadata_sync(llvm::Module &M);
// After a clone into another module through VMap (CloneModule, or
// CloneFunction with module-level changes): each new carrier gets its own
// deep copy of the old carrier's record, one copy per old carrier. Carriers
// the mapping kept (a clone within one module) stay shared. False when an
// allocation failed; the carriers done so far keep their copies.
bool vexa_metadata_remap(llvm::ValueToValueMapTy &VMap);

// Deep copies into Dst from Arena: every field, and every array, string and
// sub-record anew (a name gets room for its length rounded up past the next
// multiple of 4, zero-filled behind it; other bytes their exact length).
// False as soon as an allocation fails; Dst must then not be used.
bool copyFrom(VexaModuleMetadata &Dst, const VexaModuleMetadata &Src, cmpbep_pool *Arena);
bool copyFrom(VexaFunctionMetadata &Dst, const VexaFunctionMetadata &Src, cmpbep_pool *Arena);
bool copyFrom(VexaSymbol &Dst, const VexaSymbol &Src, cmpbep_pool *Arena);

// The places of the carriers in a module.
VexaModuleMD getModuleMD(const llvm::Module &M);
void setModuleMD(llvm::Module &M, VexaModuleMD Node);
VexaFunctionMD getFunctionMD(const llvm::Function &F);
void setFunctionMD(llvm::Function &F, VexaFunctionMD Node);
std::vector<VexaSymbolMD> getSymbolMDs(const llvm::Module &M);
// Appends Node's entry to "symbols" and returns the entry (the one-operand
// tuple); null, and nothing appended, for an empty handle.
llvm::MDTuple *addSymbolMD(llvm::Module &M, VexaSymbolMD Node);
// The carrier inside one entry of "symbols" (or any one-operand tuple); an
// empty handle for anything else.
VexaSymbolMD getSymbolMD(const llvm::MDNode *Entry);

} // namespace vexa

#endif
