// The dose archive window's model without a window, on SQLite and on a
// PostgreSQL server: the list and its search, the chosen person's or
// dosimeter's read-outs through the item models, filters, sort order and
// totals at a date (the core's own figures), the conflicts, dialogs asked
// again after a refusal, queries on the archive's own thread, another
// database that does not open, a server's password, the import on its
// worker thread, and what reaches the main window.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include "ArchiveDb.h"
#include "archive/ArchiveItemModels.h"
#include "archive/ArchiveModel.h"
#include "archive/ArchiveText.h"
#include "base/ErrorCodes.h"
#include "evaluation/DoseChain.h"

using namespace quelm;
using quelm::test::ArchiveDb;
using quelm::test::Backend;
using quelm::test::Readout;
using quelm::test::at;

namespace {

class ArchiveModelTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!db.available()) GTEST_SKIP() << "no PostgreSQL server";
    {
      auto archive = db.open();
      ASSERT_TRUE(archive);
      ASSERT_EQ(archive->assign("A0017", "Alice", at("2024-01-01 00:00"), std::nullopt), kOk);
      ASSERT_EQ(archive->assign("B0002", "Bob", at("2024-01-01 00:00"), at("2024-06-30 23:59")), kOk);
      records = {Readout("A0017", "2024-02-01 08:00", 1), Readout("A0017", "2024-05-01 08:00", 2),
                 Readout("A0017", "2024-08-01 08:00", 3), Readout("B0002", "2024-03-01 08:00", 4, "Q0413")};
      ImportResult r;
      ASSERT_EQ(archive->importRecords(records, QStringLiteral("COM1"), &r), kOk);
      conflicting = records[1];
      conflicting.ChannelTemps[0] += 1;
      ASSERT_EQ(archive->importRecords(std::vector<BlockRecord>{conflicting}, QStringLiteral("copy"), &r),
                kOk);
    }
    settings.database = db.url;
    settings.notificationLevel = float{records[2].MeasuredDose};
    model = std::make_unique<ArchiveModel>(settings);
    model->clock = [] { return at("2024-09-15 12:00"); };
    model->onFailure = [this](const ArchiveOutcome& o) { failures.push_back(o); };
    ASSERT_EQ(model->Open(), kOk);
  }
  QStringList texts(const QAbstractItemModel* items, int c) const {
    QStringList t;
    for (int r = 0; r < items->rowCount(); ++r) t << items->index(r, c).data().toString();
    return t;
  }
  // Runs the event loop until the import has ended.
  void waitForImport() {
    QEventLoop loop;
    model->onChanged = [&] {
      progress.push_back(model->ImportProgress().done);
      if (!model->ImportProgress().running) loop.quit();
    };
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);  // only a hung import gets here
    if (model->ImportProgress().running) loop.exec();
    model->onChanged = nullptr;
    ASSERT_FALSE(model->ImportProgress().running);
  }

  // Besides the read-out that got a conflict, one of a dosimeter nobody
  // wears and one with error flags await review.
  void addReviewItems() {
    ImportReviewItems(db, "2024-08-20 08:00", 5);
    ASSERT_EQ(model->Open(), kOk);
  }
  // The read-out as the core lists it now.
  ReadoutRow stored(qint64 id, const QString& dosimeter) {
    auto archive = db.open(ArchiveOptions{true});
    std::vector<ReadoutRow> rows;
    HistoryQuery h;
    h.dosimeter = dosimeter;
    EXPECT_EQ(archive->history(h, &rows), kOk);
    for (const ReadoutRow& r : rows)
      if (r.id == id) return r;
    ADD_FAILURE() << "no read-out " << id;
    return {};
  }

  ArchiveDb db{GetParam()};
  ArchiveSettings settings;
  std::vector<BlockRecord> records;
  BlockRecord conflicting;
  std::unique_ptr<ArchiveModel> model;
  std::vector<ArchiveOutcome> failures;
  std::vector<int> progress;
};

TEST_P(ArchiveModelTest, TheListHoldsPersonsAndDosimetersAndTheSearchNarrowsIt) {
  const struct {
    const char* search;
    QStringList shown;
  } cases[] = {{"", {"Alice (P0001)", "Bob (P0002)", "Dosimeter A0017", "Dosimeter B0002"}},
               {"ali", {"Alice (P0001)"}},
               {"p0002", {"Bob (P0002)"}},
               {"DOSIMETER", {"Dosimeter A0017", "Dosimeter B0002"}},
               {"nobody", {}}};
  for (const auto& c : cases) {
    model->SetSearch(QLatin1String(c.search));
    EXPECT_EQ(texts(model->EntryItems(), 0), c.shown) << c.search;
  }
}

TEST_P(ArchiveModelTest, ThePersonsReadOutsTotalsAndChartAreTheCoresFigures) {
  ASSERT_EQ(model->ChooseEntry(ArchiveEntry::Person, QStringLiteral("P0001")), kOk);
  EXPECT_EQ(texts(model->PeriodItems(), 0), QStringList{"A0017"});
  EXPECT_EQ(texts(model->PeriodItems(), 2), QStringList{"open"});
  const QAbstractItemModel* items = model->ReadoutItems();
  ASSERT_EQ(items->rowCount(), 4) << "three read-outs and the conflict beside them";
  EXPECT_EQ(model->Chart().points.size(), 3u) << "a conflict is no dose";
  for (int c = 0; c < kArchiveColumnCount; ++c)
    EXPECT_EQ(items->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
              QLatin1String(kArchiveColumns[c].title));

  auto archive = db.open(ArchiveOptions{true});
  std::vector<PersonTotals> t;
  ASSERT_EQ(archive->totals(QStringLiteral("P0001"), at("2024-09-15 12:00"), &t), kOk);
  const ArchiveTotalsView& v = model->Totals();
  EXPECT_EQ(v.totals.quarterToDate, t[0].quarterToDate);
  EXPECT_EQ(v.totals.yearToDate, t[0].yearToDate);
  EXPECT_EQ(v.totals.lifetime, t[0].lifetime);
  EXPECT_DOUBLE_EQ(v.share, AnnualLimitShare(t[0].yearToDate, 20000));

  // The dose of record, the recomputed dose and the status in columns of
  // their own; high doses and conflicts say so.
  for (int r = 0; r < items->rowCount(); ++r) {
    const ReadoutRow& row = model->Rows()[static_cast<size_t>(r)];
    const auto cell = [&](int c) { return items->index(r, c).data().toString(); };
    const bool high = !row.conflict && row.doseUsv >= float{records[2].MeasuredDose};
    EXPECT_EQ(items->index(r, 0).data(kRowKindRole).toInt(), int(row.conflict ? ArchiveRowKind::Conflict
                                                                 : high       ? ArchiveRowKind::High
                                                                              : ArchiveRowKind::Plain));
    EXPECT_EQ(cell(kColRemark).isEmpty(), !row.conflict && !high) << r;
    EXPECT_EQ(cell(kColDose), DoseText(row.doseUsv));
    EXPECT_EQ(cell(kColRecomputed), DoseText(row.recomputed));
    // Other bytes came under the key of one of them: that read-out is to review.
    const bool conflicted = !row.conflict && row.blockNumber == records[1].BlockNumber;
    EXPECT_EQ(cell(kColStatus), row.conflict ? QString()
                                : conflicted ? QStringLiteral("to review")
                                             : QStringLiteral("counted"));
    EXPECT_TRUE(items->index(r, kColDose).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight);
  }

  ASSERT_EQ(model->ChooseEntry(ArchiveEntry::Dosimeter, QStringLiteral("B0002")), kOk);
  PersonTotals d;
  ASSERT_EQ(archive->dosimeterTotals(QStringLiteral("B0002"), at("2024-09-15 12:00"), &d), kOk);
  EXPECT_EQ(model->Totals().totals.lifetime, d.lifetime);
  EXPECT_EQ(texts(items, kColPerson), QStringList{"Bob"});
}

