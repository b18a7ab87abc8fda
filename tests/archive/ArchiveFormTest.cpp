// The dose archive window offscreen, on SQLite and on a PostgreSQL server:
// what its lists and totals show against the core's figures, headers that
// stay over their columns, the dialogs (kept entries on a refusal), the busy
// pointer while a query runs, the conflicts page, the reports as PDF files
// and on a printer (read back with pdftotext: never a cut text, nothing
// outside the printable area), the chart, the keyboard's way to a
// read-out, and the options window's database setting.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "ArchiveDb.h"
#include "PdfText.h"
#include "ScriptedPrompter.h"
#include "TestEnv.h"
#include "archive/ArchiveForm.h"
#include "archive/ArchiveText.h"
#include "archive/ReportPainter.h"
#include "base/ErrorCodes.h"
#include "base/EventWait.h"
#include "base/IniFile.h"
#include "base/UserLocale.h"
#include "evaluation/DoseChain.h"

using namespace quelm;
using quelm::test::ArchiveDb;
using quelm::test::Backend;
using quelm::test::Readout;
using quelm::test::at;

namespace {

QStringList texts(const QAbstractItemModel* items, int c) {
  QStringList t;
  for (int r = 0; r < items->rowCount(); ++r) t << items->index(r, c).data().toString();
  return t;
}

// Every title reads whole, and the header lies over its columns.
void expectHeaderFits(QTableView* view, const char* when) {
  QHeaderView* h = view->horizontalHeader();
  EXPECT_EQ(h->offset(), view->horizontalScrollBar()->value()) << when;
  for (int c = 0; c < h->count(); ++c) {
    if (h->isSectionHidden(c)) continue;
    EXPECT_GE(h->sectionSize(c), h->sectionSizeHint(c)) << when << ": column " << c;
    EXPECT_EQ(h->sectionViewportPosition(c), view->columnViewportPosition(c)) << when << ": column " << c;
  }
}

class ArchiveFormTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!db.available()) GTEST_SKIP() << "no PostgreSQL server";
    auto archive = db.open();
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->assign("A0017", "Alice", at("2024-01-01 00:00"), std::nullopt), kOk);
    ASSERT_EQ(archive->assign("B0002", "Bob", at("2024-01-01 00:00"), std::nullopt), kOk);
    // Alice: a long quarter, one read-out a day; Bob: two, one of them
    // also in a copy with other bytes.
    for (int day = 0; day < 80; ++day)
      records.push_back(
          Readout("A0017", QDate(2024, 7, 1).addDays(day).toString("yyyy-MM-dd 08:00").toLatin1(), day));
    records.push_back(Readout("B0002", "2024-07-02 08:00", 100, "Q0413"));
    records.push_back(Readout("B0002", "2024-08-02 08:00", 101, "Q0413"));
    ImportResult r;
    ASSERT_EQ(archive->importRecords(records, QStringLiteral("COM1"), &r), kOk);
    conflicting = records.back();
    conflicting.ChannelTemps[2] += 1;
    ASSERT_EQ(archive->importRecords(std::vector<BlockRecord>{conflicting}, QStringLiteral("copy.dat"), &r),
              kOk);
    settings.database = db.url;
    settings.notificationLevel = float{records[5].MeasuredDose};
    form = std::make_unique<TArchiveForm>(settings);
    form->Model.clock = [] { return at("2024-09-30 12:00"); };
    form->show();
  }
  void chooseAlice() {
    form->SearchEdit->setText(QStringLiteral("ali"));
    ASSERT_EQ(form->EntryListView->model()->rowCount(), 1);
    form->EntryListView->setCurrentIndex(form->EntryListView->model()->index(0, 0));
    ASSERT_TRUE(form->Model.Chosen());
  }
  // Saves the chosen report and returns its text.
  QString savedReport(int kind, const QString& period, int* pages) {
    const QString path = dir.filePath(QStringLiteral("report%1.pdf").arg(kind));
    form->ReportComboBox->setCurrentIndex(kind);
    form->PeriodComboBox->setEditText(period);
    prompter.fileAnswers.push_back(path);
    form->SaveButton->click();
    *pages = quelm::test::PdfPages(path);
    EXPECT_EQ(form->StatusLabel->text(), QStringLiteral("Saved: %1, %2 pages").arg(path).arg(*pages));
    return quelm::test::PdfText(path);
  }

  ArchiveDb db{GetParam()};
  QTemporaryDir dir;
  quelm::test::ConfigScope config{dir};
  quelm::test::ScriptedPrompter prompter;
  ArchiveSettings settings;
  std::vector<BlockRecord> records;
  BlockRecord conflicting;
  std::unique_ptr<TArchiveForm> form;
};

TEST_P(ArchiveFormTest, ListsAndTotalsShowTheCoresFiguresUnderHeadersThatStayOverTheirColumns) {
  EXPECT_EQ(form->DatabaseDatLabel->text(), form->Model.Location());
  EXPECT_EQ(form->EntryListView->model()->rowCount(), 4);
  expectHeaderFits(form->ReadoutView, "empty");
  chooseAlice();
  EXPECT_EQ(form->PeriodView->model()->rowCount(), 1);
  ASSERT_EQ(form->ReadoutView->model()->rowCount(), 80);
  EXPECT_TRUE(form->ReadoutView->isColumnHidden(kColPerson)) << "a person's list need not name her";

  auto archive = db.open(ArchiveOptions{true});
  std::vector<PersonTotals> t;
  ASSERT_EQ(archive->totals(QStringLiteral("P0001"), at("2024-09-30 12:00"), &t), kOk);
  EXPECT_EQ(form->QuarterDatLabel->text(), DoseText(t[0].quarterToDate));
  EXPECT_EQ(form->YearDatLabel->text(), DoseText(t[0].yearToDate));
  EXPECT_EQ(form->LifetimeDatLabel->text(), DoseText(t[0].lifetime));
  EXPECT_EQ(form->ShareDatLabel->text(), ShareText(AnnualLimitShare(t[0].yearToDate, 20000)));
  EXPECT_EQ(form->LimitDatLabel->text(), DoseText(20000));
  EXPECT_EQ(form->TotalsGroupBox->title(), QStringLiteral("Totals at 30.09.2024"));

  // Scrolled to the right, then narrowed to August, then back.
  expectHeaderFits(form->ReadoutView, "listed");
  QScrollBar* bar = form->ReadoutView->horizontalScrollBar();
  form->resize(760, 640);
  QApplication::processEvents();
  ASSERT_GT(bar->maximum(), 0) << "the list is wider than its view";
  bar->setValue(bar->maximum());
  form->FromEdit->setText(QStringLiteral("01.08.2024"));
  form->ToEdit->setText(QStringLiteral("31.08.2024"));
  form->FilterButton->click();
  EXPECT_EQ(form->ReadoutView->model()->rowCount(), 31);
  QApplication::processEvents();
  expectHeaderFits(form->ReadoutView, "filtered while scrolled");
  bar->setValue(0);
  expectHeaderFits(form->ReadoutView, "scrolled back");
  form->FromEdit->setText(QStringLiteral("August"));
  form->FilterButton->click();
  EXPECT_EQ(prompter.messages.size(), 1u) << "a text that is no date is refused";
  EXPECT_EQ(form->ReadoutView->model()->rowCount(), 31);
}

