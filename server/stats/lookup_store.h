// The lookup statistics on disk: a small SQLite file of the server's own
// (its state folder), not the catalogue, so that a chain's shared catalogue
// takes no write load from its servers' statistics. Written whole in one
// transaction; it holds no more than the tally's bounds.
#pragma once

#include "server/base/unique_sqlite.h"
#include "server/stats/lookup_tally.h"

#include <string>

namespace prelume::server {

class LookupStore {
public:
    // Opens or creates the file (and its folder). Throws ServerError.
    explicit LookupStore(const std::string& path);

    void ReadInto(LookupTally& tally);
    // Replaces what the file holds with `tally`. Throws ServerError.
    void Write(const LookupTally& tally);

    const std::string& Path() const { return path_; }

private:
    void Run(const char* sql);

    std::string path_;
    SqliteDatabase db_;
};

}  // namespace prelume::server
