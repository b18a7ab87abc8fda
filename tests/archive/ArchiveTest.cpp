// The dose archive's rules on SQLite and on a PostgreSQL server alike:
// what is stored and what is refused, duplicates and conflicts, the dose of
// record, persons and wear periods and whose dose a read-out is, totals at
// quarter and year boundaries, alerts, upgrades of older archives, and
// what a reading open may not do.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "ArchiveDb.h"
#include "Unprivileged.h"
#include "WriteLimit.h"
#include "archive/Archive.h"
#include "archive/ArchiveDialect.h"
#include "archive/ArchiveLocation.h"
#include "archive/ArchiveSql.h"
#include "archive/ArchiveText.h"
#include "base/ErrorCodes.h"
#include "base/UserLocale.h"
#include "evaluation/BlockFormat.h"
#include "evaluation/DoseChain.h"

using namespace quelm;
using quelm::test::ArchiveDb;
using quelm::test::Backend;
using quelm::test::Readout;
using quelm::test::at;

namespace {

class ArchiveTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!db.available()) GTEST_SKIP() << "no PostgreSQL server";
    archive = db.open();
    ASSERT_TRUE(archive);
  }
  ImportResult import(const std::vector<BlockRecord>& records, int expected = kOk,
                      std::optional<double> level = std::nullopt) {
    ImportResult r;
    EXPECT_EQ(archive->importRecords(records, QStringLiteral("COM1"), &r, level), expected)
        << archive->errorDetail().toStdString();
    return r;
  }
  std::vector<ReadoutRow> history(const QString& dosimeter, const QString& personId = {}) {
    std::vector<ReadoutRow> rows;
    HistoryQuery q;
    q.dosimeter = dosimeter;
    q.personId = personId;
    EXPECT_EQ(archive->history(q, &rows), kOk) << archive->errorDetail().toStdString();
    return rows;
  }
  // Returns the id of whom the period was given to.
  QString assign(const char* dosimeter, const char* person, const char* from, const char* to, int expected = kOk) {
    WearPeriod stored;
    EXPECT_EQ(archive->assign(QLatin1String(dosimeter), QLatin1String(person), at(from),
                              to ? std::optional<QDateTime>(at(to, true)) : std::nullopt, &stored),
              expected)
        << dosimeter << " " << person << " " << from << " " << archive->errorDetail().toStdString();
    return stored.person.id;
  }
  PersonTotals totalsOf(const QString& id, const char* when) {
    std::vector<PersonTotals> t;
    EXPECT_EQ(archive->totals(id, at(when, true), &t), kOk) << archive->errorDetail().toStdString();
    return t.empty() ? PersonTotals{} : t.front();
  }
  void expectNoFaults() {
    CheckReport report;
    ASSERT_EQ(archive->check(&report), kOk);
    EXPECT_TRUE(report.faults.isEmpty()) << report.faults.join(QLatin1Char('\n')).toStdString();
  }

  ArchiveDb db{GetParam()};
  std::unique_ptr<DoseArchive> archive;
};

TEST_P(ArchiveTest, EveryFieldAndTheRawBytesComeBackAsTheRecordHoldsThem) {
  std::vector<BlockRecord> records = MakeSampleBlocks({40, 11, 2030});
  BlockRecord noClock = Readout("A0017", "2024-03-01 10:15", 5);
  noClock.ErrorCodes = 0x10 | 0x01;  // date not available
  BlockRecord noExposure = Readout("A0017", "2024-03-02 10:15", 6);
  noExposure.Exposure = 0xFFFF;
  noExposure.MeasuredDose = std::nanf("");
  BlockRecord noNorm = Readout("A0017", "2024-03-03 10:15", 7);
  noNorm.EVANORM = 0;  // no dose of the program's own
  records.insert(records.end(), {noClock, noExposure, noNorm});
  EXPECT_EQ(import(records).added, static_cast<int>(records.size()));
  if (GetParam() == Backend::PostgreSQL) {
    EXPECT_TRUE(archive_sql::ServerCopyAvailable()) << "a server's import goes by COPY, not row by row";
  }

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
      const ReadoutFields f = DecodeReadout(bytes);
      ASSERT_EQ(byKey.count(f.key), 1u);
      const BlockRecord& original = *byKey[f.key];
      EXPECT_EQ(std::memcmp(&original, bytes.constData(), 512), 0) << "raw bytes of block " << f.blockNumber;
      EXPECT_EQ(row.readoutTime, f.readoutTime);
      EXPECT_EQ(row.deviceId, f.deviceId);
      EXPECT_EQ(row.blockNumber, uint16_t{original.BlockNumber});
      EXPECT_EQ(row.dosimeter, dosimeter);
      EXPECT_EQ(row.errorCodes, original.ErrorCodes);
      EXPECT_EQ(row.recomputed, BlockDose(original));
      // As the block's header shows them: the reader fills the rate field
      // of a block without an exposure too.
      const ExposureShown shown = ShownExposure(original.ErrorCodes, original.BulbID, original.Exposure);
      EXPECT_EQ(row.doseRate, shown.rate ? std::optional<double>(float{original.DoseRate}) : std::nullopt);
      EXPECT_EQ(row.exposureH.has_value(), shown.exposure);
      EXPECT_EQ(row.source, QStringLiteral("COM1"));
      ++seen;
    }
  }
  EXPECT_EQ(seen, static_cast<int>(records.size()));

  const auto fieldsOf = [&](int block) {
    for (const ReadoutRow& row : history(QStringLiteral("a0017")))
      if (row.blockNumber == block) return row;
    ADD_FAILURE() << "block " << block;
    return ReadoutRow{};
  };
  EXPECT_EQ(fieldsOf(5).readoutTime, QString()) << "a clock fault has no read-out time";
  EXPECT_FALSE(fieldsOf(6).exposureH);
  EXPECT_FALSE(fieldsOf(6).doseUsv) << "no number is no dose";
  EXPECT_FALSE(fieldsOf(7).recomputed);
  EXPECT_TRUE(fieldsOf(7).doseUsv) << "the reader's dose does not need the program's chain";
  expectNoFaults();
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
  const auto logged = [&] {
    std::vector<LogEntry> log;
    EXPECT_EQ(archive->changeLog({}, &log), kOk);
    return log.size();
  };
  // Imported again, a conflict kept before is already archived: nothing
  // changes, so nothing is logged (a signed period stays as signed).
  for (int round = 0; round < 2; ++round) {
    const size_t before = logged();
    const ImportResult r = import(changed);
    EXPECT_EQ(std::make_tuple(r.added, r.duplicates, r.conflicts),
              round == 0 ? std::make_tuple(1, 2, 1) : std::make_tuple(0, 4, 0));
    EXPECT_EQ(logged(), before + (round == 0 ? 1 : 0));
    ASSERT_EQ(r.conflicting.size(), round == 0 ? 1u : 0u);
    if (round == 0) {
      EXPECT_EQ(r.conflicting[0].blockNumber, uint16_t{first[1].BlockNumber});
    }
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
  // Within one import the first record of a key is the read-out as well.
  const BlockRecord a = Readout("C0002", "2024-01-02 00:00", 7);
  BlockRecord b = a;
  b.ReaderTemp += 1;
  const ImportResult same = import({a, a, b});
  EXPECT_EQ(std::make_tuple(same.added, same.duplicates, same.conflicts), std::make_tuple(1, 1, 1));
  const size_t before = logged();
  const ImportResult sameAgain = import({a, a, b});
  EXPECT_EQ(std::make_tuple(sameAgain.added, sameAgain.duplicates, sameAgain.conflicts),
            std::make_tuple(0, 3, 0));
  EXPECT_EQ(logged(), before);
  CheckReport report;
  ASSERT_EQ(archive->check(&report), kOk);
  EXPECT_EQ(report.conflicts, 2);
  EXPECT_TRUE(report.faults.isEmpty());
}

