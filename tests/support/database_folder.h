// What the database servers that tests start share: a folder of their own
// that the unprivileged user they run as can write, a free loopback port, and
// that user's command line. PostgreSQL refuses to run as root, and tests run
// as root in CI: there the servers run as the `postgres` user that Debian's
// package creates.
#pragma once

#include <string>
#include <vector>

namespace prelume::test {

// The user the database servers run as: `postgres` under root, else the test's own.
struct ServerUser {
    bool switched = false;  // running as root: commands go through setpriv
    unsigned uid = 0;
    unsigned gid = 0;
};
ServerUser DatabaseServerUser();

// A new folder under /tmp owned by that user, removed with everything in it by ~DatabaseFolder.
class DatabaseFolder {
public:
    explicit DatabaseFolder(const std::string& prefix);
    ~DatabaseFolder();
    DatabaseFolder(const DatabaseFolder&) = delete;
    DatabaseFolder& operator=(const DatabaseFolder&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// `program args...` run as that user: the program and arguments for ChildProcess.
std::pair<std::string, std::vector<std::string>> AsServerUser(const std::string& program,
                                                              const std::vector<std::string>& args);

}  // namespace prelume::test
