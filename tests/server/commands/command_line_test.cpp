// What prelume-server says about its own use: help on every command, and
// one-line errors for bad flags and missing files.
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace prelume::test;

// Each command's help, with every flag the command declares (and --config,
// which every command takes).
struct HelpCase {
    std::vector<std::string> args;
    // Texts that the help must contain; the case for the bare --help lists command names here too.
    std::vector<std::string> flags;
};

class HelpTest : public testing::TestWithParam<HelpCase> {};

// The checks are all EXPECT, so one run reports every flag that is missing and not just the first.
TEST_P(HelpTest, PrintsUsageWithEveryFlagAndSucceeds) {
    const auto result = RunServerCommand(GetParam().args);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // a prefix: usage text that comes after anything else gives npos and fails.
    EXPECT_EQ(result.out.rfind("Usage: prelume-server", 0), 0u) << result.out;
    for (const std::string& flag : GetParam().flags) {
        // The flag may stand anywhere in the text, so the help can be reordered or reworded
        // without touching the cases.
        EXPECT_NE(result.out.find(flag), std::string::npos) << flag << " missing from:\n" << result.out;
    }
}

// These lists are kept by hand: a flag added to a command is checked only once it is added here
// too. The cases have no names, so the test framework numbers them from 0, and one inserted in the
// middle shifts the numbers of those after it.
INSTANTIATE_TEST_SUITE_P(
    Commands, HelpTest,
    testing::Values(HelpCase{{"--help"}, {"serve", "import", "export", "sync", "backup", "config", "--config"}},
                    HelpCase{{"serve", "--help"},
                             {"--listen", "--catalogue", "--decimal-separator", "--threads", "--idle-timeout",
                              "--head-timeout", "--max-connections", "--per-address-limit", "--log-rate", "--max-age",
                              "--store", "--quiet", "--trusted-proxy", "--scale-labels", "--time-zone", "--now",
                              "--promotion-caption", "--regular-caption"}},
                    HelpCase{{"import", "--help"}, {"--catalogue", "--merge", "--allow-empty"}},
                    HelpCase{{"export", "--help"}, {"--catalogue"}},
                    HelpCase{{"sync", "--help"},
                             {"--source", "--query-file", "--catalogue", "--connect-timeout", "--read-timeout",
                              "--allow-empty", "--follow", "--every", "--log-poll", "--setup-source", "--watch",
                              "--remove-source-setup"}},
                    HelpCase{{"backup", "--help"}, {"--catalogue"}}, HelpCase{{"config", "--help"}, {"--config"}}));

struct ErrorCase {
    std::vector<std::string> args;
    // 2 when the command line itself is wrong, 1 when it is well formed but a file it needs is not
    // there.
    int exitCode;
    // Compared exactly, so any rewording of an error in the program has to be repeated in its
    // case.
    std::string message;  // the whole of standard error after "prelume-server: ", up to its one line end
};

class ErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorTest, IsOneClearLine) {
    const auto result = RunServerCommand(GetParam().args);
    EXPECT_EQ(result.exitCode, GetParam().exitCode);
    // The comparison below would accept a message of several lines if a case listed one; this
    // count would not. It also shows at once whether a failure is about extra lines or about the
    // wording.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.err, "prelume-server: " + GetParam().message + "\n");
}

// Each mistake of code 2 ends by pointing to the help of the command it was made in; an unknown
// command has none, so 'fly' points to the general help. The two failures of code 1 carry no such
// hint. Port 99999 is refused for lying above 65535, the highest there is, and 'localhost' for
// having no port. In the list of proxies the first entry is good, and the message must single out
// the second. The import case names two paths that do not exist, and the one line expected is
// about the CSV, not the catalogue.
INSTANTIATE_TEST_SUITE_P(
    Mistakes, ErrorTest,
    testing::Values(ErrorCase{{"fly"}, 2, "unknown command 'fly' (see prelume-server --help)"},
                    ErrorCase{{"serve", "--port", "80"}, 2, "unknown flag --port (see prelume-server serve --help)"},
                    ErrorCase{{"sync", "--remove-source-setup", "--follow", "--source", "sqlite:///nowhere.db"},
                              2,
                              "--remove-source-setup and --follow go one at a time (see prelume-server sync --help)"},
                    ErrorCase{{"sync", "--setup-source", "--source", "sqlite:///nowhere.db"},
                              2,
                              "sync needs --query-file (see prelume-server sync --help)"},
                    ErrorCase{{"serve", "--listen", "localhost"},
                              2,
                              "--listen takes ADDR:PORT, not 'localhost' (see prelume-server serve --help)"},
                    ErrorCase{{"serve", "--listen", "127.0.0.1:99999"},
                              2,
                              "--listen takes ADDR:PORT, not '127.0.0.1:99999' (see prelume-server serve --help)"},
                    ErrorCase{{"serve", "--decimal-separator", ";"},
                              2,
                              "--decimal-separator takes ',' or '.', not ';' (see prelume-server serve --help)"},
                    ErrorCase{{"serve", "--threads", "many"},
                              2,
                              "--threads takes a positive whole number, not 'many' (see prelume-server serve --help)"},
                    ErrorCase{{"serve", "--trusted-proxy", "10.0.0.5,proxy.shop"},
                              2,
                              "--trusted-proxy takes IP addresses or networks separated by commas (10.0.0.5,fd00::/8), "
                              "not '10.0.0.5,proxy.shop': 'proxy.shop' is not an IPv4 or IPv6 address (see "
                              "prelume-server serve --help)"},
                    ErrorCase{
                        {"serve", "--catalogue"}, 2, "--catalogue needs a value (see prelume-server serve --help)"},
                    ErrorCase{{"import"}, 2, "import takes one CSV file (see prelume-server import --help)"},
                    ErrorCase{{"serve", "--quiet=yes"}, 2, "--quiet takes no value (see prelume-server serve --help)"},
                    ErrorCase{{"export", "-x"}, 2, "unknown flag -x (see prelume-server export --help)"},
                    ErrorCase{{"import", "/nonexistent/prices.csv", "--catalogue", "/nonexistent/c.db"},
                              1,
                              "cannot open /nonexistent/prices.csv: No such file or directory"},
                    ErrorCase{{"export", "--catalogue", "/nonexistent/c.db"}, 1, "no catalogue at /nonexistent/c.db"}));

}  // namespace
