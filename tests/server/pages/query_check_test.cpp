// prelume-query --check against a real server: the exit status a monitoring
// tool reads, and the note when the two decimal separators disagree.
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace prelume::test;

// A loopback port where nothing listens: bound, never listened on.
class DeadPort {
public:
    DeadPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~DeadPort() { ::close(fd_); }
    int Port() const { return port_; }

private:
    int fd_;
    int port_ = 0;
};

struct CheckCase {
    const char* name;
    const char* serverSeparator;
    std::vector<std::string> args;  // "PORT" and "DEAD" stand for the server's port and a closed one
    int exitCode;
    const char* output;  // the start of standard output
    bool separatorNote;
};

class QueryCheckTest : public testing::TestWithParam<CheckCase> {};

TEST_P(QueryCheckTest, ExitStatus) {
    const CheckCase& c = GetParam();
    TempDir dir;
    ServerProcess server(dir.File("demo.db"), {"--quiet", "--decimal-separator", c.serverSeparator});
    DeadPort dead;
    std::vector<std::string> args;
    for (const std::string& arg : c.args) {
        args.push_back(arg == "PORT"   ? std::to_string(server.Port())
                       : arg == "DEAD" ? std::to_string(dead.Port())
                                       : arg);
    }
    const auto result = RunProgram(PRELUME_QUERY_BIN, args, {.env = {{"LC_ALL", "C.UTF-8"}}});
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_EQ(result.out.rfind(c.output, 0), 0u) << result.out;
    EXPECT_EQ(result.err.find("decimal separator") != std::string::npos, c.separatorNote) << result.err;
}

const std::string kFound = "ARROZ TIPO 1 5KG\r\n\r\nVarejo: R$ 24,90";

INSTANTIATE_TEST_SUITE_P(
    Cases, QueryCheckTest,
    testing::Values(
        CheckCase{"Found",
                  ",",
                  {"--check", "--decimal-separator", ",", "127.0.0.1", "PORT", "7899567248924"},
                  0,
                  kFound.c_str(),
                  false},
        CheckCase{"NotFound",
                  ",",
                  {"--check", "--decimal-separator", ",", "127.0.0.1", "PORT", "123"},
                  1,
                  "O produto 123 não foi encontrado!\n",
                  false},
        CheckCase{"NoServer", ",", {"--check", "127.0.0.1", "DEAD", "123"}, 2, "Erro ao consultar!\n", false},
        CheckCase{"WrongUsage", ",", {"--check", "127.0.0.1", "PORT"}, 3, "", false},
        // The locale (C.UTF-8) reads '.', the server writes ','.
        CheckCase{"SeparatorsDisagree",
                  ",",
                  {"--check", "127.0.0.1", "PORT", "7899567248924"},
                  1,
                  "O produto 7899567248924 não foi encontrado!\n",
                  true},
        CheckCase{"SeparatorsAgree", ".", {"--check", "127.0.0.1", "PORT", "7899567248924"}, 0, "ARROZ", false},
        // Without --check the statuses stay what they were: 0 for an answer, found or not.
        CheckCase{"NotFoundWithoutCheck", ",", {"127.0.0.1", "PORT", "7899567248924"}, 0, "O produto", true},
        CheckCase{"NoServerWithoutCheck", ",", {"127.0.0.1", "DEAD", "1"}, 0, "Erro ao consultar!", false},
        CheckCase{"WrongUsageWithoutCheck", ",", {"127.0.0.1"}, 2, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