TEST_P(ArchiveTest, TheReadersDoseIsTheDoseOfRecordAndOnlyWhatCountsIsSummed) {
  const QString alice = assign("A0017", "Alice", "2024-01-01", nullptr);
  const auto reading = [](int block, float dose, uint8_t flags = 0, float norm = -1) {
    BlockRecord r = Readout("A0017", "2024-02-01 08:00", block);
    r.DateTime[2] = static_cast<uint8_t>(block);  // a day each
    r.MeasuredDose = dose;
    r.ErrorCodes = flags;
    if (norm >= 0) r.EVANORM = norm;
    return r;
  };
  const struct {
    BlockRecord record;
    std::optional<double> doseOfRecord;
    double counted;
    ReadoutStatus status;
  } cases[] = {
      // The reader evaluated 2.5 mSv with its calibration; the program's
      // chain over the curve says something else, which never replaces it.
      {reading(1, 2500.0f), 2500.0, 2500.0, ReadoutStatus::Counted},
      {reading(2, -28.18f), -28.18f, 0.0, ReadoutStatus::NegativeAsZero},
      {reading(3, std::nanf("")), std::nullopt, 0.0, ReadoutStatus::ToReview},
      {reading(4, INFINITY), std::nullopt, 0.0, ReadoutStatus::ToReview},
      // An overflow flag may mean a high dose: it never lowers one.
      {reading(5, 3000.0f, 0x08), 3000.0, 3000.0, ReadoutStatus::ToReview},
      {reading(6, 100.0f, 0, 0.0f), 100.0, 100.0, ReadoutStatus::Counted},
  };
  std::vector<BlockRecord> records;
  for (const auto& c : cases) records.push_back(c.record);
  const ImportResult imported = import(records, kOk, 1000.0);
  ASSERT_EQ(imported.highDoses.size(), 2u) << "the notice names what the reader measured";
  EXPECT_EQ(imported.highDoses[0].measuredDose, 2500.0);
  const std::vector<ReadoutRow> rows = history(QStringLiteral("A0017"));
  ASSERT_EQ(rows.size(), std::size(cases));
  double total = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].doseUsv, cases[i].doseOfRecord) << i;
    EXPECT_EQ(rows[i].countedUsv, cases[i].counted) << i;
    EXPECT_EQ(rows[i].status(), cases[i].status) << i;
    EXPECT_EQ(rows[i].recomputed, BlockDose(cases[i].record)) << i;
    total += cases[i].counted;
  }
  EXPECT_NE(rows[0].recomputed, rows[0].doseUsv);
  EXPECT_DOUBLE_EQ(totalsOf(alice, "2024-12-31").yearToDate, total);
  EXPECT_EQ(totalsOf(alice, "2024-12-31").readouts, 6) << "what counts nothing is still counted as a read-out";
  std::vector<ReadoutRow> alerts;
  ASSERT_EQ(archive->alerts(std::nullopt, 1000, &alerts), kOk);
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[1].doseUsv, 3000.0);
  PersonTotals dosimeter;
  ASSERT_EQ(archive->dosimeterTotals(QStringLiteral("a0017"), at("2024-12-31"), &dosimeter), kOk);
  EXPECT_DOUBLE_EQ(dosimeter.lifetime, total);
  expectNoFaults();
}

TEST_P(ArchiveTest, AReadOutBelongsToThePeriodThatBeganLastAtOrBeforeItAndCountsInItsQuarter) {
  const QString alice = assign("A0017", "Alice", "2024-01-01", "2024-03-31");
  const QString bob = assign("a0017", "Bob", "2024-04-05", nullptr);  // the same dosimeter, re-issued
  const struct {
    const char* time;
    const QString* person;
    const char* doseTime;
  } cases[] = {
      {"2023-12-31 23:59", nullptr, "2023-12-31 23:59"},
      {"2024-01-01 00:00", &alice, "2024-01-01 00:00"},
      {"2024-03-31 23:59", &alice, "2024-03-31 23:59"},
      // Read after it came back: Alice's, and her March's.
      {"2024-04-03 10:00", &alice, "2024-03-31 23:59"},
      {"2024-04-05 00:00", &bob, "2024-04-05 00:00"},
      {"2031-06-01 12:00", &bob, "2031-06-01 12:00"},
  };
  std::vector<BlockRecord> records;
  for (const auto& c : cases) records.push_back(Readout("A0017", c.time, static_cast<int>(records.size())));
  BlockRecord noTime = Readout("A0017", "2024-02-01 00:00", 40);
  std::memset(noTime.DateTime, 0, 5);
  records.push_back(noTime);
  records.push_back(Readout("A0099", "2024-01-15 12:00", 50));  // never assigned
  import(records);

  const std::vector<ReadoutRow> rows = history(QStringLiteral("A0017"));
  ASSERT_EQ(rows.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(rows[i].readoutTime, QLatin1String(cases[i].time));
    EXPECT_EQ(rows[i].person.id, cases[i].person ? *cases[i].person : QString()) << cases[i].time;
    EXPECT_EQ(rows[i].doseTime, QLatin1String(cases[i].doseTime)) << cases[i].time;
    EXPECT_EQ(rows[i].status() == ReadoutStatus::Unassigned, !cases[i].person) << cases[i].time;
  }
  EXPECT_EQ(rows.back().status(), ReadoutStatus::Unassigned) << "no time, nobody's";
  EXPECT_EQ(history(QStringLiteral("A0099"))[0].status(), ReadoutStatus::Unassigned);
  EXPECT_EQ(history({}, alice).size(), 3u);
  EXPECT_EQ(history({}, bob).size(), 2u);

  // Alice's first quarter holds the dose of the dosimeter read on 3 April.
  const double d0 = rows[1].countedUsv, d1 = rows[2].countedUsv, d2 = rows[3].countedUsv;
  const PersonTotals q1 = totalsOf(alice, "2024-03-31");
  EXPECT_NEAR(q1.quarterToDate, d0 + d1 + d2, 1e-9);
  EXPECT_EQ(q1.readouts, 3);
  EXPECT_NEAR(totalsOf(alice, "2024-06-30").quarterToDate, 0, 1e-9);
  std::vector<SummaryRow> summary;
  ASSERT_EQ(archive->summary(*ParseReportPeriod(QStringLiteral("2024Q1")), &summary), kOk);
  ASSERT_EQ(summary.size(), 2u);
  EXPECT_EQ(summary[0].totals.person.id, alice);
  EXPECT_EQ(summary[0].periodReadouts, 3);

  HistoryQuery window;
  window.personId = bob;
  window.to = at("2024-04-05", true);
  std::vector<ReadoutRow> bounded;
  ASSERT_EQ(archive->history(window, &bounded), kOk);
  EXPECT_EQ(bounded.size(), 1u) << "a date alone as the end takes in the whole day";
  Person who;
  ASSERT_EQ(archive->personAt(QStringLiteral("a0017"), QStringLiteral("2024-04-04 09:00"), &who), kOk);
  EXPECT_EQ(who.id, alice);
  expectNoFaults();
}

// What no period can place stays open until a person decides: a read-out
// without a time in every period its dosimeter was worn in, one timed ahead
// of the archive's clock everywhere; a serial the reader padded with a
// blank is one a person can name.
TEST_P(ArchiveTest, WhatNoPeriodCanPlaceIsOpenForReviewAndAPaddedSerialCanBeNamed) {
  const QString alice = assign("A0017", "Alice", "2024-01-01", nullptr);
  const QString bob = assign(" a001 ", "Bob", "2024-01-01", nullptr);
  assign("A001", "Bob", "2024-01-01", nullptr, kErrArchiveInput);  // a slip, not the padded serial
  BlockRecord noTime = Readout("A0017", "2024-02-01 00:00", 1);
  std::memset(noTime.DateTime, 0, 5);
  const QDateTime ahead = QDateTime::currentDateTime().addDays(2);
  import({Readout("A0017", "2024-02-01 10:00", 0), noTime,
          Readout("A0017", qPrintable(ahead.toString(QStringLiteral("yyyy-MM-dd HH:mm"))), 2),
          Readout("A0017",
                  qPrintable(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))), 3),
          Readout("A001 ", "2024-02-02 10:00", 4, "Q0413")});

  std::vector<ReadoutRow> open;
  ASSERT_EQ(archive->review(std::nullopt, &open), kOk);
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0].blockNumber, 2);
  EXPECT_EQ(ReviewReasonText(open[0].openReasons()), QLatin1String("timed after its import"));
  EXPECT_EQ(open[0].person.id, alice) << "still shown with the wearer its time gives";
  EXPECT_EQ(open[1].blockNumber, 1);
  const struct {
    const char* period;
    int open;
  } periods[] = {{"2023Q4", 0}, {"2024Q1", 1}, {"2025", 1}};
  for (const auto& p : periods) {
    int count = -1;
    ASSERT_EQ(archive->openReviewCount(*ParseReportPeriod(QLatin1String(p.period)), &count), kOk);
    EXPECT_EQ(count, p.open) << p.period;
  }
  const std::vector<ReadoutRow> padded = history(QStringLiteral("a001 "));
  ASSERT_EQ(padded.size(), 1u);
  EXPECT_EQ(padded[0].person.id, bob);
  expectNoFaults();
}

