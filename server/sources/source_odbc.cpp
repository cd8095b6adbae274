#include "server/sources/source_odbc.h"

#include "common/ascii.h"
#include "server/base/error.h"
#include "server/base/unique_odbc.h"

#include <sqlext.h>

#include <cstdint>

namespace prelume::server {

namespace {

// The attributes of a connection string, "KEY=value;KEY={va;lue}", by key.
std::vector<std::pair<std::string, std::string>> Attributes(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    while (!text.empty()) {
        const std::size_t equals = text.find('=');
        std::string key(text.substr(0, equals));
        text.remove_prefix(equals == std::string_view::npos ? text.size() : equals + 1);
        std::size_t end = 0;
        if (!text.empty() && text.front() == '{') {
            end = text.find('}');
            while (end != std::string_view::npos && end + 1 < text.size() && text[end + 1] == '}') {
                end = text.find('}', end + 2);
            }
            end = end == std::string_view::npos ? text.size() : end + 1;
        }
        end = text.find(';', end);
        std::string value(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        while (!key.empty() && key.front() == ' ') key.erase(0, 1);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        if (!key.empty()) out.emplace_back(LowerAscii(key), std::move(value));
    }
    return out;
}

class OdbcRows final : public SourceRows {
public:
    OdbcRows(const SourceAddress& address, const std::string& query, const SourceOptions& options)
        : shown_(address.shown) {
        SQLHANDLE handle = nullptr;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &handle))) {
            throw SourceError("cannot connect to " + shown_ + ": the ODBC driver manager cannot start");
        }
        environment_ = UniqueOdbcHandle(SQL_HANDLE_ENV, handle);
        SQLSetEnvAttr(handle, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, environment_.Get(), &handle))) {
            Fail(environment_, "cannot connect to");
        }
        connection_ = UniqueOdbcHandle(SQL_HANDLE_DBC, handle);
        const auto seconds = [](std::chrono::seconds s) {
            return reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(s.count()));
        };
        // Drivers that know no such bound say so and go on.
        SQLSetConnectAttr(handle, SQL_ATTR_LOGIN_TIMEOUT, seconds(options.connectTimeout), SQL_IS_UINTEGER);
        SQLSetConnectAttr(handle, SQL_ATTR_CONNECTION_TIMEOUT, seconds(options.readTimeout), SQL_IS_UINTEGER);
        std::string connect = address.target;
        if (!options.password.empty()) {
            std::string escaped;
            for (char ch : options.password) escaped += ch == '}' ? std::string("}}") : std::string(1, ch);
            connect += ";PWD={" + escaped + "}";
        }
        const SQLRETURN connected =
            SQLDriverConnect(handle, nullptr, reinterpret_cast<SQLCHAR*>(connect.data()),
                             static_cast<SQLSMALLINT>(connect.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
        if (!SQL_SUCCEEDED(connected)) Fail(connection_, "cannot connect to");
        // One transaction for the whole query: its rows are one snapshot as
        // far as the driver's isolation level gives one.
        if (!SQL_SUCCEEDED(SQLSetConnectAttr(handle, SQL_ATTR_AUTOCOMMIT,
                                             reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER))) {
            Fail(connection_, "cannot begin a transaction on");
        }
        SQLSetConnectAttr(handle, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY),
                          SQL_IS_UINTEGER);
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection_.Get(), &handle))) {
            Fail(connection_, "the query failed on");
        }
        statement_ = UniqueOdbcHandle(SQL_HANDLE_STMT, handle);
        SQLSetStmtAttr(handle, SQL_ATTR_QUERY_TIMEOUT, seconds(options.readTimeout), SQL_IS_UINTEGER);
        std::string sql = query;
        if (!SQL_SUCCEEDED(
                SQLExecDirect(handle, reinterpret_cast<SQLCHAR*>(sql.data()), static_cast<SQLINTEGER>(sql.size())))) {
            Fail(statement_, "the query failed on");
        }
        SQLSMALLINT columns = 0;
        if (!SQL_SUCCEEDED(SQLNumResultCols(handle, &columns))) Fail(statement_, "the query failed on");
        if (columns == 0) throw SourceError("the query returns no rows: it must be a SELECT");
        for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(columns); ++i) {
            SQLCHAR name[256];
            SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            if (!SQL_SUCCEEDED(
                    SQLDescribeCol(handle, i, name, sizeof name, &length, &type, &size, &digits, &nullable))) {
                Fail(statement_, "the query failed on");
            }
            columnNames_.emplace_back(reinterpret_cast<const char*>(name),
                                      std::min<std::size_t>(static_cast<std::size_t>(length), sizeof name - 1));
        }
    }

    ~OdbcRows() override {
        statement_.Reset();
        if (connection_.Get() != nullptr) SQLEndTran(SQL_HANDLE_DBC, connection_.Get(), SQL_ROLLBACK);
    }

    const std::vector<std::string>& ColumnNames() const override { return columnNames_; }

    bool Next(std::vector<std::string>& cells, std::vector<bool>& isNull) override {
        if (done_) return false;
        const SQLRETURN fetched = SQLFetch(statement_.Get());
        if (fetched == SQL_NO_DATA) {
            done_ = true;
            return false;
        }
        if (!SQL_SUCCEEDED(fetched)) Fail(statement_, "reading rows from");
        const std::size_t columns = columnNames_.size();
        cells.resize(columns);
        isNull.assign(columns, false);
        for (std::size_t i = 0; i < columns; ++i) {
            cells[i].clear();
            // As text, in pieces: numeric types come as the driver writes
            // them, exact, and a text of any length fits.
            for (;;) {
                SQLLEN indicator = 0;
                const SQLRETURN rc = SQLGetData(statement_.Get(), static_cast<SQLUSMALLINT>(i + 1), SQL_C_CHAR, buffer_,
                                                sizeof buffer_, &indicator);
                if (rc == SQL_NO_DATA) break;
                if (!SQL_SUCCEEDED(rc)) Fail(statement_, "reading rows from");
                if (indicator == SQL_NULL_DATA) {
                    isNull[i] = true;
                    break;
                }
                const std::size_t room = sizeof buffer_ - 1;  // the driver ends each piece with a NUL
                if (indicator == SQL_NO_TOTAL || static_cast<std::size_t>(indicator) > room) {
                    cells[i].append(reinterpret_cast<const char*>(buffer_), room);
                    continue;
                }
                cells[i].append(reinterpret_cast<const char*>(buffer_), static_cast<std::size_t>(indicator));
                break;
            }
        }
        return true;
    }

