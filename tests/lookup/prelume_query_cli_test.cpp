// prelume-query run as a real process: exit codes and the exact bytes it
// writes.
#include "tests/support/http_test_server.h"
#include "tests/support/sample_page.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace prelume::test;

struct ProbeRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the probe with `args` in the "C" locale and without proxy settings.
ProbeRun RunProbe(const std::vector<std::string>& args) {
    // Named per process: ctest runs the cases of this file in parallel.
    const std::string stem = testing::TempDir() + "prelume_query_" + std::to_string(getpid());
    const std::string outPath = stem + ".out";
    const std::string errPath = stem + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<char*> argv{const_cast<char*>(PRELUME_QUERY_PATH)};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    char lcAll[] = "LC_ALL=C";
    char* envp[] = {lcAll, nullptr};

    ProbeRun run;
    pid_t pid;
    if (posix_spawn(&pid, PRELUME_QUERY_PATH, &actions, nullptr, argv.data(), envp) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return run;
}

const std::string& kWholePage = kSamplePage;

TEST(PrelumeQueryCli, PrintsTheProductTextWithCommaSeparator) {
    HttpTestServer server;
    server.Enqueue(Page(kWholePage));
    const ProbeRun run = RunProbe({"--decimal-separator", ",", "127.0.0.1", server.PortText(), "7899567248924"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, kSampleProductText + "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(server.Requests().at(0).target, "/barcode?param=7899567248924");
}

TEST(PrelumeQueryCli, PrintsNotFoundWithDotSeparatorAndInTheCLocale) {
    HttpTestServer server;
    server.SetHandler([](const ReceivedRequest&) { return Page(kWholePage); });
    const std::string notFound = "O produto 7899567248924 não foi encontrado!\n";
    EXPECT_EQ(RunProbe({"--decimal-separator", ".", "127.0.0.1", server.PortText(), "7899567248924"}).out, notFound);
    EXPECT_EQ(RunProbe({"127.0.0.1", server.PortText(), "7899567248924"}).out, notFound);
}

TEST(PrelumeQueryCli, TimeoutOptionBoundsTheWait) {
    HttpTestServer server;
    server.Enqueue(Silent());
    const ProbeRun run = RunProbe({"--timeout-ms", "300", "127.0.0.1", server.PortText(), "1"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "Erro ao consultar!\n");
}

TEST(PrelumeQueryCli, EmptyArgumentsAreEmptyFields) {
    HttpTestServer server;
    const ProbeRun run = RunProbe({"127.0.0.1", server.PortText(), ""});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "Preencha todos os campos!\n");
    EXPECT_EQ(server.ConnectionCount(), 0u);
}

TEST(PrelumeQueryCli, DoubleDashEndsTheOptions) {
    HttpTestServer server;
    const ProbeRun run = RunProbe({"--", "127.0.0.1", server.PortText(), "--5"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(server.Requests().at(0).target, "/barcode?param=--5");
}

TEST(PrelumeQueryCli, HelpPrintsTheUsage) {
    const ProbeRun run = RunProbe({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind("usage: prelume-query", 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
}

class WrongUsage : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(WrongUsage, ExitsWithTwoAndTheUsageOnStandardError) {
    const ProbeRun run = RunProbe(GetParam());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    const std::size_t firstLineEnd = run.err.find('\n');
    ASSERT_NE(firstLineEnd, std::string::npos);
    EXPECT_EQ(run.err.rfind("prelume-query: ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find("usage: prelume-query", firstLineEnd), firstLineEnd + 1) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, WrongUsage,
                         testing::Values(std::vector<std::string>{}, std::vector<std::string>{"127.0.0.1", "8080"},
                                         std::vector<std::string>{"127.0.0.1", "8080", "1", "2"},
                                         std::vector<std::string>{"--verbose", "127.0.0.1", "8080", "1"},
                                         std::vector<std::string>{"--timeout-ms", "abc", "127.0.0.1", "8080", "1"},
                                         std::vector<std::string>{"--timeout-ms", "0", "127.0.0.1", "8080", "1"},
                                         std::vector<std::string>{"127.0.0.1", "8080", "1", "--decimal-separator"},
                                         std::vector<std::string>{"--decimal-separator", "", "127.0.0.1", "8080",
                                                                  "1"}));

}  // namespace
