// prelume-query run as a real process: exit codes and the exact bytes it
// writes.
#include "tests/support/child_process.h"
#include "tests/support/http_test_server.h"
#include "tests/support/sample_page.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace prelume::test;

// Runs prelume-query with `args` in the "C" locale; the test's main has
// cleared the proxy settings that it would inherit.
CommandResult RunProbe(const std::vector<std::string>& args) {
    // LC_ALL outranks LANG and the single LC_ variables, so a run without --decimal-separator gets
    // the dot of the "C" locale.
    return RunProgram(PRELUME_QUERY_PATH, args, {.env = {{"LC_ALL", "C"}}});
}

const std::string& kWholePage = kSamplePage;

TEST(PrelumeQueryCli, PrintsTheProductTextWithCommaSeparator) {
    HttpTestServer server;
    server.Enqueue(Page(kWholePage));
    const CommandResult run = RunProbe({"--decimal-separator", ",", "127.0.0.1", server.PortText(), "7899567248924"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, kSampleProductText + "\n");
    EXPECT_EQ(run.err, "");
    // at(0) throws when no request arrived, which gtest reports as a failure of this test; [0] on
    // an empty vector would be undefined.
    EXPECT_EQ(server.Requests().at(0).target, "/barcode?param=7899567248924");
}

TEST(PrelumeQueryCli, PrintsNotFoundWithDotSeparatorAndInTheCLocale) {
    HttpTestServer server;
    // A handler answers both of the runs below; a single queued page would be meant for one
    // request.
    server.SetHandler([](const ReceivedRequest&) { return Page(kWholePage); });
    const std::string notFound = "O produto 7899567248924 não foi encontrado!\n";
    EXPECT_EQ(RunProbe({"--decimal-separator", ".", "127.0.0.1", server.PortText(), "7899567248924"}).out, notFound);
    // With no option the separator comes from the locale set in RunProbe, so the comma price of
    // the sample page is refused just as with an explicit ".".
    EXPECT_EQ(RunProbe({"127.0.0.1", server.PortText(), "7899567248924"}).out, notFound);
}

// The probe sends exactly the terminal's one request, found or not, with and
// without --check: a monitor's load and a count of lookups are the
// terminal's. The separator note comes from the same page.
struct ProbeCase {
    // Becomes part of the gtest test name, so it has to be unique and made of letters and digits.
    const char* name;
    const char* separator;
    std::string page;
    const char* output;  // the start of standard output
    // The exit code expected with --check; without it the test expects 0 for every page, found or
    // not.
    int checkExitCode;
    bool separatorNote;
};

// gtest finds this overload by argument-dependent lookup and prints the case's name in its
// messages, where it would otherwise dump the bytes of the struct.
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

// The bool of the tuple says whether the run gets --check. Four pages combined with both values
// make eight tests.
class OneRequestPerProbe : public testing::TestWithParam<std::tuple<ProbeCase, bool>> {};

TEST_P(OneRequestPerProbe, ServerSeesOneRequest) {
    const auto& [c, check] = GetParam();
    HttpTestServer server;
    // The handler would answer a second request with the same page, so a probe that asks twice
    // still ends normally and is caught by the counts at the end.
    server.SetHandler([&c](const ReceivedRequest&) { return Page(c.page); });
    std::vector<std::string> args = {"--decimal-separator", c.separator, "127.0.0.1", server.PortText(),
                                     "7899567248924"};
    if (check) args.insert(args.begin(), "--check");
    const CommandResult run = RunProbe(args);
    EXPECT_EQ(run.exitCode, check ? c.checkExitCode : 0);
    // rfind with position 0 can match at the very start and nowhere else, so this reads as "starts
    // with"; the output is printed when it does not.
    EXPECT_EQ(run.out.rfind(c.output, 0), 0u) << run.out;
    EXPECT_EQ(run.err.find("decimal separator") != std::string::npos, c.separatorNote) << run.err;
    // Requests and connections are counted apart: one kept-alive connection could carry two
    // requests, and a connection could be opened without any.
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.ConnectionCount(), 1u);
}

// The separator note is due when the price would be a number with the other separator. The sample
// page read with "." gives it; "2x90" is no number with either separator, and a page without a
// price has nothing to compare, so both stay without it.
INSTANTIATE_TEST_SUITE_P(Cases, OneRequestPerProbe,
                         testing::Combine(testing::Values(ProbeCase{"Found", ",", kSamplePage, "ARROZ", 0, false},
                                                          ProbeCase{"SeparatorsDisagree", ".", kSamplePage,
                                                                    "O produto 7899567248924", 1, true},
                                                          ProbeCase{"NoPrice", ",",
                                                                    "<html><body>Produto sem preço</body></html>",
                                                                    "O produto 7899567248924", 1, false},
                                                          ProbeCase{"PriceNotANumberEitherWay", ".", "Preco1: 2x90\n",
                                                                    "O produto 7899567248924", 1, false}),
                                          testing::Bool()),
                         [](const auto& info) {
                             // The suffix keeps the two runs of a page apart, as in "Found" and
                             // "FoundWithCheck"; gtest does not accept two tests of the same name
                             // in a suite.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "WithCheck" : "");
                         });

// The server accepts the request and never answers, so the run can end only through its 300 ms
// limit. The failure shows in the text, while the exit code stays 0 because --check is not given.
TEST(PrelumeQueryCli, TimeoutOptionBoundsTheWait) {
    HttpTestServer server;
    server.Enqueue(Silent());
    const CommandResult run = RunProbe({"--timeout-ms", "300", "127.0.0.1", server.PortText(), "1"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "Erro ao consultar!\n");
}

// An empty third argument still counts as an argument: the run gets as far as the terminal's own
// check of its fields and exits with 0, whereas leaving the argument out is wrong usage and exits
// with 2.
TEST(PrelumeQueryCli, EmptyArgumentsAreEmptyFields) {
    HttpTestServer server;
    const CommandResult run = RunProbe({"127.0.0.1", server.PortText(), ""});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "Preencha todos os campos!\n");
    EXPECT_EQ(server.ConnectionCount(), 0u);
}

// The code itself starts with two dashes; after "--" it has to be taken as the code and reach the
// server unchanged.
TEST(PrelumeQueryCli, DoubleDashEndsTheOptions) {
    HttpTestServer server;
    const CommandResult run = RunProbe({"--", "127.0.0.1", server.PortText(), "--5"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(server.Requests().at(0).target, "/barcode?param=--5");
}

TEST(PrelumeQueryCli, HelpPrintsTheUsage) {
    const CommandResult run = RunProbe({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out.rfind("usage: prelume-query", 0), 0u) << run.out;
    EXPECT_EQ(run.err, "");
}

class WrongUsage : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(WrongUsage, ExitsWithTwoAndTheUsageOnStandardError) {
    const CommandResult run = RunProbe(GetParam());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    // The first line names the mistake and the usage follows directly: with the newline at index
    // 30, "usage:" has to stand at index 31.
    const std::size_t firstLineEnd = run.err.find('\n');
    ASSERT_NE(firstLineEnd, std::string::npos);
    EXPECT_EQ(run.err.rfind("prelume-query: ", 0), 0u) << run.err;
    EXPECT_EQ(run.err.find("usage: prelume-query", firstLineEnd), firstLineEnd + 1) << run.err;
}

// The argument count is wrong in the first three cases (none, two and four arguments); the others
// have an unknown option, a bad or zero timeout, an option without its value and an empty
// separator. The empty one is refused on the command line, although in QuerySettings it selects
// the locale's separator.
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
