// The Windows build's query, reached from Linux test programs: the lookup's
// test tables link this instead of the lookup's own ConsultarPreco, so each
// case runs prelume-query.exe under Wine against the case's Linux server.
#pragma once

#include <string>

namespace prelume::test {

// The command that runs prelume-query.exe under Wine (PRELUME_QUERY_PROGRAM,
// set by the Windows build's CTest); throws when it is not set.
std::string WindowsQueryProgram();

}  // namespace prelume::test