private:
    // The driver's first diagnostic record: "[SQLSTATE] message".
    [[noreturn]] void Fail(const UniqueOdbcHandle& handle, const std::string& what) {
        SQLCHAR state[6] = {};
        SQLCHAR message[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        std::string reason = "no reason given by the driver";
        if (SQL_SUCCEEDED(
                SQLGetDiagRec(handle.Type(), handle.Get(), 1, state, &native, message, sizeof message, &length))) {
            reason = "[" + std::string(reinterpret_cast<const char*>(state)) + "] " +
                     std::string(reinterpret_cast<const char*>(message));
        }
        throw SourceError(what + " " + shown_ + ": " + reason);
    }

    std::string shown_;
    UniqueOdbcHandle environment_;
    UniqueOdbcHandle connection_;
    UniqueOdbcHandle statement_;
    std::vector<std::string> columnNames_;
    SQLCHAR buffer_[4096];
    bool done_ = false;
};

SourceAddress OdbcAddress(std::string_view uri) {
    const std::string_view text = uri.substr(5);
    bool named = false;
    for (const auto& [key, value] : Attributes(text)) {
        if (key == "pwd" || key == "password") RefusePassword("the data source's entry in odbc.ini");
        named = named || key == "dsn" || key == "driver" || key == "filedsn";
    }
    if (!named) throw UsageError("--source odbc: needs DSN=NAME or Driver=DRIVER in its connection string");
    return {SourceKind::kOdbc, std::string(text), std::string(uri)};
}

std::unique_ptr<SourceRows> OpenOdbc(const SourceAddress& address, const std::string& query,
                                     const SourceOptions& options) {
    return std::make_unique<OdbcRows>(address, query, options);
}

constexpr std::string_view kOdbcSchemes[] = {"odbc:"};

}  // namespace

const SourceBackend kOdbcSource{SourceKind::kOdbc, kOdbcSchemes, {}, &OdbcAddress, &OpenOdbc, nullptr};

}  // namespace prelume::server
