// The dose archive's rules on SQLite and on a PostgreSQL server alike:
// what is stored, duplicates and conflicts, wear periods and whose dose a
// read-out is, totals at quarter and year boundaries, alerts, and what the
// archive refuses.
#include <gtest/gtest.h>

#include <QFile>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "ArchiveDb.h"
#include "archive/Archive.h"
#include "base/ErrorCodes.h"
#include "evaluation/BlockFormat.h"
#include "evaluation/DoseChain.h"

using namespace quelm;
using quelm::test::ArchiveDb;
using quelm::test::Backend;
using quelm::test::Readout;

namespace {

class ArchiveTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!db.available()) GTEST_SKIP() << "no PostgreSQL server";
    archive = db.open();
    ASSERT_TRUE(archive);
  }
  ImportResult import(const std::vector<BlockRecord>& records, int expected = kOk) {
    ImportResult r;
    EXPECT_EQ(archive->importRecords(records, QStringLiteral("COM1"), &r), expected)
        << archive->errorDetail().toStdString();
    return r;
  }
  std::vector<ReadoutRow> history(const QString& dosimeter, const QString& person = {}) {
    std::vector<ReadoutRow> rows;
    HistoryQuery q;
    q.dosimeter = dosimeter;
    q.person = person;
    EXPECT_EQ(archive->history(q, &rows), kOk) << archive->errorDetail().toStdString();
    return rows;
  }
  void assign(const char* dosimeter, const char* person, const char* from, const char* to,
              int expected = kOk) {
    WearPeriod p{QLatin1String(dosimeter), QLatin1String(person),
                 *ParseArchiveTime(QLatin1String(from), false),
                 to ? ParseArchiveTime(QLatin1String(to), true) : std::nullopt};
    EXPECT_EQ(archive->assign(p), expected)
        << dosimeter << " " << person << " " << from << " " << archive->errorDetail().toStdString();
  }
  static double dose(const BlockRecord& r) { return BlockDose(r).value_or(0); }

  ArchiveDb db{GetParam()};
  std::unique_ptr<DoseArchive> archive;
};

TEST_P(ArchiveTest, EveryFieldAndTheRawBytesComeBackAsTheRecordHoldsThem) {
  std::vector<BlockRecord> records = MakeSampleBlocks({40, 11, 2030});
  // Records at the edges of what the fields can hold.
  BlockRecord noClock = Readout("A0017", "2024-03-01 10:15", 5);
  noClock.ErrorCodes = 0x10 | 0x01;  // date not available
  BlockRecord noExposure = Readout("A0017", "2024-03-02 10:15", 6);
  noExposure.Exposure = 0xFFFF;
  noExposure.MeasuredDose = std::nanf("");
  BlockRecord noNorm = Readout("A0017", "2024-03-03 10:15", 7);
  noNorm.EVANORM = 0;  // no dose of the program's own
  BlockRecord badDate = Readout("A0017", "2024-13-40 25:61", 8);
  records.insert(records.end(), {noClock, noExposure, noNorm, badDate});
  EXPECT_EQ(import(records).added, static_cast<int>(records.size()));

  std::map<QByteArray, const BlockRecord*> byKey;
  for (const BlockRecord& r : records) byKey[DecodeReadout(r).key] = &r;
  int seen = 0;
  std::set<QString> dosimeters;
  for (const BlockRecord& r : records) dosimeters.insert(IdentifierText(r.BulbID));
  for (const QString& dosimeter : dosimeters) {
    for (const ReadoutRow& row : history(dosimeter)) {
      EXPECT_TRUE(row.record.isEmpty()) << "lists leave the bytes out";
      QByteArray bytes;
      ASSERT_EQ(archive->record(row.id, &bytes), kOk);
      ASSERT_EQ(bytes.size(), 512);
      BlockRecord stored;
      std::memcpy(&stored, bytes.constData(), 512);
      const ReadoutFields f = DecodeReadout(stored);
      ASSERT_EQ(byKey.count(f.key), 1u);
      const BlockRecord& original = *byKey[f.key];
      EXPECT_EQ(std::memcmp(&original, &stored, 512), 0) << "raw bytes of block " << f.blockNumber;
      EXPECT_EQ(row.readoutTime, f.readoutTime);
      EXPECT_EQ(row.deviceId, f.deviceId);
      EXPECT_EQ(row.blockNumber, uint16_t{original.BlockNumber});
      EXPECT_EQ(row.dosimeter, dosimeter);
      EXPECT_EQ(row.errorCodes, original.ErrorCodes);
      EXPECT_EQ(row.doseUsv, BlockDose(original));
      EXPECT_EQ(row.doseRate, std::optional<double>(float{original.DoseRate}));
      EXPECT_EQ(row.exposureH.has_value(), uint16_t{original.Exposure} != 0xFFFF);
      EXPECT_EQ(row.source, QStringLiteral("COM1"));
      ++seen;
    }
  }
  EXPECT_EQ(seen, static_cast<int>(records.size()));

  const auto fieldsOf = [&](int block) {
    for (const ReadoutRow& row : history(QStringLiteral("A0017")))
      if (row.blockNumber == block) return row;
    ADD_FAILURE() << "block " << block;
    return ReadoutRow{};
  };
  EXPECT_EQ(fieldsOf(5).readoutTime, QString()) << "a clock fault has no read-out time";
  EXPECT_FALSE(fieldsOf(6).exposureH);
  EXPECT_FALSE(fieldsOf(7).doseUsv);
  EXPECT_EQ(fieldsOf(8).readoutTime, QString()) << "date bytes that are no date";

  CheckReport report;
  ASSERT_EQ(archive->check(&report), kOk);
  EXPECT_EQ(report.readouts, static_cast<int>(records.size()));
  EXPECT_TRUE(report.faults.isEmpty()) << report.faults.join(QLatin1Char('\n')).toStdString();
}