TEST_P(ArchiveFormTest, TheBusyPointerShowsAndTheWindowPaintsWhileAQueryRuns) {
  int seen = 0;
  form->Model.whileQuerying = [&] {
    ++seen;
    ASSERT_TRUE(QApplication::overrideCursor());
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_FALSE(form->grab().isNull()) << "the window paints";
  };
  chooseAlice();
  EXPECT_GE(seen, 1);
  form->Model.whileQuerying = nullptr;
  EXPECT_FALSE(QApplication::overrideCursor()) << "the pointer is back";
  EXPECT_EQ(form->ReadoutView->model()->rowCount(), 80);
}

// The person box of an end cannot be scrolled (it is disabled): at the
// dialog's own size a long name reads whole, and the whole is its tooltip.
TEST_P(ArchiveFormTest, TheEndOfAPeriodShowsItsWearersLongNameWhole) {
  const QString name = QStringLiteral("Ana Mar\u00eda Fern\u00e1ndez-Oyarz\u00e1bal de los Santos");
  const WearPeriod period{
      QStringLiteral("A0017"), {QStringLiteral("P0042"), name}, at("2024-01-01 00:00"), {}};
  TWearPeriodForm dialog(form.get());
  int calls = 0;
  prompter.modalHandlers[QStringLiteral("WearPeriodForm")] = [&](QObject& w) {
    auto& f = static_cast<TWearPeriodForm&>(w);
    ++calls;
    f.show();
    QLineEdit* e = f.PersonComboBox->lineEdit();
    EXPECT_FALSE(e->isEnabled());
    EXPECT_EQ(e->cursorPosition(), 0) << "its id and the start of the name first";
    EXPECT_GE(e->width(), e->fontMetrics().horizontalAdvance(e->text()) + 4) << e->text().toStdString();
    EXPECT_EQ(f.PersonComboBox->toolTip(), e->text());
    f.hide();
    return int{mrCancel};
  };
  EXPECT_FALSE(dialog.AskEnd(period, QString()));
  EXPECT_EQ(calls, 1);
}

TEST_P(ArchiveFormTest, DialogsKeepTheirEntriesOnARefusalAndNameDatesAsTheWindowDoes) {
  chooseAlice();
  // A date that is none, then Bob's dosimeter, then one of her own.
  int calls = 0;
  prompter.modalHandlers[QStringLiteral("WearPeriodForm")] = [&](QObject& w) {
    auto& f = static_cast<TWearPeriodForm&>(w);
    switch (++calls) {
      case 1:
        EXPECT_EQ(f.PersonComboBox->currentText(), QStringLiteral("P0001 Alice"));
        EXPECT_EQ(f.FromEdit->text(), QStringLiteral("30.09.2024")) << "today, as the window writes dates";
        f.DosimeterEdit->setText(QStringLiteral("b0002"));
        f.FromEdit->setText(QStringLiteral("31.02.2024"));
        break;
      case 2:
        EXPECT_FALSE(f.RefusalLabel->isHidden());
        EXPECT_TRUE(f.RefusalLabel->text().contains(QStringLiteral("\"31.02.2024\" is no date")));
        EXPECT_EQ(f.DosimeterEdit->text(), QStringLiteral("b0002"));
        f.FromEdit->setText(QStringLiteral("01.08.2024"));
        break;
      case 3:
        EXPECT_TRUE(f.RefusalLabel->text().contains(QStringLiteral("overlaps")));
        EXPECT_TRUE(f.RefusalLabel->text().contains(QStringLiteral("P0002 Bob's from 01.01.2024")))
            << f.RefusalLabel->text().toStdString();
        EXPECT_EQ(f.DosimeterEdit->text(), QStringLiteral("b0002")) << "kept";
        EXPECT_EQ(f.FromEdit->text(), QStringLiteral("01.08.2024")) << "kept";
        EXPECT_EQ(f.PersonComboBox->currentText(), QStringLiteral("P0001 Alice")) << "kept";
        f.DosimeterEdit->setText(QStringLiteral("C0005"));
        break;
    }
    return int{mrOk};
  };
  form->AssignButton->click();
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(texts(form->PeriodView->model(), 0), QStringList({"A0017", "C0005"}));

  // A person under a taken id, then under her own; then renamed.
  calls = 0;
  prompter.modalHandlers[QStringLiteral("PersonForm")] = [&](QObject& w) {
    auto& f = static_cast<TPersonForm&>(w);
    if (++calls == 1) {
      f.IdEdit->setText(QStringLiteral("P0002"));
      f.NameEdit->setText(QStringLiteral("Carol"));
    } else {
      EXPECT_TRUE(f.RefusalLabel->text().contains(QStringLiteral("Bob")))
          << f.RefusalLabel->text().toStdString();
      EXPECT_EQ(f.NameEdit->text(), QStringLiteral("Carol"));
      f.IdEdit->setText(QStringLiteral("P0007"));
    }
    return int{mrOk};
  };
  form->AddPersonButton->click();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(form->StatusLabel->text(), QStringLiteral("New person: P0007 Carol"));
  EXPECT_EQ(form->Model.Chosen()->key, QStringLiteral("P0007"));
  prompter.modalHandlers[QStringLiteral("PersonForm")] = [&](QObject& w) {
    auto& f = static_cast<TPersonForm&>(w);
    EXPECT_FALSE(f.IdEdit->isEnabled()) << "an id never changes";
    f.NameEdit->setText(QStringLiteral("Carol Jones"));
    return int{mrOk};
  };
  form->RenamePersonButton->click();
  EXPECT_TRUE(texts(form->EntryListView->model(), 0).contains(QStringLiteral("Carol Jones (P0007)")));

  // Bob's period ends, not before it began.
  form->SearchEdit->setText(QStringLiteral("bob"));
  form->EntryListView->setCurrentIndex(form->EntryListView->model()->index(0, 0));
  form->PeriodView->setCurrentIndex(form->PeriodView->model()->index(0, 0));
  ASSERT_TRUE(form->EndPeriodButton->isEnabled());
  calls = 0;
  prompter.modalHandlers[QStringLiteral("WearPeriodForm")] = [&](QObject& w) {
    auto& f = static_cast<TWearPeriodForm&>(w);
    EXPECT_FALSE(f.DosimeterEdit->isEnabled());
    EXPECT_EQ(f.ToLabel->text(), QStringLiteral("&To:")) << "an end is a date; empty ends nothing";
    if (++calls == 2) {
      EXPECT_TRUE(f.RefusalLabel->text().contains(QStringLiteral("began on 01.01.2024, after 31.12.2023")))
          << f.RefusalLabel->text().toStdString();
    }
    f.ToEdit->setText(calls == 1 ? QStringLiteral("31.12.2023") : QStringLiteral("30.09.2024"));
    return int{mrOk};
  };
  form->EndPeriodButton->click();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(texts(form->PeriodView->model(), 2), QStringList{"30.09.2024"});

  // A wearer list.
  const QString list = dir.filePath(QStringLiteral("wearers.csv"));
  quelm::test::WriteFile(list, "person_id,name,dosimeter,from,to\nS1,Sam,D0001,2024-10-01,\n");
  prompter.fileAnswers.push_back(list);
  form->ImportWearersButton->click();
  EXPECT_EQ(
      form->StatusLabel->text(),
      QStringLiteral("wearers.csv: 1 new persons, 1 new periods, 0 periods ended, 0 lines held already"));
  EXPECT_TRUE(prompter.messages.empty()) << prompter.texts().join('\n').toStdString();
}

