// quelm-cli archive and the archiving step of quelm-cli download: what they
// print, their exit status, and that a failing archive never costs the
// data file. A realistic year of a dosimetry service runs through the
// command line on SQLite and on a PostgreSQL server.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <climits>
#include <cstring>

#include "ArchiveDb.h"
#include "CliDriver.h"
#include "Golden.h"
#include "PdfText.h"
#include "TestEnv.h"
#include "archive/Archive.h"
#include "base/IniFile.h"
#include "sample-data/SampleData.h"

namespace {

using quelm::test::runCli;

class CliArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(WriteSampleDataFile("src.dat", {14, 3, 2040}), 0);
  }
  quelm::test::CliRun archive(QStringList args) { return runCli(QStringList{"archive", "--db", db} + args, config); }
  QTemporaryDir dir;
  quelm::test::WorkDirScope workDir{dir};
  QString db = dir.filePath("a.sqlite");
  QString config = dir.filePath("quelm.INI");
};

TEST_F(CliArchiveTest, WrongCommandLinesAreUsageErrorsAndNamePersonsNobodyIs) {
  ASSERT_EQ(archive({"person", "add", "S-1", "Jon Lee"}).code, 0);
  ASSERT_EQ(archive({"person", "add", "S-2", "jon lee"}).code, 0);
  const struct {
    QStringList args;
    const char* inErr;
  } cases[] = {
      {{"archive"}, "archive needs what to do"},
      {{"archive", "sweep"}, "unknown archive command"},
      {{"archive", "--db", "", "check"}, "--db needs an archive"},
      {{"archive", "--db", ":memory:", "check"}, "keeps nothing on disk"},
      {{"archive", "import"}, "needs data files"},
      {{"archive", "assign", "A0017", "Alice"}, "--from DATE is needed"},
      {{"archive", "assign", "A0017", "Alice", "--from", "2024-02-30"}, "--from takes YYYY-MM-DD"},
      {{"archive", "assign", "TOOLONG", "Alice", "--from", "2024-02-01"}, "type letter A to Z"},
      {{"archive", "assign", "A0017", "Alice", "--from", "2024-02-01", "--to", "2024-01-01"}, "before it begins"},
      {{"archive", "end", "A0017"}, "--at DATE is needed"},
      {{"archive", "person", "add", "S-3"}, "needs an ID and a NAME"},
      {{"archive", "person", "add", "S-3", "Tab\tName"}, "control character"},
      {{"archive", "periods", "--dosimeter", "A0017", "--person", "S-1"}, "at most one"},
      {{"archive", "periods", "import"}, "one FILE.csv"},
      {{"archive", "history"}, "choose one of --dosimeter"},
      {{"archive", "totals", "--at", "tomorrow"}, "--at takes"},
      {{"archive", "alerts", "--level", "0"}, "--level takes a dose"},
      {{"archive", "--db", "mysql://x/y", "check"}, "neither a file nor"},
      {{"archive", "report", "--period", "2024Q3", "--pdf", "r.pdf"}, "choose one of --person P and --all"},
      {{"archive", "report", "--all", "--pdf", "r.pdf"}, "--period 2026Q3 or --period 2026 is needed"},
      {{"archive", "report", "--all", "--period", "2024Q5", "--pdf", "r.pdf"}, "--period takes a quarter"},
      // A person is an id or a name of exactly one: never a row of zeros.
      {{"archive", "--db", "a.sqlite", "totals", "--person", "anna"}, "no person has the id or name \"anna\""},
      {{"archive", "--db", "a.sqlite", "history", "--person", "Jon"}, "(perhaps: S-1 Jon Lee, S-2 jon lee)"},
      {{"archive", "--db", "a.sqlite", "totals", "--person", "JON LEE"}, "more than one person: S-1 Jon Lee, S-2"},
      {{"archive", "--db", "a.sqlite", "assign", "A0017", "Jon Lee", "--from", "2024-01-01"}, "give the id"},
      {{"download", "--from-file", "src.dat", "--out", "x", "--no-archive", "--db", "a.sqlite"}, "--no-archive"},
      {{"download", "--from-file", "src.dat", "--out", "x", "--db", ""}, "--db needs an archive"},
  };
  for (const auto& c : cases) {
    const auto r = runCli(c.args, config);
    EXPECT_EQ(r.code, 2) << c.args.join(' ').toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String(c.inErr))) << r.err.toStdString();
  }
  EXPECT_FALSE(QFile::exists(dir.filePath(":memory:")));
}