TEST_P(ArchiveTest, TheSameReadOutIsKeptOnceAndOtherBytesUnderItsKeyAreConflictsThatChangeNothing) {
  const std::vector<BlockRecord> first = MakeSampleBlocks({30, 2, 0});
  EXPECT_EQ(import(first).added, 30);
  const ImportResult again = import(first);
  EXPECT_EQ(again.added, 0);
  EXPECT_EQ(again.duplicates, 30);

  std::vector<BlockRecord> changed(first.begin(), first.begin() + 3);
  changed[1].ChannelTemps[10] += 1;  // same reader, block, time and dosimeter
  changed.push_back(Readout("C0001", "2024-01-01 00:00", 999));
  for (int round = 0; round < 2; ++round) {
    const ImportResult r = import(changed);
    EXPECT_EQ(r.added, round == 0 ? 1 : 0);
    EXPECT_EQ(r.duplicates, round == 0 ? 2 : 3);
    EXPECT_EQ(r.conflicts, 1);
    ASSERT_EQ(r.conflicting.size(), 1u);
    EXPECT_EQ(r.conflicting[0].blockNumber, uint16_t{first[1].BlockNumber});
  }
  std::vector<ReadoutRow> conflicts;
  ASSERT_EQ(archive->conflicts(&conflicts), kOk);
  ASSERT_EQ(conflicts.size(), 1u) << "a conflict seen twice is kept once";
  EXPECT_EQ(conflicts[0].record, QByteArray(reinterpret_cast<const char*>(&changed[1]), 512));
  for (const ReadoutRow& row : history(IdentifierText(first[1].BulbID))) {
    if (row.blockNumber == uint16_t{first[1].BlockNumber}) {
      QByteArray bytes;
      ASSERT_EQ(archive->record(row.id, &bytes), kOk);
      EXPECT_EQ(bytes, QByteArray(reinterpret_cast<const char*>(&first[1]), 512)) << "the first one stays";
    }
  }
  CheckReport report;
  ASSERT_EQ(archive->check(&report), kOk);
  EXPECT_EQ(report.conflicts, 1);
  EXPECT_TRUE(report.faults.isEmpty());
}

