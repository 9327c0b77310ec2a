// Runs on their way to a shared database, on a real server: each arrives once, whole and in order, whatever is lost.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "FakeBoard.h"
#include "LossyRelay.h"
#include "apps/station/records/BackgroundForwarder.h"
#include "apps/station/records/Forwarder.h"
#include "apps/station/records/RunTables.h"
#include "apps/station/records/Upkeep.h"
#include "apps/station/report/Json.h"
#include "bench/station/SampleRun.h"
#include "tests/support/PostgresServer.h"

using namespace Station;
using namespace std::chrono_literals;
using Support::PostgresServer;
using Support::WaitFor;
using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

namespace {

std::unique_ptr<PostgresServer> g_server;

/// Made for the first test, gone after the last.
class ServerOfAllTests : public testing::Environment {
public:
    void SetUp() override
    {
        if (!PostgresServer::Programs().empty()) {
            g_server = std::make_unique<PostgresServer>();
        }
    }
    void TearDown() override { g_server.reset(); }
};

const auto* const g_environment = testing::AddGlobalTestEnvironment(new ServerOfAllTests);

std::string WithDatabase(const LossyRelay& relay, const std::string& url)
{
    const std::size_t begin = url.rfind('/', url.find('?')) + 1;
    return relay.Url(url.substr(begin, url.find('?') - begin));
}

/// What a database has, in the order in which the runs ended or arrived.
std::vector<std::string> RunsIn(Database& database)
{
    std::vector<std::string> runs;
    database.Do([&](soci::session& sql) {
        const soci::rowset<Integer> closed = (sql.prepare << "select number from run where closed > 0 order by closed");
        for (const Integer number : std::vector<Integer>(closed.begin(), closed.end())) {
            Integer ordinal = 0;
            std::optional<std::string> judged;
            sql << "select ordinal, judged from run where number = :number", soci::into(ordinal), soci::into(judged),
                soci::use(number, "number");
            runs.push_back(ToJson(LoadRun(sql, number)) + std::to_string(ordinal) + judged.value_or("not judged"));
        }
    });
    return runs;
}

void Execute(const std::string& url, const std::string& statement)
{
    Database::Postgres(url).Do([&](soci::session& sql) { sql << statement; });
}

/// A station's own database, and what is told of its forwarding.
class TestStation {
public:
    /// With the runs of that file, if one is named.
    explicit TestStation(const std::string& url, const std::string& copied = "")
        : location({Copy(copied), url}), records(location.file)
    {
    }
    ~TestStation()
    {
        for (const char* const ending : {"", "-wal", "-shm", "-running"}) {
            std::filesystem::remove(location.file + ending);
        }
    }
    TestStation(const TestStation&) = delete;
    TestStation& operator=(const TestStation&) = delete;

    void Keep(int count, bool isReversed = false)
    {
        for (int i = 0; i < count; ++i) {
            RunRecord run = SampleRun("A-" + std::to_string(i), 3, i % 2 == 0);
            if (isReversed) {
                std::reverse(run.checks.begin(), run.checks.end());
            }
            ::Keep(*sink, run);
        }
    }
    [[nodiscard]] std::vector<std::string> Runs() const
    {
        Database own = Database::Sqlite(location.file);
        return RunsIn(own);
    }
    std::unique_ptr<BackgroundForwarder> Start()
    {
        return std::make_unique<BackgroundForwarder>(location, records, stop, [this](const std::string& message) {
            const std::lock_guard lock(m_mutex);
            m_told += message + '\n';
        });
    }
    std::string Told()
    {
        const std::lock_guard lock(m_mutex);
        return m_told;
    }

    const Location location;
    Records records;
    std::unique_ptr<RecordSink> sink = records.NewSink();
    std::atomic<bool> stop{false};

private:
    static std::string Copy(const std::string& copied)
    {
        std::string file = Support::TemporaryPath("records.db");
        if (!copied.empty()) {
            Database::Sqlite(copied).Do([&](soci::session& sql) { sql << "vacuum into '" + file + "'"; });
        }
        return file;
    }

    std::mutex m_mutex;
    std::string m_told;
};

class Forwarding : public testing::Test {
protected:
    void SetUp() override
    {
        if (!g_server) {
            GTEST_SKIP() << "PostgreSQL is not installed";
        }
        m_url = g_server->NewDatabase();
    }