TEST_F(CliArchiveTest, ImportSaysPerFileWhatWasAddedKnownConflictingAndRefusedAndFailsForWhatItCouldNotTake) {
  QFile::copy("src.dat", "copy.dat");
  // The same read-outs with one record's bytes changed, and a cut-off tail.
  QByteArray bytes = quelm::test::ReadFile("src.dat");
  bytes[5 * 512 + 300] = static_cast<char>(bytes[5 * 512 + 300] ^ 0x55);
  quelm::test::WriteFile("changed.dat", bytes + QByteArray(100, 'x'));
  QByteArray noise(4096, 0);
  QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.data()), 1024);
  quelm::test::WriteFile("random.dat", noise);
  const auto r = archive({"import", "src.dat", "copy.dat", "missing.dat", "changed.dat", "random.dat"});
  EXPECT_EQ(r.code, 1);
  const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 13) << r.out.toStdString();
  EXPECT_EQ(lines[0], "src.dat: 14 added, 0 already archived, 0 conflicting, 0 refused");
  EXPECT_EQ(lines[1], "copy.dat: 0 added, 14 already archived, 0 conflicting, 0 refused");
  EXPECT_EQ(lines[2], "changed.dat: 0 added, 13 already archived, 1 conflicting, 0 refused");
  EXPECT_TRUE(lines[3].startsWith("changed.dat: block 2045 of reader")) << lines[3].toStdString();
  EXPECT_EQ(lines[4], "random.dat: 0 added, 0 already archived, 0 conflicting, 8 refused");
  EXPECT_TRUE(lines[5].startsWith("random.dat: record 0 (byte 0) refused: ")) << lines[5].toStdString();
  EXPECT_TRUE(lines[12].startsWith("random.dat: record 7 (byte 3584) refused: ")) << lines[12].toStdString();
  EXPECT_TRUE(r.err.contains("missing.dat")) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("the last 100 bytes are no whole record")) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("Records that are no read-outs were refused (-317)")) << r.err.toStdString();

  const auto check = archive({"check"});
  EXPECT_EQ(check.code, 0) << check.err.toStdString();
  EXPECT_EQ(check.out, "14 read-outs, 1 conflicts, 0 persons, 0 wear periods checked: no faults\n");
  // A stored field that no longer agrees with its record is found.
  {
    QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "raw");
    raw.setDatabaseName(db);
    ASSERT_TRUE(raw.open());
    ASSERT_TRUE(QSqlQuery(raw).exec("UPDATE readouts SET dosimeter = 'X9999' WHERE id = 3"));
    // What an upgrade of an older archive set aside.
    ASSERT_TRUE(
        QSqlQuery(raw).exec("INSERT INTO refused_readouts (record, reason, source, archived_at,"
                            " refused_at) VALUES (x'00', 'no read-out', 'old.dat', '2020-01-01 00:00',"
                            " '2026-01-01 00:00')"));
    raw.close();
  }
  QSqlDatabase::removeDatabase("raw");
  const auto damaged = archive({"check"});
  EXPECT_EQ(damaged.code, 1);
  EXPECT_TRUE(damaged.out.contains("read-out 3 (block ")) << damaged.out.toStdString();
  EXPECT_TRUE(damaged.out.contains("dosimeter differs from the record"));
  EXPECT_TRUE(
      damaged.out.contains("\n1 records that are no read-outs were set aside by an upgrade; they are kept "
                           "in the table refused_readouts\n"));
  EXPECT_TRUE(damaged.err.contains("Dose archive check found faults (-311)"));
}

