// The config file of prelume-server: its keys are the commands' long flags,
// the command line wins over it, and every mistake names file, line and key.
#include "common/version.h"
#include "server/catalogue/demo_catalogue.h"
#include "tests/support/http_client.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

namespace {

const std::string kDemoCount = std::to_string(prelume::server::DemoProducts().size());

using namespace prelume::test;

class ConfigFileTest : public testing::Test {
protected:
    std::string Config(const std::string& text, mode_t mode = 0644) {
        const std::string path = dir_.File("server.conf");
        WriteFile(path, text);
        ::chmod(path.c_str(), mode);
        return path;
    }
    TempDir dir_;
};

struct BadConfig {
    const char* name;
    const char* command;  // the command run with --config
    const char* text;
    mode_t mode;
    const char* message;  // after "FILE line "
};

const std::string kLongLine = "[serve]\nlisten = " + std::string(300, '1') + "\n";

class BadConfigTest : public ConfigFileTest, public testing::WithParamInterface<BadConfig> {};

TEST_P(BadConfigTest, IsRefusedNamingFileLineAndKey) {
    const BadConfig& c = GetParam();
    const std::string path = Config(c.text, c.mode);
    const auto result = RunServerCommand({c.command, "--config", path, "--catalogue", dir_.File("c.db")});
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.err.find("prelume-server: " + path + " line " + c.message), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("s3cret"), std::string::npos) << "a password reached a message: " << result.err;
    EXPECT_FALSE(std::filesystem::exists(dir_.File("c.db"))) << "the command went on";
}