// A reader numbers its blocks in the order it measures them: a block timed
// more than a day before an earlier block of its reader had its clock set
// back, and would land in an earlier wear period unless a person decides.
TEST_P(ArchiveTest, ABlockTimedBeforeAnEarlierBlockOfItsReaderIsOpenForReview) {
  const QString alice = assign("A0017", "Alice", "2025-01-01", nullptr);
  const struct Block {
    const char* reader;
    int block;
    const char* time;
    bool listed;
  } blocks[] = {
      // Two days back, and every block after it timed as far back.
      {"R0001", 10, "2025-10-10 08:00", false},
      {"R0001", 11, "2025-10-08 07:59", true},
      {"R0001", 12, "2025-10-08 09:00", true},
      // An hour back: daylight saving ended.
      {"R0002", 10, "2025-10-26 02:30", false},
      {"R0002", 11, "2025-10-26 02:00", false},
      // The ring wrapped: block 0 follows block 2047.
      {"R0003", 2046, "2025-10-10 08:00", false},
      {"R0003", 2047, "2025-10-11 08:00", false},
      {"R0003", 0, "2025-10-12 08:00", false},
      {"R0003", 1, "2025-10-13 08:00", false},
      // Numbers that start over are a new round, not a later block.
      {"R0004", 1500, "2025-10-01 08:00", false},
      {"R0004", 3, "2025-10-20 08:00", false},
      // Another reader's clock says nothing of this one's.
      {"R0005", 10, "2025-10-10 08:00", false},
      {"R0006", 11, "2025-10-01 08:00", false},
      // Archived before the earlier block that shows its clock wrong.
      {"R0007", 21, "2025-10-01 08:00", true},
      {"R0007", 20, "2025-10-10 08:00", false},
  };
  // Each in an import of its own, in the table's order.
  for (const Block& b : blocks) import({Readout("A0017", b.time, b.block, b.reader)});

  std::vector<ReadoutRow> open;
  ASSERT_EQ(archive->review(std::nullopt, &open), kOk) << archive->errorDetail().toStdString();
  QStringList listed, expected;
  for (const ReadoutRow& r : open) {
    listed << QStringLiteral("%1/%2").arg(r.deviceId).arg(r.blockNumber);
    EXPECT_EQ(ReviewReasonText(r.openReasons()), QLatin1String("timed before an earlier block"));
    EXPECT_EQ(r.person.id, alice) << "still shown with the wearer its time gives";
  }
  for (const Block& b : blocks)
    if (b.listed) expected << QStringLiteral("%1/%2").arg(QLatin1String(b.reader)).arg(b.block);
  listed.sort();
  expected.sort();
  EXPECT_EQ(listed, expected);
  int count = -1;
  ASSERT_EQ(archive->openReviewCount(*ParseReportPeriod(QStringLiteral("2025Q4")), &count), kOk);
  EXPECT_EQ(count, static_cast<int>(expected.size()));
  const std::vector<ReadoutRow> rows = history(QStringLiteral("A0017"));
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                          [](const ReadoutRow& r) { return r.status() == ReadoutStatus::ToReview; }),
            expected.size())
      << "its list shows what the review lists";

  // A person's decision closes it.
  ASSERT_FALSE(open.empty());
  ASSERT_EQ(archive->resolve(open[0].id, Resolution::Accept, QStringLiteral("clock checked"), std::nullopt),
            kOk)
      << archive->errorDetail().toStdString();
  ASSERT_EQ(archive->openReviewCount(*ParseReportPeriod(QStringLiteral("2025Q4")), &count), kOk);
  EXPECT_EQ(count, static_cast<int>(expected.size()) - 1);
  expectNoFaults();
}

TEST_P(ArchiveTest, OnlyRecordsPlausibleAsReadOutsEnterAndEachRefusalSaysWhereAndWhy) {
  const BlockRecord good = Readout("A0017", "2024-01-10 08:00", 1);
  const auto bent = [&](auto change) {
    BlockRecord r = good;
    change(r);
    return r;
  };
  const struct {
    BlockRecord record;
    const char* reason;  // nullptr: taken
  } cases[] = {
      {good, nullptr},
      {bent([](BlockRecord& r) { r.BulbID[0] = 'a'; }), "type letter"},
      {bent([](BlockRecord& r) { r.BulbID[3] = '\x01'; }), "dosimeter"},
      {bent([](BlockRecord& r) { std::memcpy(r.DeviceID, "Q\0" "12", 5); }), "reader id"},
      {bent([](BlockRecord& r) { std::memcpy(r.DeviceID, "Q4\0\0\0", 5); }), nullptr},  // padded
      {bent([](BlockRecord& r) { r.BlockNumber = 2048; }), "block number 2048"},
      {bent([](BlockRecord& r) { r.DateTime[1] = 13; }), "no date"},
      {bent([](BlockRecord& r) { r.DateTime[0] = 70; }), "before the reader's clock"},
      {bent([](BlockRecord& r) { std::memset(r.DateTime, 0, 5); }), nullptr},  // not available
      {bent([](BlockRecord& r) { r.ErrorCodes = 0x10, r.DateTime[1] = 99; }), nullptr},  // clock flag
      {bent([](BlockRecord& r) { r.MeasuredDose = 8.4e25f; }), "dose"},
      {bent([](BlockRecord& r) { r.MeasuredDose = -2e6f; }), "dose"},
      {bent([](BlockRecord& r) { r.MeasuredDose = 99e6f; }), nullptr},
      {bent([](BlockRecord& r) { r.DoseRate = 3e12f; }), "dose rate"},
  };
  std::vector<BlockRecord> records;
  for (const auto& c : cases) {
    records.push_back(c.record);
    records.back().BlockNumber = c.record.BlockNumber == 2048 ? 2048 : static_cast<uint16_t>(records.size());
  }
  const ImportResult r = import(records, kErrArchiveRefused);
  size_t refused = 0, taken = 0;
  for (size_t k = 0; k < std::size(cases); ++k) {
    if (!cases[k].reason) {
      ++taken;
      continue;
    }
    ASSERT_LT(refused, r.refused.size());
    const ImportRefusal& why = r.refused[refused++];
    EXPECT_EQ(why.record, static_cast<int>(k));
    EXPECT_EQ(why.offset, static_cast<qint64>(k) * 512);
    EXPECT_TRUE(why.reason.contains(QLatin1String(cases[k].reason))) << k << ": " << why.reason.toStdString();
  }
  EXPECT_EQ(r.refused.size(), refused);
  EXPECT_EQ(r.added, static_cast<int>(taken)) << "what is plausible is stored beside the refusals";

  // Random bytes are no read-outs: nothing of them is stored.
  QRandomGenerator random(4711);
  std::vector<BlockRecord> noise(64);
  random.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() * sizeof(BlockRecord) / 4);
  const ImportResult none = import(noise, kErrArchiveRefused);
  EXPECT_EQ(none.added, 0);
  EXPECT_EQ(none.refused.size(), noise.size());
  expectNoFaults();
}

TEST_P(ArchiveTest, ReadOutsWithoutATimeAreToldApartByTheirWholeRecord) {
  // Block numbers wrap: the same reader, block and dosimeter without a
  // time are different read-outs unless their bytes are the same.
  std::vector<BlockRecord> records;
  for (int i = 0; i < 3; ++i) {
    BlockRecord r = Readout("A0017", "2024-01-10 08:00", 5);
    std::memset(r.DateTime, 0, 5);
    r.MeasuredDose = static_cast<float>(10 + i);
    records.push_back(r);
  }
  EXPECT_EQ(import(records).added, 3);
  const ImportResult again = import({records[1]});
  EXPECT_EQ(std::make_tuple(again.added, again.duplicates, again.conflicts), std::make_tuple(0, 1, 0));
  EXPECT_EQ(history(QStringLiteral("A0017")).size(), 3u);
}

