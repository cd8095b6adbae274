/*
 * Finds out whether the service's account can open a file by opening it under that account's
 * identity. The account named by ServiceUser is looked up first. A process that already has its
 * uid opens the file directly, while root forks a child that takes on the account and hands errno
 * back as its exit status.
 */
#include "server/commands/service_user.h"

#include "common/unique_fd.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace prelume::server {

std::string ServiceUser() {
    const char* user = std::getenv("PRELUME_SERVICE_USER");
    return user && *user ? user : "prelume";
}

std::optional<std::string> ServiceUserCannotRead(const std::string& path) {
    const std::string user = ServiceUser();
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    const auto tryOpen = [&]() -> int {
        const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        // The result is worked out before fd is destroyed, so closing the file cannot change the
        // errno returned.
        return fd ? 0 : errno;
    };
    int error = 0;
    if (::geteuid() == found->pw_uid) {
        error = tryOpen();
    } else if (::geteuid() == 0) {
        // The open tried as that user, with its groups: the permission bits,
        // ACLs and every folder on the way decide as they will for the service.
        std::vector<gid_t> groups(64);
        int count = static_cast<int>(groups.size());
        // When 64 places are too few, the call fails and sets count to the number needed: with 100
        // groups the second call gets room for 100.
        if (::getgrouplist(user.c_str(), found->pw_gid, groups.data(), &count) < 0) {
            groups.resize(static_cast<std::size_t>(count));
            if (::getgrouplist(user.c_str(), found->pw_gid, groups.data(), &count) < 0) return std::nullopt;
        }
        // Giving up root cannot be undone, so a child does it and this process keeps its identity.
        const pid_t child = ::fork();
        if (child < 0) return std::nullopt;
        if (child == 0) {
            // The order matters: after setuid has dropped root, setgroups and setgid would be
            // refused.
            if (::setgroups(static_cast<std::size_t>(count), groups.data()) != 0 || ::setgid(found->pw_gid) != 0 ||
                ::setuid(found->pw_uid) != 0) {
                ::_exit(255);
            }
            ::_exit(tryOpen());
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // 255 is kept for a failed switch of user. Like a child ended by a signal, it says nothing
        // about the file.
        if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return std::nullopt;
        error = WEXITSTATUS(status);
    } else {
        return std::nullopt;
    }
    if (error == 0) return std::nullopt;
    return std::strerror(error);
}

}  // namespace prelume::server