TEST_P(ArchiveModelTest, TotalsAreTakenAtTheDateTheOperatorPicks) {
  model->ChooseEntry(ArchiveEntry::Person, QStringLiteral("P0001"));
  auto archive = db.open(ArchiveOptions{true});
  const struct {
    const char* typed;
    bool accepted;
    const char* at;
  } cases[] = {{"30.06.2024", true, "2024-06-30 23:59"},
               {"2024-03-31", true, "2024-03-31 23:59"},
               {"31.02.2024", false, "2024-03-31 23:59"},
               {"", true, "2024-09-15 12:00"}};
  for (const auto& c : cases) {
    EXPECT_EQ(model->SetTotalsAt(QLatin1String(c.typed)), c.accepted) << c.typed;
    std::vector<PersonTotals> t;
    ASSERT_EQ(archive->totals(QStringLiteral("P0001"), at(c.at), &t), kOk);
    EXPECT_EQ(model->Totals().at, at(c.at)) << c.typed;
    EXPECT_EQ(model->Totals().totals.yearToDate, t[0].yearToDate) << c.typed;
    EXPECT_EQ(model->Totals().totals.quarterToDate, t[0].quarterToDate) << c.typed;
  }
}

TEST_P(ArchiveModelTest, TheDateRangeNarrowsTheReadOutsAndAnythingButADateIsRefused) {
  model->ChooseEntry(ArchiveEntry::Person, QStringLiteral("P0001"));
  const struct {
    const char *from, *to;
    bool accepted;
    size_t rows;
  } cases[] = {{"", "", true, 4},
               {"01.05.2024", "", true, 3},
               {"", "2024-05-01", true, 3},  // the whole day, conflict included
               {"02.05.2024", "31.07.2024", true, 0},
               {"32.01.2024", "", false, 0},
               {"", "yesterday", false, 0}};
  int before = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(model->SetRange(QLatin1String(c.from), QLatin1String(c.to)), c.accepted) << c.from << c.to;
    const int rows = model->ReadoutItems()->rowCount();
    EXPECT_EQ(rows, c.accepted ? static_cast<int>(c.rows) : before) << c.from << c.to;
    before = rows;
  }
}

TEST_P(ArchiveModelTest, EachColumnSortsBothWaysThroughTheItemModel) {
  model->ChooseEntry(ArchiveEntry::Dosimeter, QStringLiteral("A0017"));
  QAbstractItemModel* items = model->ReadoutItems();
  for (int column : {kColTime, kColBlock, kColDose, kColRecomputed, kColDoseRate, kColRemark})
    for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
      items->sort(column, order);
      EXPECT_EQ(model->SortColumn(), column);
      const auto key = [column](const ReadoutRow& r) {
        switch (column) {
          case kColBlock:
            return double(r.blockNumber);
          case kColDose:
            return r.doseUsv.value_or(-1);
          case kColRecomputed:
            return r.recomputed.value_or(-1);
          case kColDoseRate:
            return r.doseRate.value_or(-1);
          case kColRemark:
            return double(r.conflict);
          default:
            return double(at(r.readoutTime.toLatin1().constData()).toSecsSinceEpoch());
        }
      };
      const auto& rows = model->Rows();
      for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_TRUE(order == Qt::DescendingOrder ? key(rows[i - 1]) >= key(rows[i])
                                                 : key(rows[i - 1]) <= key(rows[i]))
            << "column " << column << " order " << order;
      EXPECT_EQ(texts(items, kColBlock).size(), static_cast<qsizetype>(rows.size()));
    }
}

