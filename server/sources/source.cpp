#include "server/sources/source.h"

#include "server/base/error.h"

#include <string>

namespace prelume::server {

void RefusePassword(std::string_view where) {
    throw UsageError(
        std::string("--source holds a password, which ps shows to every user of this machine: put it in ") +
        std::string(where) + " or in the environment variable " + kSourcePasswordVariable);
}

}  // namespace prelume::server
