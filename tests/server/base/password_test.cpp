// Where the server finds a password in what it is given, and how it keeps one
// out of what it prints.
#include "server/base/password.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using prelume::server::Blotted;
using prelume::server::PasswordIn;
using prelume::server::UriHoldsPassword;

struct PasswordCase {
    std::string value;
    std::string password;  // what PasswordIn finds
    bool uriHoldsOne;      // what UriHoldsPassword says
};

class PasswordTest : public testing::TestWithParam<PasswordCase> {};

TEST_P(PasswordTest, IsFoundWhereverItIsWritten) {
    EXPECT_EQ(PasswordIn(GetParam().value), GetParam().password);
    EXPECT_EQ(UriHoldsPassword(GetParam().value), GetParam().uriHoldsOne);
}

INSTANTIATE_TEST_SUITE_P(Values, PasswordTest,
                         testing::Values(PasswordCase{"postgresql://shop:s3cret@erp:5432/db", "s3cret", true},
                                         PasswordCase{"mysql://shop:p@ss@erp/db", "p@ss", true},
                                         PasswordCase{"postgresql://shop@erp/db", "", false},
                                         PasswordCase{"postgresql://shop:@erp/db", "", true},
                                         PasswordCase{"postgresql://erp/db?user=a:b@c", "", false},
                                         PasswordCase{"host=erp password=s3cret dbname=db", "s3cret", false},
                                         PasswordCase{"host=erp password = s3cret", "s3cret", false},
                                         PasswordCase{"host=erp mypassword=s3cret", "", false},
                                         PasswordCase{"/var/lib/prelume/catalogue.db", "", false}));

TEST(BlottedTest, ReplacesEveryOccurrence) {
    EXPECT_EQ(Blotted("login shop/s3cret failed: s3cret", "s3cret"), "login shop/*** failed: ***");
    EXPECT_EQ(Blotted("aaaa", "aa"), "******");
    EXPECT_EQ(Blotted("nothing to hide", ""), "nothing to hide");
}

}  // namespace
