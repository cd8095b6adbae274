// What idle price servers on LISTEN cost a PostgreSQL catalogue, simulated
// with connections instead of processes: each connection does what an idle
// `prelume-server serve` does on a PostgreSQL catalogue (LISTEN on the
// catalogue's channel, the change-mark query every 60 s as the safety poll,
// and on a NOTIFY the change mark and the change query of its store). The
// CPU of the database is read from /proc (utime + stime of the postmaster
// and all its children) against wall time, in windows of SECONDS: quiet
// ones, and ones with one changed price a second, interleaved ROUNDS times.
// In the windows with changes it also times, from the COMMIT sent to the
// last connection, how long until all got the NOTIFY and until all read the
// change.
//
//   listen_load URI POSTMASTER_PID [CONNECTIONS] [SECONDS] [ROUNDS] [SAFETY_POLL_SECONDS]
//
// URI names a database holding a catalogue (prelume-server import made it).
#include "server/base/unique_pg.h"

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using prelume::server::UniquePgConn;
using prelume::server::UniquePgResult;
using Clock = std::chrono::steady_clock;

// What an idle serve does, as server/catalogue/postgres_catalogue.cpp and
// snapshot_catalogue.cpp do it.
constexpr const char* kListen = "LISTEN prelume_catalogue";
constexpr const char* kChangeMark =
    "SELECT s.created, coalesce((SELECT sequence FROM prelume_load), 0) FROM prelume_schema s";
constexpr const char* kVersionQuery =
    "SELECT s.created, coalesce((SELECT sequence FROM prelume_load), 0), coalesce((SELECT kept_after FROM "
    "prelume_load), 0), has_table_privilege('prelume_removed', 'SELECT') FROM prelume_schema s";
constexpr const char* kColumns =
    "barcode, store, description, label1, price1_cents, label2, price2_cents, net_quantity_milli, net_unit, "
    "promo_price_cents, promo_start_minute, promo_end_minute";
// serve's safety poll; another may be given to see what it costs.
std::chrono::milliseconds safetyPoll = std::chrono::seconds(60);

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "listen_load: %s\n", what.c_str());
    std::exit(1);
}

UniquePgConn Connect(const std::string& uri) {
    UniquePgConn connection(PQconnectdb(uri.c_str()));
    if (!connection || PQstatus(connection.get()) != CONNECTION_OK) {
        Fail("cannot connect to " + uri + ": " + (connection ? PQerrorMessage(connection.get()) : "out of memory"));
    }
    return connection;
}

void Exec(PGconn* connection, const std::string& sql) {
    const UniquePgResult result(PQexec(connection, sql.c_str()));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        Fail(sql.substr(0, 60) + "...: " + PQerrorMessage(connection));
    }
}

std::int64_t Generation(PGconn* connection) {
    const UniquePgResult result(PQexec(connection, "SELECT coalesce((SELECT sequence FROM prelume_load), 0)"));
    if (!result || PQresultStatus(result.get()) != PGRES_TUPLES_OK) Fail(PQerrorMessage(connection));
    return std::atoll(PQgetvalue(result.get(), 0, 0));
}