TEST_P(ArchiveTest, AReadOutBelongsToWhoseWearPeriodCoversItsTimeEdgesIncluded) {
  assign("A0017", "Alice", "2024-01-01", "2024-01-31");
  assign("A0017", "Bob", "2024-02-02 00:00", nullptr);
  const struct {
    const char* time;
    const char* person;
  } cases[] = {
      {"2023-12-31 23:59", ""},    {"2024-01-01 00:00", "Alice"}, {"2024-01-31 23:59", "Alice"},
      {"2024-02-01 00:00", ""},    {"2024-02-01 23:59", ""},      {"2024-02-02 00:00", "Bob"},
      {"2031-06-01 12:00", "Bob"},
  };
  std::vector<BlockRecord> records;
  for (const auto& c : cases) records.push_back(Readout("A0017", c.time, static_cast<int>(records.size())));
  records.push_back(Readout("A0099", "2024-01-15 12:00", 50));  // never assigned
  import(records);

  const std::vector<ReadoutRow> rows = history(QStringLiteral("A0017"));
  ASSERT_EQ(rows.size(), std::size(cases));
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].readoutTime, QLatin1String(cases[i].time));
    EXPECT_EQ(rows[i].person, QLatin1String(cases[i].person)) << cases[i].time;
  }
  EXPECT_EQ(history(QStringLiteral("A0099"))[0].person, QString());
  EXPECT_EQ(history({}, QStringLiteral("Alice")).size(), 2u);
  EXPECT_EQ(history({}, QStringLiteral("Bob")).size(), 2u);
  EXPECT_EQ(history({}, QStringLiteral("Carol")).size(), 0u);

  HistoryQuery window;
  window.person = QStringLiteral("Bob");
  window.to = ParseArchiveTime(QStringLiteral("2024-02-02"), true);
  std::vector<ReadoutRow> bounded;
  ASSERT_EQ(archive->history(window, &bounded), kOk);
  EXPECT_EQ(bounded.size(), 1u) << "a date alone as the end takes in the whole day";
}

TEST_P(ArchiveTest, PeriodsOfOneDosimeterNeverOverlapAndTheSameStartSetsTheEnd) {
  assign("A0017", "Alice", "2024-01-01", "2024-03-31");
  assign("A0017", "Bob", "2024-06-01", nullptr);
  const struct {
    const char* person;
    const char* from;
    const char* to;
    int expected;
  } cases[] = {
      {"Carol", "2023-12-01", "2024-01-01 00:00", kErrArchiveOverlap},  // touches Alice's first minute
      {"Carol", "2024-03-31 23:59", "2024-04-10", kErrArchiveOverlap},  // Alice's last minute
      {"Carol", "2024-05-01", nullptr, kErrArchiveOverlap},             // open, runs into Bob's
      {"Carol", "2025-01-01", nullptr, kErrArchiveOverlap},             // inside Bob's open period
      {"Alice", "2024-02-01", "2024-02-10", kErrArchiveOverlap},        // the same person is no excuse
      {"Carol", "2024-04-01", "2024-05-31", kOk},                       // the gap, exactly
      {"Carol", "2023-01-01", "2023-12-31", kOk},
  };
  for (const auto& c : cases) assign("A0017", c.person, c.from, c.to, c.expected);
  assign("B0001", "Alice", "2024-02-01", nullptr);  // another dosimeter at the same time

  // Bob hands the dosimeter back: his start again, now with an end; then Dave.
  assign("A0017", "Bob", "2024-06-01", "2024-06-30");
  assign("A0017", "Dave", "2024-07-01", nullptr);
  std::vector<WearPeriod> periods;
  ASSERT_EQ(archive->wearPeriods(QStringLiteral("A0017"), &periods), kOk);
  QStringList seen;
  for (const WearPeriod& p : periods)
    seen << p.person + QLatin1Char(' ') + ArchiveTimeText(p.from) + QLatin1Char(' ') +
                (p.to ? ArchiveTimeText(*p.to) : QStringLiteral("on"));
  EXPECT_EQ(seen,
            QStringList({"Carol 2023-01-01 00:00 2023-12-31 23:59", "Alice 2024-01-01 00:00 2024-03-31 23:59",
                         "Carol 2024-04-01 00:00 2024-05-31 23:59", "Bob 2024-06-01 00:00 2024-06-30 23:59",
                         "Dave 2024-07-01 00:00 on"}));
  CheckReport report;
  ASSERT_EQ(archive->check(&report), kOk);
  EXPECT_EQ(report.periods, 6);
  EXPECT_TRUE(report.faults.isEmpty());
}

