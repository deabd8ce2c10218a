#ifndef TESTS_SUPPORT_VEXA_OPTION_SCOPE_H
#define TESTS_SUPPORT_VEXA_OPTION_SCOPE_H

// Sets a registered LLVM option of type T for one scope and puts its old
// value back at the end; a name nobody registered is a test failure.

#include <llvm/Support/CommandLine.h>

#include <gtest/gtest.h>

template <typename T> class VexaOptionScope {
  public:
    VexaOptionScope(const char *Name, T Value)
    {
        auto &Registered = llvm::cl::getRegisteredOptions();
        auto Found = Registered.find(Name);
        EXPECT_NE(Found, Registered.end()) << Name;
        if (Found == Registered.end())
            return;
        Option = static_cast<llvm::cl::opt<T> *>(Found->second);
        Old = Option->getValue();
        Option->setValue(Value);
    }
    ~VexaOptionScope()
    {
        if (Option)
            Option->setValue(Old);
    }
    VexaOptionScope(const VexaOptionScope &) = delete;
    VexaOptionScope &operator=(const VexaOptionScope &) = delete;

  private:
    llvm::cl::opt<T> *Option = nullptr;
    T Old = T();
};

#endif