// Clock ticks of CPU (user + system) of the postmaster and its children.
long long DatabaseTicks(pid_t postmaster) {
    long long ticks = 0;
    DIR* proc = opendir("/proc");
    if (!proc) Fail("cannot read /proc");
    while (const dirent* entry = readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in("/proc/" + name + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t end = stat.rfind(')');
        if (end == std::string::npos) continue;
        std::istringstream fields(stat.substr(end + 2));
        std::vector<std::string> field;
        for (std::string f; fields >> f && field.size() < 13;) field.push_back(f);
        if (field.size() < 13) continue;
        const long pid = std::atol(name.c_str());
        if (pid != postmaster && std::atol(field[1].c_str()) != postmaster) continue;
        ticks += std::atoll(field[11].c_str()) + std::atoll(field[12].c_str());
    }
    closedir(proc);
    return ticks;
}

double OwnCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One simulated server.
struct Listener {
    enum class Step { kIdle, kMark, kChanges };
    UniquePgConn connection;
    std::string store;
    Step step = Step::kIdle;
    bool word = false;  // a NOTIFY came while a query ran
    Clock::time_point nextPoll;
    std::int64_t generation = 0;
    Clock::time_point heard;   // the NOTIFY of the change being timed
    Clock::time_point caught;  // its rows read
    std::uint64_t rowsRead = 0;
};

class Simulation {
public:
    Simulation(const std::string& uri, std::size_t count) : writer_(Connect(uri)) {
        generation_ = Generation(writer_.get());
        const UniquePgResult code(
            PQexec(writer_.get(), "SELECT barcode FROM prelume_product WHERE store = '' LIMIT 1"));
        if (!code || PQntuples(code.get()) != 1) Fail("the catalogue holds no chain row");
        barcode_ = PQgetvalue(code.get(), 0, 0);
        std::mt19937 random(23);
        std::uniform_int_distribution<long long> spread(0, safetyPoll.count() - 1);
        const auto now = Clock::now();
        for (std::size_t n = 0; n < count; ++n) {
            Listener l;
            l.connection = Connect(uri);
            Exec(l.connection.get(), kListen);
            const UniquePgResult prepared(PQprepare(l.connection.get(), "change_mark", kChangeMark, 0, nullptr));
            if (!prepared || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK)
                Fail(PQerrorMessage(l.connection.get()));
            char store[32];
            std::snprintf(store, sizeof store, "S%04zu", n + 1);
            l.store = store;
            l.generation = generation_;
            l.nextPoll = now + std::chrono::milliseconds(spread(random));  // not all at once
            listeners_.push_back(std::move(l));
        }
    }

    struct Window {
        double wall = 0;
        double databaseCpu = 0;  // seconds
        double ownCpu = 0;
        std::vector<double> allHeard;   // per change: the last NOTIFY, seconds after the COMMIT was sent
        std::vector<double> allCaught;  // per change: the last change query answered
        std::uint64_t rowsRead = 0;
    };

    Window Run(pid_t postmaster, Clock::duration length, bool changes) {
        Window w;
        const long ticksPerSecond = sysconf(_SC_CLK_TCK);
        const long long ticks0 = DatabaseTicks(postmaster);
        const double own0 = OwnCpuSeconds();
        std::uint64_t rows0 = 0;
        for (const Listener& l : listeners_) rows0 += l.rowsRead;
        const auto started = Clock::now();
        const auto end = started + length;
        auto nextChange = changes ? started + std::chrono::milliseconds(500) : Clock::time_point::max();
        while (Clock::now() < end) {
            if (Clock::now() >= nextChange) {
                Change();
                Settle(started + length + std::chrono::seconds(30));
                w.allHeard.push_back(Latest(&Listener::heard));
                w.allCaught.push_back(Latest(&Listener::caught));
                nextChange += std::chrono::seconds(1);
            }
            Step(std::min({end, nextChange, Clock::now() + std::chrono::milliseconds(250)}));
        }
        w.wall = Seconds(Clock::now() - started);
        w.databaseCpu = static_cast<double>(DatabaseTicks(postmaster) - ticks0) / static_cast<double>(ticksPerSecond);
        w.ownCpu = OwnCpuSeconds() - own0;
        for (const Listener& l : listeners_) w.rowsRead += l.rowsRead;
        w.rowsRead -= rows0;
        return w;
    }

private:
    // One changed price as a load writes it: the row and its generation, the
    // catalogue's generation, the NOTIFY, in one transaction.
    void Change() {
        ++generation_;
        ++price_;
        const std::string g = std::to_string(generation_);
        const std::string sql = "BEGIN; UPDATE prelume_product SET price1_cents = " + std::to_string(price_) +
                                ", generation = " + g + " WHERE barcode = '" + barcode_ +
                                "' AND store = ''; UPDATE prelume_load SET sequence = " + g +
                                "; SELECT pg_notify('prelume_catalogue', '" + g + "')";
        Exec(writer_.get(), sql);
        committed_ = Clock::now();
        for (Listener& l : listeners_) l.heard = l.caught = Clock::time_point{};
        Exec(writer_.get(), "COMMIT");
    }

    // Until every listener has read the change, or `limit`.
    void Settle(Clock::time_point limit) {
        while (Clock::now() < limit) {
            const bool all = std::all_of(listeners_.begin(), listeners_.end(), [&](const Listener& l) {
                return l.generation == generation_ && l.step == Listener::Step::kIdle;
            });
            if (all) return;
            Step(Clock::now() + std::chrono::milliseconds(50));
        }
        Fail("not every connection read the change within 30 s");
    }

    double Latest(Clock::time_point Listener::*when) const {
        Clock::time_point last = committed_;
        for (const Listener& l : listeners_) last = std::max(last, l.*when);
        return Seconds(last - committed_);
    }

    // Waits for sockets up to `until`, then answers whatever came and sends
    // what is due.
    void Step(Clock::time_point until) {
        std::vector<pollfd> fds;
        fds.reserve(listeners_.size());
        for (const Listener& l : listeners_) fds.push_back({PQsocket(l.connection.get()), POLLIN, 0});
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        for (const Listener& l : listeners_) {
            if (l.step == Listener::Step::kIdle && l.word) wait = 0;
            if (l.step == Listener::Step::kIdle) {
                wait = std::min<long long>(
                    wait, std::chrono::duration_cast<std::chrono::milliseconds>(l.nextPoll - Clock::now()).count());
            }
        }
        if (::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, wait))) < 0) Fail("poll failed");
        const auto now = Clock::now();
        for (std::size_t n = 0; n < listeners_.size(); ++n) {
            Listener& l = listeners_[n];
            if (fds[n].revents != 0) Read(l, now);
            if (l.step == Listener::Step::kIdle && (l.word || now >= l.nextPoll)) {
                l.word = false;
                l.nextPoll = now + safetyPoll;
                if (!PQsendQueryPrepared(l.connection.get(), "change_mark", 0, nullptr, nullptr, nullptr, 0)) {
                    Fail(PQerrorMessage(l.connection.get()));
                }
                l.step = Listener::Step::kMark;
            }
        }
    }

    void Read(Listener& l, Clock::time_point now) {
        PGconn* c = l.connection.get();
        if (!PQconsumeInput(c)) Fail(PQerrorMessage(c));
        while (PGnotify* word = PQnotifies(c)) {
            PQfreemem(word);
            l.word = true;
            if (l.heard == Clock::time_point{}) l.heard = now;
        }
        if (l.step == Listener::Step::kIdle) return;
        std::int64_t markSeen = -1;
        while (!PQisBusy(c)) {
            UniquePgResult result(PQgetResult(c));
            if (!result) {
                // The query is answered.
                if (l.step == Listener::Step::kMark && markSeen != l.generation) {
                    SendChanges(l);
                    l.generation = markSeen;  // what the change query reads up to (nothing writes between)
                } else {
                    if (l.step == Listener::Step::kChanges && l.caught == Clock::time_point{}) l.caught = now;
                    l.step = Listener::Step::kIdle;
                }
                return;
            }
            const ExecStatusType status = PQresultStatus(result.get());
            if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) Fail(PQresultErrorMessage(result.get()));
            if (l.step == Listener::Step::kMark) markSeen = std::atoll(PQgetvalue(result.get(), 0, 1));
            if (l.step == Listener::Step::kChanges && PQnfields(result.get()) == 13) {
                l.rowsRead += static_cast<std::uint64_t>(PQntuples(result.get()));
            }
        }
    }

    // The change query of ChangesSince, in its read-only snapshot.
    void SendChanges(Listener& l) {
        const std::string since = std::to_string(l.generation);
        const std::string store = "'" + l.store + "'";
        const std::string sql =
            std::string("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; ") + kVersionQuery +
            "; WITH changed(code) AS (SELECT barcode FROM prelume_product WHERE generation > " + since +
            " AND store IN (''," + store + ") UNION SELECT barcode FROM prelume_removed WHERE generation > " + since +
            " AND store IN (''," + store + ")) SELECT " + kColumns +
            ", code FROM changed LEFT JOIN prelume_product ON barcode = code AND store = (SELECT max(store) FROM "
            "prelume_product WHERE barcode = code AND store IN (''," +
            store + ")) ORDER BY code; COMMIT";
        if (!PQsendQuery(l.connection.get(), sql.c_str())) Fail(PQerrorMessage(l.connection.get()));
        l.step = Listener::Step::kChanges;
    }

    UniquePgConn writer_;
    std::vector<Listener> listeners_;
    std::int64_t generation_ = 0;
    std::string barcode_;
    std::int64_t price_ = 100000;
    Clock::time_point committed_;
};

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(std::lround(fraction * static_cast<double>(values.size() - 1)));
    return values[std::min(at, values.size() - 1)];
}

