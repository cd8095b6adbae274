// prelume-server backup: a consistent copy of a catalogue that is being served
// and loaded at the same time, never half written.
#include "tests/support/http_client.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace {

using namespace prelume::test;

// `count` products whose prices all carry `cents`, so that a mix of two files
// shows in the export.
std::string Csv(int count, int cents) {
    // Each row ends in its own newline, header included, and a count of 0 gives the header alone.
    std::string csv = "barcode,description,price1\n";
    for (int i = 0; i < count; ++i) {
        // The LL suffix keeps the sum in 64 bits, as these codes do not fit in 32. Row 1 gets
        // 7800000000001, the code the live test asks the server for. The two digits after the
        // point are written one by one so that a zero is kept: 1099 gives 10.99, 2250 gives 22.50
        // and 100 gives 1.00.
        csv += std::to_string(7800000000000LL + i) + ",PRODUTO " + std::to_string(i) + "," +
               std::to_string(cents / 100) + "." + std::to_string(cents % 100 / 10) + std::to_string(cents % 10) + "\n";
    }
    return csv;
}

std::string Export(const std::string& catalogue) {
    // No file is named, so the CSV comes back on standard output. The check is an EXPECT because a
    // fatal ASSERT cannot be used in a function that returns a value.
    const auto result = RunServerCommand({"export", "--catalogue", catalogue});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
}

std::vector<std::string> LeftOver(const std::string& folder) {
    std::vector<std::string> names;
    // Looks at the folder itself, not at folders inside it.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".partial") != std::string::npos) names.push_back(name);
    }
    return names;
}

// export FILE and backup FILE are written by one write-then-rename: each
// appears whole, export's with the permissions the umask gives a new file,
// the backup's for its owner alone, and nothing is left beside them.
TEST(WrittenFileTest, ExportAndBackupAppearWholeWithTheirPermissions) {
    TempDir dir;
    WriteFile(dir.File("a.csv"), Csv(3, 1099));
    const std::string catalogue = dir.File("c.db");
    ASSERT_EQ(RunServerCommand({"import", dir.File("a.csv"), "--catalogue", catalogue}).exitCode, 0);
    // With 022 a file created with 0666 ends up 0644, whatever umask the tests were started under.
    // The old value is put back before the first ASSERT, which could otherwise return with the
    // changed one still in force for later tests.
    const mode_t umask = ::umask(022);
    const auto exported = RunServerCommand({"export", dir.File("out.csv"), "--catalogue", catalogue});
    const auto backedUp = RunServerCommand({"backup", dir.File("copy.db"), "--catalogue", catalogue});
    ::umask(umask);
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    ASSERT_EQ(backedUp.exitCode, 0) << backedUp.err;
    EXPECT_EQ(exported.err, "prelume-server: exported 3 products\n");
    EXPECT_EQ(ReadFile(dir.File("out.csv")), Export(catalogue));
    // The copy is compared by what it exports, not byte by byte as a database file.
    EXPECT_EQ(Export(dir.File("copy.db")), Export(catalogue));
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("out.csv").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(::stat(dir.File("copy.db").c_str(), &st), 0);
    // The same umask would let through 0644, so the narrower mode has to come from the backup
    // command.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(LeftOver(dir.Path()), std::vector<std::string>{});
}