TEST_P(ArchiveTest, PersonsAreFoundByIdOrByANameOnlyOneHasWhateverTheCase) {
  ASSERT_EQ(archive->addPerson({QStringLiteral("S-0042"), QStringLiteral("Anna Berg")}), kOk);
  ASSERT_EQ(archive->addPerson({QStringLiteral("S-0043"), QStringLiteral("Jon Lee")}), kOk);
  ASSERT_EQ(archive->addPerson({QStringLiteral("S-0044"), QStringLiteral("jon  LEE")}), kOk);
  EXPECT_EQ(archive->addPerson({QStringLiteral("s-0042"), QStringLiteral("Other")}), kErrArchiveInput)
      << "ids are unique without regard to case";
  EXPECT_EQ(archive->addPerson({QStringLiteral("S-9"), QStringLiteral("Tab\tName")}), kErrArchiveInput);
  EXPECT_EQ(archive->addPerson({QString(), QStringLiteral("Nobody")}), kErrArchiveInput);
  EXPECT_EQ(archive->addPerson({QStringLiteral("S-9"), QStringLiteral("M\uFFFDller")}), kErrArchiveInput)
      << "what a decoder left where a name was not UTF-8";
  const struct {
    const char* text;
    PersonLookup::Outcome outcome;
    const char* id;  // found, or the first candidate
  } cases[] = {
      {"S-0042", PersonLookup::Found, "S-0042"}, {"s-0042", PersonLookup::Found, "S-0042"},
      {"anna berg", PersonLookup::Found, "S-0042"}, {"ANNA  BERG", PersonLookup::Found, "S-0042"},
      {"Jon Lee", PersonLookup::Ambiguous, "S-0043"}, {"anna", PersonLookup::Unknown, "S-0042"},
      {"Carol", PersonLookup::Unknown, nullptr},
  };
  for (const auto& c : cases) {
    PersonLookup l;
    ASSERT_EQ(archive->findPerson(QLatin1String(c.text), &l), kOk);
    EXPECT_EQ(l.outcome, c.outcome) << c.text;
    const QString id = l.outcome == PersonLookup::Found ? l.person.id : l.candidates.empty() ? QString() : l.candidates[0].id;
    EXPECT_EQ(id, QLatin1String(c.id)) << c.text;
  }
  ASSERT_EQ(archive->renamePerson(QStringLiteral("s-0043"), QStringLiteral("Jon Lee-Berg")), kOk);
  PersonLookup renamed;
  ASSERT_EQ(archive->findPerson(QStringLiteral("jon lee"), &renamed), kOk);
  EXPECT_EQ(renamed.person.id, QStringLiteral("S-0044")) << "the other Jon is the only one left of that name";
  EXPECT_EQ(archive->renamePerson(QStringLiteral("S-0999"), QStringLiteral("X")), kErrArchiveNoPerson);

  // Only a name nobody has makes a new person; an ambiguous one never does.
  std::optional<Person> created;
  WearPeriod stored;
  ASSERT_EQ(archive->assign(QStringLiteral("b0001"), QStringLiteral("Carol"), at("2024-01-01"), std::nullopt, &stored,
                            &created),
            kOk);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->name, QStringLiteral("Carol"));
  EXPECT_EQ(stored.dosimeter, QStringLiteral("B0001"));
  EXPECT_EQ(archive->assign(QStringLiteral("B0002"), QStringLiteral("carol"), at("2024-01-01"), std::nullopt, &stored,
                            &created),
            kOk);
  EXPECT_FALSE(created) << "Carol is known now, in any case";
  EXPECT_EQ(archive->assign(QStringLiteral("B0003"), QStringLiteral("jon lee"), at("2024-01-01"), std::nullopt),
            kOk);
  ASSERT_EQ(archive->addPerson({QStringLiteral("S-0045"), QStringLiteral("Jon Lee")}), kOk);
  EXPECT_EQ(archive->assign(QStringLiteral("B0004"), QStringLiteral("Jon Lee"), at("2024-01-01"), std::nullopt),
            kErrArchiveAmbiguousPerson);
  std::vector<Person> all;
  ASSERT_EQ(archive->persons(&all), kOk);
  EXPECT_EQ(all.size(), 5u);
  expectNoFaults();

  // Such a name stored by an older program is a fault the check names, and
  // a rename mends.
  ASSERT_TRUE(
      db.raw(QStringLiteral("UPDATE persons SET name = 'M\uFFFDller', name_key = 'm\uFFFDller'"
                            " WHERE person_id = 'S-0045'")));
  CheckReport report;
  ASSERT_EQ(archive->check(&report), kOk);
  EXPECT_EQ(report.faults,
            QStringList{QStringLiteral("person S-0045: its name holds the replacement character "
                                       "U+FFFD, where text was not UTF-8")});
  ASSERT_EQ(archive->renamePerson(QStringLiteral("S-0045"), QStringLiteral("Jon M\u00fcller")), kOk);
  expectNoFaults();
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
      {"Carol", "2023-01-01", "2022-12-31", kErrArchiveInput},
  };
  for (const auto& c : cases) assign("a0017", c.person, c.from, c.to, c.expected);
  assign("B0001", "Alice", "2024-02-01", nullptr);  // another dosimeter at the same time
  EXPECT_EQ(archive->assign(QStringLiteral("B01"), QStringLiteral("Alice"), at("2024-01-01"), std::nullopt),
            kErrArchiveInput)
      << "a dosimeter is a type letter and four characters";

  // Bob hands the dosimeter back, then Dave gets it.
  WearPeriod ended;
  ASSERT_EQ(archive->endPeriod(QStringLiteral("a0017"), at("2024-06-30", true), &ended), kOk);
  EXPECT_EQ(ended.person.name, QStringLiteral("Bob"));
  EXPECT_EQ(archive->endPeriod(QStringLiteral("A0017"), at("2024-07-30", true)), kErrArchiveInput) << "ended already";
  assign("A0017", "Dave", "2024-07-01", nullptr);
  EXPECT_EQ(archive->endPeriod(QStringLiteral("A0017"), at("2024-06-30", true)), kErrArchiveInput)
      << "not before it began";
  assign("A0017", "Dave", "2024-07-01", "2024-09-30");  // the same start again sets the end
  std::vector<WearPeriod> periods;
  ASSERT_EQ(archive->periods({QStringLiteral("A0017"), {}}, &periods), kOk);
  QStringList seen;
  for (const WearPeriod& p : periods)
    seen << p.person.name + QLatin1Char(' ') + ArchiveTimeText(p.from) + QLatin1Char(' ') +
                (p.to ? ArchiveTimeText(*p.to) : QStringLiteral("on"));
  EXPECT_EQ(seen, QStringList({"Carol 2023-01-01 00:00 2023-12-31 23:59", "Alice 2024-01-01 00:00 2024-03-31 23:59",
                               "Carol 2024-04-01 00:00 2024-05-31 23:59", "Bob 2024-06-01 00:00 2024-06-30 23:59",
                               "Dave 2024-07-01 00:00 2024-09-30 23:59"}));
  CheckReport report;
  ASSERT_EQ(archive->check(&report), kOk);
  EXPECT_EQ(report.periods, 6);
  EXPECT_TRUE(report.faults.isEmpty()) << report.faults.join(QLatin1Char('\n')).toStdString();
}

// A list longer than one statement holds (on either database) goes in by
// several, each person with the id the database gave, and the change log's
// chain runs on across the statements.
TEST_P(ArchiveTest, AWearerListOfHundredsGoesInByManyStatementsAndKeepsTheLogChained) {
  for (const int people : {1, 16, 17, 403}) {
    SCOPED_TRACE(people);
    QByteArray list = "person_id,name,dosimeter,from,to\n";
    for (int i = 0; i < people; ++i)
      list += QStringLiteral("N%1-%2,Person %2,B%3,2024-01-01,\n")
                  .arg(people)
                  .arg(i)
                  .arg(QString::number(people * 1000 + i, 36).toUpper().rightJustified(4, QLatin1Char('0')))
                  .toLatin1();
    std::vector<WearerListRow> rows;
    QString error;
    ASSERT_TRUE(ParseWearerList(list, &rows, &error)) << error.toStdString();
    WearerListResult r;
    ASSERT_EQ(archive->importWearerList(rows, &r), kOk) << archive->errorDetail().toStdString();
    EXPECT_EQ(std::make_pair(r.persons, r.periods), std::make_pair(people, people));
    CheckReport report;
    ASSERT_EQ(archive->check(&report), kOk);
    EXPECT_TRUE(report.faults.isEmpty()) << report.faults.join(QLatin1Char('\n')).toStdString();
    // The last one's period names the last one.
    std::vector<WearPeriod> periods;
    ASSERT_EQ(archive->periods({QString(), QStringLiteral("N%1-%2").arg(people).arg(people - 1)}, &periods), kOk);
    ASSERT_EQ(periods.size(), 1u);
    EXPECT_EQ(periods[0].person.name, QStringLiteral("Person %1").arg(people - 1));
  }
}

