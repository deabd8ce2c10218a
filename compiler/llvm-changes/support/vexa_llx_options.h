#ifndef VEXA_LLX_OPTIONS_H
#define VEXA_LLX_OPTIONS_H

// Command-line options that several copies of the library in one process
// share. The platform variants each carry the compiler but share one LLVM,
// whose registry takes a name once and aborts on a second definition: an
// option is looked up by name first and only defined when absent.

#include <llvm/ADT/StringMap.h>
#include <llvm/Support/CommandLine.h>

#include <string>
#include <type_traits>

namespace vexa {

// Whether LLVM's own library holds the virtual table of cl::opt<T> (its
// explicit instantiations). Only then may an option found by name be
// type-checked: an option another copy of the library made outlives that
// copy's unloading in LLVM's registry, its virtual table with the copy.
template <typename T> constexpr bool vexa_option_type_in_llvm()
{
    return std::is_same<T, bool>::value || std::is_same<T, int>::value || std::is_same<T, unsigned>::value ||
           std::is_same<T, char>::value || std::is_same<T, std::string>::value;
}

// The option of that name when it exists, else a new one built with the
// given modifiers (kept by LLVM's registry for the rest of the process).
// For the value types LLVM instantiates, null when the name is taken by an
// option of another type; for other types the name is taken to be ours
// (its value is read without touching the option's virtual table).
template <typename T, typename... Mods>
llvm::cl::opt<T> *vexa_find_or_register_option(const char *Name, const Mods &...Modifiers)
{
    llvm::StringMap<llvm::cl::Option *> &Registered = llvm::cl::getRegisteredOptions();
    auto Found = Registered.find(Name);
    if (Found != Registered.end()) {
        if constexpr (vexa_option_type_in_llvm<T>())
            return dynamic_cast<llvm::cl::opt<T> *>(Found->second);
        else
            return static_cast<llvm::cl::opt<T> *>(Found->second);
    }
    return new llvm::cl::opt<T>(llvm::StringRef(Name), Modifiers...);
}

// One option: its LLVM option, or, when the name is taken by an option of
// another type, a value of its own that starts at the default.
template <typename T> class VexaOptionRef {
  public:
    VexaOptionRef(llvm::cl::opt<T> *Option, const T &Default) : Option(Option), Fallback(Default) {}

    const T &get() const { return Option ? Option->getValue() : Fallback; }
    void set(const T &Value)
    {
        if (Option)
            Option->setValue(Value);
        else
            Fallback = Value;
    }
    llvm::cl::opt<T> *option() const { return Option; }

  private:
    llvm::cl::opt<T> *Option;
    T Fallback;
};

} // namespace vexa

#endif
