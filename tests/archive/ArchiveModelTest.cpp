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

namespace {

QDateTime at(const char* text) { return *ParseArchiveTime(QLatin1String(text), false); }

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
                 Readout("A0017", "2024-08-01 08:00", 3), Readout("B0002", "2024-03-01 08:00", 4)};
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
    EXPECT_EQ(cell(kColStatus), row.conflict ? QString() : conflicted ? QStringLiteral("to review") : QStringLiteral("counted"));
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
  model->showRecord = [&](const QByteArray& r) { shown.push_back(r); };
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
  EXPECT_TRUE(failures[0].detail.contains(missing));
  EXPECT_GT(model->Entries().size(), 4u) << "the new dosimeters are listed";
  EXPECT_TRUE(model->Actions().import);
}

TEST_P(ArchiveModelTest, AReadOutReachesTheMainWindowFromTheListAndFromTheChart) {
  std::vector<QByteArray> shown;
  model->showRecord = [&](const QByteArray& record) { shown.push_back(record); };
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
