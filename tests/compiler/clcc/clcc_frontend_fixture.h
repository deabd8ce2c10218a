#ifndef CLCC_FRONTEND_FIXTURE_H
#define CLCC_FRONTEND_FIXTURE_H

// A target configuration of chosen hardware features and a compile of one
// source through the front-end instance as the compile step runs it: the
// instance, its headers, the main buffer "<source>" and "./" in the angled
// and quoted parts.

#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/MemoryBuffer.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "compiler/clcc/frontend/vexa_clcc_frontend.h"
#include "compiler/clcc/support/vexa_clcc_target_config.h"

namespace clcc_test {

// A configuration whose GPU has exactly the named features.
inline std::unique_ptr<clcc::target_config> config_with(const std::vector<const char *> &features)
{
    clcc::target_creation creation;
    for (const char *name : features)
        hwfeat_set_feature(creation.features, hwfeat_feature_index(name), 1);
    return std::make_unique<clcc::target_config>(creation, false);
}

inline std::unique_ptr<clcc::target_config> first_generation()
{
    return config_with({"Family_drovane"});
}

inline std::unique_ptr<clcc::target_config> second_generation()
{
    return config_with({"Family_sylmark"});
}

struct compile_result {
    uint32_t status = 0;
    std::unique_ptr<llvm::Module> module;
};

inline compile_result compile(clcc::target_config &config, llvm::LLVMContext &context, const std::string &source,
                              const std::vector<std::pair<std::string, std::string>> &headers = {})
{
    compile_result result;
    std::unique_ptr<clcc::frontend_instance> instance = clcc::frontend_instance::create(config, &result.status);
    if (!instance)
        return result;
    for (const auto &header : headers)
        instance->add_header(header.first.data(), header.first.size(), header.second.data(), header.second.size());
    instance->set_main_buffer(llvm::MemoryBuffer::getMemBufferCopy(source, "<source>"));
    if (!instance->add_search_directory("./", clcc::frontend_instance::SEARCH_ANGLED) ||
        !instance->add_search_directory("./", clcc::frontend_instance::SEARCH_QUOTED)) {
        result.status = 32;
        return result;
    }
    result.status = instance->parse("", 0, context, &result.module);
    return result;
}

} // namespace clcc_test

#endif