TEST_P(ArchiveTest, AWearerListIsTakenWholeOrNotAtAllAndTheSameListAgainAddsNothing) {
  assign("A0001", "Zoe", "2024-01-01", nullptr);  // P0001
  const QByteArray list =
      "person_id,name,dosimeter,from,to\r\n"
      "S-1,Anna Berg,a0002,2024-01-01,2024-03-31\r\n"
      "S-1,Anna Berg,A0003,2024-04-01,\r\n"
      "\"S-2\",\"Lee, Jon\",A0004,2024-01-01,2024-06-30\r\n";
  std::vector<WearerListRow> rows;
  QString error;
  ASSERT_TRUE(ParseWearerList(list, &rows, &error)) << error.toStdString();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].person.name, QStringLiteral("Lee, Jon"));
  WearerListResult r;
  ASSERT_EQ(archive->importWearerList(rows, &r), kOk) << archive->errorDetail().toStdString();
  EXPECT_EQ(std::make_tuple(r.persons, r.periods, r.ended, r.unchanged), std::make_tuple(2, 3, 0, 0));
  ASSERT_EQ(archive->importWearerList(rows, &r), kOk);
  EXPECT_EQ(std::make_tuple(r.persons, r.periods, r.ended, r.unchanged), std::make_tuple(0, 0, 0, 3));

  // A list that ends an open period; then lines that cannot be taken, each
  // alone in an otherwise good list: nothing of the list is stored.
  ASSERT_TRUE(ParseWearerList("person_id,name,dosimeter,from,to\nS-1,Anna Berg,A0003,2024-04-01,2024-06-30\n",
                              &rows, &error));
  ASSERT_EQ(archive->importWearerList(rows, &r), kOk);
  EXPECT_EQ(r.ended, 1);
  const struct {
    const char* line;
    const char* why;
  } bad[] = {
      {"S-1,Anna Maria,A0005,2024-01-01,", "in the archive"},        // the id is someone else's name
      {"S-9,Ola,A0001,2024-02-01,", "P0001 Zoe"},                     // overlaps the archive
      {"S-9,Ola,A0002,2024-03-01,2024-03-02", "Anna Berg"},            // overlaps the archive
      {"S-9,Ola,A0006,2024-01-01,\nS-8,Per,A0006,2024-02-01,", "overlaps line 3"},
      {"S-9,Ola,A0007,2024-02-01,2024-01-01", "before it begins"},
      {"S-9,Ola,A007,2024-02-01,", "type letter"},
  };
  for (const auto& b : bad) {
    const QByteArray text = QByteArray("person_id,name,dosimeter,from,to\nS-7,New,A0008,2024-01-01,\n") + b.line;
    QString why;
    if (ParseWearerList(text, &rows, &why)) {
      EXPECT_EQ(archive->importWearerList(rows, &r), kErrArchiveInput) << b.line;
      why = archive->errorDetail();
    }
    EXPECT_TRUE(why.contains(QLatin1String(b.why))) << b.line << ": " << why.toStdString();
    EXPECT_TRUE(why.startsWith(QStringLiteral("line "))) << why.toStdString();
  }
  std::vector<Person> persons;
  ASSERT_EQ(archive->persons(&persons), kOk);
  EXPECT_EQ(persons.size(), 3u) << "S-7 of the refused lists was never stored";
  const struct {
    const char* list;
    const char* why;
  } wrong[] = {
      {"person,dosimeter\nx,y\n", "line 1: the first line must read"},
      {"person_id,name,dosimeter,from,to\nS-1,A,A0001,01.02.2024,\n", "line 2: from takes"},
      {"person_id,name,dosimeter,from,to\nS-1,\"A,A0001,2024-01-01,\n", "line 2: a quote is not closed"},
      // Saved in a Windows code page: the umlauts are no UTF-8.
      {"person_id,name,dosimeter,from,to\nS-1,Anna,A0001,2024-01-01,\nS-2,M\xfcller "
       "J\xf6rg,A0002,2024-01-01,\n",
       "line 3: not UTF-8 text"},
  };
  for (const auto& w : wrong) {
    QString why;
    EXPECT_FALSE(ParseWearerList(w.list, &rows, &why)) << w.list;
    EXPECT_TRUE(why.startsWith(QLatin1String(w.why))) << why.toStdString();
  }
  expectNoFaults();
}

// A server whose locale orders words, not bytes, lists what an archive on
// SQLite lists in the same order: the persons, the summary (ties keep the
// persons' order), the dosimeters and their periods, read-outs of one minute.
TEST_P(ArchiveTest, ListsComeInTheOrderOfTheirBytesWhateverTheServersLocale) {
  ArchiveDb worded(GetParam(), "de_DE.UTF-8");
  if (worded.missingLocale) GTEST_SKIP() << "the server has no de_DE.UTF-8 locale to order text by";
  ASSERT_TRUE(worded.available());
  auto archive = worded.open();
  ASSERT_TRUE(archive);
  const QByteArray list =
      "person_id,name,dosimeter,from,to\n"
      "S-1,Zoe Adams,A0003,2024-01-01,\nS-2,Ölaf Berg,A-002,2024-01-01,\nS-3,de Vries,A 001,2024-01-01,\n"
      "S-4,Dean Martin,B0001,2024-01-01,\nS-5,van Dijk,B0002,2024-01-01,\nS-6,Vance,B0003,2024-01-01,\n"
      "S-7,O Brien,B0004,2024-01-01,\nS-8,Obama,B0005,2024-01-01,\n";
  std::vector<WearerListRow> rows;
  QString error;
  ASSERT_TRUE(ParseWearerList(list, &rows, &error)) << error.toStdString();
  WearerListResult imported;
  ASSERT_EQ(archive->importWearerList(rows, &imported), kOk) << archive->errorDetail().toStdString();
  ImportResult r;
  ASSERT_EQ(archive->importRecords(std::vector<BlockRecord>{Readout("B0001", "2024-02-01 10:00", 1, "Q0411"),
                                                            Readout("B0001", "2024-02-01 10:00", 2, "Q-412")},
                                   QStringLiteral("COM1"), &r),
            kOk);

  const QStringList names = {"de Vries", "Dean Martin", "O Brien",   "Obama",
                             "van Dijk", "Vance",       "Zoe Adams", "Ölaf Berg"};
  const QStringList dosimeters = {"A 001", "A-002", "A0003", "B0001", "B0002", "B0003", "B0004", "B0005"};
  std::vector<Person> persons;
  ASSERT_EQ(archive->persons(&persons), kOk);
  std::vector<SummaryRow> summary;
  ASSERT_EQ(archive->summary(*ParseReportPeriod(QStringLiteral("2024Q1")), &summary), kOk);
  std::vector<WearPeriod> periods;
  ASSERT_EQ(archive->periods({}, &periods), kOk);
  QStringList listed;
  ASSERT_EQ(archive->dosimeters(&listed), kOk);
  HistoryQuery query;
  query.dosimeter = QStringLiteral("B0001");
  std::vector<ReadoutRow> readouts;
  ASSERT_EQ(archive->history(query, &readouts), kOk);

  QStringList personOrder, summaryOrder, periodOrder, devices;
  for (const Person& p : persons) personOrder << p.name;
  for (const SummaryRow& row : summary) summaryOrder << row.totals.person.name;
  for (const WearPeriod& p : periods) periodOrder << p.dosimeter;
  for (const ReadoutRow& row : readouts) devices << row.deviceId;
  QStringList dosedFirst = names;
  dosedFirst.move(names.indexOf(QStringLiteral("Dean Martin")), 0);
  const struct {
    const char* what;
    QStringList got, expected;
  } orders[] = {
      {"persons", personOrder, names},
      {"summary", summaryOrder, dosedFirst},
      {"periods", periodOrder, dosimeters},
      {"dosimeters", listed, dosimeters},
      {"read-outs of one minute", devices, {"Q-412", "Q0411"}},
  };
  for (const auto& o : orders)
    EXPECT_EQ(o.got.join(QLatin1Char('|')).toStdString(), o.expected.join(QLatin1Char('|')).toStdString())
        << o.what;
}

TEST_P(ArchiveTest, TotalsCountFromTheQuarterAndYearThatHoldTheDateUpToItsLastMinute) {
  const QString alice = assign("A0017", "Alice", "2023-01-01", nullptr);
  assign("A0018", "Bob", "2024-01-01", nullptr);
  const std::vector<BlockRecord> r = {
      Readout("A0017", "2023-12-31 23:59", 1), Readout("A0017", "2024-01-01 00:00", 2),
      Readout("A0017", "2024-03-31 23:59", 3), Readout("A0017", "2024-04-01 00:00", 4),
      Readout("A0017", "2024-04-01 00:01", 5),
  };
  import(r);
  double d[5];
  for (int i = 0; i < 5; ++i) d[i] = CountedDose(DecodeReadout(r[static_cast<size_t>(i)]).measuredDose);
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
      {"2025-01-01", 0, 0, d[0] + d[1] + d[2] + d[3] + d[4], 5},
  };
  for (const auto& c : cases) {
    std::vector<PersonTotals> totals;
    ASSERT_EQ(archive->totals({}, at(c.at, true), &totals), kOk);
    ASSERT_EQ(totals.size(), 2u) << "everybody assigned, a dose of nothing included";
    EXPECT_EQ(totals[0].person.name, QStringLiteral("Alice"));
    EXPECT_NEAR(totals[0].quarterToDate, c.quarter, 1e-6) << c.at;
    EXPECT_NEAR(totals[0].yearToDate, c.year, 1e-6) << c.at;
    EXPECT_NEAR(totals[0].lifetime, c.lifetime, 1e-6) << c.at;
    EXPECT_EQ(totals[0].readouts, c.readouts) << c.at;
    EXPECT_EQ(totals[1].readouts, 0);
  }
  std::vector<PersonTotals> one;
  EXPECT_EQ(archive->totals(QStringLiteral("P0999"), at("2024-06-01"), &one), kErrArchiveNoPerson)
      << "an unknown person is no row of zeros";
  EXPECT_EQ(totalsOf(alice.toLower(), "2024-06-30").readouts, 5);
}

TEST_P(ArchiveTest, AlertsListReadOutsWhoseDoseOfRecordReachesTheLevelFromADateOn) {
  std::vector<BlockRecord> r = {Readout("A0017", "2024-01-10 08:00", 1), Readout("A0017", "2024-02-10 08:00", 2),
                                Readout("A0018", "2024-03-10 08:00", 3)};
  const float doses[] = {500, 2500, 1000};
  for (size_t i = 0; i < r.size(); ++i) r[i].MeasuredDose = doses[i];
  import(r);
  const struct {
    const char* from;
    double level;
    int expected;
  } cases[] = {{nullptr, 1000, 2}, {nullptr, 2500, 1}, {nullptr, 2500.01, 0}, {"2024-02-10 08:00", 500, 2},
               {"2024-02-10 08:01", 500, 1}};
  for (const auto& c : cases) {
    std::vector<ReadoutRow> rows;
    ASSERT_EQ(archive->alerts(c.from ? std::optional<QDateTime>(at(c.from)) : std::nullopt, c.level, &rows), kOk);
    EXPECT_EQ(static_cast<int>(rows.size()), c.expected) << (c.from ? c.from : "") << " " << c.level;
  }
}

