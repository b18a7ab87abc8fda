// quelm-cli archive and the archiving step of quelm-cli download: what they
// print, their exit status, and that a failing archive never costs the
// data file.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "CliDriver.h"
#include "Golden.h"
#include "PdfText.h"
#include "TestEnv.h"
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
  quelm::test::CliRun archive(QStringList args) {
    return runCli(QStringList{"archive", "--db", db} + args, config);
  }
  QTemporaryDir dir;
  quelm::test::WorkDirScope workDir{dir};
  QString db = dir.filePath("a.sqlite");
  QString config = dir.filePath("quelm.INI");
};

TEST_F(CliArchiveTest, WrongCommandLinesAreUsageErrors) {
  const struct {
    QStringList args;
    const char* inErr;
  } cases[] = {
      {{"archive"}, "archive needs what to do"},
      {{"archive", "sweep"}, "unknown archive command"},
      {{"archive", "import"}, "needs data files"},
      {{"archive", "assign", "A0017", "Alice"}, "--from DATE is needed"},
      {{"archive", "assign", "A0017", "Alice", "--from", "2024-02-30"}, "--from takes YYYY-MM-DD"},
      {{"archive", "assign", "TOOLONG", "Alice", "--from", "2024-02-01"}, "up to 5 characters"},
      {{"archive", "assign", "A0017", "Alice", "--from", "2024-02-01", "--to", "2024-01-01"},
       "--to lies before"},
      {{"archive", "history"}, "choose one of --dosimeter"},
      {{"archive", "history", "--dosimeter", "A0017", "--person", "Alice"}, "choose one of --dosimeter"},
      {{"archive", "totals", "--at", "tomorrow"}, "--at takes"},
      {{"archive", "alerts", "--level", "0"}, "--level takes a dose"},
      {{"archive", "--db", "mysql://x/y", "check"}, "neither a file nor"},
      {{"archive", "report", "--period", "2024Q3", "--pdf", "r.pdf"},
       "choose one of --person NAME and --all"},
      {{"archive", "report", "--all", "--person", "A", "--period", "2024", "--pdf", "r.pdf"},
       "choose one of"},
      {{"archive", "report", "--all", "--pdf", "r.pdf"}, "--period 2026Q3 or --period 2026 is needed"},
      {{"archive", "report", "--all", "--period", "2024Q5", "--pdf", "r.pdf"}, "--period takes a quarter"},
      {{"archive", "report", "--all", "--period", "2024"}, "--pdf OUT.pdf is needed"},
      {{"download", "--from-file", "src.dat", "--out", "x", "--no-archive", "--db", "a.sqlite"},
       "--no-archive"},
  };
  for (const auto& c : cases) {
    const auto r = runCli(c.args, config);
    EXPECT_EQ(r.code, 2) << c.args.join(' ').toStdString();
    EXPECT_TRUE(r.err.contains(QLatin1String(c.inErr))) << r.err.toStdString();
  }
}

TEST_F(CliArchiveTest, ImportSaysPerFileWhatWasAddedKnownAndConflictingAndFailsForWhatItCouldNotTake) {
  QFile::copy("src.dat", "copy.dat");
  // The same read-outs with one record's bytes changed, and a cut-off tail.
  QByteArray bytes = quelm::test::ReadFile("src.dat");
  bytes[5 * 512 + 300] = static_cast<char>(bytes[5 * 512 + 300] ^ 0x55);
  quelm::test::WriteFile("changed.dat", bytes + QByteArray(100, 'x'));
  const auto r = archive({"import", "src.dat", "copy.dat", "missing.dat", "changed.dat"});
  EXPECT_EQ(r.code, 1);
  const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 4) << r.out.toStdString();
  EXPECT_EQ(lines[0], "src.dat: 14 added, 0 already archived, 0 conflicting");
  EXPECT_EQ(lines[1], "copy.dat: 0 added, 14 already archived, 0 conflicting");
  EXPECT_EQ(lines[2], "changed.dat: 0 added, 13 already archived, 1 conflicting");
  EXPECT_TRUE(lines[3].startsWith("changed.dat: block 2045 of reader")) << lines[3].toStdString();
  EXPECT_TRUE(r.err.contains("missing.dat")) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("the last 100 bytes are no whole record")) << r.err.toStdString();

  const auto check = archive({"check"});
  EXPECT_EQ(check.code, 0) << check.err.toStdString();
  EXPECT_EQ(check.out, "14 read-outs, 1 conflicts, 0 wear periods checked: no faults\n");
  // A stored field that no longer agrees with its record is found.
  {
    QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "raw");
    raw.setDatabaseName(db);
    ASSERT_TRUE(raw.open());
    ASSERT_TRUE(QSqlQuery(raw).exec("UPDATE readouts SET dosimeter = 'X9999' WHERE id = 3"));
    raw.close();
  }
  QSqlDatabase::removeDatabase("raw");
  const auto damaged = archive({"check"});
  EXPECT_EQ(damaged.code, 1);
  EXPECT_TRUE(damaged.out.contains("read-out 3 (block ")) << damaged.out.toStdString();
  EXPECT_TRUE(damaged.out.contains("dosimeter differs from the record"));
  EXPECT_TRUE(damaged.err.contains("Dose archive check found faults (-311)"));
}