TEST_P(ArchiveFormTest, TotalsAreTakenAtThePeriodsEndOrADateTypedAndThePeriodsAreTheArchives) {
  QStringList offered;
  for (int i = 0; i < form->PeriodComboBox->count(); ++i) offered << form->PeriodComboBox->itemText(i);
  EXPECT_EQ(offered, QStringList({"2024Q3", "2024"}));
  chooseAlice();
  auto archive = db.open(ArchiveOptions{true});
  const struct {
    const char* period;  // chosen in the list, or nothing: typed
    const char* typed;
    const char* at;
  } cases[] = {{"2024", nullptr, "2024-12-31 23:59"},
               {nullptr, "31.07.2024", "2024-07-31 23:59"},
               {"2024Q3", nullptr, "2024-09-30 23:59"},
               {nullptr, "", "2024-09-30 12:00"}};
  for (const auto& c : cases) {
    if (c.period) {
      form->PeriodComboBox->setCurrentIndex(form->PeriodComboBox->findText(QLatin1String(c.period)));
      emit form->PeriodComboBox->activated(form->PeriodComboBox->currentIndex());
    } else {
      form->TotalsAtEdit->setText(QLatin1String(c.typed));
      emit form->TotalsAtEdit->editingFinished();
    }
    std::vector<PersonTotals> t;
    ASSERT_EQ(archive->totals(QStringLiteral("P0001"), at(c.at), &t), kOk);
    EXPECT_EQ(form->TotalsGroupBox->title(), QStringLiteral("Totals at ") + LocalDateText(at(c.at))) << c.at;
    EXPECT_EQ(form->YearDatLabel->text(), DoseText(t[0].yearToDate)) << c.at;
    EXPECT_EQ(form->QuarterDatLabel->text(), DoseText(t[0].quarterToDate)) << c.at;
  }
}

TEST_P(ArchiveFormTest, ConflictsHaveAPageOfTheirOwnAndReachTheMainWindow) {
  const int page = form->PageControl->indexOf(form->ConflictTabSheet);
  EXPECT_EQ(form->PageControl->tabText(page), QStringLiteral("&Conflicts (1)"));
  ASSERT_EQ(form->ConflictView->model()->rowCount(), 1);
  EXPECT_EQ(texts(form->ConflictView->model(), kColBlock), QStringList{"101"});
  std::vector<QByteArray> shown;
  form->ShowRecord = [&](const QByteArray& r, qint64) { shown.push_back(r); };
  EXPECT_FALSE(form->ShowConflictButton->isEnabled());
  form->ConflictView->setCurrentIndex(form->ConflictView->model()->index(0, 0));
  form->ShowConflictButton->click();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], QByteArray(reinterpret_cast<const char*>(&conflicting), 512));
  expectHeaderFits(form->ConflictView, "conflicts");
}

TEST_P(ArchiveFormTest, ReportsAreSavedAsPdfWithRealTextTotalsMarksAndRepeatedHeaders) {
  chooseAlice();
  int pages = 0;
  const QString text = savedReport(0, QStringLiteral("2024Q3"), &pages);
  ReportDocument d;
  QString detail;
  ASSERT_EQ(form->Model.BuildReport(false, QStringLiteral("2024Q3"), &d, &detail), kOk);
  EXPECT_EQ(pages, static_cast<int>(PaginateReport(d).size()));
  EXPECT_GE(pages, 2) << "80 read-outs do not fit one page";
  EXPECT_EQ(text.count(QStringLiteral("Read-out time")), pages) << "the column header on every page";
  for (const QString& expected :
       {QStringLiteral("Dose report"), QStringLiteral("Person: Alice (P0001)"),
        QStringLiteral("Period: 2024Q3"), QStringLiteral("01.07.2024 08:00"),
        QStringLiteral("18.09.2024 08:00"), QStringLiteral("Printed 30.09.2024 12:00"),
        QStringLiteral("Page %1 of %1").arg(pages), d.figures[0].second, d.figures[3].second,
        QStringLiteral("* at or above the notification level")})
    EXPECT_TRUE(text.contains(expected)) << expected.toStdString();

  const QString summary = savedReport(1, QStringLiteral("2024Q3"), &pages);
  EXPECT_EQ(pages, 1);
  EXPECT_TRUE(summary.contains(QStringLiteral("Service summary")));
  EXPECT_LT(summary.indexOf(QStringLiteral("Alice")), summary.indexOf(QStringLiteral("Bob")))
      << "the higher dose first";

  // The printer gets the very same pages.
  const QString printed = dir.filePath(QStringLiteral("printed.pdf"));
  prompter.modalHandlers[QStringLiteral("ReportPrintDialog")] = [&](QObject& w) {
    QPrinter* printer = static_cast<QPrintDialog&>(w).printer();
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(printed);
    return int{mrOk};
  };
  form->ReportComboBox->setCurrentIndex(0);
  form->PrintButton->click();
  EXPECT_EQ(quelm::test::PdfPages(printed), static_cast<int>(PaginateReport(d).size()));
  EXPECT_EQ(form->StatusLabel->text(),
            QStringLiteral("Printed: %1, %2 pages").arg(printed).arg(PaginateReport(d).size()));
  EXPECT_TRUE(quelm::test::PdfText(printed).contains(QStringLiteral("Person: Alice")));
  EXPECT_TRUE(prompter.messages.empty()) << prompter.texts().join('\n').toStdString();
}

TEST_P(ArchiveFormTest, EnterOnAReadOutShowsItsRecordAndImportsShowTheirCounts) {
  std::vector<QByteArray> shown;
  form->ShowRecord = [&](const QByteArray& r, qint64) { shown.push_back(r); };
  chooseAlice();
  form->ReadoutView->setFocus();
  form->ReadoutView->setCurrentIndex(form->ReadoutView->model()->index(3, 0));
  QTest::keyClick(form->ReadoutView, Qt::Key_Return);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], QByteArray(reinterpret_cast<const char*>(&records[3]), 512));

  const QString file = dir.filePath(QStringLiteral("more.dat"));
  ASSERT_EQ(WriteSampleDataFile(file, {300, 9, 0}), 0);
  prompter.fileAnswers.push_back(file + QStringLiteral("\n") + file);
  form->ImportButton->click();
  EXPECT_FALSE(form->ImportButton->isEnabled()) << "one import at a time";
  waitUntil([&] { return !form->Model.ImportProgress().running; }, WaitInput::Allowed);
  EXPECT_EQ(form->ImportResultMemo->toPlainText(),
            file + QStringLiteral(": 300 added, 0 already archived, 0 conflicting, 0 refused\n") + file +
                QStringLiteral(": 0 added, 300 already archived, 0 conflicting, 0 refused"));
  EXPECT_EQ(form->ImportGauge->value(), 600);
  EXPECT_TRUE(form->ImportButton->isEnabled());
}

