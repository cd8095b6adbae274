/*
 * Gives test database servers a private folder and an unprivileged user. DatabaseServerUser makes
 * the choice, and both the folder's owner and the command line follow it, so that the server can
 * write where it is told to.
 */
#include "tests/support/database_folder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace prelume::test {

ServerUser DatabaseServerUser() {
    ServerUser user{false, static_cast<unsigned>(::geteuid()), static_cast<unsigned>(::getegid())};
    if (user.uid != 0) return user;
    const passwd* postgres = ::getpwnam("postgres");
    if (!postgres) throw std::runtime_error("tests run as root need the postgres user (package postgresql)");
    return {true, postgres->pw_uid, postgres->pw_gid};
}

DatabaseFolder::DatabaseFolder(const std::string& prefix) {
    std::string path = "/tmp/" + prefix + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so `path` must be modifiable. The folder is
    // open to its creator only, hence the chown below for a switched user.
    if (!::mkdtemp(path.data())) throw std::runtime_error(std::string("mkdtemp failed: ") + std::strerror(errno));
    path_ = path;
    const ServerUser user = DatabaseServerUser();
    if (user.switched && ::chown(path_.c_str(), user.uid, user.gid) != 0) {
        throw std::runtime_error("cannot give " + path_ + " to the postgres user: " + std::strerror(errno));
    }
}

DatabaseFolder::~DatabaseFolder() {
    std::error_code ignored;
    // The error_code overload reports failures without throwing, which suits a destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::pair<std::string, std::vector<std::string>> AsServerUser(const std::string& program,
                                                              const std::vector<std::string>& args) {
    if (!DatabaseServerUser().switched) return {program, args};
    // setpriv runs the program in place (no child of its own), so signals reach the server itself.
    std::vector<std::string> all{"--reuid=postgres", "--regid=postgres", "--init-groups", "--", program};
    // "initdb -D x" becomes "setpriv --reuid=postgres ... -- initdb -D x"; the "--" keeps setpriv
    // from reading the program's options as its own.
    all.insert(all.end(), args.begin(), args.end());
    return {"setpriv", all};
}

}  // namespace prelume::test