    [[nodiscard]] std::vector<std::string> OnServer() const
    {
        Database server = Database::Postgres(m_url);
        return RunsIn(server);
    }
    /// Sends all; returns how many were sent and how many were there.
    std::pair<long, long> Send(const TestStation& station) const
    {
        Forwarder forwarder(station.location, m_stop);
        forwarder.Send();
        return {forwarder.Sent(), forwarder.Found()};
    }
    /// Each run once, whole, in order.
    void ExpectAllThere(const TestStation& station) const
    {
        const auto expected = station.Runs();
        const auto found = OnServer();
        ASSERT_EQ(found.size(), expected.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i], expected[i]);
        }
    }
    void AwaitAllThere(const TestStation& station) const
    {
        EXPECT_TRUE(WaitFor([&] { return OnServer().size() >= station.Runs().size(); }, 60s));
        ExpectAllThere(station);
    }
    /// "= 3", ">= 3"
    void LoseRuns(const std::string& which) const
    {
        for (const char* const table :
             {"traffic where run", "measured where run", "check_result where run", "run where number"}) {
            Execute(m_url, std::string("delete from ") + table + which);
        }
    }

    std::string m_url;
    std::atomic<bool> m_stop{false};
};

TEST_F(Forwarding, CopiesWhateverHasEnded)
{
    TestStation station(m_url);
    RunRecord odd = SampleRun(std::string("\xFF\0 \u00fc", 5), 2);
    odd.boardType = 255;
    odd.people = "<Ann> 'Bob' :name";
    odd.leftOut = {"a, b"};
    odd.link.traffic = {{Traffic::Kind::Noise, Seconds(0), {0}, 70000}};
    odd.checks[0].values = {{"text", "\xFF", "", {{}, {}, "5A"}}, {"number", -0.1, "", {0, {}, {}}}};
    odd.checks[1].code.reset();
    odd.checks[1].status.reset();
    odd.checks[1].isOptional = true;
    Keep(*station.sink, odd);
    const RunRecord killed = SampleRun("B-1", 2);
    station.sink->OnBegin(killed);
    station.sink->OnJudged(killed, killed.checks[0]);
    station.sink = station.records.NewSink();
    station.Keep(1);
    EXPECT_EQ(station.records.CloseInterrupted().size(), 1);
    station.sink->OnBegin(SampleRun("in progress", 1));

    Forwarder forwarder(station.location, m_stop);
    EXPECT_EQ(forwarder.CountWaiting(), 3);
    forwarder.Send();
    EXPECT_EQ(forwarder.Sent(), 3);
    EXPECT_EQ(forwarder.CountWaiting(), 0);
    ExpectAllThere(station);
    EXPECT_THAT(OnServer().at(2), HasSubstr("INTERRUPTED")) << "in the order in which they ended";
    forwarder.Send();
    EXPECT_EQ(forwarder.Sent() + forwarder.Found(), 3) << "a run is looked at twice";
}

TEST_F(Forwarding, AServerThatHasLostRunsGetsThemAgain)
{
    TestStation station(m_url);
    station.Keep(4);
    Send(station);
    Execute(m_url, "set client_min_messages = warning; drop schema public cascade; create schema public");
    EXPECT_EQ(Send(station), std::pair(4L, 0L));
    ExpectAllThere(station);
    LoseRuns(">= 3");  // an old backup was restored
    EXPECT_EQ(Send(station), std::pair(2L, 2L));
    ExpectAllThere(station);
    LoseRuns("= 1");
    EXPECT_EQ(Send(station), std::pair(0L, 0L));
    Forwarder forwarder(station.location, m_stop);
    forwarder.StartOver();
    forwarder.Send();
    EXPECT_EQ(std::pair(forwarder.Sent(), forwarder.Found()), std::pair(1L, 3L));
    EXPECT_THAT(OnServer(), testing::UnorderedElementsAreArray(station.Runs()));

    LoseRuns(">= 1");
    Execute(m_url, "alter table plan rename to lost");
    EXPECT_THROW(Send(station), RecordError);
    Database own = Database::Sqlite(station.location.file);
    EXPECT_EQ(PruneTraffic(own, std::chrono::system_clock::now()).notForwarded, 4) << "the server lost its copy";
}

