// The catalogue on a disk that refuses writes: a folder on a read-only mount,
// and a disk that fills up (a file-size limit, which fails writes with EFBIG
// as a full disk fails them with ENOSPC). Each failure says why, and leaves
// the catalogue as it was and no stray files behind.
#include "server/catalogue/demo_catalogue.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using prelume::server::Product;
using namespace prelume::test;

constexpr int kCannotSetUp = 99;

// Runs prelume-server with `args` where `folder` is mounted read-only, in a
// mount namespace of its own (root ignores file modes, not a read-only mount).
CommandResult RunOnReadOnlyFolder(const std::string& folder, const std::vector<std::string>& args) {
    std::vector<std::string> all = {
        "--mount",
        "sh",
        "-c",
        "mount --bind -o ro \"$0\" \"$0\" 2>/dev/null || exit " + std::to_string(kCannotSetUp) + "; exec \"$@\"",
        folder,
        PRELUME_SERVER_BIN};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram("unshare", all);
}

// Runs prelume-server with `args`, unable to make a file larger than
// `bytes`; SIGXFSZ is ignored, so a write past it fails as on a full disk.
CommandResult RunWithFileSizeLimit(std::size_t bytes, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-c", "trap '' XFSZ; exec prlimit --fsize=" + std::to_string(bytes) + " -- \"$@\"",
                                    "sh", PRELUME_SERVER_BIN};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram("sh", all);
}

std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

const std::vector<Product> kProducts = {
    {"1", "A", "Varejo", 100, "Atacado", std::nullopt},
    {"2", "B", "Varejo", 250, "Atacado", 200},
};

struct ReadOnlyCase {
    const char* name;
    bool catalogueExists;
    std::vector<std::string> args;  // the catalogue's path follows
    const char* message;            // what the error must say, after "prelume-server: "
};

class ReadOnlyFolderTest : public testing::TestWithParam<ReadOnlyCase> {};

TEST_P(ReadOnlyFolderTest, SaysWhatTheFolderMustAllow) {
    const ReadOnlyCase& c = GetParam();
    TempDir dir;
    const std::string path = dir.File("catalogue.db");
    if (c.catalogueExists) WriteCatalogue(path, kProducts);
    const auto before = FilesIn(dir.Path());

    std::vector<std::string> args = c.args;
    args.push_back(path);
    const auto result = RunOnReadOnlyFolder(dir.Path(), args);
    if (result.exitCode == kCannotSetUp) GTEST_SKIP() << "no mount namespace here for a read-only bind mount";

    EXPECT_EQ(result.exitCode, 1) << result.err;
    std::string expected = c.message;
    for (std::size_t at; (at = expected.find("FILE")) != std::string::npos;) expected.replace(at, 4, path);
    EXPECT_NE(result.err.find(expected), std::string::npos) << result.err;
    EXPECT_EQ(FilesIn(dir.Path()), before);
    if (c.catalogueExists) {
        EXPECT_EQ(ReadCatalogue(path), kProducts);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ReadOnlyFolderTest,
    testing::Values(
        ReadOnlyCase{"ExportOfACatalogue",
                     true,
                     {"export", "--catalogue"},
                     "its folder must let FILE-wal and FILE-shm be written (it is on a read-only file system)"},
        ReadOnlyCase{"ServeOfACatalogue",
                     true,
                     {"serve", "--listen", "127.0.0.1:0", "--catalogue"},
                     "its folder must let FILE-wal and FILE-shm be written (it is on a read-only file system)"},
        ReadOnlyCase{"ServeMakingTheDemo",
                     false,
                     {"serve", "--listen", "127.0.0.1:0", "--catalogue"},
                     "cannot create FILE: Read-only file system"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FullDiskTest, ImportThatFillsTheDiskKeepsTheOldCatalogueAndGivesTheSpaceBack) {
    TempDir dir;
    const std::string path = dir.File("catalogue.db");
    WriteCatalogue(path, kProducts);
    const std::string csv = dir.File("big.csv");
    {
        std::ofstream out(csv, std::ios::binary);
        out << "barcode,description,price1\r\n";
        for (int i = 0; i < 20000; ++i) out << 7890000000000 + i << ",PRODUTO DE TESTE NUMERO " << i << ",9.99\r\n";
    }

    const auto result = RunWithFileSizeLimit(256 * 1024, {"import", csv, "--catalogue", path});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    // SQLite says "disk I/O error" or "database or disk is full", by how the write failed.
    EXPECT_NE(result.err.find("(" + path + "): d"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("disk"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("imported 20000"), std::string::npos) << result.err;
    EXPECT_EQ(ReadCatalogue(path), kProducts);
    // The failed load's journal is not left taking the space it took.
    std::error_code absent;
    const auto walBytes = std::filesystem::file_size(path + "-wal", absent);
    EXPECT_TRUE(absent || walBytes < 64 * 1024) << walBytes << " bytes of WAL kept";
}

TEST(FullDiskTest, DemoCatalogueThatCannotBeWrittenLeavesNothingBehind) {
    TempDir dir;
    const std::string path = dir.File("catalogue.db");
    const auto result =
        RunWithFileSizeLimit(4096, {"serve", "--listen", "127.0.0.1:0", "--quiet", "--catalogue", path});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("prelume-server: "), std::string::npos) << result.err;
    EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{}) << result.err;

    // And with room, the same command makes it.
    ServerProcess server(path);
    EXPECT_EQ(ReadCatalogue(path).size(), prelume::server::DemoProducts().size());
}

}  // namespace