// What a program of the second schema left: read-outs with the program's
// own dose as theirs, persons by name, a time-less read-out's conflict,
// and records no reader wrote.
TEST_P(ArchiveTest, AnArchiveOfTheSecondSchemaIsUpgradedByAWritingOpenOnlyAndLosesNothing) {
  archive.reset();
  ArchiveDb old{GetParam()};
  const bool pg = GetParam() == Backend::PostgreSQL;
  QStringList schema = quelm::test::SecondSchema(GetParam());
  schema += {
      QStringLiteral("INSERT INTO persons (name) VALUES ('Alice'), ('Bob')"),
      QStringLiteral(
          "INSERT INTO wear_periods (dosimeter, person_id, valid_from, valid_to) VALUES "
          "('a0017', 1, '2024-01-01 00:00', '2024-03-31 23:59'), ('A0018', 2, '2024-01-01 00:00', NULL)"),
  };
  for (const QString& sql : schema) ASSERT_TRUE(old.raw(sql)) << sql.toStdString();
  BlockRecord read = Readout("A0017", "2024-04-03 09:00", 1);
  read.MeasuredDose = 2500;
  ASSERT_NE(BlockDose(read), 2500.0);
  BlockRecord timeless = Readout("A0018", "2024-02-01 09:00", 2), other = timeless;
  std::memset(timeless.DateTime, 0, 5);
  std::memset(other.DateTime, 0, 5);
  other.MeasuredDose = 77;
  BlockRecord garbage = Readout("A0018", "2024-02-01 09:00", 3);
  garbage.MeasuredDose = 8.4e25f;
  const auto hex = [](const QByteArray& b) { return QString::fromLatin1(b.toHex()); };
  const auto insert = [&](const char* table, const BlockRecord& r, const QString& key) {
    const QByteArray bytes(reinterpret_cast<const char*>(&r), 512);
    const QString literal = pg ? QStringLiteral("'\\x%1'::bytea") : QStringLiteral("X'%1'");
    const ReadoutFields f = DecodeReadout(r);
    if (QLatin1String(table) == QLatin1String("conflicts"))
      return old.raw(QStringLiteral("INSERT INTO conflicts (readout_key, record, source, archived_at) VALUES (%1, %2, "
                                    "'old', '2024-05-01T00:00:00Z')")
                         .arg(literal.arg(key), literal.arg(hex(bytes))));
    const auto number = [](const std::optional<double>& v) {
      return v ? QString::number(*v, 'g', 17) : QStringLiteral("NULL");
    };
    return old.raw(QStringLiteral("INSERT INTO readouts (readout_key, record, device_id, block_number, readout_time, "
                                  "dosimeter, error_codes, measured_dose_usv, dose_usv, dose_rate_usv_h, exposure_h, "
                                  "source, archived_at) VALUES (%1, %2, '%3', %4, %5, '%6', 0, %7, %8, %9, %10, 'old', "
                                  "'2024-05-01T00:00:00Z')")
                       .arg(literal.arg(key), literal.arg(hex(bytes)), f.deviceId)
                       .arg(f.blockNumber)
                       .arg(f.readoutTime.isEmpty() ? QStringLiteral("NULL") : QLatin1Char('\'') + f.readoutTime + QLatin1Char('\''),
                            f.dosimeter, number(f.measuredDose), number(f.recomputed), number(f.doseRate),
                            number(f.exposureH)));
  };
  const auto oldKey = [&](const BlockRecord& r) { return hex(DecodeReadout(r).key.left(17)); };
  ASSERT_TRUE(insert("readouts", read, oldKey(read)));
  ASSERT_TRUE(insert("readouts", timeless, oldKey(timeless)));
  ASSERT_TRUE(insert("conflicts", other, oldKey(other)));
  ASSERT_TRUE(insert("readouts", garbage, oldKey(garbage)));

  int code = 0;
  ArchiveOptions reading;
  reading.readOnly = true;
  EXPECT_FALSE(old.open(reading, &code)) << "a reading open never upgrades";
  EXPECT_EQ(code, kErrArchiveOlderSchema);
  archive = old.open();
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->schemaVersion(), 7);
  EXPECT_TRUE(archive->upgradeNote().contains(QStringLiteral("from schema version 2 to 7")))
      << archive->upgradeNote().toStdString();
  std::vector<LogEntry> log;
  ASSERT_EQ(archive->changeLog({}, &log), kOk);
  ASSERT_EQ(log.size(), 1u) << "the upgrade is the log's first change";
  EXPECT_EQ(std::make_tuple(log[0].what, log[0].oldValue, log[0].newValue, log[0].reason),
            std::make_tuple(QStringLiteral("migration"), QStringLiteral("2"), QStringLiteral("7"),
                            archive->upgradeNote()));
  EXPECT_TRUE(archive->upgradeNote().contains(QStringLiteral("1 records that are no read-outs set aside")));
  std::vector<Person> persons;
  ASSERT_EQ(archive->persons(&persons), kOk);
  ASSERT_EQ(persons.size(), 2u);
  EXPECT_EQ(persons[0], (Person{QStringLiteral("P0001"), QStringLiteral("Alice")}));
  const std::vector<ReadoutRow> alices = history({}, QStringLiteral("p0001"));
  ASSERT_EQ(alices.size(), 1u) << "read after her period ended, and hers";
  EXPECT_EQ(alices[0].doseUsv, 2500.0) << "the reader's dose, not the program's";
  EXPECT_EQ(alices[0].recomputed, BlockDose(read)) << "the program's dose stays beside it";
  EXPECT_EQ(history(QStringLiteral("A0018")).size(), 2u) << "the conflict without a time is a read-out of its own";
  expectNoFaults();
  CheckReport report;
  ASSERT_EQ(archive->check(&report), kOk);
  EXPECT_EQ(report.setAside, 1) << "the check says what the upgrade set aside";
  archive.reset();
  archive = old.open(reading);
  EXPECT_TRUE(archive) << "upgraded, it opens for reading";
}

// What a program of the sixth schema left: read-outs taken with a factor
// no reader can use, with the number the dose chain of then made of it.
// The seventh schema adds only triggers and that repair, so a new archive
// without them is one of the sixth.
TEST_P(ArchiveTest, AnArchiveOfTheSixthSchemaGetsTodaysRecomputedDosesEachLoggedAndItsSignoffsGuarded) {
  const struct {
    const char* dosimeter;
    float factor;
    std::optional<double> stored;  // what the old chain stored; none: today's
  } cases[] = {{"A0017", -5.0f, -8331.0}, {"A0018", 1e-40f, 1.36e48}, {"A0019", 2.5f, std::nullopt}};
  std::vector<BlockRecord> records;
  for (const auto& c : cases) {
    records.push_back(Readout(c.dosimeter, "2024-01-10 08:00", static_cast<int>(records.size()) + 1));
    records.back().EVANORM = c.factor;
    records.back().MeasuredDose = 40.0f;
  }
  import(records);
  for (const auto& c : cases) {
    if (c.stored) {
      ASSERT_TRUE(db.raw(QStringLiteral("UPDATE readouts SET recomputed_usv = %1 WHERE dosimeter = '%2'")
                             .arg(QString::number(*c.stored, 'g', 17), QLatin1String(c.dosimeter))));
    }
  }
  archive.reset();
  const QStringList back =
      GetParam() == Backend::SQLite
          ? QStringList{"DROP TRIGGER signoff_figures_no_update", "DROP TRIGGER signoff_figures_no_delete"}
          : QStringList{"DROP TRIGGER signoff_figures_never_changed ON signoff_figures",
                        "DROP TRIGGER signoffs_never_truncated ON signoffs",
                        "DROP TRIGGER signoff_documents_never_truncated ON signoff_documents",
                        "DROP TRIGGER signoff_figures_never_truncated ON signoff_figures"};
  for (const QString& sql : back + QStringList{"UPDATE quelm_schema SET version = 6"})
    ASSERT_TRUE(db.raw(sql));

  archive = db.open();
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->upgradeNote(),
            QStringLiteral(
                "upgraded from schema version 6 to 7 (2 recomputed doses brought to today's dose chain)"));
  std::vector<LogEntry> log;
  ASSERT_EQ(archive->changeLog({}, &log), kOk);
  ASSERT_EQ(log.size(), 4u) << "the import, a row per recomputed dose, the upgrade";
  for (size_t i = 0; i < 2; ++i) {
    const LogEntry& e = log[i + 1];
    EXPECT_EQ(e.what, QStringLiteral("recomputed dose"));
    EXPECT_TRUE(
        e.entity.endsWith(QStringLiteral("(%1, 2024-01-10 08:00)").arg(QLatin1String(cases[i].dosimeter))))
        << e.entity.toStdString();
    EXPECT_EQ(std::make_pair(e.oldValue, e.newValue),
              std::make_pair(QString::number(*cases[i].stored, 'g', 17) + QStringLiteral(" uSv"),
                             QStringLiteral("no recomputed dose")));
    EXPECT_TRUE(e.reason.contains(QStringLiteral("normalisation factor"))) << e.reason.toStdString();
  }
  EXPECT_EQ(std::make_tuple(log[3].what, log[3].oldValue, log[3].newValue),
            std::make_tuple(QStringLiteral("migration"), QStringLiteral("6"), QStringLiteral("7")));
  for (const auto& c : cases) {
    const std::vector<ReadoutRow> rows = history(QLatin1String(c.dosimeter));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].recomputed, DecodeReadout(records[&c - cases]).recomputed) << c.dosimeter;
    EXPECT_EQ(rows[0].doseUsv, 40.0) << "the dose of record stays the reader's";
  }
  EXPECT_FALSE(DecodeReadout(records[0]).recomputed) << "today's chain gives no dose for such a factor";
  expectNoFaults();
}