TEST_F(Forwarding, ADayOldCopyOfTheRecordsNeitherDoublesNorLoses)
{
    TestStation station(m_url);
    station.Keep(3);
    TestStation copy(m_url, station.location.file);
    station.Keep(2);
    Send(station);
    copy.Keep(2);
    EXPECT_EQ(Send(copy), std::pair(2L, 3L));
    auto expected = station.Runs();
    const auto copied = copy.Runs();
    expected.insert(expected.end(), copied.end() - 2, copied.end());
    EXPECT_EQ(OnServer(), expected);
}

TEST_F(Forwarding, LostAnswersAreAskedForAgain)
{
    constexpr int LOST = 50;
    using Loss = LossyRelay::Loss;
    std::atomic<int> commits{0};
    std::atomic<int> answers{0};
    LossyRelay relay(g_server->Socket(), [&] {
        const int commit = commits++;
        if (answers == LOST) {
            return Loss::Nothing;
        }
        if (commit % 10 == 7) {
            return Loss::Commit;
        }
        ++answers;
        return commit % 10 == 3 ? Loss::AnswerSilent : Loss::Answer;
    });
    TestStation station(WithDatabase(relay, m_url));
    station.Keep(LOST + 5);
    Forwarder forwarder(station.location, m_stop, 500ms);
    int failures = 0;
    for (bool isDone = false; !isDone;) {
        try {
            forwarder.Send();
            isDone = true;
        } catch (const RecordError&) {
            ++failures;
            ASSERT_LT(failures, 1000);
        }
    }
    EXPECT_EQ(answers, LOST);
    EXPECT_GE(forwarder.Found(), LOST - 5);
    EXPECT_EQ(forwarder.CountWaiting(), 0);
    ExpectAllThere(station);
}