TEST_F(CliArchiveTest, ListsAreCsvForSpreadsheetsAndTextThatNoNameCanBreak) {
  ASSERT_EQ(archive({"import", "src.dat"}).code, 0);
  const QString dosimeter = QString::fromLatin1(quelm::test::ReadFile("src.dat").mid(14, 5));
  const auto who = archive({"history", "--dosimeter", dosimeter.toLower(), "--csv"});
  ASSERT_EQ(who.code, 0) << who.err.toStdString();
  const QStringList rows = who.out.split("\r\n", Qt::SkipEmptyParts);
  ASSERT_GE(rows.size(), 2);
  EXPECT_EQ(rows[0],
            "id,readout_time,device_id,block_number,dosimeter,person_id,person,dose_usv,recomputed_usv,"
            "dose_rate_usv_h,exposure_h,error_codes,status");
  EXPECT_TRUE(QRegularExpression("^\\d+,\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d,Q\\d{4},\\d+," + dosimeter +
                                 ",,,-?[0-9.]+,-?[0-9.]*,[0-9.]*,[0-9.]*,[A-Z ]+,unassigned$")
                  .match(rows[1])
                  .hasMatch())
      << rows[1].toStdString();

  // Names that would be a formula or another row in the wrong reader's hands.
  ASSERT_EQ(archive({"person", "add", "=1+1", "@SUM(A1)"}).code, 0);
  const auto assigned = archive({"assign", dosimeter, "Line\nbreak", "--from", "2000-01-01"});
  EXPECT_EQ(assigned.code, 2) << "a name is one line";
  const auto added = archive({"assign", dosimeter, "-Minus, Anna", "--from", "2000-01-01"});
  ASSERT_EQ(added.code, 0) << added.err.toStdString();
  EXPECT_EQ(added.out, "New person: P0001 -Minus, Anna\n" + dosimeter + ": P0001 -Minus, Anna from 2000-01-01 00:00 on\n");
  const auto persons = archive({"persons", "--csv"});
  EXPECT_EQ(persons.out, "person_id,name\r\nP0001,\"'-Minus, Anna\"\r\n\"'=1+1\",\"'@SUM(A1)\"\r\n");
  const auto mine = archive({"history", "--person", "-MINUS, anna", "--csv"});
  EXPECT_EQ(mine.out.count("\r\n"), rows.size()) << "hers are exactly the dosimeter's";
  EXPECT_TRUE(mine.out.contains(",P0001,\"'-Minus, Anna\",")) << mine.out.toStdString();
  const auto periods = archive({"periods", "--csv"});
  EXPECT_EQ(periods.out, "dosimeter,person_id,person,from,to\r\n" + dosimeter +
                             ",P0001,\"'-Minus, Anna\",2000-01-01T00:00,\r\n");
  const auto totals = archive({"totals", "--at", "2030-12-31", "--csv"});
  const QStringList t = totals.out.split("\r\n", Qt::SkipEmptyParts);
  ASSERT_EQ(t.size(), 3);
  EXPECT_EQ(t[0], "person_id,person,quarter_to_date_usv,year_to_date_usv,lifetime_usv,readouts,annual_limit_usv");
  EXPECT_TRUE(QRegularExpression(QString("^P0001,\"'-Minus, Anna\",0.00,0.00,[0-9.]+,%1,20000.00$").arg(rows.size() - 1))
                  .match(t[1])
                  .hasMatch())
      << t[1].toStdString();

  // Text lists: a tab or a line break in a stored name stays in its column.
  {
    QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "raw");
    raw.setDatabaseName(db);
    ASSERT_TRUE(raw.open());
    ASSERT_TRUE(QSqlQuery(raw).exec("UPDATE persons SET name = 'Tab' || char(9) || 'Row' || char(10) || 'x'"
                                    " WHERE person_id = 'P0001'"));
    raw.close();
  }
  QSqlDatabase::removeDatabase("raw");
  const auto text = archive({"persons"});
  EXPECT_EQ(text.out, "person_id\tname\nP0001\tTab\\tRow\\nx\n=1+1\t@SUM(A1)\n");

  const auto none = archive({"alerts", "--level", "1e9", "--csv"});
  EXPECT_EQ(none.out.count("\r\n"), 1) << "the header alone";
  const auto server = runCli({"archive", "--db", "postgresql://quelm:secret@127.0.0.1:1/x", "totals"}, config);
  EXPECT_EQ(server.code, 1);
  EXPECT_TRUE(server.err.contains("Dose archive server not reachable (-306)")) << server.err.toStdString();
  EXPECT_FALSE(server.err.contains("secret"));
}

