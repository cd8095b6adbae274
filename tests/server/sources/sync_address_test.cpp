// The --source of a sync: each form read to its kind and the name it is shown
// by, and every way of writing a password into it refused without repeating it.
#include "server/base/error.h"
#include "server/sources/open_source.h"

#include <gtest/gtest.h>

namespace {

using prelume::server::ParseSourceAddress;
using prelume::server::SourceKind;
using prelume::server::UsageError;

struct Accepted {
    std::string uri;
    SourceKind kind;
    std::string shown;
};

class SourceAddressTest : public testing::TestWithParam<Accepted> {};

TEST_P(SourceAddressTest, IsReadToItsKindAndShownName) {
    const auto address = ParseSourceAddress(GetParam().uri);
    EXPECT_EQ(address.kind, GetParam().kind);
    EXPECT_EQ(address.shown, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SourceAddressTest,
    testing::Values(Accepted{"postgresql://sync@db.shop:5433/erp?sslmode=require", SourceKind::kPostgres,
                             "postgresql://sync@db.shop:5433/erp"},
                    Accepted{"postgres://sync@%2Fvar%2Frun%2Fpostgresql/erp", SourceKind::kPostgres,
                             "postgresql://sync@/var/run/postgresql/erp"},
                    Accepted{"mysql://pdv@10.0.0.5:3307/loja", SourceKind::kMariaDb, "mysql://pdv@10.0.0.5:3307/loja"},
                    Accepted{"mariadb://pdv@localhost/loja?socket=%2Frun%2Fmysqld%2Fmysqld.sock", SourceKind::kMariaDb,
                             "mariadb://pdv@localhost/loja?socket=/run/mysqld/mysqld.sock"},
                    Accepted{"odbc:DSN=erp;UID=sync", SourceKind::kOdbc, "odbc:DSN=erp;UID=sync"},
                    Accepted{"odbc:Driver={FreeTDS};Server=10.0.0.7;Database=loja", SourceKind::kOdbc,
                             "odbc:Driver={FreeTDS};Server=10.0.0.7;Database=loja"},
                    Accepted{"sqlite:///var/lib/pdv/loja.db", SourceKind::kSqlite, "sqlite:///var/lib/pdv/loja.db"}));

struct Refused {
    std::string uri;
    std::string says;  // a part of the message
};

class RefusedSourceTest : public testing::TestWithParam<Refused> {};

TEST_P(RefusedSourceTest, IsAUsageErrorThatNeverRepeatsThePassword) {
    try {
        ParseSourceAddress(GetParam().uri);
        FAIL() << "accepted " << GetParam().uri;
    } catch (const UsageError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(GetParam().says), std::string::npos) << message;
        EXPECT_EQ(message.find("Hunter2x"), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(Passwords, RefusedSourceTest,
                         testing::Values(Refused{"postgresql://sync:Hunter2x@db/erp", "~/.pgpass"},
                                         Refused{"postgresql://sync@db/erp?password=Hunter2x",
                                                 "PRELUME_SOURCE_PASSWORD"},
                                         Refused{"mysql://pdv:Hunter2x@db/loja", "~/.my.cnf"},
                                         Refused{"mariadb://pdv@db/loja?password=Hunter2x", "~/.my.cnf"},
                                         Refused{"odbc:DSN=erp;UID=sync;PWD=Hunter2x", "odbc.ini"},
                                         Refused{"odbc:DSN=erp; password ={Hunter2x}", "odbc.ini"}));

INSTANTIATE_TEST_SUITE_P(Mistakes, RefusedSourceTest,
                         testing::Values(Refused{"oracle://x@db/erp", "must begin with"},
                                         Refused{"sqlite://loja.db", "absolute path"},
                                         Refused{"mysql://pdv@db:99999/loja", "not a port"},
                                         Refused{"mysql://pdv@db/loja?ssl=1", "unknown parameter 'ssl'"},
                                         Refused{"odbc:UID=sync", "DSN="},
                                         Refused{"postgresql://db/erp?nonsense=1", "not a PostgreSQL URI"}));

}  // namespace
