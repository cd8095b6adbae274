// The catalogue in one SQLite file, in WAL mode: readers keep reading the last
// committed snapshot while a load writes, and see a load only once it commits.
#pragma once

#include "server/catalogue.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

namespace prelume::server {

class SqliteCatalogue final : public Catalogue {
public:
    enum class Open {
        kExisting,        // the file must exist and be a catalogue
        kCreateIfMissing  // an absent file becomes an empty catalogue
    };

    // Throws CatalogueError with a one-line reason.
    SqliteCatalogue(std::string path, Open open);
    ~SqliteCatalogue() override;

    SqliteCatalogue(const SqliteCatalogue&) = delete;
    SqliteCatalogue& operator=(const SqliteCatalogue&) = delete;

    std::optional<Product> Find(std::string_view barcode) override;
    void ForEach(const std::function<void(const Product&)>& visit) override;
    std::size_t Count() override;
    void Load(LoadMode mode, const std::function<void(const Put& put)>& fill) override;

private:
    struct Reader;
    std::unique_ptr<Reader> AcquireReader();
    void ReleaseReader(std::unique_ptr<Reader> reader);

    std::string path_;
    std::mutex readersMutex_;
    std::vector<std::unique_ptr<Reader>> idleReaders_;  // one per thread that has read
};

}  // namespace prelume::server