std::string Spread(const std::vector<double>& values, const char* format) {
    char text[96];
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    std::snprintf(text, sizeof text, format, Median(values), *low, *high);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::string(argv[1]) == "--help") {
        std::fprintf(stderr,
                     "usage: listen_load URI POSTMASTER_PID [CONNECTIONS] [SECONDS] [ROUNDS] [SAFETY_POLL_SECONDS]\n");
        return argc < 3 ? 2 : 0;
    }
    const std::string uri = argv[1];
    const pid_t postmaster = static_cast<pid_t>(std::atol(argv[2]));
    const std::size_t connections = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 1000;
    const int seconds = argc > 4 ? std::atoi(argv[4]) : 60;
    const int rounds = argc > 5 ? std::atoi(argv[5]) : 3;
    if (argc > 6) safetyPoll = std::chrono::seconds(std::max(1, std::atoi(argv[6])));

    const auto opening = Clock::now();
    Simulation simulation(uri, connections);
    std::printf("%zu connections on LISTEN opened in %.1f s\n", connections, Seconds(Clock::now() - opening));
    std::fflush(stdout);

    std::vector<double> quietCores, busyCores, quietOwn, busyOwn, heard, caught, heardP99, caughtP99, perChange;
    std::uint64_t rowsRead = 0, changes = 0;
    for (int round = 1; round <= rounds; ++round) {
        for (const bool withChanges : {false, true}) {
            const Simulation::Window w = simulation.Run(postmaster, std::chrono::seconds(seconds), withChanges);
            const double cores = w.databaseCpu / w.wall;
            std::printf("round %d, %-22s %.1f s: database CPU %.2f s = %.4f of a core, this program %.2f s", round,
                        withChanges ? "one change a second," : "quiet,", w.wall, w.databaseCpu, cores, w.ownCpu);
            if (withChanges) {
                std::printf(
                    "; all got the NOTIFY p50 %.3f s p99 %.3f s, all read it p50 %.3f s p99 %.3f s (%zu "
                    "changes, %llu rows read)",
                    Median(w.allHeard), Percentile(w.allHeard, 0.99), Median(w.allCaught),
                    Percentile(w.allCaught, 0.99), w.allHeard.size(), static_cast<unsigned long long>(w.rowsRead));
                busyCores.push_back(cores);
                // Above the quiet window of the same round.
                if (!w.allHeard.empty()) {
                    perChange.push_back((w.databaseCpu - quietCores.back() * w.wall) /
                                        static_cast<double>(w.allHeard.size()));
                }
                busyOwn.push_back(w.ownCpu / w.wall);
                heard.push_back(Median(w.allHeard));
                caught.push_back(Median(w.allCaught));
                heardP99.push_back(Percentile(w.allHeard, 0.99));
                caughtP99.push_back(Percentile(w.allCaught, 0.99));
                rowsRead += w.rowsRead;
                changes += w.allHeard.size();
            } else {
                quietCores.push_back(cores);
                quietOwn.push_back(w.ownCpu / w.wall);
            }
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    std::printf(
        "\n%zu connections, safety poll every %lld s, windows of %d s, medians of %d interleaved rounds "
        "(min-max):\n",
        connections, static_cast<long long>(safetyPoll.count() / 1000), seconds, rounds);
    const double quiet = Median(quietCores);
    std::printf("  idle, database CPU %s of a core  goal <= 0.05: %s\n", Spread(quietCores, "%.4f (%.4f-%.4f)").c_str(),
                quiet <= 0.05 ? "met" : "NOT met");
    std::printf("  one change a second, database CPU %s of a core; per change above idle %s CPU-s\n",
                Spread(busyCores, "%.4f (%.4f-%.4f)").c_str(), Spread(perChange, "%.3f (%.3f-%.3f)").c_str());
    std::printf("  COMMIT -> all %zu got the NOTIFY: p50 %s s, p99 %s s\n", connections,
                Spread(heard, "%.3f (%.3f-%.3f)").c_str(), Spread(heardP99, "%.3f (%.3f-%.3f)").c_str());
    std::printf("  COMMIT -> all %zu read the change: p50 %s s, p99 %s s\n", connections,
                Spread(caught, "%.3f (%.3f-%.3f)").c_str(), Spread(caughtP99, "%.3f (%.3f-%.3f)").c_str());
    std::printf("  rows sent per change: %.2f (goal <= %zu x 1 changed row: %s)\n",
                changes ? static_cast<double>(rowsRead) / static_cast<double>(changes) : 0.0, connections,
                changes && rowsRead <= changes * connections ? "met" : "NOT met");
    std::printf("  this program (the %zu simulated servers): %s of a core idle, %s with changes\n", connections,
                Spread(quietOwn, "%.4f (%.4f-%.4f)").c_str(), Spread(busyOwn, "%.4f (%.4f-%.4f)").c_str());
    return 0;
}
