// What the sync tests share: running `prelume-server sync`, and reading a
// catalogue back as the terminal shows it, through prelume-query against a
// real `prelume-server serve`.
#pragma once

#include "tests/support/server_process.h"

#include <map>
#include <string>
#include <vector>

namespace prelume::test {

// A product as the terminal shows it (prices with ','; price2 empty when there is none).
struct Shown {
    std::string barcode;
    std::string description;
    std::string label1;
    std::string price1;
    std::string label2;
    std::string price2;
};

// prelume-server sync ARGS, with `env` added to the environment.
CommandResult RunSync(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});

// Serves `catalogue` and expects each product shown exactly so, and `missing` not found.
void ExpectShown(const std::string& catalogue, const std::vector<Shown>& products,
                 const std::vector<std::string>& missing = {});

// The catalogue as `prelume-server export` writes it.
std::string Exported(const std::string& catalogue);

}  // namespace prelume::test
