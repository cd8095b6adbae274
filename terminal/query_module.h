// The price query runs from a module of its own, libprelume-lookup.so: the
// lookup with libcurl, whose TLS, Kerberos, LDAP and SSH libraries are more
// than half of what the terminal would otherwise load before its first frame.
// The module is loaded when the first query runs and stays loaded.
#pragma once

#include "common/unique_fd.h"
#include "lookup/price_query.h"

#include <string>

namespace prelume {

inline constexpr const char* kQueryModuleName = "libprelume-lookup.so";

// What the module exports under the name kQueryEntryName: ConsultarPreco.
using QueryEntry = void (*)(QueryWindow& window, const QuerySettings& settings);
inline constexpr const char* kQueryEntryName = "PrelumeConsultarPreco";

class QueryModule {
public:
    // `fileName` is looked up as dlopen looks up a library: the program's
    // RUNPATH names the folder of the module (build tree or installation).
    explicit QueryModule(std::string fileName);

    // Runs ConsultarPreco from the module, loading it first if need be.
    // When it cannot be loaded, the display shows the query's error text, as
    // after a failed query, the reason goes to the standard error, and the
    // next query tries again.
    void Run(QueryWindow& window, const QuerySettings& settings);

private:
    bool Load();

    std::string fileName_;
    UniqueLibrary library_;
    QueryEntry entry_ = nullptr;
};

// The module the terminal's window queries through: one per process.
QueryModule& TerminalQueryModule();

}  // namespace prelume