// Standard output as a file or pipe sees it: every write in order, the
// first `failAt` taken and the rest refused as a full disk refuses them.
class OutTap : public QIODevice {
 public:
  explicit OutTap(int failAt = INT_MAX) : failAt_(failAt) { open(WriteOnly); }
  QStringList writes;

 protected:
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 n) override {
    if (writes.size() >= failAt_) {
      setErrorString(QStringLiteral("No space left on device"));
      return -1;
    }
    writes << QString::fromUtf8(data, static_cast<qsizetype>(n));
    return n;
  }

 private:
  int failAt_;
};

// The change log grows for as long as the archive is kept: it is printed as
// it is read, a page at a time, in the same bytes whatever the page, and a
// write that fails midway fails the command.
TEST_F(CliArchiveTest, TheLogIsPrintedAsItIsReadInTheSameBytesWhateverThePage) {
  for (const QStringList& person : {QStringList{"S-1", "Anna, \"Berg\""}, {"S-2", "=Ben"}, {"S-3", "Carl"}})
    ASSERT_EQ(archive(QStringList{"person", "add"} + person).code, 0);
  for (const char* name : {"Anna B.", "Anna C.", "Anna D."})
    ASSERT_EQ(archive({"person", "rename", "S-1", name}).code, 0);
  const QStringList commands[] = {{"log", "--csv"}, {"log"}, {"log", "--person", "anna d.", "--csv"}};
  const int pageRows = quelm::changeLogPageRows();
  for (const QStringList& command : commands) {
    quelm::setChangeLogPageRows(1000);
    const auto whole = archive(command);
    ASSERT_EQ(whole.code, 0) << whole.err.toStdString();
    EXPECT_EQ(whole.out.count('\n'), command.contains("--person") ? 5 : 7) << whole.out.toStdString();
    for (const int page : {1, 2, 4}) {
      quelm::setChangeLogPageRows(page);
      const auto paged = archive(command);
      EXPECT_EQ(paged.code, 0) << command.join(' ').toStdString();
      EXPECT_EQ(paged.out, whole.out) << command.join(' ').toStdString() << " in pages of " << page;
    }
    // Each row reaches the output before the next one is read.
    quelm::setChangeLogPageRows(2);
    OutTap tap;
    ASSERT_EQ(runCli(QStringList{"archive", "--db", db} + command, config, &tap).code, 0);
    EXPECT_EQ(tap.writes.join(QString()), whole.out);
    EXPECT_EQ(tap.writes.value(0), whole.out.section('\n', 0, 1) + '\n') << "the header and the first row";
    // A disk that fills after two rows: what went out is the log's start,
    // and the command fails.
    OutTap full(2);
    const auto cut = runCli(QStringList{"archive", "--db", db} + command, config, &full);
    EXPECT_EQ(cut.code, 1) << command.join(' ').toStdString();
    EXPECT_TRUE(cut.err.contains("quelm-cli: cannot write the output: No space left on device"))
        << cut.err.toStdString();
    EXPECT_TRUE(whole.out.startsWith(full.writes.join(QString())));
    EXPECT_EQ(full.writes.size(), 2);
  }
  quelm::setChangeLogPageRows(pageRows);
}

