// The Debian packages prelume and prelume-server as built by CPack: their
// files, control fields and units, lintian, and the server run from the
// unpacked package with its own config file.
#include "tests/support/http_client.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace prelume::test;

std::string Deb(const std::string& package) {
    for (const auto& entry : std::filesystem::directory_iterator(PRELUME_PACKAGES_DIR)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(package + "_" + PRELUME_VERSION + "-", 0) == 0 && name.ends_with("_amd64.deb")) {
            return entry.path().string();
        }
    }
    ADD_FAILURE() << "no " << package << " package in " << PRELUME_PACKAGES_DIR;
    return "";
}

CommandResult RunOk(const std::string& program, const std::vector<std::string>& args) {
    auto result = RunProgram(program, args);
    EXPECT_EQ(result.exitCode, 0) << program << ": " << result.err;
    return result;
}

// The paths in a package, without the leading "." ("/usr/bin/prelume").
std::set<std::string> Files(const std::string& deb) {
    std::set<std::string> files;
    std::istringstream listing(RunOk("sh", {"-c", "dpkg-deb --fsys-tarfile \"$1\" | tar -t", "sh", deb}).out);
    for (std::string line; std::getline(listing, line);) {
        if (line.rfind("./", 0) == 0 && !line.ends_with("/")) files.insert(line.substr(1));
    }
    return files;
}

