// The catalogue in tables of a PostgreSQL database, for a chain whose
// servers all read one catalogue: prelume_product (one row per barcode and
// store), prelume_load (the last load and a count of loads) and
// prelume_schema (the version). Made in an empty database on first open.
// Loads are one transaction each; readers keep reading the catalogue before
// it until it commits (MVCC), so a replace deletes rows, never truncates.
#pragma once

#include "server/catalogue/catalogue.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace prelume::server {

class PostgresCatalogue final : public Catalogue {
public:
    struct Options {
        std::string password;  // empty: libpq's own (~/.pgpass, PGPASSWORD, service file)
        // The longest wait for a connection (libpq's connect_timeout).
        std::chrono::seconds connectTimeout{10};
        // The longest a connection may stay unanswered before it counts as
        // broken (tcp_user_timeout and keepalives): a host that vanishes
        // mid-call fails the call after about this long.
        std::chrono::seconds silenceTimeout{30};
        // Connections kept open at most; a call waits for one when all are busy.
        std::size_t connections = 4;
        // How many generations of removals a load keeps: a server holding
        // an older generation reads the catalogue whole.
        std::uint64_t keptGenerations = 100000;
    };

    // `target` is the URI for libpq (no password in it), `shown` its name in
    // messages. Connects, and makes the tables in a database that has none.
    // Throws CatalogueError naming `shown` with PostgreSQL's reason, also for
    // prelume_ tables of another shape or version, which are left as they are.
    PostgresCatalogue(std::string target, std::string shown, Options options);
    ~PostgresCatalogue() override;
    PostgresCatalogue(const PostgresCatalogue&) = delete;
    PostgresCatalogue& operator=(const PostgresCatalogue&) = delete;

    std::optional<Product> Find(std::string_view barcode, std::string_view store) override;
    void ForEach(const std::function<void(const Product&)>& visit) override;
    CatalogueVersion ForEachOfStore(std::string_view store, const std::function<void(const Product&)>& visit) override;
    std::optional<StoreChanges> ChangesSince(const CatalogueVersion& since, std::string_view store) override;
    // LISTENs on a connection of its own for the word each load that changes
    // the catalogue sends in its transaction. kChanged also after each
    // (re)connection, so that what was missed meanwhile is caught up; kNoWord
    // where LISTEN is refused (a hot standby) or the database is away, and
    // LISTEN is tried again at most once a minute, resp. once a second.
    ChangeWord AwaitChange(std::chrono::milliseconds atMost) override;
    std::size_t Count() override;
    LoadResult Load(LoadMode mode, const LoadRecord& record, const std::function<void(const Put& put)>& fill) override;
    LoadResult LoadBarcodes(const std::vector<std::string>& barcodes, const LoadRecord& record,
                            const std::function<void(const Put& put)>& fill) override;
    std::optional<LoadRecord> LastLoad() override;
    // The generation (loads committed so far that changed a row), with the
    // catalogue's creation mixed in: the same value after a reconnection
    // means nothing changed.
    std::uint64_t ChangeMark() override;

private:
    class Connection;
    // Load, and LoadBarcodes when `barcodes` is given (with kReplace).
    LoadResult Write(LoadMode mode, const std::vector<std::string>* barcodes, const LoadRecord& record,
                     const std::function<void(const Put& put)>& fill);

    std::unique_ptr<Connection> Connect();
    std::unique_ptr<Connection> Acquire(bool& reused);
    void Release(std::unique_ptr<Connection> connection);
    // Runs `call` on a pooled connection; once more on a new connection when
    // a reused one turned out broken before `call` handed anything on (the
    // server restarted since it was last used).
    void WithConnection(const std::function<void(Connection& connection)>& call);
    void MakeSchema(Connection& connection);
    void PrepareStatements(Connection& connection);

    std::mutex listenMutex_;
    std::unique_ptr<Connection> listen_;
    std::chrono::steady_clock::time_point nextListen_{};

    const std::string target_;
    const std::string shown_;
    const Options options_;

    std::mutex poolMutex_;
    std::condition_variable poolFreed_;
    std::vector<std::unique_ptr<Connection>> idle_;
    std::size_t open_ = 0;  // idle and in use
};

}  // namespace prelume::server
