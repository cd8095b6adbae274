#include "tests/server/sources/sync_support.h"

#include <gtest/gtest.h>

namespace prelume::test {

CommandResult RunSync(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    std::vector<std::string> all{"sync"};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(PRELUME_SERVER_BIN, all, {env}, std::chrono::minutes(3));
}

void ExpectShown(const std::string& catalogue, const std::vector<Shown>& products,
                 const std::vector<std::string>& missing) {
    ServerProcess server(catalogue, {"--decimal-separator", ",", "--quiet"});
    const auto query = [&](const std::string& code) {
        return RunProgram(PRELUME_QUERY_BIN, {"--decimal-separator", ",", "--timeout-ms", "5000", "127.0.0.1",
                                              std::to_string(server.Port()), "--", code});
    };
    for (const Shown& p : products) {
        const CommandResult result = query(p.barcode);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        std::string shown = result.out;
        if (!shown.empty() && shown.back() == '\n') shown.pop_back();
        // Without a second price, the second line shows the item's own price.
        const std::string second = p.price2.empty() ? "Preço unitário: R$ " + p.price1 : p.label2 + ": R$ " + p.price2;
        EXPECT_EQ(shown, p.description + "\r\n\r\n" + p.label1 + ": R$ " + p.price1 + "\r\n" + second) << p.barcode;
    }
    for (const std::string& code : missing) {
        const CommandResult result = query(code);
        EXPECT_NE(result.out.find("não foi encontrado"), std::string::npos) << code << ": " << result.out;
    }
}

std::string Exported(const std::string& catalogue) {
    const CommandResult result = RunServerCommand({"export", "--catalogue", catalogue});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
}

}  // namespace prelume::test
