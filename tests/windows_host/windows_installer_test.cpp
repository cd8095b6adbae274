// The Windows installer as a shop rolls it out: a silent install into a
// folder of the Wine prefix, the installed prelume-query.exe asking a Linux
// prelume-server on its demo catalogue, a silent uninstall.
#include "tests/support/child_process.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using prelume::test::RunProgram;
namespace fs = std::filesystem;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') throw std::runtime_error(std::string(name) + " is not set");
    return value;
}

TEST(WindowsInstaller, InstallsSilentlyAnswersAQueryAndUninstalls) {
    const std::string wine = Env("PRELUME_WINE_RUN");
    const std::string setup = Env("PRELUME_SETUP");
    const bool withWindow = Env("PRELUME_SETUP_HAS_WINDOW") == "1";
    const fs::path drive = fs::path(Env("PRELUME_WINE_PREFIX")) / "drive_c";
    const fs::path folder = drive / "PrelumeInstallerTest";
    const fs::path shortcut = drive / "ProgramData/Microsoft/Windows/Start Menu/Programs/Prelume/Prelume.lnk";
    fs::remove_all(folder);

    const auto install = RunProgram(wine, {setup, "/S", "/D=C:\\PrelumeInstallerTest"}, {}, 2min);
    ASSERT_EQ(install.exitCode, 0) << install.err;
    EXPECT_TRUE(fs::exists(folder / "prelume-query.exe"));
    EXPECT_TRUE(fs::exists(folder / "uninstall.exe"));
    EXPECT_EQ(fs::exists(folder / "prelume.exe"), withWindow);
    EXPECT_EQ(fs::exists(shortcut), withWindow);

    prelume::test::TempDir dir;
    prelume::test::ServerProcess server(dir.File("catalogue.db"), {"--decimal-separator", ","});
    const auto query = RunProgram(wine,
                                  {"C:\\PrelumeInstallerTest\\prelume-query.exe", "--decimal-separator", ",",
                                   "127.0.0.1", std::to_string(server.Port()), "7899567248924"},
                                  {}, 2min);
    EXPECT_EQ(query.exitCode, 0) << query.err;
    EXPECT_EQ(query.out, "ARROZ TIPO 1 5KG\r\n\r\nVarejo: R$ 24,90\r\nAtacado: R$ 22,50\n");

    // The uninstaller runs on from a copy of itself and returns at once.
    const auto uninstall = RunProgram(wine, {"C:\\PrelumeInstallerTest\\uninstall.exe", "/S"}, {}, 2min);
    EXPECT_EQ(uninstall.exitCode, 0) << uninstall.err;
    for (int i = 0; i < 600 && fs::exists(folder); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_FALSE(fs::exists(shortcut));
}

}  // namespace
