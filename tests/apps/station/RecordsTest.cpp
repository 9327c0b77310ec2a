// Records: what was judged is never lost, and what is no PASS is never one, whatever ends the station.
#include "apps/station/records/Records.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include "FakeBoard.h"
#include "apps/station/records/Location.h"
#include "apps/station/records/RunTables.h"
#include "apps/station/records/Schema.h"
#include "apps/station/report/Json.h"
#include "tests/support/Program.h"

using namespace Station;
using Support::Content;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

const std::string CHECKS =
    "[[check]]\nkind = 'confirm'\n[[check]]\nkind = 'version'\n[[check]]\nkind = 'ping'\nhost = '127.0.0.1'\n";

class RecordsTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directory(m_folder);
        std::ofstream(File("plan.toml")) << "name = 'Short'\n" << CHECKS;
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    [[nodiscard]] std::string File(const std::string& name) const { return m_folder + '/' + name; }
    [[nodiscard]] std::string Database() const { return File("state/records.db"); }
    /// The station's command for one run of CHECKS.
    [[nodiscard]] std::vector<std::string> Command(const FakeBoard& board, const std::string& unit,
                                                   const std::string& database) const
    {
        return {STATION_PROGRAM,   "run",    "--port", board.Port(), "--plan",
                File("plan.toml"), "--unit", unit,     "--records",  "sqlite:" + database};
    }
    [[nodiscard]] std::vector<RunRecord> Load(const std::string& file) const
    {
        std::vector<RunRecord> runs;
        Station::Database::Sqlite(file).Do([&runs](soci::session& sql) {
            const soci::rowset<Integer> rows = (sql.prepare << "select number from run order by number");
            for (const Integer number : std::vector<Integer>(rows.begin(), rows.end())) {
                runs.push_back(LoadRun(sql, number));
            }
        });
        return runs;
    }

    std::string m_folder = Support::TemporaryPath("records");
};

/// The names of the checks whose result lines were printed.
std::vector<std::string> Shown(const std::string& output)
{
    std::vector<std::string> names;
    std::istringstream lines(output.substr(0, output.find_last_of('\n') + 1));  // a line that was cut is none
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string name;
        std::string result;
        words >> name >> result;
        if (result == "PASS" && name != "PASS:") {
            names.push_back(name);
        }
    }
    return names;
}

/// What must hold however the station ended: each check that was shown is there, and a PASS has all of its checks.
void ExpectNothingLost(const RunRecord& run, const std::string& output)
{
    std::vector<std::string> kept;
    for (const CheckRecord& check : run.checks) {
        kept.push_back(check.name);
        EXPECT_EQ(check.result, Result::Pass);
    }
    const std::vector<std::string> shown = Shown(output);
    EXPECT_GE(kept.size(), shown.size());
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), kept.begin())) << output;
    EXPECT_EQ(run.verdict == Verdict::Pass, run.verdict == Verdict::Pass && kept.size() == 3) << output;
    if (output.find("\nPASS: ") != std::string::npos) {
        EXPECT_EQ(run.verdict, Verdict::Pass) << "shown before it was kept";
    }
}

TEST_F(RecordsTest, ARunIsReadAsItWasWritten)
{
    const FakeBoard board([](FakeBoard& self, const Bytes& received) {
        if (received[2] == UART::CMD_READ_VERSION) {
            self.Send({0x00, 0xFE});  // noise
        }
        FakeBoard::Healthy(self, received);
    });
    Records records(Database());
    const auto sink = records.NewSink();
    static const std::atomic<bool> never{false};
    FakeOperator people(true);
    RecordSink viewer;
    RunOptions options;
    options.port = board.Port();
    options.unit = "\xC3\xBC '\"; drop table run; --";
    options.people = std::string("Ann\0e", 5) + "\xFF";
    options.words = {"run", "\xFF", ""};
    const Plan plan =
        PlanOf("[line]\nspeed = 9600\nparity = 'odd'\n[[check]]\nkind = 'touch'\nscreen = '800x480'\n[[check]]\nkind "
               "= 'version'\nhardware = '1 0 0'\n"
               "hint = 'Look.'\noptional = true\n[[check]]\nkind = 'question'\nask = 'Well?'\n");
    const RunRecord run = Runner(plan, options, people, {*sink, viewer}, never).Run();
    EXPECT_EQ(run.verdict, Verdict::Pass) << Reason(run);
    RunRecord read = Load(Database()).at(0);
    EXPECT_EQ(read.people, "Ann\xEF\xBF\xBD"
                           "e\xEF\xBF\xBD")
        << "what no database takes is replaced";
    read.people = run.people;
    read.options = run.options;
    EXPECT_EQ(ToJson(read), ToJson(run));
}