TEST_F(CliArchiveTest, ADownloadArchivesWhatItWroteAndAFailingArchiveKeepsTheDataFile) {
  quelm::IniFile ini(config);
  ini.WriteString("Dose archive", "Database", db);
  ini.WriteString("Dose archive", "NotificationLevel", "100");
  ASSERT_TRUE(ini.UpdateFile());
  const auto first = runCli({"download", "--from-file", "src.dat", "--out", "copy"}, config);
  ASSERT_EQ(first.code, 0) << first.err.toStdString();
  EXPECT_TRUE(first.out.contains("\nArchived: 14 added, 0 already archived\n")) << first.out.toStdString();
  const QRegularExpression high(
      "^High dose: [A-Z0-9]{5} [0-9]+\\.[0-9]{2} µSv \\(block \\d+, \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d\\)$",
      QRegularExpression::MultilineOption);
  EXPECT_GT(first.out.count(high), 0) << first.out.toStdString();

  const auto again = runCli({"download", "--from-file", "src.dat", "--out", "copy", "--overwrite"}, config);
  EXPECT_TRUE(again.out.contains("Archived: 0 added, 14 already archived\n"));
  EXPECT_EQ(again.out.count(high), 0) << "only new read-outs are noticed";

  // The first download into an older archive upgrades it and says so.
  quelm::test::ArchiveDb older{quelm::test::Backend::SQLite};
  for (const QString& sql : quelm::test::SecondSchema(quelm::test::Backend::SQLite))
    ASSERT_TRUE(older.raw(sql));
  const auto upgrading =
      runCli({"download", "--from-file", "src.dat", "--out", "older", "--db", older.url}, config);
  EXPECT_EQ(upgrading.code, 0) << upgrading.err.toStdString();
  EXPECT_TRUE(upgrading.out.contains(
      QStringLiteral("\nDose archive %1: upgraded from schema version 2 to 7\nArchived: 14 added")
          .arg(older.url)))
      << upgrading.out.toStdString();

  const auto skipped = runCli({"download", "--from-file", "src.dat", "--out", "other", "--no-archive"}, config);
  EXPECT_EQ(skipped.code, 0);
  EXPECT_FALSE(skipped.out.contains("Archived"));

  const auto failing = runCli(
      {"download", "--from-file", "src.dat", "--out", "kept", "--db", dir.filePath("no/such/folder.sqlite")}, config);
  EXPECT_EQ(failing.code, 1);
  EXPECT_TRUE(failing.out.contains("Downloaded 14 block(s)"));
  EXPECT_TRUE(failing.err.contains("Dose archive cannot be opened (-300)")) << failing.err.toStdString();
  EXPECT_TRUE(failing.err.contains("the data file is kept"));
  EXPECT_EQ(quelm::test::ReadFile("kept.dat").size(), 14 * 512);
}

// The real program: it makes its GUI application for the report alone,
// on the offscreen platform, whatever display there is or is not.
TEST_F(CliArchiveTest, TheProgramPrintsAQuartersReportAndTheServiceSummaryAsPdf) {
  ASSERT_EQ(archive({"import", "src.dat"}).code, 0);
  // The first block's dosimeter is Alice's; its quarter is the report's.
  const QStringList first = runCli({"csv", "src.dat"}).out.split("\r\n")[1].split(',');
  const QString dosimeter = first[2], year = first[1].left(4);
  const QString quarter = year + "Q" + QString::number((first[1].mid(5, 2).toInt() - 1) / 3 + 1);
  ASSERT_EQ(archive({"assign", dosimeter, "Alice", "--from", "2000-01-01"}).code, 0);
  const struct {
    QStringList args;
    int code;
    const char* out;
    const char* err;
  } cases[] = {
      {{"--person", "alice", "--period", quarter, "--pdf", "alice.pdf"}, 0, "alice.pdf: 1 pages, ", ""},
      {{"--all", "--period", year, "--pdf", "all.pdf"}, 0, "all.pdf: 1 pages, 1 rows", ""},
      {{"--person", "Nobody", "--period", quarter, "--pdf", "nobody.pdf"},
       2,
       "",
       "no person has the id or name \"Nobody\""},
      // The PDF would replace the archive itself.
      {{"--all", "--period", year, "--pdf", "a.sqlite"}, 1, "", "a.sqlite: the same file as "},
      // A PDF that cannot be written says why.
      {{"--all", "--period", year, "--pdf", "none/r.pdf"}, 1, "", "(-107): No such file or directory"},
  };
  for (const auto& c : cases) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QUELM_CLI), QStringList{"archive", "--db", db, "report"} + c.args);
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), c.code) << err.toStdString();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(*c.out ? out.startsWith(QLatin1String(c.out)) : out.isEmpty()) << out.toStdString();
    EXPECT_TRUE(*c.err ? err.contains(QLatin1String(c.err)) : err.isEmpty()) << err.toStdString();
  }
  EXPECT_EQ(archive({"persons"}).code, 0) << "the archive is still there";
  const QString alice = quelm::test::PdfText(dir.filePath("alice.pdf"));
  for (const QString& expected : {QString("Person: Alice (P0001)"), "Period: " + quarter, dosimeter, QString("Year-to-date")})
    EXPECT_TRUE(alice.contains(expected)) << expected.toStdString();
  EXPECT_TRUE(quelm::test::PdfText(dir.filePath("all.pdf")).contains("Service summary"));
  EXPECT_FALSE(QFile::exists(dir.filePath("nobody.pdf"))) << "no report, no file";
  // In process there is no GUI application: the report says so and fails.
  const auto r = archive({"report", "--all", "--period", "2006", "--pdf", "x.pdf"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains("graphics")) << r.err.toStdString();
}