INSTANTIATE_TEST_SUITE_P(
    Mistakes, BadConfigTest,
    testing::Values(
        BadConfig{"UnknownKeyInSection", "serve", "[serve]\nlisten = 127.0.0.1:0\nport = 80\n", 0644,
                  "3, key 'port': unknown key in [serve] (serve takes: "},
        BadConfig{"UnknownSharedKey", "export", "# shared\ncolour = red\n", 0644,
                  "2, key 'colour': unknown key (no command takes --colour)"},
        BadConfig{
            "UnknownSection", "export", "\n[server]\nlisten = 127.0.0.1:0\n", 0644,
            "3, key 'listen': unknown section [server] (sections: [admin-password], [backup], [config], [export], "
            "[import], "
            "[serve], [sync])"},
        // A section of another command is checked too: a typo never waits for the night's sync.
        BadConfig{"UnknownKeyInOtherCommand", "export", "[import]\nmerge = yes\nallow-emty = yes\n", 0644,
                  "3, key 'allow-emty': unknown key in [import]"},
        BadConfig{"BadNumberFoundByTheCommand", "serve", "[serve]\nlisten = 127.0.0.1:0\nthreads = many\n", 0644,
                  "3, key 'threads' in [serve]: --threads takes a positive whole number, not 'many'"},
        BadConfig{"BadSharedValueFoundByTheCommand", "serve", "listen = 127.0.0.1\n", 0644,
                  "1, key 'listen': --listen takes ADDR:PORT, not '127.0.0.1'"},
        BadConfig{"BadAdminListen", "serve", "[serve]\nadmin-listen = 127.0.0.1:99999\n", 0644,
                  "2, key 'admin-listen' in [serve]: --admin-listen takes ADDR:PORT, not '127.0.0.1:99999'"},
        BadConfig{"AdminCertificateWithoutKey", "serve",
                  "[serve]\nadmin-listen = 127.0.0.1:0\nadmin-certificate = /etc/hostname\n", 0644,
                  "3, key 'admin-certificate' in [serve]: --admin-certificate and --admin-key go together"},
        BadConfig{"BadSwitchValue", "serve", "[serve]\nquiet = sometimes\n", 0644,
                  "2, key 'quiet': takes yes or no, not 'sometimes'"},
        BadConfig{"KeyTwice", "serve", "[serve]\nthreads = 2\n\nthreads = 3\n", 0644,
                  "4: key 'threads' is given twice in [serve] (also line 2)"},
        BadConfig{"NotIni", "serve", "[serve]\nlisten 127.0.0.1:0\n", 0644,
                  "2: not a 'key = value' line, a '[section]' line or a comment"},
        BadConfig{"LineTooLong", "serve", kLongLine.c_str(), 0644, "2: longer than 198 bytes"},
        BadConfig{"PasswordReadableByAll", "export", "catalogue = postgresql://shop:s3cret@erp/db\n", 0644,
                  "1, key 'catalogue': holds a password, but every user may read "},
        BadConfig{"PasswordKeywordReadableByAll", "export", "catalogue = host=erp password=s3cret\n", 0604,
                  "1, key 'catalogue': holds a password, but every user may read "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigFileTest, ServeTakesItsFlagsFromTheFileAndTheCommandLineWins) {
    const std::string config = Config("catalogue = " + dir_.File("shared.db") + "\ndecimal-separator = .\n" +
                                      "[serve]\ncatalogue = " + dir_.File("serve.db") + "\nquiet = yes\n");
    // The section's catalogue wins over the shared one; the shared separator applies.
    {
        ChildProcess server(PRELUME_SERVER_BIN, {"serve", "--config", config, "--listen", "127.0.0.1:0"});
        ASSERT_TRUE(server.WaitForError("decimal separator")) << server.ErrorText();
        EXPECT_NE(server.ErrorText().find("(catalogue " + dir_.File("serve.db") + ", " + kDemoCount +
                                          " products, decimal separator '.')"),
                  std::string::npos)
            << server.ErrorText();
    }
    // The command line wins over both; quiet = yes left no access log line.
    ChildProcess server(PRELUME_SERVER_BIN,
                        {"serve", "--config", config, "--listen", "127.0.0.1:0", "--decimal-separator", ","});
    ASSERT_TRUE(server.WaitForError("decimal separator '"));
    const std::string err = server.ErrorText();
    const std::string marker = "listening on 127.0.0.1:";
    const int port = std::atoi(err.c_str() + err.find(marker) + marker.size());
    EXPECT_NE(err.find("decimal separator ',')"), std::string::npos) << err;
    EXPECT_EQ(Get(port, "/barcode?param=7899567248924").status, 200);
    server.Terminate();
    EXPECT_EQ(server.ErrorText().find("GET /barcode"), std::string::npos) << server.ErrorText();
    EXPECT_FALSE(std::filesystem::exists(dir_.File("shared.db")));
}

TEST_F(ConfigFileTest, PasswordsNeverReachAMessage) {
    // Readable by its owner only, so the file is accepted; the catalogue's
    // URI is not, since a password in it would be one on a command line too.
    const std::string config = Config("[export]\ncatalogue = postgresql://shop:s3cret@erp/db\n", 0600);
    const auto result = RunServerCommand({"export", "--config", config});
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.err.find("line 2, key 'catalogue' in [export]: --catalogue holds a password"), std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("s3cret"), std::string::npos) << result.err;

    // config refuses it as export does, and shows no password either.
    const auto shown = RunServerCommand({"config", "--config", config});
    EXPECT_EQ(shown.exitCode, 2) << shown.err;
    EXPECT_NE(shown.err.find("line 2, key 'catalogue' in [export]: --catalogue holds a password"), std::string::npos)
        << shown.err;
    EXPECT_EQ(shown.out.find("s3cret"), std::string::npos) << shown.out;
    EXPECT_EQ(shown.err.find("s3cret"), std::string::npos) << shown.err;
}

struct RefusedValue {
    const char* name;
    const char* command;  // the command that takes the value
    const char* text;
    const char* message;  // after "FILE line "
};

class RefusedValueTest : public ConfigFileTest, public testing::WithParamInterface<RefusedValue> {};

// config finds a bad value with the code of the command that takes it: the
// same message, and the same exit code, as the command itself gives.
TEST_P(RefusedValueTest, ConfigRefusesWhatItsCommandRefuses) {
    const RefusedValue& c = GetParam();
    const std::string path = Config(c.text);
    const std::string message = path + " line " + c.message;
    const auto checked = RunServerCommand({"config", "--config", path});
    EXPECT_EQ(checked.exitCode, 2) << checked.err;
    EXPECT_NE(checked.err.find(message), std::string::npos) << checked.err;
    EXPECT_EQ(checked.out, "");
    const auto run = RunServerCommand({c.command, "--config", path, "--catalogue", dir_.File("c.db")});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir_.File("c.db"))) << "the command went on";
}

