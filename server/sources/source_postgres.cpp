#include "server/sources/source_postgres.h"

#include "server/base/error.h"
#include "server/base/password.h"
#include "server/base/postgres_uri.h"
#include "server/base/unique_pg.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace prelume::server {

namespace {

// One connection, non-blocking, so that every wait is a poll bounded by the
// read time-out.
class PostgresLink {
public:
    PostgresLink(const SourceAddress& address, const SourceOptions& options)
        : shown_(address.shown), readTimeout_(options.readTimeout) {
        // libpq takes at least 2 s; the later keywords win over the same ones in the URI.
        const std::string connectTimeout = std::to_string(std::max<long long>(2, options.connectTimeout.count()));
        std::vector<const char*> keys{"dbname", "connect_timeout", "client_encoding", "application_name"};
        std::vector<const char*> values{address.target.c_str(), connectTimeout.c_str(), "UTF8", "prelume-server sync"};
        if (!options.password.empty()) {
            keys.push_back("password");
            values.push_back(options.password.c_str());
        }
        keys.push_back(nullptr);
        values.push_back(nullptr);
        connection_.reset(PQconnectdbParams(keys.data(), values.data(), 1));
        if (!connection_) throw SourceError("cannot connect to " + shown_ + ": out of memory");
        if (PQstatus(connection_.get()) != CONNECTION_OK) {
            throw SourceError("cannot connect to " + shown_ + ": " +
                              PostgresFirstLine(PQerrorMessage(connection_.get())));
        }
        if (PQsetnonblocking(connection_.get(), 1) != 0) Fail("cannot connect to");
    }

    PGconn* Get() const { return connection_.get(); }
    const std::string& Shown() const { return shown_; }

    [[noreturn]] void Fail(const std::string& what) const {
        throw SourceError(what + " " + shown_ + ": " + PostgresFirstLine(PQerrorMessage(connection_.get())));
    }

    [[noreturn]] void FailWith(const PGresult* result, const std::string& what) const {
        if (!result) Fail(what);
        throw SourceError(what + " " + shown_ + ": " + PostgresFirstLine(PQresultErrorMessage(result)));
    }

    // Waits for the socket, at most the read time-out.
    void Wait(short events) const {
        pollfd fd{PQsocket(connection_.get()), events, 0};
        const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(readTimeout_).count();
        int ready;
        do {
            ready = ::poll(&fd, 1, static_cast<int>(timeout));
        } while (ready < 0 && errno == EINTR);
        if (ready == 0) {
            throw SourceError(shown_ + " sent nothing for " + std::to_string(readTimeout_.count()) +
                              " s (--read-timeout)");
        }
    }

    void Flush() const {
        for (;;) {
            const int rc = PQflush(connection_.get());
            if (rc == 0) return;
            if (rc < 0) Fail("cannot send to");
            Wait(POLLOUT | POLLIN);
            if (!PQconsumeInput(connection_.get())) Fail("cannot read from");
        }
    }

    UniquePgResult NextResult() const {
        while (PQisBusy(connection_.get())) {
            Wait(POLLIN);
            if (!PQconsumeInput(connection_.get())) Fail("reading rows from");
        }
        return UniquePgResult(PQgetResult(connection_.get()));
    }

    // Runs `sql` (one statement) and returns its one result, checked.
    UniquePgResult Run(const std::string& sql, const std::string& what) const {
        if (!PQsendQueryParams(connection_.get(), sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)) Fail(what);
        Flush();
        UniquePgResult result = NextResult();
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        while (UniquePgResult rest = NextResult()) {
        }
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) FailWith(result.get(), what);
        return result;
    }

    void Command(const char* sql) const { Run(sql, std::string(sql) + " failed on"); }

private:
    std::string shown_;
    std::chrono::seconds readTimeout_;
    UniquePgConn connection_;
};