TEST(BackupTest, CopyOfALiveCatalogueIsOneWholeLoad) {
    TempDir dir;
    // The two files differ in row count and in every price, so rows of one among rows of the
    // other, or a load cut short, match neither whole export.
    WriteFile(dir.File("a.csv"), Csv(20000, 1099));
    WriteFile(dir.File("b.csv"), Csv(15000, 2250));
    // What the catalogue holds after each file alone.
    std::vector<std::string> wholeLoads;
    for (const char* name : {"a", "b"}) {
        const std::string catalogue = dir.File(std::string(name) + ".db");
        ASSERT_EQ(RunServerCommand({"import", dir.File(std::string(name) + ".csv"), "--catalogue", catalogue}).exitCode,
                  0);
        wholeLoads.push_back(Export(catalogue));
    }
    // Were the two exports equal, the comparison of the copies further down would prove nothing.
    ASSERT_NE(wholeLoads[0], wholeLoads[1]);

    const std::string live = dir.File("live.db");
    ASSERT_EQ(RunServerCommand({"import", dir.File("a.csv"), "--catalogue", live}).exitCode, 0);
    ServerProcess server(live, {"--quiet"});
    std::atomic<bool> stop = false;
    std::atomic<int> imports = 0;
    std::thread importer([&] {
        // The live catalogue already holds a.csv, so the even rounds, from 0 on, load b.csv and
        // the odd ones a.csv: each import really changes what is there.
        for (int i = 0; !stop; ++i) {
            const auto result = RunServerCommand({"import", dir.File(i % 2 ? "a.csv" : "b.csv"), "--catalogue", live});
            EXPECT_EQ(result.exitCode, 0) << result.err;
            ++imports;
        }
    });
    std::vector<std::string> copies;
    // Only EXPECT is used until the join: an ASSERT that returned here would destroy a thread
    // still joinable, which ends the whole test program.
    for (int i = 0; i < 4; ++i) {
        const std::string copy = dir.File("backup" + std::to_string(i) + ".db");
        const auto result = RunServerCommand({"backup", copy, "--catalogue", live});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.err.find(" products from " + live + " to " + copy), std::string::npos) << result.err;
        // Code 7800000000001 is row 1 of both files, so the answer is 200 whichever load is
        // current.
        EXPECT_EQ(Get(server.Port(), "/barcode?param=7800000000001").status, 200);
        copies.push_back(copy);
    }
    stop = true;
    importer.join();
    // Shows that at least one import ran to its end; without it the copies would have been made of
    // a catalogue nobody was changing.
    EXPECT_GT(imports.load(), 0);
    for (const std::string& copy : copies) {
        const std::string exported = Export(copy);
        // A plain true or false check keeps a failure from printing exports of thousands of lines;
        // the size is given instead.
        EXPECT_TRUE(exported == wholeLoads[0] || exported == wholeLoads[1])
            << copy << " holds neither whole load: " << exported.size() << " bytes";
    }
    EXPECT_EQ(LeftOver(dir.Path()), std::vector<std::string>{});
    // And the copy of a catalogue at rest is that catalogue.
    ASSERT_EQ(RunServerCommand({"backup", dir.File("rest.db"), "--catalogue", live}).exitCode, 0);
    // The importer has been joined, so nothing changes the live catalogue between the backup and
    // this export, and the two must be equal rather than match one of two loads.
    EXPECT_EQ(Export(dir.File("rest.db")), Export(live));
}

struct BackupFailure {
    const char* name;
    const char* catalogue;  // in the test's folder
    const char* target;     // in the test's folder
    int exitCode;
    // Looked for anywhere in standard error, so a case gives only the part that matters.
    const char* message;
};

class BackupFailureTest : public testing::TestWithParam<BackupFailure> {};

TEST_P(BackupFailureTest, SaysWhyAndLeavesNothing) {
    const BackupFailure& c = GetParam();
    TempDir dir;
    WriteFile(dir.File("products.csv"), Csv(3, 100));
    ASSERT_EQ(RunServerCommand({"import", dir.File("products.csv"), "--catalogue", dir.File("c.db")}).exitCode, 0);
    // Taken before the failing command, as one case aims the backup at this very file.
    const std::string before = Export(dir.File("c.db"));
    const auto result = RunServerCommand({"backup", dir.File(c.target), "--catalogue", dir.File(c.catalogue)});
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(LeftOver(dir.Path()), std::vector<std::string>{});
    EXPECT_EQ(Export(dir.File("c.db")), before) << "the catalogue was harmed";
}

// Code 2 is for a command that is refused as asked, 1 for one that fails on the files it meets.
// NotACatalogue reads the CSV the test has just written: a file that exists but is no database.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackupFailureTest,
    testing::Values(BackupFailure{"MissingCatalogue", "none.db", "copy.db", 1, "none.db"},
                    BackupFailure{"OntoTheCatalogue", "c.db", "c.db", 2, "would overwrite the catalogue"},
                    BackupFailure{"IntoAMissingFolder", "c.db", "no/such/folder/copy.db", 1, "cannot write"},
                    BackupFailure{"NotACatalogue", "products.csv", "copy.db", 1, "not a Prelume catalogue"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