TEST_P(ArchiveModelTest, ARefusedEntryIsAskedForAgainWithTheRefusalAndWhatWasTyped) {
  model->ChooseEntry(ArchiveEntry::Person, QStringLiteral("P0002"));
  // Alice's open period of A0017 refuses Bob, then C0005 is taken.
  std::vector<std::pair<WearPeriod, QString>> asked;
  model->askAssignment = [&](const WearPeriod& proposal, const std::vector<Person>& persons,
                             const QString& refusal) -> std::optional<WearPeriod> {
    EXPECT_EQ(persons.size(), 2u);
    asked.emplace_back(proposal, refusal);
    const char* dosimeter = asked.size() == 1 ? "A0017" : "C0005";
    return WearPeriod{
        QLatin1String(dosimeter), {{}, QStringLiteral("Bob")}, at("2024-08-01 00:00"), std::nullopt};
  };
  EXPECT_EQ(model->Assign(), kOk);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].first.person.id, QStringLiteral("P0002")) << "the chosen person is proposed";
  EXPECT_EQ(asked[0].first.from, at("2024-09-15 00:00")) << "from today";
  EXPECT_TRUE(asked[0].second.isEmpty());
  EXPECT_EQ(asked[1].first.dosimeter, QStringLiteral("A0017")) << "what was given comes back";
  EXPECT_TRUE(asked[1].second.startsWith(ErrorMessage(kErrArchiveOverlap).message))
      << asked[1].second.toStdString();
  EXPECT_TRUE(asked[1].second.contains(QStringLiteral("P0001 Alice")));
  EXPECT_TRUE(failures.empty()) << "the dialog says it, no box";
  EXPECT_EQ(texts(model->PeriodItems(), 0), QStringList({"B0002", "C0005"}));

  // A person whose id is taken, then one with an id of its own.
  QStringList refusals;
  model->askNewPerson = [&](const QString& refusal) -> std::optional<Person> {
    refusals << refusal;
    return Person{refusals.size() == 1 ? QStringLiteral("p0001") : QStringLiteral("P0003"),
                  QStringLiteral("Carol")};
  };
  EXPECT_EQ(model->AddPerson(), kOk);
  ASSERT_EQ(refusals.size(), 2);
  EXPECT_TRUE(refusals[1].contains(QStringLiteral("Alice"))) << refusals[1].toStdString();
  EXPECT_EQ(model->Note(), QStringLiteral("New person: P0003 Carol"));
  EXPECT_EQ(model->Chosen()->key, QStringLiteral("P0003")) << "the new person is chosen";

  model->askNewName = [](const Person& p, const QString&) -> std::optional<QString> {
    EXPECT_EQ(p.name, QStringLiteral("Carol"));
    return QStringLiteral("Carol Jones");
  };
  EXPECT_EQ(model->RenamePerson(), kOk);
  EXPECT_TRUE(texts(model->EntryItems(), 0).contains(QStringLiteral("Carol Jones (P0003)")));

  // Ending C0005's open period: not before it began, then on a day.
  model->ChooseEntry(ArchiveEntry::Person, QStringLiteral("P0002"));
  model->SelectPeriod(1);
  ASSERT_TRUE(model->Actions().endPeriod);
  refusals.clear();
  model->askPeriodEnd = [&](const WearPeriod& p, const QString& refusal) -> std::optional<QDateTime> {
    EXPECT_EQ(p.dosimeter, QStringLiteral("C0005"));
    refusals << refusal;
    return at(refusals.size() == 1 ? "2024-06-01 00:00" : "2024-09-30 00:00");
  };
  EXPECT_EQ(model->EndPeriod(), kOk);
  ASSERT_EQ(refusals.size(), 2);
  EXPECT_TRUE(refusals[1].contains(QStringLiteral("2024-08-01 00:00"))) << refusals[1].toStdString();
  EXPECT_EQ(texts(model->PeriodItems(), 2)[1], LocalDateText(at("2024-09-30 00:00"))) << "the whole last day";
  EXPECT_TRUE(failures.empty());

  // Bob's ended period of B0002 chosen, Carol's after it stays as it is.
  ASSERT_EQ(db.open()->assign("B0002", "P0003", at("2024-07-01 00:00"), std::nullopt), kOk);
  model->ChooseEntry(ArchiveEntry::Person, QStringLiteral("P0002"));
  model->SelectPeriod(0);
  refusals.clear();
  model->askPeriodEnd = [&](const WearPeriod& p, const QString& refusal) -> std::optional<QDateTime> {
    EXPECT_EQ(std::make_pair(p.dosimeter, p.person.id),
              std::make_pair(QStringLiteral("B0002"), QStringLiteral("P0002")));
    refusals << refusal;
    return at(refusals.size() == 1 ? "2024-09-30 00:00" : "2024-05-31 00:00");
  };
  EXPECT_EQ(model->EndPeriod(), kOk);
  ASSERT_EQ(refusals.size(), 2);
  EXPECT_TRUE(refusals[1].contains(QStringLiteral("period from 2024-01-01 00:00 ended on 2024-06-30 23:59")))
      << refusals[1].toStdString();
  std::vector<WearPeriod> b0002;
  ASSERT_EQ(db.open()->periods({QStringLiteral("B0002"), {}}, &b0002), kOk);
  ASSERT_EQ(b0002.size(), 2u);
  EXPECT_EQ(b0002[0].to, at("2024-05-31 23:59"));
  EXPECT_EQ(std::make_pair(b0002[1].person.id, b0002[1].to),
            std::make_pair(QStringLiteral("P0003"), std::optional<QDateTime>{}));

  model->askNewPerson = [](const QString&) { return std::nullopt; };
  EXPECT_EQ(model->AddPerson(), kOk) << "cancelled";
}

TEST_P(ArchiveModelTest, AWearerListIsImportedWholeAndALineThatIsNoneIsNamed) {
  QTemporaryDir dir;
  const struct {
    const char* text;
    int code;
    const char* says;
  } cases[] = {
      {"person_id,name,dosimeter,from,to\nS7,Sam,D0009,2024-01-01,\nS8,Sue,A0017,2024-01-01,\n",
       kErrArchiveInput, "line 3"},
      {"person_id,name,dosimeter,from,to\nS7,Sam,D0009,2024-01-01,\n", kOk, "1 new persons, 1 new periods"}};
  for (const auto& c : cases) {
    const QString path = dir.filePath(QStringLiteral("wearers.csv"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(c.text);
    f.close();
    failures.clear();
    model->chooseWearerList = [&] { return path; };
    EXPECT_EQ(model->ImportWearerList(), c.code);
    const QString said = c.code ? failures.at(0).detail : model->Note();
    EXPECT_TRUE(said.contains(QLatin1String(c.says))) << said.toStdString();
    EXPECT_EQ(texts(model->EntryItems(), 0).contains(QStringLiteral("Sam (S7)")), c.code == kOk);
  }
}

TEST_P(ArchiveModelTest, ConflictsHaveTheirOwnListAndThePeriodsOfferedAreTheArchives) {
  ASSERT_EQ(model->Conflicts().size(), 1u);
  EXPECT_EQ(texts(model->ConflictItems(), kColRemark), QStringList{"Conflict: other bytes, not counted"});
  EXPECT_EQ(texts(model->ConflictItems(), kColBlock), QStringList{"2"});
  std::vector<QByteArray> shown;
  model->showRecord = [&](const QByteArray& r, qint64) { shown.push_back(r); };
  model->SelectConflict(0);
  ASSERT_TRUE(model->Actions().showConflict);
  EXPECT_EQ(model->ShowConflict(), kOk);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], QByteArray(reinterpret_cast<const char*>(&conflicting), 512)) << "its own bytes";
  EXPECT_EQ(model->ReportPeriods(), QStringList({"2024Q3", "2024Q2", "2024Q1", "2024"}));
}

