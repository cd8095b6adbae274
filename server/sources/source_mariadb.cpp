#include "server/sources/source_mariadb.h"

#include "common/decimal.h"
#include "common/percent.h"
#include "server/base/error.h"
#include "server/base/password.h"
#include "server/base/unique_mysql.h"

#include <errmsg.h>

#include <chrono>

namespace prelume::server {

namespace {

constexpr const char* kPasswordPlace = "an option file (~/.my.cnf, group [client] or [prelume])";

// The connection's last error. The library's read time-out ends in "lost
// connection", as a crash does: they are told apart by the time since the
// server last answered.
[[noreturn]] void ThrowMariaDbError(MYSQL* connection, const std::string& what, const std::string& shown,
                                    std::chrono::steady_clock::time_point lastAnswer,
                                    std::chrono::seconds readTimeout) {
    if (mysql_errno(connection) == CR_SERVER_LOST && std::chrono::steady_clock::now() - lastAnswer >= readTimeout) {
        throw SourceError(what + " " + shown + ": it sent nothing for " + std::to_string(readTimeout.count()) +
                          " s (--read-timeout)");
    }
    throw SourceError(what + " " + shown + ": " + mysql_error(connection));
}

struct MariaDbTarget {
    std::string scheme;  // "mysql://" or "mariadb://"
    std::string user;
    std::string host;
    unsigned port = 0;
    std::string database;
    std::string socket;
};

MariaDbTarget ReadUri(std::string_view uri) {
    MariaDbTarget t;
    const std::size_t schemeEnd = uri.find("://") + 3;
    t.scheme = uri.substr(0, schemeEnd);
    std::string_view rest = uri.substr(schemeEnd);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
    rest.remove_prefix(authority.size());
    std::string_view hostPort = authority;
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        t.user = PercentDecode(authority.substr(0, at));
        hostPort = authority.substr(at + 1);
    }
    const std::size_t colon = hostPort.rfind(':');
    if (colon != std::string_view::npos && hostPort.find(']', colon) == std::string_view::npos) {
        const auto port = ParseDigits<unsigned>(hostPort.substr(colon + 1));
        if (!port || *port == 0 || *port > 65535) {
            throw UsageError("--source: '" + std::string(hostPort.substr(colon + 1)) + "' is not a port");
        }
        t.port = *port;
        hostPort = hostPort.substr(0, colon);
    }
    if (hostPort.size() >= 2 && hostPort.front() == '[' && hostPort.back() == ']') {
        hostPort = hostPort.substr(1, hostPort.size() - 2);
    }
    t.host = PercentDecode(hostPort);
    const std::string_view path = rest.substr(0, rest.find('?'));
    t.database = PercentDecode(path.empty() ? path : path.substr(1));
    rest.remove_prefix(path.size());
    if (!rest.empty()) rest.remove_prefix(1);
    while (!rest.empty()) {
        const std::string_view pair = rest.substr(0, rest.find('&'));
        rest.remove_prefix(std::min(rest.size(), pair.size() + 1));
        const std::string_view key = pair.substr(0, pair.find('='));
        const std::string_view value = key.size() < pair.size() ? pair.substr(key.size() + 1) : "";
        if (key == "password") RefusePassword(kPasswordPlace);
        if (key != "socket") {
            throw UsageError("--source: unknown parameter '" + std::string(key) + "' (" + t.scheme +
                             " takes socket=PATH; other settings go in an option file)");
        }
        t.socket = PercentDecode(value);
    }
    return t;
}

// Connects with the options every connection to the source takes.
UniqueMysql Connect(const SourceAddress& address, const SourceOptions& options) {
    const MariaDbTarget t = ReadUri(address.target);
    UniqueMysql connection(mysql_init(nullptr));
    if (!connection) throw SourceError("cannot connect to " + address.shown + ": out of memory");
    MYSQL* c = connection.get();
    const auto connectTimeout = static_cast<unsigned>(options.connectTimeout.count());
    const auto readTimeout = static_cast<unsigned>(options.readTimeout.count());
    mysql_optionsv(c, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
    mysql_optionsv(c, MYSQL_OPT_READ_TIMEOUT, &readTimeout);
    mysql_optionsv(c, MYSQL_OPT_WRITE_TIMEOUT, &readTimeout);
    // The [client] and [prelume] groups of the option files: a password, TLS settings.
    mysql_optionsv(c, MYSQL_READ_DEFAULT_GROUP, "prelume");
    mysql_optionsv(c, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const auto orNull = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
    if (!mysql_real_connect(c, orNull(t.host), orNull(t.user), orNull(options.password), orNull(t.database), t.port,
                            orNull(t.socket), 0)) {
        throw SourceError("cannot connect to " + address.shown + ": " + mysql_error(c));
    }
    return connection;
}

class MariaDbRows final : public SourceRows {
public:
    MariaDbRows(const SourceAddress& address, const std::string& query, const SourceOptions& options)
        : shown_(address.shown), readTimeout_(options.readTimeout), lastAnswer_(std::chrono::steady_clock::now()) {
        connection_ = Connect(address, options);
        MYSQL* c = connection_.get();
        // A consistent snapshot needs repeatable read, whatever the server's default.
        Command("SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ");
        Command("START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY");
        lastAnswer_ = std::chrono::steady_clock::now();
        if (mysql_real_query(c, query.data(), query.size()) != 0) Fail("the query failed on");
        // Unbuffered: the rows stay on the server until read.
        result_.reset(mysql_use_result(c));
        if (!result_) {
            if (mysql_field_count(c) == 0) throw SourceError("the query returns no rows: it must be a SELECT");
            Fail("the query failed on");
        }
        const unsigned columns = mysql_num_fields(result_.get());
        const MYSQL_FIELD* fields = mysql_fetch_fields(result_.get());
        for (unsigned i = 0; i < columns; ++i) columnNames_.emplace_back(fields[i].name, fields[i].name_length);
    }

    ~MariaDbRows() override {
        // Freeing an unbuffered result reads the rows left; a failed sync
        // drops the connection instead.
        if (!done_ && connection_) mariadb_cancel(connection_.get());
        result_.reset();
    }

    const std::vector<std::string>& ColumnNames() const override { return columnNames_; }

    bool Next(std::vector<std::string>& cells, std::vector<bool>& isNull) override {
        if (done_) return false;
        const MYSQL_ROW row = mysql_fetch_row(result_.get());
        if (!row) {
            // The end, or a failure: only the error number tells them apart.
            if (mysql_errno(connection_.get()) != 0) Fail("reading rows from");
            done_ = true;
            return false;
        }
        lastAnswer_ = std::chrono::steady_clock::now();
        const unsigned long* lengths = mysql_fetch_lengths(result_.get());
        const std::size_t columns = columnNames_.size();
        cells.resize(columns);
        isNull.assign(columns, false);
        for (std::size_t i = 0; i < columns; ++i) {
            if (!row[i]) {
                isNull[i] = true;
                cells[i].clear();
            } else {
                cells[i].assign(row[i], lengths[i]);
            }
        }
        return true;
    }

private:
    [[noreturn]] void Fail(const std::string& what) {
        ThrowMariaDbError(connection_.get(), what, shown_, lastAnswer_, readTimeout_);
    }

    void Command(const char* sql) {
        if (mysql_query(connection_.get(), sql) != 0) Fail(std::string(sql) + " failed on");
    }

    std::string shown_;
    std::chrono::seconds readTimeout_;
    std::chrono::steady_clock::time_point lastAnswer_;  // of the query or its last row
    UniqueMysql connection_;
    UniqueMysqlResult result_;  // declared after the connection: freed first
    std::vector<std::string> columnNames_;
    bool done_ = false;
};

class MariaDbSession final : public SourceSession {
public:
    MariaDbSession(const SourceAddress& address, const SourceOptions& options)
        : shown_(address.shown), readTimeout_(options.readTimeout), connection_(Connect(address, options)) {
        Execute("SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ");
    }

    std::uint64_t Execute(const std::string& sql) override {
        Run(sql);
        // A statement that returns rows by mistake: they are read and dropped.
        UniqueMysqlResult ignored(mysql_store_result(connection_.get()));
        const my_ulonglong changed = mysql_affected_rows(connection_.get());
        return changed == static_cast<my_ulonglong>(-1) ? 0 : changed;
    }

    SourceTable Query(const std::string& sql) override {
        Run(sql);
        const UniqueMysqlResult result(mysql_store_result(connection_.get()));
        if (!result) {
            if (mysql_field_count(connection_.get()) == 0) return {};
            Fail("a query failed on");
        }
        SourceTable table;
        const unsigned columns = mysql_num_fields(result.get());
        const MYSQL_FIELD* fields = mysql_fetch_fields(result.get());
        for (unsigned i = 0; i < columns; ++i) table.columnNames.emplace_back(fields[i].name, fields[i].name_length);
        while (const MYSQL_ROW row = mysql_fetch_row(result.get())) {
            const unsigned long* lengths = mysql_fetch_lengths(result.get());
            auto& cells = table.rows.emplace_back();
            for (unsigned i = 0; i < columns; ++i) {
                if (row[i]) {
                    cells.emplace_back(std::string(row[i], lengths[i]));
                } else {
                    cells.emplace_back(std::nullopt);
                }
            }
        }
        return table;
    }

    void BeginSnapshot() override { Execute("START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY"); }
    void Begin() override { Execute("START TRANSACTION"); }
    void Commit() override { Execute("COMMIT"); }
    void Rollback() noexcept override { mysql_query(connection_.get(), "ROLLBACK"); }

    std::string Literal(std::string_view value) override {
        std::string quoted(value.size() * 2 + 1, '\0');
        const unsigned long length =
            mysql_real_escape_string(connection_.get(), quoted.data(), value.data(), value.size());
        quoted.resize(length);
        return "'" + quoted + "'";
    }

    std::string Identifier(std::string_view name) override {
        std::string quoted = "`";
        for (const char ch : name) {
            if (ch == '`') quoted += '`';
            quoted += ch;
        }
        return quoted + "`";
    }

private:
    void Run(const std::string& sql) {
        lastAnswer_ = std::chrono::steady_clock::now();
        if (mysql_real_query(connection_.get(), sql.data(), sql.size()) != 0) Fail("a statement failed on");
    }

    [[noreturn]] void Fail(const std::string& what) {
        ThrowMariaDbError(connection_.get(), what, shown_, lastAnswer_, readTimeout_);
    }

    std::string shown_;
    std::chrono::seconds readTimeout_;
    std::chrono::steady_clock::time_point lastAnswer_;
    UniqueMysql connection_;
};

SourceAddress MariaDbAddress(std::string_view uri) {
    if (UriHoldsPassword(uri)) RefusePassword(kPasswordPlace);
    const MariaDbTarget t = ReadUri(uri);
    std::string shown = t.scheme;
    if (!t.user.empty()) shown += t.user + "@";
    shown += t.host.find(':') != std::string::npos ? "[" + t.host + "]" : t.host;
    if (t.port != 0) shown += ":" + std::to_string(t.port);
    shown += "/" + t.database;
    if (!t.socket.empty()) shown += "?socket=" + t.socket;
    return {SourceKind::kMariaDb, std::string(uri), shown};
}

std::unique_ptr<SourceRows> OpenMariaDb(const SourceAddress& address, const std::string& query,
                                        const SourceOptions& options) {
    return std::make_unique<MariaDbRows>(address, query, options);
}

std::unique_ptr<SourceSession> OpenMariaDbSession(const SourceAddress& address, const SourceOptions& options) {
    return std::make_unique<MariaDbSession>(address, options);
}

constexpr std::string_view kMariaDbSchemes[] = {"mysql://", "mariadb://"};

}  // namespace

const SourceBackend kMariaDbSource{SourceKind::kMariaDb, kMariaDbSchemes, {},
                                   &MariaDbAddress,      &OpenMariaDb,    &OpenMariaDbSession};

}  // namespace prelume::server
