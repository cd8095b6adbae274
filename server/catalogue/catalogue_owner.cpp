#include "server/catalogue/catalogue_owner.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace prelume::server {

namespace {

std::string Folder(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

std::string UserName(uid_t uid) {
    const passwd* user = ::getpwuid(uid);
    return user ? user->pw_name : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    const group* found = ::getgrgid(gid);
    return found ? found->gr_name : std::to_string(gid);
}

}  // namespace

void GiveToFolderOwner(int fd, const std::string& path) {
    if (::geteuid() != 0) return;
    struct stat folder {};
    if (::stat(Folder(path).c_str(), &folder) != 0 || folder.st_uid == 0) return;
    // Failing that, the file stays root's and the message of a later write says so.
    [[maybe_unused]] const int ignored = ::fchown(fd, folder.st_uid, folder.st_gid);
}

std::string NotWritableHint(const std::string& path) {
    const std::string me = UserName(::geteuid());
    const std::string fix = "chown " + me + ":" + GroupName(::getegid()) + " " + path + " " + path + "-wal " + path +
                            "-shm (those that exist), or run the command as the catalogue's owner (runuser -u "
                            "OWNER -- prelume-server ...)";
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string file = path + suffix;
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0 || ::access(file.c_str(), W_OK) == 0) continue;
        if (errno == EROFS) return "";  // no owner can write there
        const std::string reason = std::strerror(errno);
        return "; " + file + " belongs to " + UserName(st.st_uid) + ":" + GroupName(st.st_gid) + " and user " + me +
               " may not write it (" + reason + "): " + fix;
    }
    const std::string folder = Folder(path);
    if (::access(folder.c_str(), W_OK) != 0 && errno != EROFS) {
        const std::string reason = std::strerror(errno);
        struct stat st {};
        const std::string owner = ::stat(folder.c_str(), &st) == 0 ? UserName(st.st_uid) : "?";
        return "; user " + me + " may not write to the folder " + folder + " (" + reason + ", owner " + owner +
               "), where the catalogue's -wal and -shm files go";
    }
    return "";
}

}  // namespace prelume::server