TEST_P(ArchiveTest, TotalsCountFromTheQuarterAndYearThatHoldTheDateUpToItsLastMinute) {
  assign("A0017", "Alice", "2023-01-01", nullptr);
  assign("A0018", "Bob", "2024-01-01", nullptr);
  const std::vector<BlockRecord> r = {
      Readout("A0017", "2023-12-31 23:59", 1), Readout("A0017", "2024-01-01 00:00", 2),
      Readout("A0017", "2024-03-31 23:59", 3), Readout("A0017", "2024-04-01 00:00", 4),
      Readout("A0017", "2024-04-01 00:01", 5),
  };
  import(r);
  const double d[] = {dose(r[0]), dose(r[1]), dose(r[2]), dose(r[3]), dose(r[4])};
  const struct {
    const char* at;
    double quarter, year, lifetime;
    int readouts;
  } cases[] = {
      {"2023-12-31", d[0], d[0], d[0], 1},
      {"2024-01-01 00:00", d[1], d[1], d[0] + d[1], 2},
      {"2024-03-31", d[1] + d[2], d[1] + d[2], d[0] + d[1] + d[2], 3},
      {"2024-04-01 00:00", d[3], d[1] + d[2] + d[3], d[0] + d[1] + d[2] + d[3], 4},
      {"2024-06-30", d[3] + d[4], d[1] + d[2] + d[3] + d[4], d[0] + d[1] + d[2] + d[3] + d[4], 5},
      {"2024-12-31", 0, d[1] + d[2] + d[3] + d[4], d[0] + d[1] + d[2] + d[3] + d[4], 5},
      {"2025-01-01", 0, 0, d[0] + d[1] + d[2] + d[3] + d[4], 5},
  };
  for (const auto& c : cases) {
    std::vector<PersonTotals> totals;
    ASSERT_EQ(archive->totals({}, *ParseArchiveTime(QLatin1String(c.at), true), &totals), kOk);
    ASSERT_EQ(totals.size(), 2u) << "everybody assigned, a dose of nothing included";
    EXPECT_EQ(totals[0].person, QStringLiteral("Alice"));
    EXPECT_NEAR(totals[0].quarterToDate, c.quarter, 1e-6) << c.at;
    EXPECT_NEAR(totals[0].yearToDate, c.year, 1e-6) << c.at;
    EXPECT_NEAR(totals[0].lifetime, c.lifetime, 1e-6) << c.at;
    EXPECT_EQ(totals[0].readouts, c.readouts) << c.at;
    EXPECT_EQ(totals[1].person, QStringLiteral("Bob"));
    EXPECT_EQ(totals[1].readouts, 0);
  }
  std::vector<PersonTotals> one;
  ASSERT_EQ(
      archive->totals(QStringLiteral("Bob"), *ParseArchiveTime(QStringLiteral("2024-06-01"), true), &one),
      kOk);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].lifetime, 0);
}

