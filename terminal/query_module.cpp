#include "terminal/query_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <utility>
#include <vector>

namespace prelume {

namespace {

// The file dlopen would find for the program itself: a name without a slash
// is looked for in the folders the program's own search path lists (its
// RUNPATH, $ORIGIN expanded, then the system's). dlopen alone searches the
// RUNPATH of whatever object calls it, which is not the program when the
// call is intercepted (AddressSanitizer's runtime wraps dlopen).
std::string FindForProgram(const std::string& fileName) {
    if (fileName.find('/') != std::string::npos) return fileName;
    const UniqueLibrary program(dlopen(nullptr, RTLD_NOW));
    Dl_serinfo size{};
    if (!program || dlinfo(program.Get(), RTLD_DI_SERINFOSIZE, &size) != 0) return fileName;
    std::vector<char> buffer(size.dls_size);
    auto* info = reinterpret_cast<Dl_serinfo*>(buffer.data());
    *info = size;  // dlinfo wants the sizes it gave back in the buffer it fills
    if (dlinfo(program.Get(), RTLD_DI_SERINFO, info) != 0) return fileName;
    for (unsigned i = 0; i < info->dls_cnt; ++i) {
        const std::string candidate = std::string(info->dls_serpath[i].dls_name) + "/" + fileName;
        if (::access(candidate.c_str(), F_OK) == 0) return candidate;
    }
    return fileName;
}

}  // namespace

QueryModule::QueryModule(std::string fileName) : fileName_(std::move(fileName)) {}

bool QueryModule::Load() {
    if (entry_) return true;
    dlerror();
    // Never unmapped, not even when the handle is closed at exit: libcurl's
    // TLS and Kerberos libraries keep global state until the process ends.
    UniqueLibrary library(dlopen(FindForProgram(fileName_).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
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
