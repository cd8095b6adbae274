// The cases every kind of sync source must pass, over a table of source
// kinds: each test program instantiates them with its rows. A new kind of
// database is one more SourceKind, and one row:
//
//   INSTANTIATE_TEST_SUITE_P(Kind, SyncSourceTest, testing::Values(&kind), KindName);
//   INSTANTIATE_TEST_SUITE_P(Kind, SyncPriceTypeTest, testing::ValuesIn(PriceCases({&kind})), CaseName<PriceType>);
//   INSTANTIATE_TEST_SUITE_P(Kind, SyncBadRowTest, testing::ValuesIn(BadRowCases({&kind})), CaseName<BadRow>);
//   INSTANTIATE_TEST_SUITE_P(Kind, SyncServerTest, testing::Values(&kind), KindName);  // a server's
//   INSTANTIATE_TEST_SUITE_P(Kind, SyncLogTest, testing::Values(&kind), KindName);  // one with a change log
#pragma once

#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace prelume::test {

// The password of the user that a server kind makes for PasswordNeverShows.
inline constexpr const char* kSourcePassword = "Cl3rk-Pa55word-9";

// A type of price column, and the price as the terminal shows it.
struct PriceType {
    std::string name;
    std::string column;      // the shop's column type
    std::string value;       // as stored
    std::string expression;  // in the query, of the column `price`
    std::string shown;
};

// A kind of database a sync reads: how to reach its shop database, and how to
// run SQL in it. A file's kinds make a shop in each test's folder; a server's
// kinds share the program's one server, where each case drops and makes its
// own tables.
class SourceKind {
public:
    virtual ~SourceKind() = default;
    virtual std::string Name() const = 0;
    // The --source of the shop database; `dir` is the test's folder.
    virtual std::string Source(const TempDir& dir) const = 0;
    // Runs `sql` (one or more statements) in the shop database.
    virtual void Execute(const TempDir& dir, const std::string& sql) const = 0;
    virtual std::string TextType() const = 0;
    // A column that keeps '24.905' and '-2.000' as written.
    virtual std::string ExactType() const = 0;
    virtual std::vector<PriceType> PriceTypes() const = 0;
};

// A kind that is a server: it can fall silent, die, and want a password.
class ServerKind : public SourceKind {
public:
    // A query that sends its one row only after `seconds`.
    virtual std::string SilentQuery(int seconds) const = 0;
    // What a sync of `source` says when the query sent nothing for 1 s.
    virtual std::string SilentSays(const std::string& source) const = 0;
    // 150,000 rows, stopping for a minute at row 100,000.
    virtual std::string StoppingQuery() const = 0;
    // True once StoppingQuery waits at its row.
    virtual bool Stopped() const = 0;
    virtual void Crash() const = 0;
    virtual void Start() const = 0;  // again, after Crash
    // A source whose user needs kSourcePassword.
    virtual std::string PasswordSource() const = 0;
    // What a sync of PasswordSource() says with a wrong password.
    virtual std::string WrongPasswordSays(const std::string& source) const = 0;
    // Writes kSourcePassword to the kind's password file in `dir`: the environment that finds it.
    virtual std::map<std::string, std::string> PasswordFile(const TempDir& dir) const = 0;
};

// A kind in gtest's messages: its name.
inline void PrintTo(const SourceKind* kind, std::ostream* os) { *os << kind->Name(); }

class SyncSourceTest : public testing::TestWithParam<const SourceKind*> {};
class SyncServerTest : public testing::TestWithParam<const ServerKind*> {};
// The kinds that take a change log (sync --setup-source): all but ODBC.
class SyncLogTest : public testing::TestWithParam<const SourceKind*> {};

// A row the sync refuses: the second row of a table (code, name, price).
struct BadRow {
    std::string name;
    std::string row;
    std::string says;
};

// One case of a kind: a price type, a bad row.
template <class Case>
struct KindCase {
    const SourceKind* kind;
    Case row;
};

class SyncPriceTypeTest : public testing::TestWithParam<KindCase<PriceType>> {};
class SyncBadRowTest : public testing::TestWithParam<KindCase<BadRow>> {};

// Each kind's own price types; every bad row for each kind.
std::vector<KindCase<PriceType>> PriceCases(const std::vector<const SourceKind*>& kinds);
std::vector<KindCase<BadRow>> BadRowCases(const std::vector<const SourceKind*>& kinds);

template <class Kind>
std::string KindName(const testing::TestParamInfo<const Kind*>& info) {
    return info.param->Name();
}
template <class Case>
std::string CaseName(const testing::TestParamInfo<KindCase<Case>>& info) {
    return info.param.kind->Name() + "_" + info.param.row.name;
}

}  // namespace prelume::test