TEST_P(ArchiveFormTest, EveryBarOfTheChartLeadsToItsReadOutInTimeOrder) {
  std::vector<QByteArray> shown;
  form->ShowRecord = [&](const QByteArray& r, qint64) {
    if (shown.empty() || shown.back() != r) shown.push_back(r);
  };
  chooseAlice();
  form->Model.SortBy(kColDose, true);  // the list's order is not the chart's
  QWidget* chart = form->DoseChart;
  ASSERT_GT(chart->width(), 400);
  for (int x = 0; x < chart->width(); ++x)
    QTest::mouseClick(chart, Qt::LeftButton, {}, QPoint(x, chart->height() * 2 / 3));
  ASSERT_EQ(shown.size(), 80u) << "each bar can be hit, none twice";
  for (size_t i = 0; i < shown.size(); ++i)
    EXPECT_EQ(shown[i], QByteArray(reinterpret_cast<const char*>(&records[i]), 512)) << i;
}

// Alice's read-out with error flags and one of a dosimeter nobody wears
// join Bob's conflicted read-out on the review list.
void AddReviewItems(const ArchiveDb& db) { ImportReviewItems(db, "2024-09-20 08:00", 200); }

TEST_P(ArchiveFormTest, TheReviewPageResolvesEachItemWithItsReasonAndTheCountsFollow) {
  AddReviewItems(db);
  ASSERT_EQ(form->Model.Open(), kOk);
  auto archive = db.open(ArchiveOptions{true});
  std::vector<ReadoutRow> core;
  ASSERT_EQ(archive->review(std::nullopt, &core), kOk);
  ASSERT_EQ(core.size(), 3u);
  QAbstractItemModel* items = form->ReviewView->model();
  ASSERT_EQ(items->rowCount(), 3);
  for (int c = 0; c < kReviewColumnCount; ++c)
    EXPECT_EQ(items->headerData(c, Qt::Horizontal).toString(), QLatin1String(kReviewColumns[c].title));
  EXPECT_EQ(form->PageControl->tabText(form->PageControl->indexOf(form->ReviewTabSheet)),
            QStringLiteral("Re&view (3)"));
  EXPECT_EQ(form->ReviewCountLabel->text(), QStringLiteral("3 read-outs await review"));
  const auto counts = [&] {
    int q = 0, y = 0;
    archive->openReviewCount(*ParseReportPeriod(QStringLiteral("2024Q3")), &q);
    archive->openReviewCount(*ParseReportPeriod(QStringLiteral("2024")), &y);
    return QStringLiteral("%1 in 2024Q3, %2 in 2024").arg(q).arg(y);
  };
  EXPECT_EQ(form->ReviewDatLabel->text(), counts());
  EXPECT_EQ(counts(), QStringLiteral("3 in 2024Q3, 3 in 2024"));
  chooseAlice();
  EXPECT_TRUE(
      form->ReadoutReviewLabel->text().startsWith(QStringLiteral("Awaiting review: 1 of those listed")))
      << form->ReadoutReviewLabel->text().toStdString();

  // Each action: OK without a reason keeps the dialog open; a re-evaluation
  // shows its dose before the second OK stores it.
  int calls = 0;
  double reevaluated = 0;
  prompter.modalHandlers[QStringLiteral("ResolutionForm")] = [&](QObject& w) {
    auto& f = static_cast<TResolutionForm&>(w);
    ++calls;
    const bool window = f.windowTitle() == QStringLiteral("Re-evaluate a read-out");
    EXPECT_EQ(f.StartEdit->isVisibleTo(&f), window);
    if (calls == 1) {
      f.ReasonEdit->clear();
      return int{mrOk};
    }
    if (calls == 2) {
      EXPECT_EQ(f.RefusalLabel->text(), QStringLiteral("A resolution needs its reason"));
      f.ReasonEdit->setText(QStringLiteral("checked with the service"));
      if (window) {
        EXPECT_TRUE(f.NewDoseDatLabel->text().startsWith(QStringLiteral("OK works out")));
        f.StartEdit->setText(QStringLiteral("12"));
        f.LengthEdit->setText(QStringLiteral("50"));
        f.NormFactEdit->setText(withUserDecimal(QStringLiteral("1.5")));
      }
      return int{mrOk};
    }
    EXPECT_TRUE(window) << "only a re-evaluation is asked a third time";
    EXPECT_EQ(f.ReasonEdit->text(), QStringLiteral("checked with the service")) << "kept";
    EXPECT_EQ(
        f.NewDoseDatLabel->text(),
        QStringLiteral("New dose of record: %1 (the reader's dose stays stored)").arg(DoseText(reevaluated)));
    return int{mrOk};
  };
  const struct {
    QPushButton* TArchiveForm::*button;
    ReadoutStatus after;
    int calls;
  } cases[] = {{&TArchiveForm::AcceptButton, ReadoutStatus::Accepted, 2},
               {&TArchiveForm::ReevaluateButton, ReadoutStatus::Reevaluated, 3},
               {&TArchiveForm::ExcludeButton, ReadoutStatus::Excluded, 2}};
  for (const auto& c : cases) {
    form->PageControl->setCurrentWidget(form->ReviewTabSheet);
    form->ReviewView->setCurrentIndex(items->index(0, 0));
    const ReadoutRow item = form->Model.ReviewRows()[0];
    ASSERT_EQ(archive->reevaluatedDose(item.id, {12, 50, 1.5}, &reevaluated), kOk);
    calls = 0;
    (form.get()->*c.button)->click();
    EXPECT_EQ(calls, c.calls);
    std::vector<ReadoutRow> rows;
    HistoryQuery h;
    h.dosimeter = item.dosimeter;
    ASSERT_EQ(archive->history(h, &rows), kOk);
    for (const ReadoutRow& r : rows)
      if (r.id == item.id) {
        EXPECT_EQ(r.status(), c.after) << item.dosimeter.toStdString();
      }
    EXPECT_TRUE(form->StatusLabel->text().startsWith(QStringLiteral("Read-out %1: ").arg(item.id)));
    EXPECT_EQ(form->ReviewDatLabel->text(), counts());
  }
  EXPECT_EQ(items->rowCount(), 0);
  EXPECT_EQ(form->PageControl->tabText(form->PageControl->indexOf(form->ReviewTabSheet)),
            QStringLiteral("Re&view"));
  EXPECT_EQ(form->ReviewDatLabel->text(), QStringLiteral("0 in 2024Q3, 0 in 2024"));

  // A notional dose: a dose that is none and a missing reason keep the dialog open.
  calls = 0;
  prompter.modalHandlers[QStringLiteral("NotionalForm")] = [&](QObject& w) {
    auto& f = static_cast<TNotionalForm&>(w);
    switch (++calls) {
      case 1:
        EXPECT_EQ(f.PersonComboBox->currentText(), QStringLiteral("P0001 Alice"));
        f.PeriodComboBox->setEditText(QStringLiteral("2024Q3"));
        f.DoseEdit->setText(QStringLiteral("a lot"));
        break;
      case 2:
        EXPECT_TRUE(f.RefusalLabel->text().contains(QStringLiteral("\"a lot\" is no dose")));
        f.DoseEdit->setText(withUserDecimal(QStringLiteral("12.5")));
        break;
      case 3:
        EXPECT_EQ(f.RefusalLabel->text(), QStringLiteral("A notional dose needs its reason"));
        f.ReasonEdit->setText(QStringLiteral("dosimeter lost"));
        break;
    }
    return int{mrOk};
  };
  form->NotionalButton->click();
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(form->StatusLabel->text(),
            QStringLiteral("Notional dose of P0001 Alice for 2024Q3: ") + DoseText(12.5));
  EXPECT_TRUE(prompter.messages.empty()) << prompter.texts().join('\n').toStdString();
}