TEST_P(ArchiveModelTest, QueriesRunOnTheArchivesThreadWhileTheWindowsThreadGoesOn) {
  std::vector<bool> busy;
  model->onBusy = [&](bool on) { busy.push_back(on); };
  int seen = 0;
  model->whileQuerying = [&] {
    ++seen;
    // On the window's thread, its event loop running, the query held.
    EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    EXPECT_TRUE(model->Querying());
    EXPECT_TRUE(model->ReadoutItems()->rowCount() == 0) << "nothing half-listed";
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(ticked) << "timers and paints go on";
  };
  ASSERT_EQ(model->ChooseEntry(ArchiveEntry::Person, QStringLiteral("P0001")), kOk);
  EXPECT_GE(seen, 1);
  EXPECT_EQ(busy, std::vector<bool>({true, false})) << "one busy pointer for the query";
  EXPECT_FALSE(model->Querying());
  EXPECT_EQ(model->ReadoutItems()->rowCount(), 4);
}

TEST_P(ArchiveModelTest, AnotherDatabaseThatDoesNotOpenLeavesTheOneInUse) {
  model->ChooseEntry(ArchiveEntry::Person, QStringLiteral("P0001"));
  const QString location = model->Location();
  QTemporaryDir dir;
  ArchiveSettings other = settings;
  for (const QString& database :
       {dir.filePath(QStringLiteral("no/such/folder/a.sqlite")),
        QStringLiteral("postgresql://nobody:secret@127.0.0.1:1/none"), QStringLiteral("mysql://x/y")}) {
    other.database = database;
    ArchiveOutcome failure;
    EXPECT_NE(model->Reopen(other, &failure), kOk) << database.toStdString();
    EXPECT_NE(failure.code, kOk);
    EXPECT_FALSE(failure.detail.contains(QStringLiteral("secret"))) << failure.detail.toStdString();
    static const QRegularExpression runOn(QStringLiteral("[a-z] Is the server"));
    EXPECT_FALSE(failure.detail.contains(runOn))
        << "the server's lines stay apart: " << failure.detail.toStdString();
    EXPECT_TRUE(failures.empty()) << "returned, not shown";
    EXPECT_TRUE(model->IsOpen());
    EXPECT_EQ(model->Location(), location);
    EXPECT_EQ(model->Settings().database, settings.database);
    EXPECT_EQ(model->ReadoutItems()->rowCount(), 4) << "the lists stay";
    EXPECT_GT(model->Totals().totals.lifetime, 0);
  }
  other.database = dir.filePath(QStringLiteral("new.sqlite"));
  EXPECT_EQ(model->Reopen(other), kOk);
  EXPECT_EQ(model->Location(), other.database);
  EXPECT_TRUE(model->Entries().empty());
  EXPECT_EQ(model->Note(), QString()) << "a new archive is made, not upgraded";
  // Opening an older archive upgrades it: the window says so, not only the log.
  ArchiveDb older{GetParam()};
  for (const QString& sql : quelm::test::SecondSchema(GetParam())) ASSERT_TRUE(older.raw(sql));
  other.database = older.url;
  ASSERT_EQ(model->Reopen(other), kOk);
  EXPECT_EQ(model->Note(),
            QStringLiteral("Dose archive %1: upgraded from schema version 2 to 7").arg(model->Location()));
  ASSERT_EQ(model->Reopen(other), kOk);
  EXPECT_EQ(model->Note(), QString()) << "upgraded once";
  ASSERT_EQ(model->Reopen(settings), kOk) << "let go before its database goes";
}

TEST_P(ArchiveModelTest, AnImportRunsBesideTheWindowShowsProgressAndNeverTwiceAtOnce) {
  QTemporaryDir dir;
  const QString big = dir.filePath(QStringLiteral("big.dat")),
                small = dir.filePath(QStringLiteral("small.dat"));
  ASSERT_EQ(WriteSampleDataFile(big, {2048, 5, 0}), 0);
  ASSERT_EQ(WriteSampleDataFile(small, {10, 6, 100}), 0);
  const QString missing = dir.filePath(QStringLiteral("missing.dat"));
  model->chooseImportFiles = [&] { return QStringList{big, missing, small}; };
  ASSERT_EQ(model->StartImport(), kOk);
  ASSERT_TRUE(model->ImportProgress().running);
  EXPECT_FALSE(model->Actions().import);
  EXPECT_FALSE(model->Actions().assign) << "nothing else writes while it runs";
  EXPECT_EQ(model->StartImport(), kErrArchiveImportRunning);
  EXPECT_EQ(model->Reopen(model->Settings()), kErrArchiveImportRunning);
  ASSERT_EQ(failures.size(), 2u);
  failures.clear();
  waitForImport();

  const ArchiveImportProgress& p = model->ImportProgress();
  EXPECT_EQ(p.total, 2058);
  EXPECT_EQ(p.done, 2058);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_GT(std::count_if(progress.begin(), progress.end(), [](int n) { return n > 0 && n < 2048; }), 2)
      << "the bar moves within the big file";
  ASSERT_EQ(p.lines.size(), 2);
  EXPECT_EQ(p.lines[0], big + QStringLiteral(": 2048 added, 0 already archived, 0 conflicting, 0 refused"));
  EXPECT_EQ(p.lines[1], small + QStringLiteral(": 10 added, 0 already archived, 0 conflicting, 0 refused"));
  ASSERT_EQ(failures.size(), 1u) << "the missing file is named, the others archived";
  EXPECT_EQ(failures[0].code, kErrFileOpen);
  EXPECT_EQ(failures[0].detail, missing + QStringLiteral(": No such file or directory"))
      << "named once, with the reason from the import's own thread";
  EXPECT_GT(model->Entries().size(), 4u) << "the new dosimeters are listed";
  EXPECT_TRUE(model->Actions().import);
}

