// The catalogue in one SQLite file, in WAL mode: readers keep reading the last
// committed snapshot while a load writes, and see a load only once it commits.
#pragma once

#include "server/catalogue/catalogue.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;

namespace prelume::server {

class SqliteCatalogue final : public Catalogue {
public:
    enum class Open {
        kExisting,        // the file must exist and be a catalogue
        kCreateIfMissing  // an absent file becomes an empty catalogue
    };

    // Throws CatalogueError with a one-line reason: SQLite's and the system's
    // for a file that cannot be read, "not a Prelume catalogue" for a file
    // that reads and is something else (a 0-byte file among them). A
    // catalogue of version 1 is brought to the current version.
    SqliteCatalogue(std::string path, Open open);

    // Makes a new catalogue at `path`, filled by `fill` (which may throw),
    // appearing at `path` only complete; false, with `path` untouched, when
    // another process made one there first.
    static bool Create(const std::string& path, const std::function<void(Catalogue&)>& fill);
    ~SqliteCatalogue() override;

    SqliteCatalogue(const SqliteCatalogue&) = delete;
    SqliteCatalogue& operator=(const SqliteCatalogue&) = delete;

    std::optional<Product> Find(std::string_view barcode, std::string_view store) override;
    void ForEach(const std::function<void(const Product&)>& visit) override;
    CatalogueVersion ForEachOfStore(std::string_view store, const std::function<void(const Product&)>& visit) override;
    std::optional<StoreChanges> ChangesSince(const CatalogueVersion& since, std::string_view store) override;
    std::size_t Count() override;
    LoadResult Load(LoadMode mode, const LoadRecord& record, const std::function<void(const Put& put)>& fill) override;
    LoadResult LoadBarcodes(const std::vector<std::string>& barcodes, const LoadRecord& record,
                            const std::function<void(const Put& put)>& fill) override;
    std::optional<LoadRecord> LastLoad() override;
    std::uint64_t ChangeMark() override;

    // How many generations of removals the loads through this object keep
    // (default 100,000): a server holding an older generation reads the
    // catalogue whole.
    void KeepChangesOf(std::uint64_t generations);

private:
    struct Reader;
    // Load, and LoadBarcodes when `barcodes` is given (with kReplace).
    LoadResult Write(LoadMode mode, const std::vector<std::string>* barcodes, const LoadRecord& record,
                     const std::function<void(const Put& put)>& fill);
    std::unique_ptr<Reader> AcquireReader();
    void ReleaseReader(std::unique_ptr<Reader> reader);

    std::string path_;
    std::uint64_t keptGenerations_ = 100000;
    std::mutex readersMutex_;
    std::vector<std::unique_ptr<Reader>> idleReaders_;  // one per thread that has read
    // The file that readers of this generation read; looked at now and then,
    // so that a catalogue deleted and made anew at the path is read anew.
    std::uint64_t generation_ = 0;
    std::pair<std::uint64_t, std::uint64_t> fileId_{};  // device, inode
    std::chrono::steady_clock::time_point lastFileCheck_;

    // A connection kept open to ask SQLite whether another one committed.
    std::mutex watchMutex_;
    std::unique_ptr<Reader> watch_;
    std::pair<std::uint64_t, std::uint64_t> watchedFileId_{};
    std::uint64_t watchedFiles_ = 0;  // files watched so far: a new file is a change
};

}  // namespace prelume::server