TEST_P(ArchiveFormTest, TheChangesPageListsTheLogOfEverybodyOrOfTheChosenPerson) {
  auto archive = db.open(ArchiveOptions{true});
  QAbstractItemModel* items = form->LogView->model();
  for (int c = 0; c < kLogColumnCount; ++c)
    EXPECT_EQ(items->headerData(c, Qt::Horizontal).toString(), QLatin1String(kLogColumns[c].title));
  std::vector<LogEntry> all, alices;
  ASSERT_EQ(archive->changeLog({}, &all), kOk);
  LogQuery q;
  q.personId = QStringLiteral("P0001");
  ASSERT_EQ(archive->changeLog(q, &alices), kOk);
  ASSERT_LT(alices.size(), all.size());
  EXPECT_EQ(items->rowCount(), static_cast<int>(all.size()));
  EXPECT_FALSE(form->LogPersonCheckBox->isEnabled()) << "nobody chosen";
  chooseAlice();
  form->LogPersonCheckBox->click();
  EXPECT_EQ(items->rowCount(), static_cast<int>(alices.size()));
  EXPECT_EQ(
      form->LogCountLabel->text(),
      QStringLiteral("%1 change%2 of Alice (P0001)").arg(alices.size()).arg(alices.size() == 1 ? "" : "s"));
  EXPECT_EQ(texts(items, 4), [&] {
    QStringList what;
    for (const LogEntry& e : alices) what << e.what;
    return what;
  }());
  // A change read whole below the list, however wide its row.
  form->LogView->setCurrentIndex(items->index(0, 0));
  EXPECT_TRUE(form->LogDetailLabel->text().contains(QStringLiteral("\nWhat: ") + alices[0].what))
      << form->LogDetailLabel->text().toStdString();
  // The period's bounds as the window writes dates.
  EXPECT_TRUE(texts(items, 5).join(' ').contains(QStringLiteral("A0017 from 01.01.2024")))
      << texts(items, 5).join('|').toStdString();
  form->LogToEdit->setText(QStringLiteral("31.12.2000"));
  form->LogFilterButton->click();
  EXPECT_EQ(items->rowCount(), 0);
  form->LogToEdit->setText(QStringLiteral("yesterday"));
  form->LogFilterButton->click();
  EXPECT_EQ(prompter.messages.size(), 1u) << "a text that is no date is refused";
  expectHeaderFits(form->LogView, "log");
}