// --- A year of a dosimetry service, on both databases --------------------------

using quelm::test::ArchiveDb;
using quelm::test::Backend;

class CliArchiveYearTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!db.available()) GTEST_SKIP() << "no PostgreSQL server";
  }
  quelm::test::CliRun archive(QStringList args) { return runCli(QStringList{"archive", "--db", db.url} + args); }
  // A read-out with the reader's dose as a data file of its own.
  static BlockRecord reading(const char* dosimeter, const char* time, int block, float dose) {
    BlockRecord r = quelm::test::Readout(dosimeter, time, block);
    r.MeasuredDose = dose;
    return r;
  }
  QString file(const char* name, const std::vector<BlockRecord>& records) {
    const QString path = dir.filePath(QLatin1String(name));
    quelm::test::WriteFile(path, QByteArray(reinterpret_cast<const char*>(records.data()),
                                            static_cast<qsizetype>(records.size() * sizeof(BlockRecord))));
    return path;
  }
  ArchiveDb db{GetParam()};
  QTemporaryDir dir;
};

TEST_P(CliArchiveYearTest, QuarterlyDosimetersReadAfterReturnCountForTheirWearersQuarter) {
  // The wearer list: Anna and Ben each get a dosimeter per quarter; the one
  // Anna wore in the first quarter goes to Ben in the third.
  const QString list = dir.filePath("wearers.csv");
  quelm::test::WriteFile(list,
                         "person_id,name,dosimeter,from,to\n"
                         "S-100,Anna Berg,A1001,2026-01-01,2026-03-31\n"
                         "S-100,Anna Berg,A1002,2026-04-01,2026-06-30\n"
                         "S-200,Ben Ode,B2001,2026-01-01,2026-03-31\n"
                         "S-200,Ben Ode,B2002,2026-04-01,2026-06-30\n"
                         "S-200,Ben Ode,A1001,2026-07-06,\n");
  const auto imported = archive({"periods", "import", list});
  ASSERT_EQ(imported.code, 0) << imported.err.toStdString();
  EXPECT_EQ(imported.out, list + ": 2 new persons, 5 new periods, 0 periods ended, 0 lines held already\n");
  EXPECT_EQ(archive({"periods", "import", list}).out,
            list + ": 0 new persons, 0 new periods, 0 periods ended, 5 lines held already\n");
  // Each dosimeter is read a few days after it came back.
  const QString q1 = file("q1.dat", {reading("A1001", "2026-04-03 09:00", 10, 2500.0f),
                                     reading("B2001", "2026-04-03 09:05", 11, -28.18f)});
  const QString q2 = file("q2.dat", {reading("A1002", "2026-07-02 09:00", 12, 120.0f),
                                     reading("B2002", "2026-07-02 09:05", 13, 80.5f)});
  ASSERT_EQ(archive({"import", q1, q2}).code, 0);
  ASSERT_EQ(archive({"end", "a1001", "--at", "2026-09-30"}).code, 0);
  ASSERT_EQ(archive({"import", file("q3.dat", {reading("A1001", "2026-10-02 09:00", 14, 40.0f)})}).code, 0);
  // A file of random bytes adds nothing and says why.
  QByteArray noise(4096, 0);
  QRandomGenerator(11).fillRange(reinterpret_cast<quint32*>(noise.data()), 1024);
  const QString random = dir.filePath("random.dat");
  quelm::test::WriteFile(random, noise);
  const auto refused = archive({"import", random});
  EXPECT_EQ(refused.code, 1);
  EXPECT_TRUE(refused.out.startsWith(random + ": 0 added, 0 already archived, 0 conflicting, 8 refused\n"));

  const struct {
    const char* person;  // as a user types it
    const char* at;
    const char* row;
  } totals[] = {
      {"anna berg", "2026-03-31", "S-100,Anna Berg,2500.00,2500.00,2500.00,1,20000.00"},
      {"s-100", "2026-06-30", "S-100,Anna Berg,120.00,2620.00,2620.00,2,20000.00"},
      {"BEN ODE", "2026-03-31", "S-200,Ben Ode,0.00,0.00,0.00,1,20000.00"},
      {"S-200", "2026-09-30", "S-200,Ben Ode,40.00,120.50,120.50,3,20000.00"},
  };
  for (const auto& t : totals) {
    const auto r = archive({"totals", "--person", t.person, "--at", t.at, "--csv"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.split("\r\n").value(1), QLatin1String(t.row)) << t.person << " " << t.at;
  }
  const auto ben = archive({"history", "--person", "Ben Ode", "--csv"});
  EXPECT_TRUE(ben.out.contains(",B2001,S-200,Ben Ode,-28.18,")) << "listed as measured";
  EXPECT_TRUE(ben.out.contains("negative counted as 0\r\n"));
  EXPECT_EQ(ben.out.count("\r\n"), 4);
  const auto alerts = archive({"alerts", "--level", "1000", "--csv"});
  EXPECT_EQ(alerts.out.count("\r\n"), 2);
  EXPECT_TRUE(alerts.out.contains(",A1001,S-100,Anna Berg,2500.00,")) << alerts.out.toStdString();
  EXPECT_EQ(archive({"totals", "--person", "Anna", "--csv"}).code, 2);
  const auto check = archive({"check"});
  EXPECT_EQ(check.code, 0) << check.out.toStdString();
  EXPECT_TRUE(check.out.endsWith("5 read-outs, 0 conflicts, 2 persons, 5 wear periods checked: no faults\n"));
}

INSTANTIATE_TEST_SUITE_P(Databases, CliArchiveYearTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         quelm::test::backendName);

}  // namespace