std::string Field(const std::string& deb, const std::string& field) {
    std::string value = RunOk("dpkg-deb", {"--field", deb, field}).out;
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

struct PackageCase {
    const char* package;
    std::vector<std::string> files;         // each must be in the package
    std::vector<std::string> notFiles;      // each must not
    std::vector<std::string> depends;       // each must be named in Depends
    std::string recommends;                 // the Recommends field
    std::vector<std::string> controlFiles;  // the control archive, beside control and md5sums
};

class PackageTest : public testing::TestWithParam<PackageCase> {};

TEST_P(PackageTest, FilesAndControl) {
    const PackageCase& c = GetParam();
    const std::string deb = Deb(c.package);
    const auto files = Files(deb);
    for (const auto& file : c.files) EXPECT_TRUE(files.count(file)) << file << " is not in " << deb;
    for (const auto& file : c.notFiles) EXPECT_FALSE(files.count(file)) << file << " is in " << deb;

    EXPECT_EQ(Field(deb, "Package"), c.package);
    EXPECT_EQ(Field(deb, "Version").rfind(std::string(PRELUME_VERSION) + "-", 0), 0u);
    const std::string depends = Field(deb, "Depends");
    std::set<std::string> named;  // the package of each "name (>= version)"
    std::istringstream items(depends);
    for (std::string item; std::getline(items, item, ',');) {
        std::istringstream words(item);
        std::string name;
        words >> name;
        named.insert(name);
    }
    for (const auto& name : c.depends) EXPECT_TRUE(named.count(name)) << name << " not in: " << depends;
    EXPECT_EQ(Field(deb, "Recommends"), c.recommends);
    // The summary line, then the long text in lines that dpkg indents by one
    // space: none starts with ';' (a CMake list written as text).
    const std::string description = Field(deb, "Description");
    EXPECT_EQ(description.find(';'), std::string::npos) << description;
    EXPECT_NE(description.find("\n "), std::string::npos) << description;

    const std::string info = RunOk("dpkg-deb", {"--info", deb}).out;
    for (const char* control : {"conffiles", "postinst", "prerm", "postrm"}) {
        const bool expected = std::count(c.controlFiles.begin(), c.controlFiles.end(), control) != 0;
        EXPECT_EQ(info.find(std::string(" ") + control + "\n") != std::string::npos ||
                      info.find(std::string(" ") + control + " ") != std::string::npos,
                  expected)
            << control << "\n"
            << info;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Packages, PackageTest,
    testing::Values(
        PackageCase{
            "prelume",
            {"/usr/bin/prelume", "/usr/lib/prelume/libprelume-lookup.so", "/usr/share/applications/prelume.desktop",
             "/usr/share/icons/hicolor/16x16/apps/prelume.png", "/usr/share/icons/hicolor/32x32/apps/prelume.png",
             "/usr/share/icons/hicolor/48x48/apps/prelume.png", "/usr/share/icons/hicolor/128x128/apps/prelume.png",
             "/usr/libexec/prelume/kiosk-session", "/usr/share/xsessions/prelume-kiosk.desktop",
             "/etc/default/prelume-kiosk", "/usr/share/man/man1/prelume.1.gz", "/usr/share/doc/prelume/copyright",
             "/usr/share/doc/prelume/changelog.Debian.gz", "/usr/share/doc/prelume/kiosk.md",
             "/usr/share/doc/prelume/examples/lightdm-autologin.conf"},
            {"/usr/bin/prelume-server", "/usr/bin/prelume-query"},
            {"libqt6widgets6", "libcurl4", "libc6", "fonts-liberation2"},
            "prelume-server, unclutter, x11-xserver-utils",
            // postinst and postrm: CPack's ldconfig call for the query module
            {"conffiles", "postinst", "postrm"}},
        PackageCase{
            "prelume-server",
            {"/usr/bin/prelume-server", "/usr/bin/prelume-query", "/usr/lib/systemd/system/prelume-server.service",
             "/usr/lib/systemd/system/prelume-sync.service", "/usr/lib/systemd/system/prelume-sync.timer",
             "/usr/lib/systemd/system/prelume-sync-follow.service", "/usr/lib/sysusers.d/prelume-server.conf",
             "/etc/prelume/server.conf", "/usr/share/man/man1/prelume-server.1.gz",
             "/usr/share/man/man1/prelume-query.1.gz", "/usr/share/doc/prelume-server/copyright",
             "/usr/share/doc/prelume-server/changelog.Debian.gz", "/usr/share/doc/prelume-server/install.md",
             "/usr/share/doc/prelume-server/server.md"},
            {"/usr/bin/prelume"},
            {"libmicrohttpd12", "libsqlite3-0", "libinih1", "libsystemd0", "libcurl4", "systemd"},
            "",
            {"conffiles", "postinst", "prerm", "postrm"}}),
    [](const auto& info) {
        std::string name = info.param.package;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// Every file that `cmake --install` puts in place is in one of the packages:
// a program installed without a packaged component would be lost.
TEST(PackagesTest, HoldEveryInstalledFile) {
    TempDir prefix;
    RunOk("cmake", {"--install", PRELUME_BUILD_DIR, "--prefix", prefix.Path() + "/usr"});
    std::set<std::string> packaged = Files(Deb("prelume"));
    packaged.merge(Files(Deb("prelume-server")));
    std::size_t installed = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix.Path())) {
        if (entry.is_directory()) continue;
        const std::string file = entry.path().string().substr(prefix.Path().size());
        EXPECT_TRUE(packaged.count(file)) << file << " is installed but in no package";
        ++installed;
    }
    EXPECT_GE(installed, 3u);
}

class UnpackedPackages : public testing::Test {
protected:
    void SetUp() override {
        RunOk("dpkg-deb", {"-x", Deb("prelume-server"), root_.Path()});
        RunOk("dpkg-deb", {"-x", Deb("prelume"), root_.Path()});
    }
    std::string Path(const std::string& file) const { return root_.Path() + file; }
    TempDir root_;
};

TEST_F(UnpackedPackages, UnitsVerify) {
    // The units the package's units name (multi-user.target, ...) come from this
    // machine's systemd; the programs they run must be the package's own.
    RunOk("cp", {"-rn", "/usr/lib/systemd/system/.", Path("/usr/lib/systemd/system/")});
    const auto result =
        RunProgram("systemd-analyze",
                   {"verify", "--man=no", "--root=" + root_.Path(), "/usr/lib/systemd/system/prelume-server.service",
                    "/usr/lib/systemd/system/prelume-sync.service", "/usr/lib/systemd/system/prelume-sync.timer",
                    "/usr/lib/systemd/system/prelume-sync-follow.service"});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "");
}

// The hardening, as systemd rates it: 1.2 when it was written (0 is best, 10 worst).
TEST_F(UnpackedPackages, ServiceExposureStaysLow) {
    for (const char* unit : {"prelume-server.service", "prelume-sync.service", "prelume-sync-follow.service"}) {
        const auto result = RunProgram("systemd-analyze", {"security", "--offline=yes", "--no-pager",
                                                           Path(std::string("/usr/lib/systemd/system/") + unit)});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const std::string marker = std::string("Overall exposure level for ") + unit + ": ";
        const auto at = result.out.find(marker);
        ASSERT_NE(at, std::string::npos) << result.out << result.err;
        const double exposure = std::atof(result.out.c_str() + at + marker.size());
        EXPECT_GT(exposure, 0.0);
        EXPECT_LE(exposure, 1.5) << unit << "\n" << result.out;
    }
}

TEST_F(UnpackedPackages, ShippedConfigIsValidAndConfiguresNoSync) {
    const std::string config = Path("/etc/prelume/server.conf");
    const auto shown = RunOk(Path("/usr/bin/prelume-server"), {"config", "--config", config});
    EXPECT_NE(shown.out.find("[serve]\nadmin-listen = 127.0.0.1:8081\ncatalogue = /var/lib/prelume/catalogue.db\n"
                             "decimal-separator = ,\nlisten = 127.0.0.1:8080\n"),
              std::string::npos)
        << shown.out;
    // Without a source the sync unit's condition fails: the timer does nothing.
    const auto condition =
        RunProgram(Path("/usr/bin/prelume-server"), {"config", "--config", config, "sync", "source"});
    EXPECT_EQ(condition.exitCode, 1) << condition.err;
    EXPECT_NE(condition.err.find("gives sync no --source: nothing to do"), std::string::npos) << condition.err;
}

// The service is started again after a failure, but not after exit 2 (a
// mistake in the config file or the flags, which waits for the file to be
// mended); a catalogue database that cannot be reached at start is exit 1,
// and is waited for.
TEST_F(UnpackedPackages, ServiceRetriesADatabaseButNotAMistake) {
    const std::string unit = ReadFile(Path("/usr/lib/systemd/system/prelume-server.service"));
    EXPECT_NE(unit.find("\nRestart=on-failure\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("\nRestartPreventExitStatus=2\n"), std::string::npos) << unit;

    WriteFile(Path("/mistake.conf"), "[serve]\nlisten = 0.0.0.0:99999\n");
    const auto mistake = RunProgram(Path("/usr/bin/prelume-server"), {"serve", "--config", Path("/mistake.conf")});
    EXPECT_EQ(mistake.exitCode, 2) << mistake.err;
    EXPECT_NE(mistake.err.find(Path("/mistake.conf") + " line 2, key 'listen' in [serve]: --listen takes ADDR:PORT, "
                                                       "not '0.0.0.0:99999'"),
              std::string::npos)
        << mistake.err;

    WriteFile(Path("/away.conf"), "[serve]\nlisten = 127.0.0.1:0\ncatalogue = postgresql://prelume@127.0.0.1:1/shop\n");
    const auto away = RunProgram(Path("/usr/bin/prelume-server"), {"serve", "--config", Path("/away.conf")});
    EXPECT_EQ(away.exitCode, 1) << away.err;
}

TEST_F(UnpackedPackages, ServesWithItsConfigFile) {
    // The shipped config, with this test's catalogue and a free port.
    std::string config = ReadFile(Path("/etc/prelume/server.conf"));
    const auto replace = [&](const std::string& from, const std::string& to) {
        const auto at = config.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        config.replace(at, from.size(), to);
    };
    replace("catalogue = /var/lib/prelume/catalogue.db", "catalogue = " + Path("/catalogue.db"));
    replace("\nlisten = 127.0.0.1:8080", "\nlisten = 127.0.0.1:0");
    replace("admin-listen = 127.0.0.1:8081", "admin-listen = 127.0.0.1:0\nlookup-stats = " + Path("/lookups.db"));
    WriteFile(Path("/server.conf"), config);

    ChildProcess server(Path("/usr/bin/prelume-server"), {"serve", "--config", Path("/server.conf")});
    ASSERT_TRUE(server.WaitForError("decimal separator ','")) << server.ErrorText();
    const std::string err = server.ErrorText();
    const std::string marker = "listening on 127.0.0.1:";
    const std::string port = std::to_string(std::atoi(err.c_str() + err.find(marker) + marker.size()));
    EXPECT_EQ(Get(std::stoi(port), "/health").status, 200);
    // The shop's page is on, on a port of its own, and asks for a login.
    const std::string page = "shop's page on http://127.0.0.1:";
    ASSERT_NE(err.find(page), std::string::npos) << err;
    EXPECT_EQ(Get(std::atoi(err.c_str() + err.find(page) + page.size()), "/").status, 303);
    const auto query = RunProgram(Path("/usr/bin/prelume-query"),
                                  {"--check", "--decimal-separator", ",", "127.0.0.1", port, "7899567248924"});
    EXPECT_EQ(query.exitCode, 0) << query.out << query.err;
    EXPECT_EQ(query.out.rfind("ARROZ TIPO 1 5KG", 0), 0u) << query.out;
    EXPECT_EQ(RunOk(Path("/usr/bin/prelume-server"), {"--version"}).out,
              std::string("prelume-server ") + PRELUME_VERSION + "\n");
}

// The kiosk session from the package, with stand-ins for the X tools and the
// terminal that write down how they were run.
TEST_F(UnpackedPackages, KioskSessionPinsTheSeparatorAndRestartsTheTerminal) {
    const std::string bin = Path("/fake-bin");
    std::filesystem::create_directory(bin);
    const std::string log = Path("/calls.log");
    for (const char* tool : {"xset", "unclutter", "logger"}) {
        WriteFile(bin + "/" + tool, std::string("#!/bin/sh\necho \"") + tool + " $*\" >> " + log + "\n");
        std::filesystem::permissions(bin + "/" + tool, std::filesystem::perms::owner_all);
    }
    WriteFile(bin + "/terminal", "#!/bin/sh\necho \"terminal LC_NUMERIC=$LC_NUMERIC\" >> " + log + "\n");
    std::filesystem::permissions(bin + "/terminal", std::filesystem::perms::owner_all);
    WriteFile(Path("/defaults"), "PRELUME_PROGRAM=" + bin + "/terminal\nPRELUME_RESTART_SECONDS=0.1\n");

    ChildProcess session(Path("/usr/libexec/prelume/kiosk-session"), {},
                         {.env = {{"PATH", bin + ":/usr/bin:/bin"}, {"PRELUME_KIOSK_DEFAULTS", Path("/defaults")}}});
    // Started, ended, started again: three runs within a bound.
    const auto runs = [&] {
        const std::string calls = ReadFile(log);
        std::size_t count = 0;
        for (auto at = calls.find("terminal "); at != std::string::npos; at = calls.find("terminal ", at + 1)) ++count;
        return count;
    };
    for (int i = 0; i < 100 && runs() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    session.Terminate();
    const std::string calls = ReadFile(log);
    EXPECT_GE(runs(), 3u) << calls << session.ErrorText();
    EXPECT_NE(calls.find("xset s off s noblank -dpms\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("unclutter -idle 3 -root\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("terminal LC_NUMERIC=pt_BR.UTF-8\n"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("terminal LC_NUMERIC=\n"), std::string::npos) << calls;
}

struct PostinstCase {
    const char* name;
    std::vector<std::string> args;  // as dpkg passes them
    std::string invoked;            // what deb-systemd-invoke is asked
};

class PostinstTest : public UnpackedPackages, public testing::WithParamInterface<PostinstCase> {};

// prelume-server's postinst on a machine booted with systemd (a /run/systemd/system
// of its own, in a mount namespace), with stand-ins for the tools it calls that
// write down how they were called. A reinstall after 'apt remove' is a configure
// with the old version, as an upgrade is: both must leave the service running.
TEST_P(PostinstTest, StartsTheUnits) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, for a mount namespace";
    const PostinstCase& c = GetParam();
    RunOk("dpkg-deb", {"--control", Deb("prelume-server"), Path("/control")});
    const std::string bin = Path("/fake-bin");
    std::filesystem::create_directory(bin);
    const std::string log = Path("/calls.log");
    for (const char* tool : {"systemd-sysusers", "deb-systemd-helper", "deb-systemd-invoke", "systemctl"}) {
        WriteFile(bin + "/" + tool, std::string("#!/bin/sh\necho \"") + tool + " $*\" >> " + log + "\n");
        std::filesystem::permissions(bin + "/" + tool, std::filesystem::perms::owner_all);
    }
    std::vector<std::string> args = {
        "-m", "sh", "-c", "mount -t tmpfs tmpfs /run && mkdir -p /run/systemd/system && exec sh \"$0\" \"$@\"",
        Path("/control/postinst")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto result = RunProgram("unshare", args, {.env = {{"PATH", bin + ":/usr/bin:/bin"}}});
    if (result.exitCode != 0 && result.err.find("unshare") != std::string::npos) {
        GTEST_SKIP() << "no mount namespace here: " << result.err;
    }
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::string calls = ReadFile(log);
    EXPECT_NE(calls.find("systemctl --system daemon-reload\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("deb-systemd-invoke " + c.invoked + "\n"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("try-restart"), std::string::npos) << calls;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PostinstTest,
    testing::Values(PostinstCase{"FirstInstall", {"configure", ""}, "start prelume-server.service prelume-sync.timer"},
                    PostinstCase{"UpgradeOrReinstallAfterRemove",
                                 {"configure", "1.0.0-1"},
                                 "restart prelume-server.service prelume-sync.timer"},
                    PostinstCase{"AbortedUpgrade",
                                 {"abort-upgrade", "1.0.0-1"},
                                 "restart prelume-server.service prelume-sync.timer"}),
    [](const auto& info) { return std::string(info.param.name); });

// lintian finds nothing but the tags explained in docs/install.md.
TEST(LintianTest, FindsOnlyExplainedTags) {
    const auto result = RunProgram(
        "lintian", {"--suppress-tags-from-file", std::string(PRELUME_SOURCE_DIR) + "/packaging/lintian-explained",
                    Deb("prelume"), Deb("prelume-server")});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "");
}

}  // namespace
