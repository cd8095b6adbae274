// Who owns a catalogue file. The packaged service and sync run as the user
// that owns /var/lib/prelume; a catalogue that root makes there must be that
// user's, or the service cannot write it (nor its -wal and -shm files).
#pragma once

#include <string>

namespace prelume::server {

// Run as root, gives the new file `fd`, to be linked at `path`, the owner and
// group of the folder it goes in, when that folder is another user's; SQLite,
// run as root, gives the -wal and -shm files the owner of their database.
void GiveToFolderOwner(int fd, const std::string& path);

// Why this process cannot write the catalogue at `path`: the first of the
// file, its -wal and -shm files and its folder that it may not write, with
// its owner and the fix ("; /var/lib/prelume/catalogue.db belongs to root
// ..."), or empty when it may write all of them or they are on a read-only
// file system (which no owner can write).
std::string NotWritableHint(const std::string& path);

}  // namespace prelume::server
