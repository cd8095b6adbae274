// Owned MariaDB Connector/C handles: a connection closed and a result freed
// (what is left of it read and dropped) when their owner goes.
#pragma once

#include <mysql.h>

#include <memory>

namespace prelume::server {

struct MysqlCloser {
    void operator()(MYSQL* connection) const { mysql_close(connection); }
};
using UniqueMysql = std::unique_ptr<MYSQL, MysqlCloser>;

struct MysqlResultFreer {
    void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
using UniqueMysqlResult = std::unique_ptr<MYSQL_RES, MysqlResultFreer>;

}  // namespace prelume::server
