// GET /health and GET /metrics: what a monitor reads from a running server.
#include "server/catalogue/demo_catalogue.h"
#include "server/pages/health.h"
#include "server/pages/price_service.h"
#include "tests/support/catalogue_fixture.h"
#include "tests/support/http_client.h"
#include "tests/support/server_process.h"

#include <gtest/gtest.h>

namespace {

// Checks monitoring answers at two levels. The health answer and the duration parser are called
// directly, with a fixed time and tables of cases, so that status codes, ages and JSON text can be
// compared exactly. After that, real server processes are queried over HTTP, to show that the
// routes report the state of the catalogue being served and count the requests answered. The
// expected size of the demo catalogue is taken from its own data, so a change to that data does
// not break the tests.
const std::string kDemoCount = std::to_string(prelume::server::DemoProducts().size());

using prelume::server::CatalogueState;
using prelume::server::HealthAnswer;
using prelume::server::HealthSettings;
using prelume::server::LoadRecord;
using prelume::server::ParseDuration;
using namespace prelume::test;
using namespace std::chrono_literals;

// Passed to HealthAnswer as the present time, so a load stamped kNow - 3600 is exactly 3600 s old
// whenever the tests run.
constexpr std::time_t kNow = 1'800'000'000;  // 2027-01-15T08:00:00Z

// Plain fields, built into CatalogueState and HealthSettings in the test.
struct HealthCase {
    const char* name;
    std::size_t products;
    // Points at one of the namespace-level records below; the test copies the record into the
    // state.
    const LoadRecord* lastLoad;  // none when null
    char separator;
    const char* store;   // none when null
    long maxAgeSeconds;  // none when 0
    int status;
    // Each part is searched for as a substring, so a long one that spans several fields also fixes
    // their order and punctuation.
    std::vector<std::string> holds;  // parts of the JSON body
    // Parts that may occur nowhere in the body, which is how the absence of an optional field is
    // tested.
    std::vector<std::string> lacks;
};

class HealthAnswerTest : public testing::TestWithParam<HealthCase> {};

TEST_P(HealthAnswerTest, StatusAndBody) {
    const HealthCase& c = GetParam();
    // The optionals start empty and are filled only when the table gives a value. A maxAgeSeconds
    // of 0 therefore means no limit, not a limit of zero seconds.
    CatalogueState state{c.products, std::nullopt};
    if (c.lastLoad) state.lastLoad = *c.lastLoad;
    HealthSettings settings{c.separator, std::nullopt, std::nullopt};
    if (c.store) settings.store = c.store;
    if (c.maxAgeSeconds) settings.maxAge = std::chrono::seconds(c.maxAgeSeconds);
    const auto answer = HealthAnswer(state, settings, kNow);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    // Compares the characters; EXPECT_EQ on C strings would compare the pointers.
    EXPECT_STREQ(answer.contentType, "application/json");
    for (const auto& part : c.holds)
        EXPECT_NE(answer.body.find(part), std::string::npos) << part << "\n" << answer.body;
    for (const auto& part : c.lacks)
        EXPECT_EQ(answer.body.find(part), std::string::npos) << part << "\n" << answer.body;
}

// In order: kind, source, time, rows and duration in milliseconds, as the "Fresh" case shows them
// in the JSON body.
const LoadRecord kSyncHourAgo{"sync", "postgresql://erp/shop", kNow - 3600, 1200, 850};
const LoadRecord kOddSource{"import", "/srv/pre\xE7os\n\\.csv", kNow, 5, 1};

// The age limit is inclusive: a load 3600 s old passes with a limit of 3600 and gives 503 with
// 3599. An empty catalogue gives 503 even after a recent load, while a missing load record matters
// only when a maximum age is set.
INSTANTIATE_TEST_SUITE_P(
    Cases, HealthAnswerTest,
    testing::Values(
        HealthCase{"Fresh",
                   1200,
                   &kSyncHourAgo,
                   ',',
                   nullptr,
                   0,
                   200,
                   {"{\"status\":\"ok\",\"products\":1200,\"last_load\":{\"kind\":\"sync\",\"source\":\"postgresql://"
                    "erp/shop\",\"time\":\"2027-01-15T07:00:00Z\",\"age_seconds\":3600,\"rows\":1200,"
                    "\"duration_ms\":850},\"decimal_separator\":\",\",\"version\":\""},
                   {"store", "problem", "max_age"}},
        HealthCase{"Empty",
                   0,
                   &kSyncHourAgo,
                   '.',
                   nullptr,
                   0,
                   503,
                   {"\"status\":\"unhealthy\",\"problem\":\"the catalogue is empty\"", "\"decimal_separator\":\".\""},
                   {}},
        HealthCase{"OlderThanMaxAge",
                   1200,
                   &kSyncHourAgo,
                   ',',
                   nullptr,
                   3599,
                   503,
                   {"\"problem\":\"the last load is older than 3599 s\"", "\"max_age_seconds\":3599"},
                   {}},
        HealthCase{"WithinMaxAge", 1200, &kSyncHourAgo, ',', nullptr, 3600, 200, {"\"status\":\"ok\""}, {}},
        HealthCase{"NoLoadRecordedAndAMaxAge",
                   5,
                   nullptr,
                   ',',
                   nullptr,
                   60,
                   503,
                   {"\"problem\":\"no load of the catalogue is recorded\"", "\"last_load\":null"},
                   {}},
        HealthCase{"NoLoadRecordedAndNoMaxAge", 5, nullptr, ',', nullptr, 0, 200, {"\"last_load\":null"}, {}},
        HealthCase{"StoreWhenSet",
                   5,
                   &kSyncHourAgo,
                   ',',
                   "Loja 7 \"Centro\"",
                   0,
                   200,
                   {"\"store\":\"Loja 7 \\\"Centro\\\"\""},
                   {}},
        // A file name is any bytes: the body stays valid JSON and UTF-8.
        HealthCase{"SourceEscaped",
                   5,
                   &kOddSource,
                   ',',
                   nullptr,
                   0,
                   200,
                   {"\"source\":\"/srv/pre\xEF\xBF\xBDos\\u000A\\\\.csv\""},
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct DurationCase {
    const char* text;
    // Empty when the text must be refused.
    std::optional<std::chrono::seconds> seconds;
};

class DurationTest : public testing::TestWithParam<DurationCase> {};

TEST_P(DurationTest, Reads) { EXPECT_EQ(ParseDuration(GetParam().text), GetParam().seconds) << GetParam().text; }

// A bare number counts as seconds, and the suffixes multiply: 15m is 15 * 60 = 900 s, 26h is 26 *
// 3600 = 93600 s. Zero is refused like malformed text, as are a sign, a fraction, an unknown unit
// and a unit without a number.
INSTANTIATE_TEST_SUITE_P(Cases, DurationTest,
                         testing::Values(DurationCase{"90", 90s}, DurationCase{"90s", 90s}, DurationCase{"15m", 900s},
                                         DurationCase{"26h", 93600s}, DurationCase{"2d", 172800s},
                                         DurationCase{"0", std::nullopt}, DurationCase{"", std::nullopt},
                                         DurationCase{"h", std::nullopt}, DurationCase{"-5m", std::nullopt},
                                         DurationCase{"1w", std::nullopt}, DurationCase{"1.5h", std::nullopt}));

class MonitoringTest : public testing::Test {
protected:
    // A fixture member outlives the locals of a test body, so the server processes are destroyed
    // before the directory object that holds their catalogue files.
    TempDir dir_;
};

TEST_F(MonitoringTest, HealthOfARunningServer) {
    ServerProcess server(dir_.File("demo.db"), {"--quiet"});  // the demo catalogue, made now
    const auto health = Get(server.Port(), "/health");
    EXPECT_EQ(health.status, 200) << health.body;
    EXPECT_EQ(health.headers.at("content-type"), "application/json");
    EXPECT_NE(health.body.find("\"products\":" + kDemoCount + ",\"last_load\":{\"kind\":\"demo\""), std::string::npos)
        << health.body;

    // The catalogue is written first, with no products, because a server started on a file that
    // does not exist yet fills it with the demo catalogue, as the one above does.
    WriteCatalogue(dir_.File("empty.db"), {});
    ServerProcess empty(dir_.File("empty.db"), {"--quiet"});
    const auto unhealthy = Get(empty.Port(), "/health");
    EXPECT_EQ(unhealthy.status, 503) << unhealthy.body;
    EXPECT_NE(unhealthy.body.find("\"problem\":\"the catalogue is empty\""), std::string::npos) << unhealthy.body;
}

TEST_F(MonitoringTest, MetricsCountWhatWasAnswered) {
    ServerProcess server(dir_.File("demo.db"), {"--quiet"});
    // Seven requests: both lookups of the known barcode and /health give 200, /barcode without a
    // parameter gives 400, and the codes 1 and 2 and the path /nothing give 404. Only the two
    // codes count as products not found, so that counter is 2 while the 404 counter is 3.
    for (const char* target : {"/barcode?param=7899567248924", "/barcode?param=7899567248924", "/health",
                               "/barcode?param=1", "/barcode?param=2", "/barcode", "/nothing"}) {
        Get(server.Port(), target);
    }
    const auto metrics = Get(server.Port(), "/metrics");
    ASSERT_EQ(metrics.status, 200);
    EXPECT_EQ(metrics.headers.at("content-type"), "text/plain; version=0.0.4; charset=utf-8");
    // The newlines at both ends make each entry match a whole line, so a count of 3 cannot be
    // satisfied by 30. Histogram buckets are cumulative, so the +Inf bucket equals the total
    // count. That total is 7, so the /metrics request is not part of the figures it returns.
    for (const std::string& line : std::vector<std::string>{
             "\nprelume_requests_total{status=\"200\"} 3\n", "\nprelume_requests_total{status=\"400\"} 1\n",
             "\nprelume_requests_total{status=\"404\"} 3\n",
             "\nprelume_request_duration_seconds_bucket{le=\"+Inf\"} 7\n",
             "\nprelume_request_duration_seconds_count 7\n", "\nprelume_products_not_found_total 2\n",
             "\nprelume_catalogue_products " + kDemoCount + "\n",
             "\n# TYPE prelume_request_duration_seconds histogram\n",
             "\nprelume_last_load_rows " + kDemoCount + "\n"}) {
        EXPECT_NE(metrics.body.find(line), std::string::npos) << line << metrics.body;
    }
    // Creating the demo catalogue counts as a load, so its timestamp may not be reported as 0.
    EXPECT_EQ(metrics.body.find("prelume_last_load_timestamp_seconds 0\n"), std::string::npos) << metrics.body;

    // The request is written out by hand because it needs a method other than GET. Content-Length:
    // 0 tells the server that no body follows.
    Connection post(server.Port());
    post.Send("POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(post.Receive().status, 405);
}

}  // namespace
