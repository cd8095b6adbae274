// An owned ODBC handle (environment, connection or statement), freed when its
// owner goes; a connection is disconnected first.
#pragma once

#include <sql.h>

#include <utility>

namespace prelume::server {

class UniqueOdbcHandle {
public:
    UniqueOdbcHandle() = default;
    UniqueOdbcHandle(SQLSMALLINT type, SQLHANDLE handle) : type_(type), handle_(handle) {}
    ~UniqueOdbcHandle() { Reset(); }
    UniqueOdbcHandle(UniqueOdbcHandle&& other) noexcept
        : type_(other.type_), handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueOdbcHandle& operator=(UniqueOdbcHandle&& other) noexcept {
        if (this != &other) {
            Reset();
            type_ = other.type_;
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    UniqueOdbcHandle(const UniqueOdbcHandle&) = delete;
    UniqueOdbcHandle& operator=(const UniqueOdbcHandle&) = delete;

    SQLHANDLE Get() const { return handle_; }
    SQLSMALLINT Type() const { return type_; }

    void Reset() {
        if (handle_ == nullptr) return;
        if (type_ == SQL_HANDLE_DBC) SQLDisconnect(handle_);  // fails harmlessly when never connected
        SQLFreeHandle(type_, handle_);
        handle_ = nullptr;
    }

private:
    SQLSMALLINT type_ = SQL_HANDLE_ENV;
    SQLHANDLE handle_ = nullptr;
};

}  // namespace prelume::server