TEST_P(ArchiveTest, AlertsListReadOutsAtOrAboveTheLevelFromADateOn) {
  const std::vector<BlockRecord> r = {Readout("A0017", "2024-01-10 08:00", 1),
                                      Readout("A0017", "2024-02-10 08:00", 2),
                                      Readout("A0018", "2024-03-10 08:00", 3)};
  import(r);
  // Each read-out's own dose as the level: it is listed itself, exactly at
  // the level, unless the start lies after it.
  for (const BlockRecord& b : r)
    for (const char* from : {static_cast<const char*>(nullptr), "2024-02-10 08:00", "2024-02-10 08:01"}) {
      std::vector<ReadoutRow> rows;
      ASSERT_EQ(
          archive->alerts(from ? ParseArchiveTime(QLatin1String(from), false) : std::nullopt, dose(b), &rows),
          kOk);
      size_t expected = 0;
      bool listed = false;
      for (const BlockRecord& other : r) {
        const ReadoutFields f = DecodeReadout(other);
        const bool inTime = !from || f.readoutTime >= QLatin1String(from);
        expected += inTime && dose(other) >= dose(b);
      }
      for (const ReadoutRow& row : rows) listed |= row.blockNumber == uint16_t{b.BlockNumber};
      EXPECT_EQ(rows.size(), expected) << (from ? from : "");
      EXPECT_EQ(listed, !from || DecodeReadout(b).readoutTime >= QLatin1String(from)) << (from ? from : "");
    }
  std::vector<ReadoutRow> none;
  ASSERT_EQ(archive->alerts(std::nullopt, 1e12, &none), kOk);
  EXPECT_TRUE(none.empty());
}

TEST_P(ArchiveTest, AnArchiveOfTheFirstSchemaIsUpgradedWithItsReadoutsIntact) {
  import({Readout("A0017", "2024-01-10 08:00", 1), Readout("A0017", "2024-02-10 08:00", 2)});
  const std::vector<ReadoutRow> before = history(QStringLiteral("A0017"));
  archive.reset();
  for (const char* sql : {"DROP INDEX readouts_listing",
                          "CREATE INDEX readouts_dosimeter_time ON readouts (dosimeter, readout_time)",
                          "UPDATE quelm_schema SET version = 1"})
    ASSERT_TRUE(db.raw(QString::fromLatin1(sql))) << sql;
  archive = db.open();
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->schemaVersion(), 2);
  const std::vector<ReadoutRow> after = history(QStringLiteral("A0017"));
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i)
    EXPECT_EQ(std::tie(after[i].id, after[i].readoutTime, after[i].doseUsv),
              std::tie(before[i].id, before[i].readoutTime, before[i].doseUsv));
  CheckReport report;
  ASSERT_EQ(archive->check(&report), kOk);
  EXPECT_TRUE(report.faults.isEmpty()) << report.faults.join(QLatin1Char('\n')).toStdString();
  QByteArray bytes;
  EXPECT_EQ(archive->record(after[0].id + 1000, &bytes), kErrArchiveQuery) << "no such read-out";
}

TEST_P(ArchiveTest, AnArchiveOfANewerProgramOrSomeoneElsesDatabaseIsRefused) {
  archive.reset();
  ASSERT_TRUE(db.raw(QStringLiteral("UPDATE quelm_schema SET version = 99")));
  int code = 0;
  EXPECT_FALSE(db.open({}, &code));
  EXPECT_EQ(code, kErrArchiveNewerSchema);
  ASSERT_TRUE(db.raw(QStringLiteral("UPDATE quelm_schema SET version = 1")));
  EXPECT_TRUE(db.open({}, &code));

  ArchiveDb other{GetParam()};
  ASSERT_TRUE(other.raw(QStringLiteral("CREATE TABLE payroll (id INTEGER)")));
  EXPECT_FALSE(other.open({}, &code));
  EXPECT_EQ(code, kErrArchiveNotDatabase);
}