TEST_P(ArchiveModelTest, AReadOutReachesTheMainWindowFromTheListAndFromTheChart) {
  std::vector<QByteArray> shown;
  std::vector<qint64> ids;
  model->showRecord = [&](const QByteArray& record, qint64 id) {
    shown.push_back(record);
    ids.push_back(id);
  };
  model->ChooseEntry(ArchiveEntry::Dosimeter, QStringLiteral("A0017"));
  model->SortBy(kColDose, true);
  for (int r = 0; r < static_cast<int>(model->Rows().size()); ++r) {
    model->SelectRow(r);
    EXPECT_TRUE(model->Actions().showReadout);
    model->ShowReadout();
    const ReadoutRow& row = model->Rows()[static_cast<size_t>(r)];
    const BlockRecord& archived = records[static_cast<size_t>(row.blockNumber - 1)];
    EXPECT_EQ(shown.back(),
              row.conflict ? row.record : QByteArray(reinterpret_cast<const char*>(&archived), 512));
    // Which read-out it is travels with it; a conflicting record is none.
    EXPECT_EQ(ids.back(), row.conflict ? 0 : row.id);
  }
  for (int p = 0; p < static_cast<int>(model->Chart().points.size()); ++p) {
    model->ShowChartPoint(p);
    ASSERT_EQ(shown.back(), QByteArray(reinterpret_cast<const char*>(&records[static_cast<size_t>(p)]), 512))
        << "in time order, whatever the list's order";
  }
}

TEST_P(ArchiveModelTest, ReportsNeedAPersonOrTheSummaryAndAPeriod) {
  ReportDocument d;
  QString detail;
  EXPECT_EQ(model->BuildReport(false, QStringLiteral("2024Q3"), &d, &detail), kErrArchiveNoPerson);
  EXPECT_EQ(model->BuildReport(true, QStringLiteral("2024Q3"), &d, &detail), kOk);
  EXPECT_EQ(d.title, QStringLiteral("Service summary"));
  model->ChooseEntry(ArchiveEntry::Person, QStringLiteral("P0001"));
  EXPECT_EQ(model->BuildReport(false, QStringLiteral("Q3"), &d, &detail), kErrArchiveInput);
  EXPECT_TRUE(detail.contains(QStringLiteral("2026Q3")));
  EXPECT_EQ(model->BuildReport(false, QStringLiteral("2024"), &d, &detail), kOk);
  EXPECT_EQ(d.rows.size(), 3u);
}

TEST_P(ArchiveModelTest, TheReviewListIsTheCoresAndNoItemIsResolvedWithoutItsReason) {
  addReviewItems();
  auto archive = db.open(ArchiveOptions{true});
  std::vector<ReadoutRow> core;
  ASSERT_EQ(archive->review(std::nullopt, &core), kOk);
  ASSERT_EQ(core.size(), 3u);
  QStringList ids;
  for (const ReadoutRow& r : core) ids << QString::number(r.id);
  EXPECT_EQ(texts(model->ReviewItems(), 0), ids);
  for (int c = 0; c < kReviewColumnCount; ++c)
    EXPECT_EQ(model->ReviewItems()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
              QLatin1String(kReviewColumns[c].title));
  EXPECT_EQ(texts(model->ReviewItems(), 6)[0], ReviewReasonText(core[0].openReasons()));
  // A period narrows the list; anything else is refused and changes nothing.
  EXPECT_TRUE(model->SetReviewPeriod(QStringLiteral("2024Q2")));
  EXPECT_EQ(texts(model->ReviewItems(), 2), QStringList{"A0017"}) << "the conflict's read-out";
  EXPECT_FALSE(model->SetReviewPeriod(QStringLiteral("Q2")));
  EXPECT_EQ(model->ReviewPeriod(), QStringLiteral("2024Q2"));
  EXPECT_TRUE(model->SetReviewPeriod(QString()));

  const auto expectCounts = [&](const char* when) {
    int quarter = 0, year = 0;
    ASSERT_EQ(archive->openReviewCount(*ParseReportPeriod(QStringLiteral("2024Q3")), &quarter), kOk);
    ASSERT_EQ(archive->openReviewCount(*ParseReportPeriod(QStringLiteral("2024")), &year), kOk);
    const ArchiveReviewCounts& c = model->ReviewCounts();
    EXPECT_EQ(c.quarter, QStringLiteral("2024Q3")) << when;
    EXPECT_EQ(c.quarterOpen, quarter) << when;
    EXPECT_EQ(c.yearOpen, year) << when;
  };
  expectCounts("before");
  const struct {
    Resolution action;
    ReadoutStatus after;
  } cases[] = {{Resolution::Accept, ReadoutStatus::Accepted}, {Resolution::Exclude, ReadoutStatus::Excluded}};
  for (const auto& c : cases) {
    model->SelectReviewRow(0);
    ASSERT_TRUE(model->Actions().resolve);
    const ReadoutRow item = model->ReviewRows()[0];
    QStringList refusals;
    model->askResolution = [&](const ResolutionRequest& r,
                               const QString& refusal) -> std::optional<ResolutionRequest> {
      EXPECT_EQ(r.readout.id, item.id);
      EXPECT_EQ(r.action, c.action);
      EXPECT_FALSE(r.window);
      refusals << refusal;
      ResolutionRequest answer = r;
      answer.reason = refusals.size() == 1 ? QStringLiteral("  ") : QStringLiteral("curve checked by hand");
      return answer;
    };
    const size_t before = model->ReviewRows().size();
    EXPECT_EQ(model->Resolve(c.action), kOk);
    ASSERT_EQ(refusals.size(), 2) << "asked again: no resolution without its reason";
    EXPECT_TRUE(refusals[1].contains(QStringLiteral("needs its reason"))) << refusals[1].toStdString();
    EXPECT_EQ(model->ReviewRows().size(), before - 1);
    EXPECT_EQ(stored(item.id, item.dosimeter).status(), c.after);
    EXPECT_EQ(model->LogEntries().back().reason, QStringLiteral("curve checked by hand"));
    EXPECT_TRUE(model->Note().startsWith(QStringLiteral("Read-out %1: ").arg(item.id)));
    expectCounts(item.dosimeter.toLatin1().constData());
  }
  EXPECT_TRUE(failures.empty());
}