INSTANTIATE_TEST_SUITE_P(
    Values, RefusedValueTest,
    testing::Values(
        RefusedValue{"PortOutOfRange", "serve", "[serve]\nlisten = 0.0.0.0:99999\n",
                     "2, key 'listen' in [serve]: --listen takes ADDR:PORT, not '0.0.0.0:99999'"},
        RefusedValue{"ThreadsInWords", "serve", "[serve]\nthreads = four\n",
                     "2, key 'threads' in [serve]: --threads takes a positive whole number, not 'four'"},
        RefusedValue{"Separator", "serve", "[serve]\ndecimal-separator = x\n",
                     "2, key 'decimal-separator' in [serve]: --decimal-separator takes ',' or '.', not 'x'"},
        RefusedValue{"DurationInWords", "serve", "\n[serve]\nmax-age = 26 hours\n",
                     "3, key 'max-age' in [serve]: --max-age takes a duration such as 90s, 15m, 26h or 2d, not "
                     "'26 hours'"},
        RefusedValue{"SharedValueOfOneCommand", "serve", "time-zone = Mars/Olympus\n",
                     "1, key 'time-zone': --time-zone"},
        RefusedValue{"RelativeSqliteSource", "sync", "[sync]\nsource = sqlite://shop.db\nquery-file = /q.sql\n",
                     "2, key 'source' in [sync]: --source sqlite: takes an absolute path"},
        RefusedValue{"StoreIdInItsUnsafeForm", "serve", "[serve]\nstore = <b>\n",
                     "2, key 'store' in [serve]: --store takes a store's ID as the catalogue keeps it"},
        RefusedValue{"FixedClockInWords", "serve", "[serve]\nnow = tomorrow\n",
                     "2, key 'now' in [serve]: --now takes a UTC time as 2026-12-01T11:00:00Z, not 'tomorrow'"},
        RefusedValue{"ConnectTimeoutWithUnit", "sync", "[sync]\nconnect-timeout = 10s\n",
                     "2, key 'connect-timeout' in [sync]: --connect-timeout takes a positive whole number of "
                     "seconds, not '10s'"},
        RefusedValue{"ReadTimeout", "sync",
                     "[sync]\nsource = sqlite:///shop.db\nquery-file = /q.sql\nread-timeout = 0\n",
                     "4, key 'read-timeout' in [sync]: --read-timeout takes a positive whole number of seconds"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every refused value is named, not the first alone; what a command refuses
// without a key to blame (a query file it cannot read) is named too.
TEST_F(ConfigFileTest, ConfigNamesEveryRefusedValue) {
    const std::string path = Config("catalogue = " + dir_.File("c.db") +
                                    "\n[serve]\nlisten = 0.0.0.0:99999\nthreads = four\ndecimal-separator = x\n"
                                    "[sync]\nsource = sqlite:///shop.db\nquery-file = " +
                                    dir_.File("none.sql") + "\n");
    const auto checked = RunServerCommand({"config", "--config", path});
    EXPECT_EQ(checked.exitCode, 2) << checked.err;
    for (const std::string& part :
         {path + ": 4 values that their command refuses", path + " line 3, key 'listen' in [serve]",
          path + " line 4, key 'threads' in [serve]", path + " line 5, key 'decimal-separator' in [serve]",
          "  sync: cannot read " + dir_.File("none.sql") + ": No such file or directory"}) {
        EXPECT_NE(checked.err.find(part), std::string::npos) << part << "\n" << checked.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_.File("c.db")));
}

// The refused values come in the file's order, whichever command takes them
// and in whatever order it reads them; a refusal across values comes last.
TEST_F(ConfigFileTest, ConfigNamesRefusedValuesInTheFilesOrder) {
    const std::string path = Config(
        "[serve]\nthreads = four\nlisten = 0.0.0.0:99999\n"
        "[sync]\nread-timeout = 0\nsource = sqlite:///shop.db\n");
    const auto checked = RunServerCommand({"config", "--config", path});
    EXPECT_EQ(checked.exitCode, 2) << checked.err;
    std::size_t last = 0;
    for (const std::string& part :
         {path + ": 4 values that their command refuses", path + " line 2, key 'threads' in [serve]",
          path + " line 3, key 'listen' in [serve]", path + " line 5, key 'read-timeout' in [sync]",
          std::string("  sync needs --query-file")}) {
        const std::size_t at = checked.err.find(part);
        ASSERT_NE(at, std::string::npos) << part << "\n" << checked.err;
        EXPECT_GE(at, last) << part << " out of the file's order\n" << checked.err;
        last = at;
    }
}

// Run as root, config tries the file as the service's user would read it.
TEST_F(ConfigFileTest, ConfigSaysWhenTheServiceUserCannotReadTheFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to try the file as another user";
    ::chmod(dir_.Path().c_str(), 0755);
    const std::map<std::string, std::string> asNobody = {{"PRELUME_SERVICE_USER", "nobody"}};
    const std::string path = Config("[serve]\nlisten = 127.0.0.1:8080\n", 0600);
    const auto refused = RunProgram(PRELUME_SERVER_BIN, {"config", "--config", path}, {.env = asNobody});
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_NE(refused.err.find("the service's user nobody cannot read " + path + " (Permission denied)"),
              std::string::npos)
        << refused.err;
    ::chmod(path.c_str(), 0644);
    const auto taken = RunProgram(PRELUME_SERVER_BIN, {"config", "--config", path}, {.env = asNobody});
    EXPECT_EQ(taken.exitCode, 0) << taken.err;
}

struct Condition {
    const char* text;
    int exitCode;
};

class ConfigConditionTest : public ConfigFileTest, public testing::WithParamInterface<Condition> {};

// What the sync timer's unit asks before it runs: does [sync] get a source?
TEST_P(ConfigConditionTest, TellsWhetherACommandGetsAFlag) {
    const std::string config = Config(GetParam().text);
    const auto result = RunServerCommand({"config", "--config", config, "export", "catalogue"});
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err;
    if (result.exitCode == 1) {
        EXPECT_NE(result.err.find("gives export no --catalogue"), std::string::npos) << result.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigConditionTest,
                         testing::Values(Condition{"catalogue = /x.db\n", 0},
                                         Condition{"[export]\ncatalogue = /x.db\n", 0},
                                         Condition{"[import]\ncatalogue = /x.db\n", 1}, Condition{"# nothing\n", 1},
                                         Condition{"[export]\ncatalog = /x.db\n", 2}));

TEST_F(ConfigFileTest, AMissingConfigNamedOnTheCommandLineIsAnError) {
    const auto result = RunServerCommand({"export", "--config", dir_.File("none.conf")});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("cannot read the config file " + dir_.File("none.conf") + ": No such file"),
              std::string::npos)
        << result.err;
}

TEST(VersionTest, BothProgramsPrintTheProjectVersion) {
    const auto server = RunServerCommand({"--version"});
    EXPECT_EQ(server.exitCode, 0);
    EXPECT_EQ(server.out, std::string("prelume-server ") + prelume::kVersion + "\n");
    const auto query = RunProgram(PRELUME_QUERY_BIN, {"--version"});
    EXPECT_EQ(query.exitCode, 0);
    EXPECT_EQ(query.out, std::string("prelume-query ") + prelume::kVersion + "\n");
}

}  // namespace