// Another program upgraded the archive while this one held it open: this
// program's statements no longer fit the tables, so it writes nothing.
TEST_P(ArchiveTest, EveryWriteAfterAnotherProgramUpgradedTheOpenArchiveIsRefusedWhole) {
  import({Readout("A0017", "2024-01-10 08:00", 1)});
  ASSERT_EQ(archive->addPerson({QStringLiteral("S-1"), QStringLiteral("Anna Berg")}), kOk);
  const qint64 readout = history(QStringLiteral("A0017")).at(0).id;
  std::vector<LogEntry> before, after;
  ASSERT_EQ(archive->changeLog({}, &before), kOk);
  const int next = archive_sql::kSchemaVersion + 1;
  ASSERT_TRUE(db.raw(QStringLiteral("UPDATE quelm_schema SET version = %1").arg(next)));
  const std::vector<BlockRecord> more = {Readout("A0017", "2024-01-11 08:00", 2)};
  ImportResult imported;
  const std::pair<const char*, std::function<int()>> writes[] = {
      {"import", [&] { return archive->importRecords(more, QStringLiteral("COM1"), &imported); }},
      {"person",
       [&] {
         return archive->addPerson({QStringLiteral("S-2"), QStringLiteral("Ben Ode")});
       }},
      {"period",
       [&] { return archive->assign(QStringLiteral("A0017"), QStringLiteral("S-1"), at("2024-01-01"), {}); }},
      {"resolution",
       [&] { return archive->resolve(readout, Resolution::Exclude, QStringLiteral("dosimeter dropped")); }},
      {"notional dose",
       [&] {
         return archive->addNotionalDose(QStringLiteral("S-1"), *ParseReportPeriod(QStringLiteral("2024Q1")),
                                         10, QStringLiteral("lost"));
       }},
  };
  for (const auto& [what, write] : writes) {
    EXPECT_EQ(write(), kErrArchiveNewerSchema) << what;
    EXPECT_TRUE(archive->errorDetail().contains(QStringLiteral("schema version %1").arg(next)))
        << what << ": " << archive->errorDetail().toStdString();
  }
  ASSERT_TRUE(db.raw(QStringLiteral("UPDATE quelm_schema SET version = %1").arg(next - 1)));
  ASSERT_EQ(archive->changeLog({}, &after), kOk);
  EXPECT_EQ(after.size(), before.size()) << "nothing was logged, so nothing was changed";
  EXPECT_EQ(history(QStringLiteral("A0017")).size(), 1u);
  EXPECT_EQ(writes[0].second(), kOk) << "refused for the version alone";
}

TEST_P(ArchiveTest, AnArchiveOfANewerProgramOrSomeoneElsesDatabaseIsRefused) {
  archive.reset();
  ASSERT_TRUE(db.raw(QStringLiteral("UPDATE quelm_schema SET version = 99")));
  int code = 0;
  EXPECT_FALSE(db.open({}, &code));
  EXPECT_EQ(code, kErrArchiveNewerSchema);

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
  EXPECT_EQ(archive->assign(QStringLiteral("A0017"), QStringLiteral("Alice"), at("2024-01-01"), std::nullopt),
            kErrArchiveReadOnly);
  EXPECT_EQ(archive->addPerson({QStringLiteral("S-1"), QStringLiteral("Alice")}), kErrArchiveReadOnly);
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
  const std::vector<BlockRecord> one{Readout("A0017", "2024-01-10 08:00", 1)};
  {
    QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    holder.setDatabaseName(db.url);
    ASSERT_TRUE(holder.open());
    QSqlQuery q(holder);
    ASSERT_TRUE(q.exec(QStringLiteral("BEGIN IMMEDIATE")));
    ImportResult r;
    EXPECT_EQ(archive->importRecords(one, QStringLiteral("x"), &r), kErrArchiveBusy);
    ASSERT_TRUE(q.exec(QStringLiteral("ROLLBACK")));
    holder.close();
  }
  QSqlDatabase::removeDatabase(QStringLiteral("holder"));
  ImportResult r;
  EXPECT_EQ(archive->importRecords(one, QStringLiteral("x"), &r), kOk);
  EXPECT_EQ(r.added, 1);
}

TEST(ArchiveDialect, EachDatabasesErrorsBecomeTheCodesThatSayWhatHappened) {
  const struct {
    ArchiveLocation::Kind kind;
    const char* native;
    const char* words;
    int code;
    bool again;
  } cases[] = {
      {ArchiveLocation::SQLite, "13", "database or disk is full", kErrArchiveDiskFull, false},
      {ArchiveLocation::SQLite, "5", "database is locked", kErrArchiveBusy, false},
      {ArchiveLocation::SQLite, "8", "attempt to write a readonly database", kErrArchiveReadOnly, false},
      {ArchiveLocation::SQLite, "26", "file is not a database", kErrArchiveNotDatabase, false},
      {ArchiveLocation::SQLite, "778", "disk I/O error", kErrArchiveIo, false},
      {ArchiveLocation::PostgreSQL, "53100", "could not extend file: No space left on device", kErrArchiveDiskFull, false},
      {ArchiveLocation::PostgreSQL, "40P01", "deadlock detected", kErrArchiveBusy, true},
      {ArchiveLocation::PostgreSQL, "40001", "could not serialize access", kErrArchiveBusy, true},
      {ArchiveLocation::PostgreSQL, "42501", "permission denied for table readouts", kErrArchiveReadOnly, false},
      {ArchiveLocation::PostgreSQL, "25006", "cannot execute INSERT in a read-only transaction", kErrArchiveReadOnly, false},
      {ArchiveLocation::PostgreSQL, "28P01", "password authentication failed", kErrArchiveLogin, false},
  };
  for (const auto& c : cases) {
    const QSqlError e(QString(), QLatin1String(c.words), QSqlError::StatementError, QLatin1String(c.native));
    const ArchiveDialect& d = DialectOf(c.kind);
    EXPECT_EQ(d.code(e), c.code) << d.name << " " << c.native;
    EXPECT_EQ(d.retryable(e), c.again) << d.name << " " << c.native;
  }
}

// A disk that fills up in the middle of an import (here: a file size
// limit, which binds root too; the kernel then says "file too large").
TEST(ArchiveSQLite, AWriteThatFailsKeepsWhatWasThereAndIsNoFailureToOpen) {
  ArchiveDb db{Backend::SQLite};
  auto archive = db.open();
  ASSERT_TRUE(archive);
  ImportResult r;
  ASSERT_EQ(archive->importRecords(MakeSampleBlocks({5, 1, 0}), QStringLiteral("x"), &r), kOk);
  const qint64 size = QFileInfo(db.url).size();
  int code = 0;
  {
    quelm::test::WriteLimit limit(static_cast<rlim_t>(size + 4096));
    code = archive->importRecords(MakeSampleBlocks({400, 2, 100}), QStringLiteral("y"), &r);
  }
  EXPECT_EQ(code, kErrArchiveIo) << archive->errorDetail().toStdString();
  EXPECT_FALSE(archive->errorDetail().isEmpty()) << "in the database's words";
  CheckReport report;
  ASSERT_EQ(archive->check(&report), kOk);
  EXPECT_EQ(report.readouts, 5);
  EXPECT_TRUE(report.faults.isEmpty());
}

