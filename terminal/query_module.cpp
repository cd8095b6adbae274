#include "terminal/query_module.h"

#include <dlfcn.h>

#include <cstdio>
#include <utility>

namespace prelume {

QueryModule::QueryModule(std::string fileName) : fileName_(std::move(fileName)) {}

bool QueryModule::Load() {
    if (entry_) return true;
    dlerror();
    // Never unmapped, not even when the handle is closed at exit: libcurl's
    // TLS and Kerberos libraries keep global state until the process ends.
    UniqueLibrary library(dlopen(fileName_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
    void* entry = library ? dlsym(library.Get(), kQueryEntryName) : nullptr;
    if (!entry) {
        const char* reason = dlerror();
        std::fprintf(stderr, "prelume: cannot load the price query (%s): %s\n", fileName_.c_str(),
                     reason ? reason : "no reason given");
        return false;
    }
    library_ = std::move(library);
    entry_ = reinterpret_cast<QueryEntry>(entry);
    return true;
}

void QueryModule::Run(QueryWindow& window, const QuerySettings& settings) {
    if (!Load()) {
        window.SetDisplayText(std::string(kErrorText));
        return;
    }
    entry_(window, settings);
}

QueryModule& TerminalQueryModule() {
    static QueryModule module(kQueryModuleName);
    return module;
}

}  // namespace prelume