TEST_P(ArchiveTest, OpenedForReadingOnlyItAnswersQueriesAndRefusesWrites) {
  import({Readout("A0017", "2024-01-10 08:00", 1)});
  archive.reset();
  ArchiveOptions readOnly;
  readOnly.readOnly = true;
  archive = db.open(readOnly);
  ASSERT_TRUE(archive);
  EXPECT_EQ(history(QStringLiteral("A0017")).size(), 1u);
  import({Readout("A0017", "2024-01-11 08:00", 2)}, kErrArchiveReadOnly);
  assign("A0017", "Alice", "2024-01-01", nullptr, kErrArchiveReadOnly);
  EXPECT_EQ(history(QStringLiteral("A0017")).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Databases, ArchiveTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         quelm::test::backendName);

// --- What only one of the two databases can get wrong ----------------------

TEST(ArchiveSQLite, FilesThatAreNoArchiveAndALockedArchiveGiveClearErrors) {
  QTemporaryDir dir;
  const QString text = dir.filePath(QStringLiteral("notes.sqlite"));
  QFile f(text);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(4096, 'x'));
  f.close();
  const struct {
    QString path;
    int code;
  } cases[] = {
      {text, kErrArchiveNotDatabase},
      {dir.path(), kErrArchiveOpen},                                        // a folder
      {dir.filePath(QStringLiteral("missing/a.sqlite")), kErrArchiveOpen},  // no such folder
      {QStringLiteral("/dev/null"), kErrArchiveOpen},
  };
  for (const auto& c : cases) {
    ArchiveLocation l;
    QString error, detail;
    ASSERT_EQ(ParseArchiveLocation(c.path, &l, &error), kOk);
    int code = 0;
    EXPECT_FALSE(DoseArchive::open(l, {}, &code, &detail)) << c.path.toStdString();
    EXPECT_EQ(code, c.code) << c.path.toStdString() << ": " << detail.toStdString();
    EXPECT_FALSE(detail.isEmpty());
  }
  EXPECT_EQ(f.size(), 4096) << "a file that is no database stays as it was";

  // Another program holds the write lock for the whole attempt.
  ArchiveDb db{Backend::SQLite};
  ArchiveOptions quick;
  quick.busyTimeoutMs = 100;
  auto archive = db.open(quick);
  ASSERT_TRUE(archive);
  {
    QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    holder.setDatabaseName(db.url);
    ASSERT_TRUE(holder.open());
    QSqlQuery q(holder);
    ASSERT_TRUE(q.exec(QStringLiteral("BEGIN IMMEDIATE")));
    ImportResult r;
    EXPECT_EQ(archive->importRecords(std::vector<BlockRecord>{Readout("A0017", "2024-01-10 08:00", 1)},
                                     QStringLiteral("x"), &r),
              kErrArchiveBusy);
    ASSERT_TRUE(q.exec(QStringLiteral("ROLLBACK")));
    holder.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("holder"));
  ImportResult r;
  EXPECT_EQ(archive->importRecords(std::vector<BlockRecord>{Readout("A0017", "2024-01-10 08:00", 1)},
                                   QStringLiteral("x"), &r),
            kOk);
  EXPECT_EQ(r.added, 1);
}

TEST(ArchivePostgreSQL, AServerThatIsDownOrRefusesThePasswordGivesAClearError) {
  const QString url = quelm::test::postgresUrl();
  if (url.isEmpty()) {
    if (!qEnvironmentVariableIsEmpty("QUELM_TEST_REQUIRE_POSTGRES")) ADD_FAILURE() << "no PostgreSQL server";
    GTEST_SKIP();
  }
  QString wrong = url;
  wrong.replace(QStringLiteral(":secret@"), QStringLiteral(":wrong@"));
  const struct {
    QString url;
    int code;
  } cases[] = {
      {wrong, kErrArchiveLogin},
      {QStringLiteral("postgresql://quelm:secret@127.0.0.1:1/postgres"), kErrArchiveServer},
      {url.left(url.lastIndexOf(QLatin1Char('/')) + 1) + QStringLiteral("no_such_db"), kErrArchiveOpen},
  };
  for (const auto& c : cases) {
    ArchiveLocation l;
    QString error, detail;
    ASSERT_EQ(ParseArchiveLocation(c.url, &l, &error), kOk);
    int code = 0;
    EXPECT_FALSE(DoseArchive::open(l, {}, &code, &detail));
    EXPECT_EQ(code, c.code) << detail.toStdString();
    EXPECT_FALSE(detail.contains(QStringLiteral("secret"))) << "a message never shows the password";
  }
}