TEST(ArchiveSQLite, ReadingWorksInAFolderTheUserMayNotWriteAndLeavesNoFilesThere) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("a.sqlite"));
  {
    ArchiveLocation l;
    QString error, detail;
    ParseArchiveLocation(path, &l, &error);
    int code = 0;
    auto archive = DoseArchive::open(l, {}, &code, &detail);
    ASSERT_TRUE(archive) << detail.toStdString();
    ImportResult r;
    ASSERT_EQ(archive->importRecords(MakeSampleBlocks({5, 1, 0}), QStringLiteral("x"), &r), kOk);
  }
  ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
  ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                                    QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
  const QByteArray answer = quelm::test::runUnprivileged([&] {
    ArchiveLocation l;
    QString error, detail;
    ParseArchiveLocation(path, &l, &error);
    ArchiveOptions reading;
    reading.readOnly = true;
    int code = 0;
    auto archive = DoseArchive::open(l, reading, &code, &detail);
    if (!archive) return QByteArray("open ") + QByteArray::number(code) + ' ' + detail.toUtf8();
    CheckReport report;
    if (const int rc = archive->check(&report)) return QByteArray("check ") + QByteArray::number(rc);
    return QByteArray::number(report.readouts);
  });
  QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_EQ(answer, "5");
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.sqlite")});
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

TEST(ArchiveLocation, AddressesAreReadAsFilesOrServersAndTheRestIsRefusedWithoutTheirPassword) {
  const struct {
    const char* text;
    ArchiveLocation::Kind kind;
    const char* display;  // nullptr: refused
    const char* password;
  } cases[] = {
      {"sqlite:/srv/a.sqlite", ArchiveLocation::SQLite, "/srv/a.sqlite", ""},
      {"rel/a.sqlite", ArchiveLocation::SQLite, "rel/a.sqlite", ""},
      {"postgresql://ops:p%40s%3As%2F@db.lab:6543/dose", ArchiveLocation::PostgreSQL,
       "postgresql://ops@db.lab:6543/dose", "p@s:s/"},
      {"postgres://ops@db.lab/dose", ArchiveLocation::PostgreSQL, "postgresql://ops@db.lab:5432/dose", ""},
      {"postgresql://ops@/dose?host=/run/postgresql", ArchiveLocation::PostgreSQL,
       "postgresql://ops@/dose?host=/run/postgresql", ""},
      {"postgresql://ops:se@cret@db.lab/dose", ArchiveLocation::PostgreSQL, nullptr, ""},
      {"postgresql://ops:secret@db.lab:99999/dose", ArchiveLocation::PostgreSQL, nullptr, ""},
      {"postgresql://ops:secret@db.lab", ArchiveLocation::PostgreSQL, nullptr, ""},
      {"postgresql://ops:secret@db.lab/dose?sslmode=x", ArchiveLocation::PostgreSQL, nullptr, ""},
      {"mysql://ops@db.lab/dose", ArchiveLocation::SQLite, nullptr, ""},
      {"sqlite:", ArchiveLocation::SQLite, nullptr, ""},
      {":memory:", ArchiveLocation::SQLite, nullptr, ""},
      {"sqlite::memory:", ArchiveLocation::SQLite, nullptr, ""},
      {"file:a.sqlite?mode=memory", ArchiveLocation::SQLite, nullptr, ""},
  };
  for (const auto& c : cases) {
    ArchiveLocation l;
    QString error;
    const int rc = ParseArchiveLocation(QLatin1String(c.text), &l, &error);
    if (!c.display) {
      EXPECT_EQ(rc, kErrArchiveAddress) << c.text;
      EXPECT_FALSE(error.isEmpty());
      EXPECT_FALSE(error.contains(QStringLiteral("secret"))) << error.toStdString();
      continue;
    }
    ASSERT_EQ(rc, kOk) << c.text << ": " << error.toStdString();
    EXPECT_EQ(l.kind, c.kind) << c.text;
    EXPECT_EQ(l.displayText(), QLatin1String(c.display));
    EXPECT_EQ(l.password, QLatin1String(c.password));
  }
  ArchiveLocation l;
  QString error;
  ASSERT_EQ(ParseArchiveLocation(QString(), &l, &error), kOk);
  EXPECT_EQ(l.path, DefaultArchivePath());
  EXPECT_TRUE(l.path.endsWith(QStringLiteral("/quelm/archive.sqlite")));
}

// One configuration file serves every user of a machine: its levels read
// the same whatever the user's separator, and one that does not read is
// said rather than silently replaced by the default.
TEST(ArchiveSettings, LevelsReadWithAPointForEveryUserAndAnUnreadableOneIsNamed) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("quelm.INI"));
  const auto settingsOf = [&](const char* level, const char* tolerance) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray("[Dose archive]\nNotificationLevel=") + level + "\nRecomputeTolerance=" + tolerance +
            "\n");
    f.close();
    return ReadArchiveSettings(path);
  };
  const UserLocale saved = userLocale();
  for (const QChar separator : {QLatin1Char('.'), QLatin1Char(',')}) {
    UserLocale l = saved;
    l.decimalSeparator = separator;
    setUserLocale(l);
    const ArchiveSettings empty = settingsOf("", " ");
    EXPECT_EQ(empty.notificationLevel, 1000);
    EXPECT_FALSE(empty.recomputeTolerance);
    EXPECT_TRUE(empty.problems.isEmpty());
    for (const char* text : {"20.5", "0.5", "20,5"}) {
      const double expected = text[0] == '0' ? 0.5 : 20.5;
      const ArchiveSettings s = settingsOf(text, text);
      EXPECT_EQ(s.notificationLevel, expected) << text << " with '" << separator.toLatin1() << "'";
      EXPECT_EQ(s.recomputeTolerance, expected) << text;
      EXPECT_TRUE(s.problems.isEmpty()) << s.problems.join(QLatin1Char('\n')).toStdString();
    }
    const ArchiveSettings bad = settingsOf("1.000,5", "-2");
    EXPECT_EQ(bad.notificationLevel, 1000);
    EXPECT_FALSE(bad.recomputeTolerance);
    ASSERT_EQ(bad.problems.size(), 2);
    EXPECT_TRUE(bad.problems[0].contains(QStringLiteral("NotificationLevel=\"1.000,5\"")));
    EXPECT_TRUE(bad.problems[0].contains(path));
    EXPECT_TRUE(bad.problems[1].contains(QStringLiteral("RecomputeTolerance=\"-2\"")));
  }
  setUserLocale(saved);
}

TEST(ArchiveTime, DatesAreReadStrictlyAndQuartersBeginWhereTheCalendarSays) {
  const struct {
    const char* text;
    bool upper;
    const char* stored;  // nullptr: refused
  } cases[] = {
      {"2024-03-31", false, "2024-03-31 00:00"}, {"2024-03-31", true, "2024-03-31 23:59"},
      {"2024-03-31 12:05", true, "2024-03-31 12:05"}, {"2024-03-31T12:05", false, "2024-03-31 12:05"},
      {"2024-02-30", false, nullptr}, {"2024-03-31 24:00", false, nullptr},
      {"31.03.2024", false, nullptr}, {"2024-3-1", false, nullptr},
  };
  for (const auto& c : cases) {
    const auto t = ParseArchiveTime(QLatin1String(c.text), c.upper);
    EXPECT_EQ(t.has_value(), c.stored != nullptr) << c.text;
    if (t && c.stored) {
      EXPECT_EQ(ArchiveTimeText(*t), QLatin1String(c.stored));
    }
  }
  // The window's dates: the user's short format (a two-digit year this
  // century's) or the ISO form.
  const UserLocale was = userLocale();
  const struct {
    const char* format;
    const char* text;
    const char* date;  // nullptr: refused
  } typed[] = {{"dd.MM.yy", "01.03.26", "2026-03-01"},     {"dd.MM.yy", "2026-03-01", "2026-03-01"},
               {"dd.MM.yy", "31.02.26", nullptr},          {"dd.MM.yyyy", "01.03.2026", "2026-03-01"},
               {"dd.MM.yyyy", "2026-03-01", "2026-03-01"}, {"M/d/yy", "3/1/99", "2099-03-01"},
               {"dd.MM.yy", "29.02.00", "2000-02-29"},     {"M/d/yy", "2/29/00", "2000-02-29"},
               {"dd.MM.yy", "29.02.01", nullptr},          {"dd.MM.yy", "29.02.04", "2004-02-29"}};
  for (const auto& c : typed) {
    setUserLocale({QLatin1Char('.'), QLatin1String(c.format), {}});
    const std::optional<QDate> d = ParseUserDate(QLatin1String(c.text));
    EXPECT_EQ(d ? d->toString(Qt::ISODate) : QString(), QLatin1String(c.date)) << c.format << " " << c.text;
  }
  setUserLocale(was);
  const struct {
    const char* at;
    const char* quarter;
  } quarters[] = {{"2024-01-01 00:00", "2024-01-01 00:00"},
                  {"2024-03-31 23:59", "2024-01-01 00:00"},
                  {"2024-04-01 00:00", "2024-04-01 00:00"},
                  {"2024-12-31 23:59", "2024-10-01 00:00"}};
  for (const auto& q : quarters) {
    const QDateTime t = at(q.at);
    EXPECT_EQ(ArchiveTimeText(QuarterStart(t)), QLatin1String(q.quarter));
    EXPECT_EQ(ArchiveTimeText(YearStart(t)).left(10), QString::number(t.date().year()) + QStringLiteral("-01-01"));
  }
}

}  // namespace