TEST_F(Forwarding, FourStationsAtOnceIntoANewDatabase)
{
    constexpr int RUNS = 15;
    std::vector<std::unique_ptr<TestStation>> stations;
    for (int i = 0; i < 4; ++i) {
        stations.push_back(std::make_unique<TestStation>(m_url));
        stations.back()->Keep(RUNS, i % 2 == 1);
    }
    std::vector<std::thread> threads;
    std::atomic<int> done{0};
    for (const std::size_t i : {0U, 1U, 2U, 3U, 0U}) {  // the first one's runs are forwarded by two at once
        threads.emplace_back([&, i] {
            EXPECT_NO_THROW(Send(*stations[i]));
            ++done;
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const auto found = OnServer();
    EXPECT_EQ(found.size(), 4 * RUNS);
    for (const auto& station : stations) {
        const auto expected = station->Runs();
        std::vector<std::string> ofStation;
        std::copy_if(found.begin(), found.end(), std::back_inserter(ofStation), [&](const std::string& run) {
            return std::find(expected.begin(), expected.end(), run) != expected.end();
        });
        EXPECT_EQ(ofStation, expected);
    }
}

/// Runs go on all the time.
TEST_F(Forwarding, TheServerMayStopAndStartAndBeKilled)
{
    TestStation station(m_url);
    const auto forwarder = station.Start();
    station.Keep(3);
    AwaitAllThere(station);

    g_server->Stop();
    station.Keep(3);
    EXPECT_TRUE(
        WaitFor([&] { return station.Told().find("runs are not forwarded for now") != std::string::npos; }, 60s));
    g_server->Start();
    AwaitAllThere(station);

    Database other = Database::Postgres(m_url);
    other.Do([&](soci::session& sql) { sql << "begin; lock table measured in exclusive mode"; });
    station.Keep(3);
    EXPECT_TRUE(WaitFor(
        [&] {  // for the transaction to wait in its middle
            int waiting = 0;
            other.Do([&](soci::session& sql) {
                sql << "select count(*) from pg_locks where not granted and relation = 'measured'::regclass",
                    soci::into(waiting);
            });
            return waiting > 0;
        },
        60s));
    g_server->Kill();
    station.Keep(1);
    g_server->Start();
    AwaitAllThere(station);
    EXPECT_TRUE(WaitFor([&] { return station.Told().find("have been forwarded") != std::string::npos; }, 60s));
}

TEST_F(Forwarding, TheEndWaitsForNoServer)
{
    std::atomic<int> commits{0};
    LossyRelay relay(g_server->Socket(), [&] {
        return commits++ == 0 ? LossyRelay::Loss::Nothing : LossyRelay::Loss::AnswerSilent;  // the schema, a run
    });
    TestStation station(WithDatabase(relay, m_url));
    auto forwarder = station.Start();
    station.Keep(2);
    EXPECT_TRUE(WaitFor([&] { return commits > 1; }, 60s));
    station.stop = true;
    forwarder.reset();
    EXPECT_THAT(station.Told(), AllOf(HasSubstr("there was no answer in time"),
                                      HasSubstr("2 runs wait to be forwarded: station forward --records '")));
    EXPECT_EQ(OnServer().size(), 1);
    EXPECT_EQ(commits, 2);
}

TEST_F(Forwarding, AServerThatTakesConnectionsAndSaysNothingIsGivenUp)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    TestStation station("postgresql://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/records");
    station.Keep(1);
    Forwarder forwarder(station.location, m_stop);
    EXPECT_THROW(forwarder.Send(), RecordError);
    EXPECT_EQ(forwarder.CountWaiting(), 1);

    const int forwarding = accept(listener, nullptr, nullptr);
    Support::Program question({STATION_PROGRAM, "history", "--records", station.location.server});
    const int asking = accept(listener, nullptr, nullptr);
    question.Signal(SIGINT);
    EXPECT_EQ(question.Finish(), -1) << "Ctrl-C ends a question at once";
    for (const int fd : {forwarding, asking, listener}) {
        close(fd);
    }
}

class ForwardProgram : public Forwarding {
protected:
    void SetUp() override
    {
        Forwarding::SetUp();
        setenv("XDG_STATE_HOME", m_folder.c_str(), 1);
        unsetenv("TESTMODE_RECORDS");
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    static std::string Expect(int exitCode, std::vector<std::string> words)
    {
        words.insert(words.begin(), STATION_PROGRAM);
        Support::Program program(words);
        EXPECT_EQ(program.Finish(), exitCode) << program.Output();
        return program.Output();
    }

    std::string m_folder = Support::TemporaryPath("state");
};

TEST_F(ForwardProgram, TestsUnitsWithAndWithoutTheServer)
{
    std::filesystem::create_directory(m_folder);
    const std::string plan = m_folder + "/plan.toml";
    std::ofstream(plan) << "name = 'Short'\n[[check]]\nkind = 'confirm'\n";
    const FakeBoard board(FakeBoard::Healthy);
    const std::vector<std::string> run = {"run", "--port", board.Port(), "--plan", plan, "--records", m_url};
    EXPECT_THAT(Expect(0, run), Not(HasSubstr("station:")));
    EXPECT_EQ(OnServer().size(), 1);
    g_server->Stop();
    EXPECT_THAT(Expect(0, run), AllOf(HasSubstr("\nPASS: "), HasSubstr("runs are not forwarded for now"),
                                      HasSubstr("1 run waits to be forwarded: station forward --records '" + m_url)));
    EXPECT_THAT(Expect(2, {"forward", "--records", m_url}), HasSubstr("0 forwarded, 0 there already, 1 left"));
    g_server->Start();
    setenv("TESTMODE_RECORDS", m_url.c_str(), 1);
    EXPECT_EQ(Expect(0, {"forward"}), "1 forwarded, 0 there already, 0 left\n");
    EXPECT_EQ(Expect(0, {"forward", "--all"}), "0 forwarded, 2 there already, 0 left\n");
    EXPECT_THAT(Expect(2, {"forward", "--records", "none"}), HasSubstr("--records postgresql://HOST/DATABASE"));
}

TEST_F(ForwardProgram, NeverShowsAPassword)
{
    setenv("PGPASSWORD", "s3cret", 1);
    for (const char* const url :
         {"postgresql://me:s3cret@host/db", "postgresql://me:s3cret/more@host/db", "postgresql://me:s3cret?@host/db",
          "postgresql://host/db?password=s3cret", "postgresql://host/db?pass%77ord=s3cret",
          "postgresql://host/db?PASSWORD=s3cret%zz", "postgresql://host/db?sslpassword=s3cret"}) {
        EXPECT_THAT(Expect(2, {"forward", "--records", url}),
                    AllOf(HasSubstr("leave the password out of the URL"), Not(HasSubstr("s3cret"))))
            << url;
    }
    EXPECT_FALSE(std::filesystem::exists(m_folder)) << "records were made";
    EXPECT_THAT(Expect(2, {"forward", "--records", "postgresql://127.0.0.1:1/db"}),
                AllOf(HasSubstr("Connection refused"), Not(HasSubstr("s3cret"))));
    unsetenv("PGPASSWORD");
}

}  // namespace
