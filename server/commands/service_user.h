// The user that the packaged service and sync run as, and what it may read:
// `config` checks the config file for that user, since a file that root can
// read but the service cannot stops the service.
#pragma once

#include <optional>
#include <string>

namespace prelume::server {

// prelume, or the value of PRELUME_SERVICE_USER (a unit changed to run as
// another user).
std::string ServiceUser();

// Why the service's user cannot open `path` for reading (strerror's text:
// "Permission denied"), or nothing when it can, and also when that cannot be
// tried here: the user does not exist, or this process is neither root nor
// that user.
std::optional<std::string> ServiceUserCannotRead(const std::string& path);

}  // namespace prelume::server