TEST(ArchiveLocation, AddressesAreReadAsFilesOrServersAndTheRestIsRefused) {
  const struct {
    const char* text;
    ArchiveLocation::Kind kind;
    const char* display;  // nullptr: refused
  } cases[] = {
      {"sqlite:/srv/a.sqlite", ArchiveLocation::SQLite, "/srv/a.sqlite"},
      {"rel/a.sqlite", ArchiveLocation::SQLite, "rel/a.sqlite"},
      {"postgresql://ops:p%40ss@db.lab:6543/dose", ArchiveLocation::PostgreSQL,
       "postgresql://ops@db.lab:6543/dose"},
      {"postgres://ops@db.lab/dose", ArchiveLocation::PostgreSQL, "postgresql://ops@db.lab:5432/dose"},
      {"postgresql://ops@/dose?host=/run/postgresql", ArchiveLocation::PostgreSQL,
       "postgresql://ops@/dose?host=/run/postgresql"},
      {"postgresql://ops@db.lab:99999/dose", ArchiveLocation::PostgreSQL, nullptr},
      {"postgresql://ops@db.lab", ArchiveLocation::PostgreSQL, nullptr},
      {"postgresql://ops@db.lab/dose?sslmode=x", ArchiveLocation::PostgreSQL, nullptr},
      {"mysql://ops@db.lab/dose", ArchiveLocation::SQLite, nullptr},
      {"sqlite:", ArchiveLocation::SQLite, nullptr},
  };
  for (const auto& c : cases) {
    ArchiveLocation l;
    QString error;
    const int rc = ParseArchiveLocation(QLatin1String(c.text), &l, &error);
    if (!c.display) {
      EXPECT_EQ(rc, kErrArchiveAddress) << c.text;
      EXPECT_FALSE(error.isEmpty());
      continue;
    }
    ASSERT_EQ(rc, kOk) << c.text << ": " << error.toStdString();
    EXPECT_EQ(l.kind, c.kind) << c.text;
    EXPECT_EQ(l.displayText(), QLatin1String(c.display));
  }
  ArchiveLocation l;
  QString error;
  ASSERT_EQ(ParseArchiveLocation(QStringLiteral("postgresql://ops:p%40ss@db.lab:6543/dose"), &l, &error),
            kOk);
  EXPECT_EQ(l.password, QStringLiteral("p@ss"));
  ASSERT_EQ(ParseArchiveLocation(QString(), &l, &error), kOk);
  EXPECT_EQ(l.path, DefaultArchivePath());
  EXPECT_TRUE(l.path.endsWith(QStringLiteral("/quelm/archive.sqlite")));
}

TEST(ArchiveTime, DatesAreReadStrictlyAndQuartersBeginWhereTheCalendarSays) {
  const struct {
    const char* text;
    bool upper;
    const char* stored;  // nullptr: refused
  } cases[] = {
      {"2024-03-31", false, "2024-03-31 00:00"},
      {"2024-03-31", true, "2024-03-31 23:59"},
      {"2024-03-31 12:05", true, "2024-03-31 12:05"},
      {"2024-03-31T12:05", false, "2024-03-31 12:05"},
      {"2024-02-30", false, nullptr},
      {"2024-03-31 24:00", false, nullptr},
      {"31.03.2024", false, nullptr},
      {"2024-3-1", false, nullptr},
  };
  for (const auto& c : cases) {
    const auto t = ParseArchiveTime(QLatin1String(c.text), c.upper);
    EXPECT_EQ(t.has_value(), c.stored != nullptr) << c.text;
    if (t && c.stored) {
      EXPECT_EQ(ArchiveTimeText(*t), QLatin1String(c.stored));
    }
  }
  const struct {
    const char* at;
    const char* quarter;
  } quarters[] = {{"2024-01-01 00:00", "2024-01-01 00:00"},
                  {"2024-03-31 23:59", "2024-01-01 00:00"},
                  {"2024-04-01 00:00", "2024-04-01 00:00"},
                  {"2024-12-31 23:59", "2024-10-01 00:00"}};
  for (const auto& q : quarters) {
    const QDateTime at = *ParseArchiveTime(QLatin1String(q.at), false);
    EXPECT_EQ(ArchiveTimeText(QuarterStart(at)), QLatin1String(q.quarter));
    EXPECT_EQ(ArchiveTimeText(YearStart(at)).left(10),
              QString::number(at.date().year()) + QStringLiteral("-01-01"));
  }
}

}  // namespace