namespace {

// The real program, for what paints PDF (sign, report).
quelm::test::CliRun program(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral(QUELM_CLI), args);
  p.waitForFinished(60000);
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

TEST_P(CliArchiveYearTest, AQuarterIsReviewedSignedAndAChangeAfterwardsMakesItsNextReportACorrection) {
  ASSERT_EQ(archive({"person", "add", "S-100", "Anna Berg"}).code, 0);
  ASSERT_EQ(archive({"assign", "A1001", "S-100", "--from", "2026-01-01", "--to", "2026-03-31"}).code, 0);
  ASSERT_EQ(archive({"assign", "A1002", "S-100", "--from", "2026-01-01", "--to", "2026-03-31"}).code, 0);
  BlockRecord flagged = reading("A1002", "2026-04-03 09:10", 12, 300.0f);
  flagged.ErrorCodes = 0x08;
  ASSERT_EQ(archive({"import", file("q1.dat", {reading("A1001", "2026-04-03 09:00", 11, 406.68f), flagged,
                                               reading("A1002", "2026-04-03 09:20", 13, std::nanf(""))})})
                .code,
            0);
  const auto review = archive({"review", "--period", "2026Q1", "--csv"});
  const QStringList items = review.out.split("\r\n", Qt::SkipEmptyParts);
  ASSERT_EQ(items.size(), 3) << review.out.toStdString();
  EXPECT_EQ(items[0], "id,readout_time,dosimeter,person_id,person,dose_usv,why");
  EXPECT_TRUE(items[1].endsWith(",A1002,S-100,Anna Berg,300.00,error flags")) << items[1].toStdString();
  EXPECT_TRUE(items[2].endsWith(",A1002,S-100,Anna Berg,,no dose")) << items[2].toStdString();
  const auto refused = program({"archive", "--db", db.url, "sign", "--period", "2026Q1", "--by", "Dr Roe"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_TRUE(refused.err.contains("2 read-outs of 2026Q1 await review")) << refused.err.toStdString();

  const QString first = items[1].section(',', 0, 0), second = items[2].section(',', 0, 0);
  EXPECT_EQ(archive({"resolve", first, "--accept", "--reason", "overflow checked: the dose stands"}).out,
            "Read-out " + first + ": accepted, dose of record 300.00 µSv\n");
  EXPECT_EQ(archive({"resolve", second, "--exclude", "--reason", "broken dosimeter"}).code, 0);
  EXPECT_EQ(archive({"resolve", second, "--exclude"}).code, 2) << "no resolution without its reason";
  EXPECT_EQ(archive({"notional", "anna berg", "--period", "2026Q1", "--dose", "50", "--reason", "replaces A1002"}).code, 0);
  const auto totals = archive({"totals", "--person", "S-100", "--at", "2026-03-31", "--csv"});
  EXPECT_EQ(totals.out.split("\r\n").value(1), "S-100,Anna Berg,756.68,756.68,756.68,3,20000.00");
  // No read-out: no number nor block 0, and the time it counts.
  const QStringList history = archive({"history", "--person", "S-100", "--csv"}).out.split("\r\n");
  EXPECT_TRUE(std::any_of(history.begin(), history.end(), [](const QString& row) {
    return row.startsWith(",2026-03-31T23:59,,,,S-100,Anna Berg,50.00,") && row.endsWith(",notional");
  })) << history.join('\n').toStdString();

  const auto sign = program({"archive", "--db", db.url, "sign", "--period", "2026Q1", "--by", "Dr Roe"});
  ASSERT_EQ(sign.code, 0) << sign.err.toStdString();
  const QString hash = sign.out.trimmed().section(' ', -1);
  EXPECT_EQ(sign.out, "Signed 2026Q1 by Dr Roe: 2 documents, SHA-256 " + hash + "\n");
  const auto list = archive({"signed", "--csv"});
  EXPECT_TRUE(QRegularExpression("^period,signed_at,signed_by,sha256\r\n2026Q1,\\d{4}-\\d\\d-\\d\\dT[0-9:]+Z,Dr Roe," + hash +
                                 "\r\n$")
                  .match(list.out)
                  .hasMatch())
      << list.out.toStdString();
  const QString back = dir.filePath("signed.pdf");
  ASSERT_EQ(archive({"report", "--signed", "2026Q1", "--all", "--pdf", back}).code, 0);
  EXPECT_EQ(QString::fromLatin1(QCryptographicHash::hash(quelm::test::ReadFile(back), QCryptographicHash::Sha256).toHex()),
            hash)
      << "the stored bytes, exactly";

  // The dosimeter read on 3 April was Ben's from 1 April: Anna's signed
  // quarter loses it, and its next report says so.
  ASSERT_EQ(archive({"assign", "A1001", "Ben Ode", "--from", "2026-04-01"}).code, 0);
  const QString corrected = dir.filePath("corrected.pdf");
  const auto report = program({"archive", "--db", db.url, "report", "--person", "S-100", "--period", "2026Q1", "--pdf", corrected});
  ASSERT_EQ(report.code, 0) << report.err.toStdString();
  const QString text = quelm::test::PdfText(corrected).simplified();
  for (const QString& expected : {QStringLiteral("Corrected report"), QStringLiteral("by Dr Roe"),
                                  QStringLiteral("Anna Berg (S-100): dose in the period 756.68 µSv -> 350.00 µSv"),
                                  QStringLiteral("read-outs 3 -> 2"), QStringLiteral("period assigned, after sign-off of 2026Q1")})
    EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
  const auto log = archive({"log", "--csv"});
  const QStringList rows = log.out.split("\r\n", Qt::SkipEmptyParts);
  EXPECT_EQ(rows.value(0), "time_utc,who,host,role,what,entity,old,new,reason");
  EXPECT_EQ(log.out.count(",sign-off,2026Q1,"), 1);
  EXPECT_TRUE(rows.last().contains(",\"period assigned, after sign-off of 2026Q1\",period A1001 from 2026-04-01 00:00,"))
      << rows.last().toStdString();
  const QString bens = archive({"log", "--person", "ben ode", "--csv"}).out;
  EXPECT_EQ(bens.count("\r\n"), 5)
      << "Ben: added, the import of the read-out he holds now, A1001's periods (Anna's and his)\n"
      << bens.toStdString();
  EXPECT_EQ(bens.count(",import,"), 1) << bens.toStdString();
  EXPECT_EQ(archive({"check"}).code, 0);
}

}  // namespace