class PostgresRows final : public SourceRows {
public:
    PostgresRows(const SourceAddress& address, const std::string& query, const SourceOptions& options)
        : link_(address, options) {
        link_.Command("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");

        // The extended protocol takes one statement only; single-row mode
        // hands the rows over as they arrive.
        if (!PQsendQueryParams(link_.Get(), query.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)) {
            link_.Fail("the query failed on");
        }
        link_.Flush();
        if (!PQsetSingleRowMode(link_.Get())) link_.Fail("the query failed on");
        pending_ = link_.NextResult();  // the first row or the end: both describe the columns
        const ExecStatusType status = pending_ ? PQresultStatus(pending_.get()) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK) throw SourceError("the query returns no rows: it must be a SELECT");
        if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
            link_.FailWith(pending_.get(), "the query failed on");
        }
        for (int i = 0; i < PQnfields(pending_.get()); ++i) columnNames_.emplace_back(PQfname(pending_.get(), i));
    }

    const std::vector<std::string>& ColumnNames() const override { return columnNames_; }

    bool Next(std::vector<std::string>& cells, std::vector<bool>& isNull) override {
        if (done_) return false;
        UniquePgResult result = pending_ ? std::move(pending_) : link_.NextResult();
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status == PGRES_TUPLES_OK) {
            done_ = true;
            while (UniquePgResult rest = link_.NextResult()) {
                if (PQresultStatus(rest.get()) == PGRES_FATAL_ERROR) link_.FailWith(rest.get(), "reading rows from");
            }
            return false;
        }
        if (status != PGRES_SINGLE_TUPLE) link_.FailWith(result.get(), "reading rows from");
        const int columns = PQnfields(result.get());
        cells.resize(static_cast<std::size_t>(columns));
        isNull.assign(static_cast<std::size_t>(columns), false);
        for (int i = 0; i < columns; ++i) {
            const auto c = static_cast<std::size_t>(i);
            if (PQgetisnull(result.get(), 0, i)) {
                isNull[c] = true;
                cells[c].clear();
            } else {
                cells[c].assign(PQgetvalue(result.get(), 0, i),
                                static_cast<std::size_t>(PQgetlength(result.get(), 0, i)));
            }
        }
        return true;
    }

private:
    PostgresLink link_;
    UniquePgResult pending_;  // declared after the connection: cleared first
    std::vector<std::string> columnNames_;
    bool done_ = false;
};

class PostgresSession final : public SourceSession {
public:
    PostgresSession(const SourceAddress& address, const SourceOptions& options) : link_(address, options) {}

    std::uint64_t Execute(const std::string& sql) override {
        const UniquePgResult result = link_.Run(sql, "a statement failed on");
        return std::strtoull(PQcmdTuples(result.get()), nullptr, 10);
    }

    SourceTable Query(const std::string& sql) override {
        const UniquePgResult result = link_.Run(sql, "a query failed on");
        SourceTable table;
        const int columns = PQnfields(result.get());
        for (int i = 0; i < columns; ++i) table.columnNames.emplace_back(PQfname(result.get(), i));
        for (int r = 0; r < PQntuples(result.get()); ++r) {
            auto& row = table.rows.emplace_back();
            for (int i = 0; i < columns; ++i) {
                if (PQgetisnull(result.get(), r, i)) {
                    row.emplace_back(std::nullopt);
                } else {
                    row.emplace_back(std::string(PQgetvalue(result.get(), r, i),
                                                 static_cast<std::size_t>(PQgetlength(result.get(), r, i))));
                }
            }
        }
        return table;
    }

    void BeginSnapshot() override { link_.Command("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"); }
    void Begin() override { link_.Command("BEGIN"); }
    void Commit() override { link_.Command("COMMIT"); }
    void Rollback() noexcept override {
        try {
            link_.Command("ROLLBACK");
        } catch (const SourceError&) {
            // A connection that failed has no transaction left.
        }
    }

    std::string Literal(std::string_view value) override {
        std::unique_ptr<char, decltype(&PQfreemem)> quoted(PQescapeLiteral(link_.Get(), value.data(), value.size()),
                                                           &PQfreemem);
        if (!quoted) link_.Fail("cannot quote a text for");
        return quoted.get();
    }

    std::string Identifier(std::string_view name) override {
        std::unique_ptr<char, decltype(&PQfreemem)> quoted(PQescapeIdentifier(link_.Get(), name.data(), name.size()),
                                                           &PQfreemem);
        if (!quoted) link_.Fail("cannot quote a name for");
        return quoted.get();
    }

private:
    PostgresLink link_;
};

SourceAddress PostgresAddress(std::string_view uri) {
    constexpr const char* kPasswordPlace = "~/.pgpass (or the file that PGPASSFILE names)";
    if (UriHoldsPassword(uri)) RefusePassword(kPasswordPlace);
    const PostgresUri read = ReadPostgresUri(uri, "--source");
    if (read.holdsPassword) RefusePassword(kPasswordPlace);
    return {SourceKind::kPostgres, std::string(uri), read.shown};
}

std::unique_ptr<SourceRows> OpenPostgres(const SourceAddress& address, const std::string& query,
                                         const SourceOptions& options) {
    return std::make_unique<PostgresRows>(address, query, options);
}

std::unique_ptr<SourceSession> OpenPostgresSession(const SourceAddress& address, const SourceOptions& options) {
    return std::make_unique<PostgresSession>(address, options);
}

constexpr std::string_view kPostgresSchemes[] = {"postgresql://"};
constexpr std::string_view kPostgresAliases[] = {"postgres://"};

}  // namespace

const SourceBackend kPostgresSource{SourceKind::kPostgres, kPostgresSchemes, kPostgresAliases,
                                    &PostgresAddress,      &OpenPostgres,    &OpenPostgresSession};

}  // namespace prelume::server