TEST_P(ArchiveModelTest, AReevaluationShowsItsDoseBeforeItIsStoredFromTheListAndFromTheChart) {
  addReviewItems();
  auto archive = db.open(ArchiveOptions{true});
  int flagged = -1;
  for (size_t i = 0; i < model->ReviewRows().size(); ++i)
    if (model->ReviewRows()[i].errorCodes) flagged = static_cast<int>(i);
  ASSERT_GE(flagged, 0);
  model->SelectReviewRow(flagged);
  const ReadoutRow item = model->ReviewRows()[static_cast<size_t>(flagged)];
  BlockRecord own = Readout("A0017", "2024-08-20 08:00", 6);
  uint32_t values[kRawValueCount], ranges[kRawValueCount];
  DecodeBlockValues(own, values, ranges);
  const EvalMembers m = InitialEvalMembers(own, values);
  const EvaluationWindow typed{10, 40, 2.5};
  double expected = 0;
  ASSERT_EQ(archive->reevaluatedDose(item.id, typed, &expected), kOk);
  std::vector<ResolutionRequest> asked;
  QStringList refusals;
  model->askResolution = [&](const ResolutionRequest& r,
                             const QString& refusal) -> std::optional<ResolutionRequest> {
    asked.push_back(r);
    refusals << refusal;
    ResolutionRequest answer = r;
    answer.reason = QStringLiteral("reader's window wrong after repair");
    if (asked.size() == 1) answer.window = EvaluationWindow{0, 100, 0};  // no factor
    if (asked.size() == 2) answer.window = typed;
    return answer;  // then OK as shown
  };
  EXPECT_EQ(model->Resolve(Resolution::Reevaluate), kOk);
  ASSERT_EQ(asked.size(), 3u);
  ASSERT_TRUE(asked[0].window);
  EXPECT_EQ(asked[0].window->start, m.evalStart) << "the read-out's own window first";
  EXPECT_EQ(asked[0].window->length, m.evalLength);
  EXPECT_EQ(asked[0].window->normFact, m.normFact);
  EXPECT_FALSE(asked[0].newDose);
  EXPECT_TRUE(refusals[1].contains(QStringLiteral("normalisation factor"))) << refusals[1].toStdString();
  EXPECT_FALSE(asked[1].newDose) << "a window without a dose";
  ASSERT_TRUE(asked[2].newDose);
  EXPECT_EQ(*asked[2].newDose, expected) << "shown before it is stored";
  EXPECT_TRUE(refusals[2].isEmpty());
  ReadoutRow after = stored(item.id, item.dosimeter);
  EXPECT_EQ(after.status(), ReadoutStatus::Reevaluated);
  EXPECT_EQ(after.doseUsv, expected);

  // From the chart: its window, the dose shown at once, the read-out then
  // selected with its new dose of record; a cancel stores nothing.
  const QByteArray bytes(reinterpret_cast<const char*>(&records[0]), 512);
  model->ChooseEntry(ArchiveEntry::Person, QStringLiteral("P0002"));
  model->ChooseEntry(ArchiveEntry::Dosimeter, QStringLiteral("A0017"));
  qint64 id = 0;
  for (const ReadoutRow& r : model->Rows())
    if (!r.conflict && r.blockNumber == records[0].BlockNumber) id = r.id;
  ASSERT_NE(id, 0);
  model->ChooseEntry(ArchiveEntry::Person, QStringLiteral("P0002"));
  const EvaluationWindow chart{5, 60, 1.25};
  ASSERT_EQ(archive->reevaluatedDose(id, chart, &expected), kOk);
  for (const bool cancel : {true, false}) {
    asked.clear();
    model->askResolution = [&](const ResolutionRequest& r,
                               const QString&) -> std::optional<ResolutionRequest> {
      asked.push_back(r);
      if (cancel) return std::nullopt;
      ResolutionRequest answer = r;
      answer.reason = QStringLiteral("window set on the chart");
      return answer;
    };
    EXPECT_EQ(model->AdoptReevaluation(id, bytes, chart), kOk);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].windowFixed);
    EXPECT_EQ(asked[0].readout.id, id);
    EXPECT_EQ(asked[0].newDose, expected);
    EXPECT_EQ(stored(id, QStringLiteral("A0017")).status(),
              cancel ? ReadoutStatus::Counted : ReadoutStatus::Reevaluated);
  }
  ASSERT_GE(model->SelectedRow(), 0);
  const ReadoutRow& selected = model->Rows()[static_cast<size_t>(model->SelectedRow())];
  EXPECT_EQ(selected.id, id) << "Bob's list does not hold it: its dosimeter's does";
  EXPECT_EQ(model->CellText(selected, kColDose), DoseText(expected));
  EXPECT_EQ(model->CellText(selected, kColStatus), QStringLiteral("re-evaluated"));

  // Bytes of another read-out under that id: another archive's, refused unasked.
  asked.clear();
  const QByteArray other(reinterpret_cast<const char*>(&records[2]), 512);
  EXPECT_EQ(model->AdoptReevaluation(id, other, chart), kErrArchiveInput);
  EXPECT_TRUE(asked.empty());
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(failures[0].detail.contains(QStringLiteral("show it from this archive again")));
}