TEST_P(ArchiveFormTest, APeriodIsSignedWithItsOpenItemsOnlyByChoiceAndAChangeAfterwardsCorrectsItsReport) {
  form->PeriodComboBox->setEditText(QStringLiteral("2024Q3"));
  int calls = 0;
  prompter.modalHandlers[QStringLiteral("SignoffForm")] = [&](QObject& w) {
    auto& f = static_cast<TSignoffForm&>(w);
    if (++calls == 1) {
      EXPECT_TRUE(
          f.OpenItemsDatLabel->text().startsWith(QStringLiteral("1 read-out of 2024Q3 awaits review")))
          << f.OpenItemsDatLabel->text().toStdString();
      EXPECT_TRUE(f.WithOpenItemsCheckBox->isEnabled());
      f.SignedByEdit->setText(QStringLiteral("Dr R. Roe"));
    } else {
      EXPECT_TRUE(f.RefusalLabel->text().startsWith(ErrorMessage(kErrArchiveOpenItems).message))
          << f.RefusalLabel->text().toStdString();
      EXPECT_EQ(f.SignedByEdit->text(), QStringLiteral("Dr R. Roe")) << "kept";
      f.WithOpenItemsCheckBox->setChecked(true);
    }
    return int{mrOk};
  };
  form->SignButton->click();
  ASSERT_EQ(calls, 2);
  EXPECT_EQ(form->PageControl->currentWidget(), form->SignoffTabSheet);
  ASSERT_EQ(form->SignoffView->model()->rowCount(), 1);
  EXPECT_TRUE(
      form->StatusLabel->text().startsWith(QStringLiteral("Signed 2024Q3 by Dr R. Roe: 3 documents, with 1 "
                                                          "read-outs awaiting review")))
      << form->StatusLabel->text().toStdString();

  // The stored documents, byte for byte: the summary, and Alice's report.
  auto archive = db.open(ArchiveOptions{true});
  form->SignoffView->setCurrentIndex(form->SignoffView->model()->index(0, 0));
  for (const bool summary : {true, false}) {
    if (!summary) chooseAlice();
    form->ReportComboBox->setCurrentIndex(summary ? 1 : 0);
    const QString path =
        dir.filePath(summary ? QStringLiteral("signed-summary.pdf") : QStringLiteral("signed-alice.pdf"));
    prompter.fileAnswers.push_back(path);
    form->SaveSignedButton->click();
    QByteArray stored;
    ASSERT_EQ(archive->signedDocument(QStringLiteral("2024Q3"), summary ? QString() : QStringLiteral("P0001"),
                                      &stored),
              kOk);
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), stored);
    EXPECT_EQ(form->StatusLabel->text(),
              QStringLiteral("Saved: %1, %2 bytes as signed").arg(path).arg(stored.size()));
  }
  // Saved over the archive's own file, a document would replace the record.
  for (const QString& file : form->Model.Where().files()) {
    QFile archiveFile(file);
    ASSERT_TRUE(archiveFile.open(QIODevice::ReadOnly));
    const QByteArray before = archiveFile.readAll();
    archiveFile.close();
    const size_t shown = prompter.messages.size();
    prompter.fileAnswers.push_back(file);
    form->SaveSignedButton->click();
    ASSERT_EQ(prompter.messages.size(), shown + 1);
    EXPECT_TRUE(prompter.messages.back().text.contains(QStringLiteral(": the same file as ")));
    prompter.messages.pop_back();
    ASSERT_TRUE(archiveFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(archiveFile.readAll(), before);
  }

  // Bob's conflicted read-out excluded after the sign-off: his report of
  // the quarter is now a corrected one that says what changed.
  form->ReviewView->setCurrentIndex(form->ReviewView->model()->index(0, 0));
  prompter.modalHandlers[QStringLiteral("ResolutionForm")] = [&](QObject& w) {
    static_cast<TResolutionForm&>(w).ReasonEdit->setText(
        QStringLiteral("second read of a returned dosimeter"));
    return int{mrOk};
  };
  form->ExcludeButton->click();
  form->SearchEdit->setText(QStringLiteral("bob"));
  form->EntryListView->setCurrentIndex(form->EntryListView->model()->index(0, 0));
  int pages = 0;
  const QString text = savedReport(0, QStringLiteral("2024Q3"), &pages);
  if (qEnvironmentVariableIsSet("SHOW_PDF"))
    QFile::copy(dir.filePath(QStringLiteral("report0.pdf")), "/tmp/corrected.pdf");
  EXPECT_TRUE(text.contains(QStringLiteral("Corrected report"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Dr R. Roe")));
  EXPECT_TRUE(text.contains(QStringLiteral("review exclude, after sign-off"))) << text.toStdString();
  EXPECT_TRUE(prompter.messages.empty()) << prompter.texts().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Databases, ArchiveFormTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         quelm::test::backendName);

// --- A user who may only read ------------------------------------------------------

TEST(ArchiveFormRoles, AReadingRoleSeesEveryListAndEveryWritingButtonSaysItIsReadOnly) {
  ArchiveDb db{Backend::PostgreSQL};
  if (!db.available()) GTEST_SKIP() << "no PostgreSQL server";
  QTemporaryDir dir;
  quelm::test::ConfigScope config{dir};
  quelm::test::ScriptedPrompter prompter;
  std::vector<BlockRecord> records = {Readout("A0017", "2024-07-02 08:00", 1),
                                      Readout("C0009", "2024-07-03 08:00", 2)};
  {
    auto owner = db.open();
    ASSERT_TRUE(owner);
    ASSERT_EQ(owner->assign("A0017", "Alice", at("2024-01-01 00:00"), std::nullopt), kOk);
    ImportResult r;
    ASSERT_EQ(owner->importRecords(records, QStringLiteral("COM1"), &r), kOk);
    Signoff s;
    const ReportPeriod q3 = *ParseReportPeriod(QStringLiteral("2024Q3"));
    SignoffBasis basis;
    ASSERT_EQ(owner->signoffBasis(q3, &basis), kOk);
    ASSERT_EQ(owner->storeSignoff(q3, QStringLiteral("Dr Roe"), true, {{QString(), QByteArray("%PDF signed")}}, basis,
                                  &s),
              kOk);
  }
  const QString role = QStringLiteral("quelm_window_reader_%1").arg(::getpid());
  db.raw(QStringLiteral("DROP ROLE IF EXISTS %1").arg(role));
  ASSERT_TRUE(
      db.raw(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'read' IN ROLE pg_read_all_data").arg(role)));
  {
    ArchiveSettings settings;
    settings.database = db.url;
    settings.database.replace(QRegularExpression(QStringLiteral("//[^@]*@")),
                              QStringLiteral("//%1:read@").arg(role));
    TArchiveForm form(settings);
    form.Model.clock = [] { return at("2024-09-30 12:00"); };
    form.show();
    ASSERT_TRUE(form.Model.IsOpen());
    EXPECT_TRUE(form.Model.Actions().readOnly);
    EXPECT_TRUE(form.DatabaseDatLabel->text().endsWith(QStringLiteral(" (read-only for this user)")));
    // Every view answers.
    EXPECT_EQ(form.EntryListView->model()->rowCount(), 3);
    EXPECT_EQ(form.ReviewView->model()->rowCount(), 1) << "the unassigned read-out";
    EXPECT_GT(form.LogView->model()->rowCount(), 0);
    EXPECT_EQ(form.SignoffView->model()->rowCount(), 1);
    form.EntryListView->setCurrentIndex(form.EntryListView->model()->index(0, 0));
    ASSERT_EQ(form.Model.Chosen()->key, QStringLiteral("P0001"));
    EXPECT_EQ(form.ReadoutView->model()->rowCount(), 1);
    form.PeriodView->setCurrentIndex(form.PeriodView->model()->index(0, 0));
    form.ReviewView->setCurrentIndex(form.ReviewView->model()->index(0, 0));
    form.SignoffView->setCurrentIndex(form.SignoffView->model()->index(0, 0));

    // Every writing button: the one refusal, nothing asked, nothing tried.
    const ArchiveOutcome refusal = ReadOnlyRefusal(form.Model.Location());
    const QString said = ErrorMessage(kErrArchiveReadOnly).message + QStringLiteral(":\n") + refusal.detail;
    EXPECT_TRUE(said.contains(QStringLiteral("read-only:\nfor this user at")));
    for (QPushButton* b :
         {form.AddPersonButton, form.RenamePersonButton, form.AssignButton, form.EndPeriodButton,
          form.ImportWearersButton, form.ImportButton, form.AcceptButton, form.ReevaluateButton,
          form.ExcludeButton, form.NotionalButton, form.SignButton}) {
      prompter.clear();
      ASSERT_TRUE(b->isEnabled()) << b->objectName().toStdString();
      EXPECT_TRUE(b->toolTip().startsWith(QStringLiteral("Read-only for this user")))
          << b->objectName().toStdString();
      b->click();
      EXPECT_EQ(prompter.texts(), QStringList{said}) << b->objectName().toStdString();
      EXPECT_TRUE(prompter.modalWindows.isEmpty()) << b->objectName().toStdString();
      EXPECT_TRUE(prompter.fileRequests.empty()) << b->objectName().toStdString();
    }
    // The chart's "Adopt as dose of record…" as well.
    prompter.clear();
    form.AdoptDose(form.Model.Rows()[0].id, QByteArray(reinterpret_cast<const char*>(&records[0]), 512),
                   {10, 40, 1});
    EXPECT_EQ(prompter.texts(), QStringList{said});
    EXPECT_TRUE(prompter.modalWindows.isEmpty());

    // Reports and the signed documents work.
    prompter.clear();
    const QString path = dir.filePath(QStringLiteral("alice.pdf"));
    form.PeriodComboBox->setEditText(QStringLiteral("2024Q3"));
    prompter.fileAnswers.push_back(path);
    form.SaveButton->click();
    EXPECT_TRUE(quelm::test::PdfText(path).contains(QStringLiteral("Person: Alice (P0001)")));
    form.ReportComboBox->setCurrentIndex(1);
    prompter.fileAnswers.push_back(dir.filePath(QStringLiteral("signed.pdf")));
    form.SaveSignedButton->click();
    EXPECT_TRUE(form.StatusLabel->text().endsWith(QStringLiteral("11 bytes as signed")));
    EXPECT_TRUE(prompter.messages.empty()) << prompter.texts().join('\n').toStdString();
  }
  db.raw(QStringLiteral("DROP ROLE %1").arg(role));
}

// --- Documents people sign -----------------------------------------------------------

// Each word pdftotext finds, with its box in points.
struct PdfWord {
  QString text;
  double xMin, xMax;
  double pageWidth;
};
std::vector<PdfWord> pdfWords(const QString& path) {
  const QString html =
      quelm::test::RunPoppler(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, "-"});
  static const QRegularExpression page(QStringLiteral("<page width=\"([0-9.]+)\""));
  static const QRegularExpression word(QStringLiteral(
      "<word xMin=\"([0-9.]+)\" yMin=\"[0-9.]+\" xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">([^<]*)</word>"));
  std::vector<PdfWord> words;
  const double width = page.match(html).captured(1).toDouble();
  for (auto it = word.globalMatch(html); it.hasNext();) {
    const auto m = it.next();
    words.push_back({m.captured(3), m.captured(1).toDouble(), m.captured(2).toDouble(), width});
  }
  return words;
}

class ReportPdfTest : public ::testing::TestWithParam<Backend> {
 protected:
  ArchiveDb db{GetParam()};
  QTemporaryDir dir;
};

TEST_P(ReportPdfTest, SevenDigitDosesAndLongNamesAreNeverCutNorPrintedOutsideTheMargins) {
  if (!db.available()) GTEST_SKIP() << "no PostgreSQL server";
  auto archive = db.open();
  ASSERT_TRUE(archive);
  const QStringList names = {QStringLiteral("Maximilian-Alexander Oberhuber-Schonfeld"),
                             QStringLiteral("Anna-Katharina Wolkenstein-Trostburg von"),
                             QStringLiteral("Bartholomew Fitzgerald-Montgomery Junior")};
  std::vector<BlockRecord> records;
  for (int i = 0; i < names.size(); ++i) {
    ASSERT_EQ(names[i].size(), 40);
    const QString dosimeter = QStringLiteral("A000%1").arg(i);
    ASSERT_EQ(archive->addPerson({QStringLiteral("STAFF-2024-00000%1").arg(i), names[i]}), kOk);
    ASSERT_EQ(archive->assign(dosimeter, QStringLiteral("STAFF-2024-00000%1").arg(i), at("2024-01-01 00:00"),
                              std::nullopt),
              kOk);
    for (int k = 0; k < 6; ++k) {
      BlockRecord r =
          Readout(dosimeter.toLatin1().constData(),
                  QStringLiteral("2024-0%1-15 09:30").arg(k + 1).toLatin1().constData(), i * 10 + k);
      r.MeasuredDose = 2444175.38f + 1111111.0f * static_cast<float>(k);  // seven digits of µSv
      records.push_back(r);
    }
  }
  ImportResult imported;
  ASSERT_EQ(archive->importRecords(records, QStringLiteral("COM1"), &imported), kOk);
  ASSERT_EQ(imported.added, 18);
  ArchiveSettings settings;
  settings.notificationLevel = 3000000;  // half of them bold
  const ReportPeriod year = *ParseReportPeriod(QStringLiteral("2024"));
  ReportDocument person, summary;
  ASSERT_EQ(BuildPersonReport(*archive, QStringLiteral("STAFF-2024-000000"), year, settings,
                              at("2025-01-02 10:00"), &person),
            kOk);
  ASSERT_EQ(BuildSummaryReport(*archive, year, settings, at("2025-01-02 10:00"), &summary), kOk);
  for (const ReportDocument* d : {&person, &summary}) {
    const QString path = dir.filePath(d->title + QStringLiteral(".pdf"));
    QString detail;
    int pages = 0;
    ASSERT_EQ(WriteReportPdf(*d, path, &detail, &pages), kOk);
    EXPECT_EQ(pages, static_cast<int>(PaginateReport(*d).size()));
    const QString text = quelm::test::PdfText(path);
    EXPECT_FALSE(text.contains(QChar(0x2026))) << "nothing cut short:\n" << text.toStdString();
    if (qEnvironmentVariableIsSet("SHOW_PDF")) QFile::copy(path, "/tmp/" + d->title + ".pdf");
    // Every title, figure and cell in full, names perhaps over more lines.
    for (const auto& [caption, value] : d->figures) EXPECT_TRUE(text.contains(value)) << value.toStdString();
    for (const ReportColumn& c : d->columns) EXPECT_TRUE(text.contains(c.title)) << c.title.toStdString();
    static const QRegularExpression breaks(QStringLiteral("[ -]"));
    for (const ReportRow& row : d->rows)
      for (const QString& cell : row.cells)
        for (const QString& word : cell.split(breaks, Qt::SkipEmptyParts))
          EXPECT_TRUE(text.contains(word)) << word.toStdString();
    // Inside the printable area: the margins of the page, legend included.
    const double margin = report::kMargin / 25.4 * 72;
    for (const PdfWord& w : pdfWords(path)) {
      EXPECT_GE(w.xMin, margin - 1) << w.text.toStdString();
      EXPECT_LE(w.xMax, w.pageWidth - margin + 1) << w.text.toStdString();
    }
  }
  EXPECT_TRUE(std::count_if(person.figures.begin(), person.figures.end(), [](const auto& f) {
    return f.first == QStringLiteral("Share of the annual limit, year to date") &&
           f.second.endsWith(QStringLiteral(" %"));
  }));
  EXPECT_TRUE(summary.figures.back().second.endsWith(QStringLiteral(" %")))
      << "the summary's share is a share";
}

INSTANTIATE_TEST_SUITE_P(Databases, ReportPdfTest, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         quelm::test::backendName);

// A heading longer than a page (a corrected summary that lists many changed
// persons) goes on over the next pages, and the figures and the chart
// follow it there rather than off the page.
TEST(ReportPdf, AHeadingLongerThanAPageIsFollowedByEveryFigure) {
  QTemporaryDir dir;
  ReportDocument d;
  d.title = QStringLiteral("Service summary");
  for (int i = 0; i < 60; ++i)
    d.heading << QStringLiteral("Changed since the sign-off: person P%1").arg(i, 4, 10, QLatin1Char('0'));
  d.figures = {{QStringLiteral("Persons"), QStringLiteral("60")},
               {QStringLiteral("Dose of all persons in the period"), QStringLiteral("1.23 mSv")},
               {QStringLiteral("Highest share of the annual limit, year to date"), QStringLiteral("4.5 %")}};
  d.chart = DoseChartData{};
  d.columns = {{QStringLiteral("ID"), false, true}};
  d.rows = {{{QStringLiteral("P0001")}}};
  d.note = QStringLiteral("The note");
  d.printed = QStringLiteral("Printed today");
  const QString path = dir.filePath(QStringLiteral("long.pdf"));
  QString detail;
  int pages = 0;
  ASSERT_EQ(WriteReportPdf(d, path, &detail, &pages), kOk);
  EXPECT_GE(pages, 2);
  if (qEnvironmentVariableIsSet("SHOW_PDF")) QFile::copy(path, QStringLiteral("/tmp/long-heading.pdf"));
  const QString text = quelm::test::PdfText(path);
  QStringList expected = d.heading;
  for (const auto& [caption, value] : d.figures) expected << caption + QLatin1Char(':') << value;
  expected << QStringLiteral("Dose per read-out (left)") << QStringLiteral("P0001") << d.note;
  for (const QString& e : expected) EXPECT_TRUE(text.contains(e)) << e.toStdString();
  // Nothing over the footer: each page's last text above its footer line.
  for (const QString& page : text.split(QLatin1Char('\f'), Qt::SkipEmptyParts)) {
    const QStringList lines = page.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines.back().contains(QStringLiteral("Printed today")) &&
                lines.back().contains(QStringLiteral("Page ")))
        << lines.back().toStdString();
  }
}

// A name of many hyphenated parts breaks after its hyphens, and the IDs
// beside it keep their one line.
TEST(ReportTable, AHyphenatedNameBreaksAtItsHyphensAndLeavesTheIdsWhole) {
  ReportDocument d;
  d.columns = SummaryReportColumns();
  const QStringList numbers = {QStringLiteral("1234.56 µSv"),   QStringLiteral("12"),
                               QStringLiteral("1234.56 µSv"),   QStringLiteral("12345.67 µSv"),
                               QStringLiteral("123456.78 µSv"), QStringLiteral("61.73 %")};
  d.rows = {{QStringList{QString(), QStringLiteral("P0001"),
                         QStringLiteral("Anna Müller-Lüdenscheidt-Schwarzenberg-Hohenstein-Wittgenstein")} +
             numbers},
            {QStringList{QString(), QStringLiteral("P0002"), QStringLiteral("Bob")} + numbers}};
  const ReportTableLayout layout = LayOutReportTable(d);
  ASSERT_EQ(layout.rowLines.size(), 2u);
  EXPECT_EQ(layout.rowLines[1], 1) << "Bob's row";
  QFont font;
  font.setPointSizeF(9);
  EXPECT_GE(layout.widthsMm[1], QFontMetricsF(font).horizontalAdvance(QStringLiteral("P0001")) * 25.4 /
                                    QFontMetricsF(font).fontDpi());
  EXPECT_GT(layout.rowLines[0], 1) << "the name takes more lines";
  // A search of the PDF finds every ID.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("names.pdf"));
  QString detail;
  ASSERT_EQ(WriteReportPdf(d, path, &detail), kOk);
  if (qEnvironmentVariableIsSet("SHOW_PDF")) QFile::copy(path, QStringLiteral("/tmp/hyphenated.pdf"));
  const QString text = quelm::test::PdfText(path);
  for (const char* id : {"P0001", "P0002", "Schwarzenberg-"})
    EXPECT_TRUE(text.contains(QLatin1String(id))) << id;
}

TEST(DoseChart, BarsShowWholeAndTheLegendWrapsInsideItsArea) {
  DoseChartData c;
  c.from = at("2024-01-01 00:00");
  c.to = at("2024-12-31 23:59");
  c.annualLimit = 20000;
  c.doseTop = 1100;
  c.cumulativeTop = 22000;
  // The first and the last minute of the axis, and the middle.
  for (const char* t : {"2024-01-01 00:00", "2024-07-01 12:00", "2024-12-31 23:59"})
    c.points.push_back({at(t), 1000, 1000, false, 0});
  for (const int width : {900, 320}) {
    QImage image(width, 260, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QRect area(20, 10, width - 40, 240);
    {
      QPainter p(&image);
      PaintDoseChart(p, area, c);
    }
    // Nothing outside the area.
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (!area.contains(x, y)) {
          ASSERT_EQ(image.pixel(x, y), qRgb(255, 255, 255)) << width << ": " << x << "," << y;
        }
    // Three bars, each as wide as the others.
    std::vector<int> runs;
    bool in = false;
    const int y = area.bottom() - 40;
    for (int x = 0; x < image.width(); ++x) {
      const bool bar = image.pixel(x, y) == qRgb(70, 110, 170);
      if (bar && !in) runs.push_back(0);
      if (bar) ++runs.back();
      in = bar;
    }
    ASSERT_EQ(runs.size(), 3u) << width;
    EXPECT_NEAR(runs[0], runs[1], 1) << width << ": the first bar whole";
    EXPECT_NEAR(runs[2], runs[1], 1) << width << ": the last bar whole";
  }
}

// Every hint an entry of the archive's dialogs shows while it is empty reads
// whole at the dialog's own size: a hint cut short tells half of what to type.
TEST(ArchiveDialogs, EveryEntrysHintReadsWholeAtTheDialogsSize) {
  TWearPeriodForm wearPeriod;
  TPersonForm person;
  TResolutionForm resolution;
  TNotionalForm notional;
  TSignoffForm signoff;
  TArchiveOptionsGroupBox options;
  for (QWidget* dialog :
       std::initializer_list<QWidget*>{&wearPeriod, &person, &resolution, &notional, &signoff, &options}) {
    dialog->show();
    for (const QLineEdit* e : dialog->findChildren<QLineEdit*>()) {
      if (e->placeholderText().isEmpty() || !e->isVisible()) continue;
      // The frame and the edit's own margins take a few pixels of its width.
      EXPECT_GE(e->width() - 10, e->fontMetrics().horizontalAdvance(e->placeholderText()))
          << dialog->objectName().toStdString() << ": " << e->placeholderText().toStdString();
    }
    dialog->hide();
  }
}

// --- Options ----------------------------------------------------------------------------

TEST(ArchiveOptions, TheAddressIsShownWithoutItsPasswordAndTakenOverOnlyWhenItOpens) {
  QTemporaryDir dir;
  quelm::test::ConfigScope config(dir);
  quelm::test::ScriptedPrompter prompter;
  const QString first = dir.filePath(QStringLiteral("first.sqlite"));
  ArchiveSettings settings;
  settings.database = first;
  ASSERT_TRUE(WriteArchiveDatabase(configFilePath(), first));
  TArchiveForm form(settings);
  form.show();
  ASSERT_TRUE(form.Model.IsOpen());
  TArchiveOptionsGroupBox group;
  group.Open = [&](const ArchiveSettings& s) { return form.UseSettings(s); };
  EXPECT_EQ(group.InUseDatLabel->text(), first);
  for (const char* hint :
       {"sqlite:", "postgresql://user@host[:port]/dbname", "?host=/run/postgresql", "postgres://"})
    EXPECT_TRUE(group.HintLabel->text().contains(QLatin1String(hint))) << hint;
  const QString other = dir.filePath(QStringLiteral("other.sqlite"));
  const struct {
    QString typed;
    bool accepted;
    QString shown;     // in the edit afterwards
    QString says;      // on the refusal line
    QString database;  // in use and in the configuration file afterwards
  } cases[] = {
      {QStringLiteral("mysql://db/x"), false, QStringLiteral("mysql://db/x"),
       QStringLiteral("neither a file"), first},
      {dir.filePath(QStringLiteral("no/folder/a.sqlite")), false,
       dir.filePath(QStringLiteral("no/folder/a.sqlite")), QStringLiteral("does not exist"), first},
      {QStringLiteral("postgresql://ops:s3cret@127.0.0.1:1/dose"), false,
       QStringLiteral("postgresql://ops@127.0.0.1:1/dose"), ErrorMessage(kErrArchiveServer).message, first},
      {other, true, other, QString(), other},
      {other, true, other, QString(), other}};  // unchanged: nothing to take over
  for (const auto& c : cases) {
    group.DatabaseEdit->setText(c.typed);
    EXPECT_EQ(group.Accept(), c.accepted) << c.typed.toStdString();
    EXPECT_EQ(group.DatabaseEdit->text(), c.shown);
    EXPECT_EQ(group.RefusalLabel->isHidden(), c.says.isEmpty());
    EXPECT_TRUE(group.RefusalLabel->text().contains(c.says)) << group.RefusalLabel->text().toStdString();
    EXPECT_FALSE(group.RefusalLabel->text().contains(QStringLiteral("s3cret")));
    EXPECT_EQ(ReadArchiveSettings(configFilePath()).database, c.database) << c.typed.toStdString();
    EXPECT_EQ(form.Model.Location(), c.database) << "the archive in use";
    EXPECT_TRUE(form.Model.IsOpen());
    group.PasswordEdit->clear();
  }
  EXPECT_EQ(group.InUseDatLabel->text(), other);
  EXPECT_TRUE(prompter.messages.empty()) << prompter.texts().join('\n').toStdString();
  group.DatabaseEdit->setText(QStringLiteral("typed, then cancelled"));
  group.Load();
  EXPECT_EQ(group.DatabaseEdit->text(), other);

  // A configuration file that cannot be read is never overwritten, and the
  // operator is told so rather than left with an Ok that did nothing.
  ASSERT_TRUE(QFile::remove(configFilePath()));
  ASSERT_TRUE(QDir().mkdir(configFilePath()));
  group.DatabaseEdit->setText(first);
  EXPECT_FALSE(group.Accept());
  EXPECT_EQ(prompter.texts(), QStringList{"Unable to write to " + configFilePath()});
}

}  // namespace
