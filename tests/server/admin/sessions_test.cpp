// Sessions of the shop's page: expiry, form tokens, the bound on their
// number, and the slowing of failed logins.
#include "server/admin/sessions.h"

#include <gtest/gtest.h>

#include <set>

namespace prelume::server {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

const AdminClock::time_point kStart{hours(1000)};

TEST(Sessions, ExpireWhenIdleOrTooOld) {
    Sessions sessions({minutes(30), hours(8), 100});
    const std::string token = sessions.Begin(true, kStart);
    ASSERT_NE(sessions.Find(token, kStart + minutes(29)), nullptr);
    ASSERT_NE(sessions.Find(token, kStart + minutes(58)), nullptr);  // used: the idle time starts again
    EXPECT_EQ(sessions.Find(token, kStart + minutes(58) + minutes(30)), nullptr);
    EXPECT_EQ(sessions.Find(token, kStart + minutes(59)), nullptr);  // gone for good

    const std::string busy = sessions.Begin(true, kStart);
    for (auto at = kStart; at < kStart + hours(8) - minutes(20); at += minutes(20))
        ASSERT_NE(sessions.Find(busy, at), nullptr);
    EXPECT_EQ(sessions.Find(busy, kStart + hours(8)), nullptr);
}

TEST(Sessions, FormTokenBelongsToItsSession) {
    Sessions sessions;
    const std::string a = sessions.Begin(true, kStart);
    const std::string b = sessions.Begin(true, kStart);
    const std::string formA = sessions.Find(a, kStart)->formToken;
    EXPECT_TRUE(sessions.FormTokenMatches(a, formA, kStart));
    EXPECT_FALSE(sessions.FormTokenMatches(b, formA, kStart));
    EXPECT_FALSE(sessions.FormTokenMatches(a, "", kStart));
    EXPECT_FALSE(sessions.FormTokenMatches(a, a, kStart));  // the session's own token is not its form token
    sessions.End(a);
    EXPECT_FALSE(sessions.FormTokenMatches(a, formA, kStart));
    EXPECT_EQ(sessions.Find(a, kStart), nullptr);
    EXPECT_EQ(sessions.Find("", kStart), nullptr);
}

TEST(Sessions, AreBoundedDroppingTheLeastRecentlyUsed) {
    Sessions sessions({hours(2), hours(12), 3});
    const std::string first = sessions.Begin(true, kStart);
    const std::string second = sessions.Begin(true, kStart + seconds(1));
    const std::string third = sessions.Begin(true, kStart + seconds(2));
    ASSERT_NE(sessions.Find(first, kStart + seconds(3)), nullptr);  // first is now the latest used
    const std::string fourth = sessions.Begin(true, kStart + seconds(4));
    EXPECT_EQ(sessions.Count(), 3u);
    EXPECT_EQ(sessions.Find(second, kStart + seconds(5)), nullptr);
    EXPECT_NE(sessions.Find(first, kStart + seconds(5)), nullptr);
    EXPECT_NE(sessions.Find(third, kStart + seconds(5)), nullptr);
    EXPECT_NE(sessions.Find(fourth, kStart + seconds(5)), nullptr);
}

TEST(Sessions, AFloodOfLoginFormsSignsNoOneOut) {
    Sessions sessions({hours(2), hours(12), 4});
    const std::string owner = sessions.Begin(true, kStart);
    for (int i = 0; i < 100; ++i) sessions.Begin(false, kStart + seconds(1 + i));
    EXPECT_EQ(sessions.Count(), 4u);
    EXPECT_TRUE(sessions.SignedIn(owner, kStart + seconds(200)));
}

TEST(LoginThrottle, ThreeFreeTriesThenDoublingWaitsPerAddress) {
    LoginThrottle throttle(minutes(5));
    const std::string address = "192.0.2.7";
    auto now = kStart;
    for (unsigned i = 1; i <= 2; ++i) {
        EXPECT_EQ(throttle.Failed(address, now), i);
        EXPECT_EQ(throttle.Wait(address, now), seconds(0));
    }
    throttle.Failed(address, now);
    EXPECT_EQ(throttle.Wait(address, now), seconds(2));
    EXPECT_EQ(throttle.Wait("192.0.2.8", now), seconds(0));  // another address is not slowed
    now += seconds(2);
    EXPECT_EQ(throttle.Wait(address, now), seconds(0));
    throttle.Failed(address, now);
    EXPECT_EQ(throttle.Wait(address, now), seconds(4));
    for (int i = 0; i < 30; ++i) throttle.Failed(address, now);
    EXPECT_EQ(throttle.Wait(address, now), minutes(5));  // never longer
    throttle.Succeeded(address);
    EXPECT_EQ(throttle.Wait(address, now), seconds(0));
}

}  // namespace
}  // namespace prelume::server