// Another window or program changes the read-out or period while this
// window's dialog shows it: OK is refused, the other's decision stays, and
// the list shows what is stored now instead of asking again.
TEST_P(ArchiveModelTest, ADecisionOnAReadOutOrPeriodChangedSinceItWasShownIsRefused) {
  addReviewItems();
  auto other = db.open();
  const QString reason = QStringLiteral("decided in the other window");
  const EvaluationWindow window{10, 40, 2.5};
  qint64 chartId = 0;
  {
    std::vector<ReadoutRow> rows;
    HistoryQuery h;
    h.dosimeter = QStringLiteral("A0017");
    ASSERT_EQ(other->history(h, &rows), kOk);
    for (const ReadoutRow& r : rows)
      if (!r.conflict && r.blockNumber == records[0].BlockNumber) chartId = r.id;
    ASSERT_NE(chartId, 0);
  }
  const QByteArray chartBytes(reinterpret_cast<const char*>(&records[0]), 512);
  enum Shown { Review, Chart, Period };
  const struct {
    const char* name;
    Shown shown;
    Resolution meanwhile;  // the other's; for a period, it ends it later
  } cases[] = {
      {"accept, re-evaluated meanwhile", Review, Resolution::Reevaluate},
      {"accept, excluded meanwhile", Review, Resolution::Exclude},
      {"chart, excluded meanwhile", Chart, Resolution::Exclude},
      {"end, ended later meanwhile", Period, Resolution::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    failures.clear();
    qint64 id = chartId;
    QString dosimeter = QStringLiteral("A0017");
    if (c.shown == Period) {
      model->ChooseEntry(ArchiveEntry::Dosimeter, dosimeter);
      model->SelectPeriod(0);
      ASSERT_FALSE(model->Periods()[0].to) << "shown open";
    } else if (c.shown == Review) {
      model->SelectReviewRow(0);
      id = model->ReviewRows()[0].id;
      dosimeter = model->ReviewRows()[0].dosimeter;
    }
    int asked = 0;
    const auto otherDecides = [&] {
      ++asked;
      if (c.shown == Period) return other->endPeriod(dosimeter, at("2024-08-31 23:59"));
      const std::optional<EvaluationWindow> w =
          c.meanwhile == Resolution::Reevaluate ? std::optional(window) : std::nullopt;
      return other->resolve(id, c.meanwhile, reason, w);
    };
    model->askResolution = [&](const ResolutionRequest& r,
                               const QString&) -> std::optional<ResolutionRequest> {
      EXPECT_EQ(otherDecides(), kOk);
      ResolutionRequest answer = r;
      answer.reason = QStringLiteral("as shown here");
      return answer;
    };
    model->askPeriodEnd = [&](const WearPeriod&, const QString&) -> std::optional<QDateTime> {
      EXPECT_EQ(otherDecides(), kOk);
      return at("2024-03-31 00:00");
    };
    const int rc = c.shown == Review ? model->Resolve(Resolution::Accept)
                   : c.shown == Chart
                       ? model->AdoptReevaluation(chartId, chartBytes, EvaluationWindow{5, 60, 1.25})
                       : model->EndPeriod();
    EXPECT_NE(rc, kOk);
    EXPECT_EQ(asked, 1) << "not asked again on what it no longer is";
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].detail.contains(QStringLiteral("changed since it was shown")))
        << failures[0].detail.toStdString();
    if (c.shown == Period) {
      std::vector<WearPeriod> periods;
      ASSERT_EQ(other->periods({dosimeter, {}}, &periods), kOk);
      EXPECT_EQ(periods[0].to, at("2024-08-31 23:59")) << "the other's end stays";
      EXPECT_EQ(model->Periods()[0].to, periods[0].to) << "shown anew";
      continue;
    }
    const ReadoutRow now = stored(id, dosimeter);
    EXPECT_EQ(now.resolution, c.meanwhile) << "the other's decision stays";
    EXPECT_EQ(now.resolutionReason, reason);
    for (const ReadoutRow& r : model->ReviewRows()) EXPECT_NE(r.id, id) << "shown anew";
  }
}

TEST_P(ArchiveModelTest, ANotionalDoseIsAskedForAgainUntilItsPersonAndPeriodAreKnown) {
  model->ChooseEntry(ArchiveEntry::Person, QStringLiteral("P0002"));
  const struct {
    Person person;
    const char* period;
    const char* says;  // on the next ask
  } answers[] = {{{{}, QStringLiteral("Nobody")}, "2024Q2", "no person has the id or name \"Nobody\""},
                 {{{}, QStringLiteral("bob")}, "Q2", "2026Q3"},
                 {{{}, QStringLiteral("bob")}, "2024Q2", nullptr}};
  std::vector<NotionalRequest> asked;
  QStringList refusals;
  model->askNotional = [&](const NotionalRequest& proposal, const std::vector<Person>& persons,
                           const QString& refusal) -> std::optional<NotionalRequest> {
    EXPECT_EQ(persons.size(), 2u);
    asked.push_back(proposal);
    refusals << refusal;
    const auto& a = answers[asked.size() - 1];
    return NotionalRequest{a.person, QLatin1String(a.period), 120, QStringLiteral("dosimeter lost")};
  };
  EXPECT_EQ(model->AddNotionalDose(), kOk);
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].person.id, QStringLiteral("P0002")) << "the chosen person";
  EXPECT_EQ(asked[0].period, QStringLiteral("2024Q3")) << "the newest period the archive holds";
  for (size_t i = 1; i < asked.size(); ++i)
    EXPECT_TRUE(refusals[static_cast<qsizetype>(i)].contains(QLatin1String(answers[i - 1].says)))
        << refusals[static_cast<qsizetype>(i)].toStdString();
  EXPECT_EQ(model->Note(), QStringLiteral("Notional dose of P0002 Bob for 2024Q2: ") + DoseText(120));
  EXPECT_EQ(model->LogEntries().back().what, QStringLiteral("notional dose"));
  auto archive = db.open(ArchiveOptions{true});
  std::vector<PersonTotals> t;
  ASSERT_EQ(archive->totals(QStringLiteral("P0002"), at("2024-06-30 23:59"), &t), kOk);
  EXPECT_EQ(model->Totals().totals.lifetime, t[0].lifetime) << "the totals follow";
  EXPECT_TRUE(failures.empty());
}

TEST_P(ArchiveModelTest, TheChangeLogIsTheCoresByDayAndByPerson) {
  auto archive = db.open(ArchiveOptions{true});
  model->ChooseEntry(ArchiveEntry::Person, QStringLiteral("P0001"));
  ASSERT_GT(model->LogEntries().size(), 0u) << "every change of the record";
  LogQuery alice;
  alice.personId = QStringLiteral("P0001");
  const struct {
    const char *from, *to;
    bool personOnly, accepted;
    std::optional<LogQuery> core;  // nothing: no row
  } cases[] = {{"", "", false, true, LogQuery{}},
               {"", "", true, true, alice},
               {"01.01.2000", "", false, true, LogQuery{}},
               {"", "31.12.2000", false, true, std::nullopt},
               {"32.01.2024", "", false, false, std::nullopt}};
  for (const auto& c : cases) {
    const size_t before = model->LogEntries().size();
    EXPECT_EQ(model->SetLogFilter(QLatin1String(c.from), QLatin1String(c.to), c.personOnly), c.accepted)
        << c.from;
    std::vector<LogEntry> core;
    if (c.core) {
      ASSERT_EQ(archive->changeLog(*c.core, &core), kOk);
    }
    const size_t rows = c.accepted ? core.size() : before;
    ASSERT_EQ(model->LogItems()->rowCount(), static_cast<int>(rows)) << c.from << c.to << c.personOnly;
    if (!core.empty()) {
      EXPECT_EQ(texts(model->LogItems(), 4).back(), core.back().what);
      EXPECT_EQ(texts(model->LogItems(), 8).back(), core.back().reason);
    }
  }
  for (int c = 0; c < kLogColumnCount; ++c)
    EXPECT_EQ(model->LogItems()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
              QLatin1String(kLogColumns[c].title));
}