TEST_F(CliArchiveTest, HistoryTotalsAndAlertsAsCsvForSpreadsheets) {
  ASSERT_EQ(archive({"import", "src.dat"}).code, 0);
  const QString dosimeter = QString::fromLatin1(quelm::test::ReadFile("src.dat").mid(14, 5));
  const auto who = archive({"history", "--dosimeter", dosimeter, "--csv"});
  ASSERT_EQ(who.code, 0) << who.err.toStdString();
  const QStringList rows = who.out.split("\r\n", Qt::SkipEmptyParts);
  ASSERT_GE(rows.size(), 2);
  EXPECT_EQ(
      rows[0],
      "readout_time,device_id,block_number,dosimeter,person,dose_usv,dose_rate_usv_h,exposure_h,error_codes");
  const QString first = rows[1];
  EXPECT_TRUE(
      QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d,Q\\d{4},\\d+," + dosimeter + ",,[0-9.]+,")
          .match(first)
          .hasMatch())
      << first.toStdString();

  ASSERT_EQ(archive({"assign", dosimeter, "Alice", "--from", "2000-01-01"}).out,
            dosimeter + ": Alice from 2000-01-01 00:00 on\n");
  const auto mine = archive({"history", "--person", "Alice", "--csv"});
  EXPECT_EQ(mine.out.count("\r\n"), rows.size()) << "Alice's are exactly the dosimeter's";
  const auto totals = archive({"totals", "--at", "2030-12-31", "--csv"});
  ASSERT_EQ(totals.code, 0);
  const QStringList t = totals.out.split("\r\n", Qt::SkipEmptyParts);
  ASSERT_EQ(t.size(), 2);
  EXPECT_EQ(t[0], "person,quarter_to_date_usv,year_to_date_usv,lifetime_usv,readouts,annual_limit_usv");
  EXPECT_TRUE(QRegularExpression(QString("^Alice,0.00,0.00,[0-9.]+,%1,20000.00$").arg(rows.size() - 1))
                  .match(t[1])
                  .hasMatch())
      << t[1].toStdString();

  const auto none = archive({"alerts", "--level", "1e9", "--csv"});
  EXPECT_EQ(none.out,
            "readout_time,device_id,block_number,dosimeter,person,dose_usv,dose_rate_usv_h,exposure_h,"
            "error_codes\r\n");
  const auto server =
      runCli({"archive", "--db", "postgresql://quelm:secret@127.0.0.1:1/x", "totals"}, config);
  EXPECT_EQ(server.code, 1);
  EXPECT_TRUE(server.err.contains("Dose archive server not reachable (-306)")) << server.err.toStdString();
  EXPECT_FALSE(server.err.contains("secret"));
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

  const auto skipped =
      runCli({"download", "--from-file", "src.dat", "--out", "other", "--no-archive"}, config);
  EXPECT_EQ(skipped.code, 0);
  EXPECT_FALSE(skipped.out.contains("Archived"));

  const auto failing = runCli(
      {"download", "--from-file", "src.dat", "--out", "kept", "--db", dir.filePath("no/such/folder.sqlite")},
      config);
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
  } cases[] = {
      {{"--person", "Alice", "--period", quarter, "--pdf", "alice.pdf"}, 0, "alice.pdf: 1 pages, "},
      {{"--all", "--period", year, "--pdf", "all.pdf"}, 0, "all.pdf: 1 pages, 1 rows"},
      {{"--person", "Nobody", "--period", quarter, "--pdf", "nobody.pdf"}, 1, ""},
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
    EXPECT_EQ(err.contains("Dose archive holds no person of that name"), c.code != 0) << err.toStdString();
  }
  const QString alice = quelm::test::PdfText(dir.filePath("alice.pdf"));
  for (const QString& expected :
       {QString("Person: Alice"), "Period: " + quarter, dosimeter, QString("Year-to-date")})
    EXPECT_TRUE(alice.contains(expected)) << expected.toStdString();
  EXPECT_TRUE(quelm::test::PdfText(dir.filePath("all.pdf")).contains("Service summary"));
  EXPECT_FALSE(QFile::exists(dir.filePath("nobody.pdf"))) << "no report, no file";
  // In process there is no GUI application: the report says so and fails.
  const auto r = archive({"report", "--all", "--period", "2006", "--pdf", "x.pdf"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.err.contains("graphics")) << r.err.toStdString();
}

}  // namespace