/// A station that is killed at any moment of its run.
TEST_F(RecordsTest, KilledAtAnyMomentTheStationLosesNothingAndPassesNothing)
{
    constexpr int KILLS = 200;
    constexpr int AT_ONCE = 4;
    const auto kill = [this](int worker) {
        std::mt19937 random(static_cast<unsigned int>(worker));
        const FakeBoard board(FakeBoard::Healthy);
        const std::string database = File("state-" + std::to_string(worker) + "/records.db");
        const auto begin = std::chrono::steady_clock::now();
        Support::Program whole(Command(board, "whole", database));
        EXPECT_EQ(whole.Finish(), 0) << whole.Output();
        const auto took = std::chrono::steady_clock::now() - begin;
        std::vector<std::string> outputs = {whole.Output()};
        for (int i = 1; i < KILLS / AT_ONCE; ++i) {
            const auto moment = took * std::uniform_real_distribution<>(0, 1.2)(random);
            Support::Program station(Command(board, std::to_string(i), database));
            std::this_thread::sleep_for(moment);
            station.Signal(SIGKILL);
            station.Finish();
            outputs.push_back(station.Output());
        }
        Records(database).CloseInterrupted();
        std::set<std::string> ids;
        for (const RunRecord& run : Load(database)) {
            const std::size_t unit = run.unit == "whole" ? 0 : std::stoul(run.unit);
            ExpectNothingLost(run, std::exchange(outputs.at(unit), ""));
            EXPECT_NE(run.verdict, Verdict::InProgress) << "the next start closes it";
            EXPECT_TRUE(ids.insert(run.id).second) << "there twice";
        }
        for (const std::string& output : outputs) {
            EXPECT_THAT(Shown(output), IsEmpty()) << "of a run that is in no records";
        }
    };
    std::vector<std::thread> workers;
    for (int worker = 0; worker < AT_ONCE; ++worker) {
        workers.emplace_back(kill, worker);
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
}

class DiskTest : public RecordsTest {
protected:
    void SetUp() override
    {
        RecordsTest::SetUp();
        std::filesystem::create_directory(File("state"));
    }
    /// Runs the station; the calls to the disk are watched, and one fails.
    int Run(const FakeBoard& board, const std::string& unit, int failing = 0, const std::string& how = "")
    {
        std::filesystem::remove(File("calls"));
        std::vector<std::string> command = {"env",
                                            std::string("LD_PRELOAD=") + DISK_CALLS,
                                            "ASAN_OPTIONS=verify_asan_link_order=0",
                                            "DISK_CALLS_FOLDER=" + File("state"),
                                            "DISK_CALLS_LOG=" + File("calls"),
                                            "DISK_CALLS_FAIL=" + std::to_string(failing),
                                            "DISK_CALLS_HOW=" + how};
        const std::vector<std::string> station = Command(board, unit, Database());
        command.insert(command.end(), station.begin(), station.end());
        Support::Program program(command);
        const int exitCode = program.Finish();
        m_output = program.Output();
        return exitCode;
    }

    std::string m_output;
};

TEST_F(DiskTest, WhatIsShownOrFollowedByACommandIsOnTheDisk)
{
    const FakeBoard board(FakeBoard::Healthy);
    ASSERT_EQ(Run(board, "A-1"), 0) << m_output;
    std::istringstream calls(Content(File("calls")));
    bool isDirty = true;  // something was written and not synced
    int synced = 0;       // since the last line or command
    std::vector<std::string> story;
    for (std::string call; std::getline(calls, call);) {
        if (call == "write records.db-wal") {
            isDirty = true;
        } else if (call == "sync records.db-wal") {
            isDirty = false;
            ++synced;
        } else if (call == "line" || call == "frame") {
            EXPECT_FALSE(isDirty) << call << " with something not on the disk";
            story.push_back((synced > 0 ? "sync " : "") + call);
            synced = 0;
        }
    }
    EXPECT_THAT(story, ElementsAre("sync line", "frame", "frame", "sync line", "frame", "sync line", "frame",
                                   "sync line", "sync line"))
        << "the run before the first command, each check before its line, the verdict before its line";
}

TEST_F(DiskTest, ADiskThatFailsAtAnyCallLosesNothingAndPassesNothing)
{
    const FakeBoard board(FakeBoard::Healthy);
    const auto useFolder = [this](const std::string& content) {
        std::filesystem::remove_all(File("state"));
        std::filesystem::copy(File(content), File("state"));
    };
    std::filesystem::create_directory(File("new"));
    {
        const Records made(File("made/records.db"));
    }
    // A database that has to be made, and one that is there.
    for (const auto& [folder, how] : {std::pair{"new", "once"}, {"made", "on"}, {"made", "short"}, {"made", "kill"}}) {
        bool isReached = true;
        for (int failing = 1; isReached; ++failing) {
            SCOPED_TRACE(std::string(how) + ", call " + std::to_string(failing));
            useFolder(folder);
            const int exitCode = Run(board, "A-1", failing, how);
            isReached = Content(File("calls")).find("failed\n") != std::string::npos;
            EXPECT_THAT(exitCode, testing::AnyOf(0, how == std::string("kill") ? -1 : 2)) << m_output;
            EXPECT_TRUE(exitCode != 2 || m_output.find("the records in " + Database()) != std::string::npos)
                << m_output;
            Records(Database()).CloseInterrupted();
            const std::vector<RunRecord> runs = Load(Database());
            EXPECT_TRUE(!runs.empty() || Shown(m_output).empty());
            EXPECT_TRUE(exitCode != 0 || (runs.size() == 1 && runs[0].verdict == Verdict::Pass)) << m_output;
            for (const RunRecord& run : runs) {
                ExpectNothingLost(run, m_output);
                EXPECT_NE(run.verdict, Verdict::InProgress);
                EXPECT_TRUE(exitCode != 2 || how == std::string("on") || run.verdict == Verdict::CouldNotRun);
                // Where the disk fails for good, a PASS cannot be taken back, and nobody knows what the disk has.
                EXPECT_TRUE(run.verdict != Verdict::Pass || exitCode != 2 || how == std::string("on"))
                    << "a PASS that the station denied";
            }
        }
    }
}

/// Records that fail at one of the calls, and what the viewer and the program after the verdict are told.
class FailingRecords : public RecordSink {
public:
    FailingRecords(int failing, std::vector<std::string>& story) : m_left(failing), m_story(story) {}
    [[nodiscard]] bool IsKeeping() const override { return true; }
    void OnBegin(const RunRecord& /*run*/) override { Keep("begin"); }
    void OnJudged(const RunRecord& /*run*/, const CheckRecord& check) override { Keep(check.name); }
    void OnVerdict(const RunRecord& run) override { Keep(Word(run.verdict)); }
    void OnEnd(const RunRecord& run) override { Keep(std::string("end ") + Word(run.verdict)); }

private:
    void Keep(const std::string& what)
    {
        m_story.push_back(what);
        if (--m_left == 0) {
            throw RecordError("the records are full");
        }
    }

    int m_left;
    std::vector<std::string>& m_story;
};

class Viewer : public RecordSink {
public:
    explicit Viewer(std::vector<std::string>& story) : m_story(story) {}
    void OnJudged(const RunRecord& /*run*/, const CheckRecord& check) override
    {
        m_story.push_back("shown " + check.name);
    }
    void OnEnd(const RunRecord& run) override { m_story.push_back(std::string("shown ") + Word(run.verdict)); }

private:
    std::vector<std::string>& m_story;
};

TEST_F(RecordsTest, WhatCannotBeKeptIsNotShownAndEndsTheRun)
{
    const std::string label = File("label");
    const Plan plan = PlanOf("[after]\ncommand = ['sh', '-c', 'echo $TESTMODE_VERDICT >" + label + "']\n" +
                             "[[check]]\nkind = 'confirm'\n[[check]]\nkind = 'version'\n");
    const std::pair<std::vector<std::string>, std::string> stories[] = {
        {{"begin", "confirm", "shown confirm", "version", "shown version", "PASS", "end PASS", "shown PASS"}, "PASS\n"},
        {{"begin", "shown COULD NOT RUN"}, ""},
        {{"begin", "confirm", "COULD NOT RUN", "end COULD NOT RUN", "shown COULD NOT RUN"}, "COULD NOT RUN\n"},
        {{"begin", "confirm", "shown confirm", "version", "COULD NOT RUN", "end COULD NOT RUN", "shown COULD NOT RUN"},
         "COULD NOT RUN\n"},
        {{"begin", "confirm", "shown confirm", "version", "shown version", "PASS", "end COULD NOT RUN",
          "shown COULD NOT RUN"},
         "COULD NOT RUN\n"},
        {{"begin", "confirm", "shown confirm", "version", "shown version", "PASS", "end PASS", "end COULD NOT RUN",
          "shown COULD NOT RUN"},
         "PASS\n"},
    };
    static const std::atomic<bool> never{false};
    const FakeBoard board(FakeBoard::Healthy);
    int failing = 0;
    for (const auto& [expected, printed] : stories) {
        std::filesystem::remove(label);
        std::vector<std::string> story;
        FailingRecords records(failing++, story);
        Viewer viewer(story);
        FakeOperator people;
        RunOptions options;
        options.port = board.Port();
        const RunRecord run = Runner(plan, options, people, {records, viewer}, never).Run();
        EXPECT_EQ(story, expected);
        EXPECT_EQ(Content(label), printed) << "what is printed on the unit's label";
        EXPECT_EQ(run.problem, failing == 1 ? "" : "the records are full");
    }
    FakeOperator people;
    RecordSink none;
    RunOptions options;
    options.port = board.Port();
    const RunRecord run = Runner(plan, options, people, {none, none}, never).Run();
    EXPECT_EQ(run.verdict, Verdict::NotCounted);
    EXPECT_EQ(Reason(run), "it is in no records");
}

TEST_F(RecordsTest, DatabasesOfOtherVersionsAreBroughtUpToDateOrRefused)
{
    const auto refused = [&] {
        try {
            Records records(Database());
            return std::string("taken");
        } catch (const RecordError& error) {
            return std::string(error.what());
        }
    };
    {
        Station::Database database = Station::Database::Sqlite(Database());
        database.Do([](soci::session& sql) {  // as the first version left it
            sql << "drop table forwarded";
            sql << "drop index run_closed";
            sql << "alter table run drop column closed";
            sql << "update testmode set value = '1' where name = 'schema'";
        });
    }
    EXPECT_EQ(refused(), "taken");
    {
        Station::Database database = Station::Database::Sqlite(Database());
        database.Do([](soci::session& sql) { sql << "select closed from run where 1 = 0"; });
        database.Do([](soci::session& sql) { sql << "update testmode set value = '99' where name = 'schema'"; });
    }
    EXPECT_THAT(refused(), HasSubstr("written by a later version of the station (schema 99"));
    std::filesystem::remove_all(File("state"));
    std::filesystem::create_directory(File("state"));
    soci::session(soci::sqlite3, "dbname=" + Database()) << "create table other (a integer)";
    const std::string other = Content(Database());
    EXPECT_THAT(refused(), HasSubstr("it holds tables, but no records of a station"));
    EXPECT_EQ(Content(Database()), other) << "another program's file was changed";
    std::ofstream(Database(), std::ios::trunc) << "This is no database, and was never meant to be one.";
    EXPECT_THAT(refused(), HasSubstr("file is not a database"));
}

TEST_F(RecordsTest, WhenTheLabelIsPrintedTheJudgementIsOnTheDisk)
{
    std::ofstream(File("plan.toml"), std::ios::app)
        << "[after]\ncommand = ['sh', '-c', 'cp -r " << File("state") << ' ' << File("copy") << "']\n";
    const FakeBoard board(FakeBoard::Healthy);
    Support::Program station(Command(board, "A-1", Database()));
    ASSERT_EQ(station.Finish(), 0) << station.Output();
    std::string judged;
    Station::Database::Sqlite(File("copy/records.db")).Do([&judged](soci::session& sql) {
        sql << "select judged || coalesce(verdict, ', no verdict yet') from run", soci::into(judged);
    });
    EXPECT_EQ(judged, "PASS, no verdict yet") << "printing the label may fail";
    const std::vector<RunRecord> left = Load(File("copy/records.db"));
    EXPECT_EQ(left.at(0).checks.size(), Load(Database()).at(0).checks.size());
    EXPECT_EQ(Load(Database()).at(0).verdict, Verdict::Pass);
}

TEST_F(RecordsTest, StationsShareADatabase)
{
    std::atomic<bool> isWaiting{false};
    const FakeBoard slow([&isWaiting](FakeBoard& self, const Bytes& received) {
        received[2] == UART::CMD_READ_VERSION ? isWaiting.store(true) : FakeBoard::Healthy(self, received);
    });
    std::vector<std::string> command = Command(slow, "A-0", Database());
    command.insert(command.end(), {"--timeout", "600"});
    Support::Program waiting(command);
    while (!isWaiting) {
        std::this_thread::yield();
    }
    std::filesystem::create_symlink(Database(), File("link.db"));
    std::vector<std::thread> stations;
    for (int i = 1; i <= 8; ++i) {
        stations.emplace_back([this, i] {
            const FakeBoard board(FakeBoard::Healthy);
            Support::Program station(Command(board, "A-" + std::to_string(i), i < 8 ? Database() : File("link.db")));
            EXPECT_EQ(station.Finish(), 0) << station.Output();
        });
    }
    for (std::thread& station : stations) {
        station.join();
    }
    const std::vector<RunRecord> runs = Load(Database());
    EXPECT_EQ(
        std::count_if(runs.begin(), runs.end(), [](const RunRecord& run) { return run.verdict == Verdict::Pass; }), 8);
    EXPECT_EQ(runs.at(0).verdict, Verdict::InProgress) << "a run of another station is none of theirs to close";
    waiting.Kill();
    const FakeBoard board(FakeBoard::Healthy);
    command = Command(board, "A-9", Database());
    command.insert(command.end(), {"--repeat", "2"});
    Support::Program next(command);
    EXPECT_EQ(next.Finish(), 0);
    EXPECT_THAT(next.Output(),
                HasSubstr("the run of unit A-0 on " + slow.Port() + " was interrupted, after 1 of 3 checks"));
    Integer places = 0;
    Station::Database::Sqlite(Database()).Do([&](soci::session& sql) {
        sql << "select count(distinct position) from check_result", soci::into(places);
    });
    EXPECT_EQ(places, 4) << "of the question whether a board answers, and of each check, in each run";
}

TEST_F(RecordsTest, RunsKeepTheirOrderWhenTheClockIsSetBack)
{
    Station::Database database = Station::Database::Sqlite(Database());
    RunRecord run;
    run.unit = "A-1";
    run.start = std::chrono::system_clock::now();
    for (const auto* const id : {"first", "second", "third"}) {
        run.id = id;
        database.Write([&](soci::session& sql) { InsertRun(sql, run); });
        run.start -= std::chrono::hours(24);
    }
    std::vector<std::string> ids(3);
    database.Do([&](soci::session& sql) { sql << "select id from run order by ordinal", soci::into(ids); });
    EXPECT_THAT(ids, ElementsAre("first", "second", "third"));
}

TEST_F(RecordsTest, ASilentBoardIsExplainedByATouchTestThatWasGivenUp)
{
    Records records(Database());
    const auto sink = records.NewSink();
    RunRecord run;
    run.unit = "A-1";
    run.port = "/dev/ttyUSB0";
    CheckRecord touch;
    touch.kind = "touch";
    touch.result = Result::Aborted;
    const auto add = [&](const std::string& id, const std::vector<CheckRecord>& checks) {
        run.id = id;
        sink->OnBegin(run);
        for (const CheckRecord& check : checks) {
            sink->OnJudged(run, check);
        }
        sink->OnEnd(run);
    };
    add("given up", {CheckRecord(), touch});
    add("no board", {});
    EXPECT_THAT(records.Suspicion("/dev/ttyUSB0"),
                HasSubstr("the last touch test on this port, of unit A-1, was given up"));
    EXPECT_EQ(records.Suspicion("/dev/ttyUSB1"), "");
    touch.status = 1;
    add("touched", {touch});
    EXPECT_EQ(records.Suspicion("/dev/ttyUSB0"), "") << "it was answered";
}

TEST(Location, IsTheUsersOwnUnlessAnotherIsNamed)
{
    setenv("XDG_STATE_HOME", "/state", 1);
    EXPECT_EQ(ParseLocation("").file, "/state/testmode/records.db");
    setenv("XDG_STATE_HOME", "", 1);
    setenv("HOME", "/home/ann", 1);
    EXPECT_EQ(ParseLocation("").file, "/home/ann/.local/state/testmode/records.db");
    EXPECT_EQ(ParseLocation("sqlite:/a b.db").file, "/a b.db");
    EXPECT_EQ(ParseLocation("postgresql://ann@host:5432/db").server, "postgresql://ann@host:5432/db");
    EXPECT_EQ(ParseLocation("none").file, "");
    for (const auto* const url : {"postgresql://ann:secret@host/db", "postgresql://host/db?user=a&password=secret",
                                  "mysql://host", "sqlite:", "/a.db"}) {
        EXPECT_THROW(ParseLocation(url), std::invalid_argument) << url;
    }
}

}  // namespace
