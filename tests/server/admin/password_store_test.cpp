// The shop page's password hash kept in the catalogue, a SQLite file or a
// PostgreSQL database (a real PostgreSQL 15 server of the test's own): none
// before it is set, the latest after each set, and the catalogue otherwise
// as it was.
#include "server/admin/password_store.h"
#include "server/catalogue/catalogue_address.h"
#include "server/catalogue/sqlite_catalogue.h"
#include "tests/support/database_environment.h"
#include "tests/support/postgres_server.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace prelume::test;
using namespace prelume::server;

PostgresServer* server = nullptr;
const auto* const kEnvironment = AddDatabaseEnvironment(server);

void SetTwiceAndRead(const CatalogueAddress& address) {
    EXPECT_EQ(ReadPasswordHash(address), std::nullopt);
    WritePasswordHash(address, "$argon2id$first");
    EXPECT_EQ(ReadPasswordHash(address), "$argon2id$first");
    WritePasswordHash(address, "$argon2id$second");
    EXPECT_EQ(ReadPasswordHash(address), "$argon2id$second");
}

TEST(PasswordStore, SqliteCatalogueFile) {
    const auto folder = std::filesystem::temp_directory_path() / ("prelume-password-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "catalogue.db").string();
    { SqliteCatalogue made(path, SqliteCatalogue::Open::kCreateIfMissing); }
    SetTwiceAndRead(ReadCatalogueAddress(path));
    // The catalogue still opens as a catalogue: the table is beside its own.
    EXPECT_NO_THROW(SqliteCatalogue(path, SqliteCatalogue::Open::kExisting));
    std::filesystem::remove_all(folder);
}

TEST(PasswordStore, PostgresCatalogue) {
    server->Sql("CREATE DATABASE shop");
    const CatalogueAddress address = ReadCatalogueAddress(server->Uri("postgres", "shop"));
    EXPECT_EQ(OpenCatalogue(address)->Count(), 0u);  // the catalogue's own tables first
    SetTwiceAndRead(address);
    EXPECT_EQ(server->Sql("SELECT count(*) FROM prelume_admin_password", "shop"), "1");
    // The catalogue still opens: the password's table is one it knows.
    EXPECT_NO_THROW(OpenCatalogue(address)->Count());
}

TEST(PasswordStore, UnreachableCatalogueIsAnError) {
    EXPECT_THROW(ReadPasswordHash(ReadCatalogueAddress("postgresql://postgres@127.0.0.1:1/shop")), CatalogueError);
    EXPECT_THROW(WritePasswordHash(ReadCatalogueAddress("/nonexistent/folder/catalogue.db"), "$argon2id$x"),
                 CatalogueError);
}

}  // namespace
