// One real database server for a whole test program: started before the
// first test, made ready by `prepare` (its roles and databases), stopped
// after the last test. Each program of database tests has one:
//
//   PostgresServer* server = nullptr;
//   const auto* const kEnvironment = AddDatabaseEnvironment(server, [](PostgresServer& s) { ... });
//
// `server` points to the running server while the tests run.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace prelume::test {

template <class Server>
class DatabaseEnvironment : public testing::Environment {
public:
    DatabaseEnvironment(Server*& shown, std::function<void(Server&)> prepare)
        : shown_(shown), prepare_(std::move(prepare)) {}

    void SetUp() override {
        server_ = std::make_unique<Server>();
        shown_ = server_.get();
        if (prepare_) prepare_(*server_);
    }
    void TearDown() override {
        shown_ = nullptr;
        server_.reset();
    }

private:
    Server*& shown_;
    std::function<void(Server&)> prepare_;
    std::unique_ptr<Server> server_;
};

// Registers the program's server with gtest, which owns the environment.
template <class Server>
const testing::Environment* AddDatabaseEnvironment(Server*& server,
                                                   std::type_identity_t<std::function<void(Server&)>> prepare = {}) {
    return testing::AddGlobalTestEnvironment(new DatabaseEnvironment<Server>(server, std::move(prepare)));
}

}  // namespace prelume::test