TEST_P(ArchiveModelTest, SigningIsRefusedWhileItemsAreOpenUnlessChosenAndEachSignoffKeepsItsBytes) {
  // The reports are painted by the window's signer; here its documents are plain bytes.
  int signings = 0;
  std::vector<QByteArray> signedPdfs;
  model->signPeriod = [&](DoseArchive& a, const SignoffRun& r, QString* line, QString* detail) {
    const QByteArray pdf = "summary " + r.period.label.toLatin1() + " " + QByteArray::number(++signings);
    Signoff s;
    SignoffBasis basis;
    int rc = a.signoffBasis(r.period, &basis);
    if (rc == kOk) rc = a.storeSignoff(r.period, r.signedBy, r.withOpenItems, {{QString(), pdf}}, basis, &s);
    if (rc == kOk) signedPdfs.push_back(pdf);
    *detail = a.errorDetail();
    *line = QStringLiteral("signed ") + s.sha256;
    return rc;
  };
  std::vector<SignoffRequest> asked;
  QStringList refusals;
  model->askSignoff = [&](const SignoffRequest& r, const QString& refusal) -> std::optional<SignoffRequest> {
    asked.push_back(r);
    refusals << refusal;
    SignoffRequest answer = r;
    answer.signedBy = QStringLiteral("Dr Roe");
    answer.withOpenItems = !refusal.isEmpty() || asked.size() > 2;  // the second time with them
    return answer;
  };
  EXPECT_EQ(model->Sign(QStringLiteral("Q2")), kErrArchiveInput) << "no period";
  EXPECT_TRUE(asked.empty());
  failures.clear();
  ASSERT_EQ(model->Sign(QStringLiteral("2024Q2")), kOk);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].openItems, 1) << "the conflict's read-out";
  EXPECT_TRUE(refusals[1].startsWith(ErrorMessage(kErrArchiveOpenItems).message))
      << refusals[1].toStdString();
  ASSERT_EQ(model->Sign(QStringLiteral("2024Q2")), kOk);
  EXPECT_EQ(asked.back().signedBy, QStringLiteral("Dr Roe")) << "the last signer proposed";
  ASSERT_EQ(model->Signoffs().size(), 2u);
  EXPECT_EQ(model->SelectedSignoff(), 1) << "the new one";
  EXPECT_EQ(texts(model->SignoffItems(), 3), QStringList({"1", "1"}));
  EXPECT_TRUE(model->Note().startsWith(QStringLiteral("signed ")));
  for (int row : {0, 1}) {
    model->SelectSignoff(row);
    QByteArray pdf;
    QString name, detail;
    ASSERT_EQ(model->SignedDocument(true, &pdf, &name, &detail), kOk) << detail.toStdString();
    EXPECT_EQ(pdf, signedPdfs.at(static_cast<size_t>(row))) << "its own bytes";
    EXPECT_EQ(name, QStringLiteral("Signed summary 2024Q2.pdf"));
    EXPECT_EQ(model->SignedDocument(false, &pdf, &name, &detail), kErrArchiveNoPerson);
  }
  EXPECT_EQ(model->LogEntries().back().what, QStringLiteral("sign-off"));
  EXPECT_TRUE(failures.empty());
}

INSTANTIATE_TEST_SUITE_P(Databases, ArchiveModelTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         quelm::test::backendName);

// The server of the PostgreSQL cases asks passwords over TCP.
TEST(ArchiveModelPassword, AServerThatAsksForAPasswordGetsOneAskedAndKeptAsChosen) {
  ArchiveDb db(Backend::PostgreSQL);
  if (!db.available()) GTEST_SKIP() << "no PostgreSQL server";
  QTemporaryDir dir;
  const QString passFile = dir.filePath(QStringLiteral("pgpass"));
  struct PassFileScope {
    explicit PassFileScope(const QString& file) { qputenv("PGPASSFILE", file.toLocal8Bit()); }
    ~PassFileScope() { qunsetenv("PGPASSFILE"); }
  } scope(passFile);
  QString password;
  ArchiveSettings s;
  s.database = AddressWithoutPassword(db.url, &password);
  ASSERT_FALSE(password.isEmpty());
  ASSERT_FALSE(s.database.contains(password));
  const struct {
    bool keepInFile;
    QStringList answers;  // in turn; empty: cancel
    int code;
    int asked;
  } cases[] = {
      {false, {}, kErrUserCancelled, 1}, {false, {"wrong", password}, kOk, 2}, {true, {password}, kOk, 1}};
  for (const auto& c : cases) {
    ArchiveLocation l;
    QString error;
    ASSERT_EQ(ParseArchiveLocation(s.database, &l, &error), kOk);
    KeepSessionPassword(l, QString());
    ArchiveModel model(s);
    std::vector<ArchiveOutcome> failures;
    model.onFailure = [&](const ArchiveOutcome& o) { failures.push_back(o); };
    QStringList refusals;
    model.askPassword = [&](const QString& server, const QString& refusal) -> std::optional<ArchivePassword> {
      EXPECT_FALSE(server.contains(password));
      refusals << refusal;
      if (refusals.size() > c.answers.size()) return std::nullopt;
      return ArchivePassword{c.answers[refusals.size() - 1], c.keepInFile};
    };
    EXPECT_EQ(model.Open(), c.code);
    EXPECT_EQ(refusals.size(), c.asked);
    EXPECT_TRUE(refusals[0].isEmpty());
    if (c.asked > 1) {
      EXPECT_TRUE(refusals[1].startsWith(ErrorMessage(kErrArchiveLogin).message));
    }
    EXPECT_TRUE(failures.empty()) << "a cancel is no failure";
    EXPECT_EQ(model.IsOpen(), c.code == kOk);
    if (c.code) continue;
    // Kept: for the session, or in the password file for the next start.
    ASSERT_EQ(ParseArchiveLocation(s.database, &l, &error), kOk);
    EXPECT_EQ(l.password, password);
    EXPECT_EQ(QFile::exists(passFile), c.keepInFile);
  }
  // The file alone lets the server in; it is readable by its owner only.
  ArchiveLocation l;
  QString error;
  ASSERT_EQ(ParseArchiveLocation(s.database, &l, &error), kOk);
  KeepSessionPassword(l, QString());
  ArchiveModel again(s);
  again.askPassword = [](const QString&, const QString&) -> std::optional<ArchivePassword> {
    ADD_FAILURE() << "asked although the password file holds it";
    return std::nullopt;
  };
  EXPECT_EQ(again.Open(), kOk);
  EXPECT_EQ(QFile::permissions(passFile), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ReadUser | QFileDevice::WriteUser);
}

}  // namespace
