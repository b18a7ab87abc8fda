// quelm-cli archive: the dose archive from scripts: importing data files,
// wear periods, a person's or dosimeter's history, totals, alerts, and the
// check of what is stored. Every rule is the archive core's; this file only
// reads the command line and prints.
#include <QFileInfo>
#include <QGuiApplication>
#include <cmath>

#include "Cli.h"
#include "archive/Archive.h"
#include "archive/ArchiveReport.h"
#include "archive/ArchiveText.h"
#include "archive/ReportPainter.h"
#include "base/ErrorCodes.h"

namespace quelm::cli {
namespace {

const QString kCommand = QStringLiteral("archive");

QString archiveContext(const ArchiveLocation& location, const QString& detail) {
  return detail.isEmpty() ? location.displayText() : location.displayText() + QStringLiteral(": ") + detail;
}

// The archive named by --db, else by the configuration file, else the
// default file; nothing after printing why.
std::unique_ptr<DoseArchive> openArchive(CliIO& io, const std::optional<QString>& db, int* exitCode) {
  const ArchiveSettings settings = ReadArchiveSettings(io.configPath);
  ArchiveLocation location;
  QString error;
  if (ParseArchiveLocation(db.value_or(settings.database), &location, &error)) {
    *exitCode = usageError(io, kCommand, error);
    return nullptr;
  }
  int code = kOk;
  QString detail;
  auto archive = DoseArchive::open(location, ArchiveOptions{}, &code, &detail);
  if (!archive) *exitCode = failure(io, code, archiveContext(location, detail));
  return archive;
}

int archiveFailure(CliIO& io, const DoseArchive& archive, int code) {
  return failure(io, code, archiveContext(archive.location(), archive.errorDetail()));
}

// --name DATE, checked; *bad set when it is there but no date.
std::optional<QDateTime> dateOption(Args& args, const QString& name, bool upperBound) {
  const std::optional<QString> text = args.value(name);
  if (!text) return std::nullopt;
  const std::optional<QDateTime> time = ParseArchiveTime(*text, upperBound);
  if (!time)
    args.fail(QStringLiteral("%1 takes YYYY-MM-DD or \"YYYY-MM-DD HH:MM\", not \"%2\"").arg(name, *text));
  return time;
}

void printRows(CliIO& io, const std::vector<ReadoutRow>& rows, bool csv) {
  const char* end = csv ? "\r\n" : "\n";
  io.out << (csv ? ReadoutCsvHeader() : ReadoutTextHeader()) << end;
  for (const ReadoutRow& r : rows) io.out << (csv ? ReadoutCsvRow(r) : ReadoutTextRow(r)) << end;
  io.out.flush();
}

int runImport(Args& args, CliIO& io, const std::optional<QString>& db) {
  const QStringList files = args.positional();
  if (!args.ok()) return usageError(io, kCommand, args.error());
  if (files.isEmpty()) return usageError(io, kCommand, QStringLiteral("archive import needs data files"));
  int exitCode = kExitOk;
  auto archive = openArchive(io, db, &exitCode);
  if (!archive) return exitCode;
  // Each file is one transaction; one that fails leaves the others archived.
  for (const QString& file : files) {
    ImportResult result;
    const int rc = archive->importFile(file, &result);
    if (rc == kOk || rc == kErrFileRead) {
      io.out << ImportLine(file, result) << "\n";
      for (const ReadoutFields& f : result.conflicting) io.out << ConflictLine(file, f) << "\n";
    }
    io.out.flush();
    if (rc) exitCode = archiveFailure(io, *archive, rc);
  }
  return exitCode;
}

int runAssign(Args& args, CliIO& io, const std::optional<QString>& db) {
  const std::optional<QDateTime> from = dateOption(args, QStringLiteral("--from"), false);
  const std::optional<QDateTime> to = dateOption(args, QStringLiteral("--to"), true);
  const QStringList words = args.positional();
  if (words.size() != 2) args.fail(QStringLiteral("archive assign needs a DOSIMETER and a PERSON"));
  if (!from && args.ok()) args.fail(QStringLiteral("--from DATE is needed"));
  if (words.size() == 2 && (words[0].trimmed().isEmpty() || words[0].trimmed().size() > 5))
    args.fail(QStringLiteral("a dosimeter is its type letter and serial, up to 5 characters, not \"%1\"")
                  .arg(words[0]));
  if (words.size() == 2 && words[1].trimmed().isEmpty()) args.fail(QStringLiteral("the person needs a name"));
  if (from && to && *to < *from) args.fail(QStringLiteral("--to lies before --from"));
  if (!args.ok()) return usageError(io, kCommand, args.error());
  int exitCode = kExitOk;
  auto archive = openArchive(io, db, &exitCode);
  if (!archive) return exitCode;
  const WearPeriod period{words[0].trimmed(), words[1].trimmed(), *from, to};
  if (const int rc = archive->assign(period)) return archiveFailure(io, *archive, rc);
  io.out << period.dosimeter << ": " << period.person << " from " << ArchiveTimeText(period.from)
         << (to ? QStringLiteral(" to ") + ArchiveTimeText(*to) : QStringLiteral(" on")) << Qt::endl;
  return kExitOk;
}

int runHistory(Args& args, CliIO& io, const std::optional<QString>& db) {
  HistoryQuery query;
  query.dosimeter = args.value(QStringLiteral("--dosimeter")).value_or(QString()).trimmed();
  query.person = args.value(QStringLiteral("--person")).value_or(QString()).trimmed();
  query.from = dateOption(args, QStringLiteral("--from"), false);
  query.to = dateOption(args, QStringLiteral("--to"), true);
  const bool csv = args.flag(QStringLiteral("--csv"));
  if (!args.positional().isEmpty()) args.fail(QStringLiteral("archive history takes no other arguments"));
  if (query.dosimeter.isEmpty() == query.person.isEmpty())
    args.fail(QStringLiteral("choose one of --dosimeter ID and --person NAME"));
  if (!args.ok()) return usageError(io, kCommand, args.error());
  int exitCode = kExitOk;
  auto archive = openArchive(io, db, &exitCode);
  if (!archive) return exitCode;
  std::vector<ReadoutRow> rows;
  if (const int rc = archive->history(query, &rows)) return archiveFailure(io, *archive, rc);
  printRows(io, rows, csv);
  return kExitOk;
}

int runTotals(Args& args, CliIO& io, const std::optional<QString>& db) {
  const QString person = args.value(QStringLiteral("--person")).value_or(QString()).trimmed();
  const std::optional<QDateTime> at = dateOption(args, QStringLiteral("--at"), true);
  const bool csv = args.flag(QStringLiteral("--csv"));
  if (!args.positional().isEmpty()) args.fail(QStringLiteral("archive totals takes no other arguments"));
  if (!args.ok()) return usageError(io, kCommand, args.error());
  int exitCode = kExitOk;
  auto archive = openArchive(io, db, &exitCode);
  if (!archive) return exitCode;
  const QDateTime when = at.value_or(ArchiveNow());
  std::vector<PersonTotals> totals;
  if (const int rc = archive->totals(person, when, &totals)) return archiveFailure(io, *archive, rc);
  const double limit = ReadArchiveSettings(io.configPath).annualLimit;
  if (csv) {
    io.out << TotalsCsvHeader() << "\r\n";
    for (const PersonTotals& t : totals) io.out << TotalsCsvRow(t, limit) << "\r\n";
  } else {
    io.out << "Totals up to " << ArchiveTimeText(when) << " (quarter from "
           << ArchiveTimeText(QuarterStart(when)) << ", year from " << ArchiveTimeText(YearStart(when))
           << ")\n"
           << TotalsTextHeader() << "\n";
    for (const PersonTotals& t : totals) io.out << TotalsTextRow(t, limit) << "\n";
  }
  io.out.flush();
  return kExitOk;
}

int runAlerts(Args& args, CliIO& io, const std::optional<QString>& db) {
  const std::optional<QDateTime> from = dateOption(args, QStringLiteral("--from"), false);
  const std::optional<QString> levelText = args.value(QStringLiteral("--level"));
  const bool csv = args.flag(QStringLiteral("--csv"));
  if (!args.positional().isEmpty()) args.fail(QStringLiteral("archive alerts takes no other arguments"));
  double level = ReadArchiveSettings(io.configPath).notificationLevel;
  if (levelText) {
    bool ok = false;
    level = levelText->toDouble(&ok);
    if (!ok || !(level > 0) || !std::isfinite(level))
      args.fail(QStringLiteral("--level takes a dose in uSv above 0, not \"%1\"").arg(*levelText));
  }
  if (!args.ok()) return usageError(io, kCommand, args.error());
  int exitCode = kExitOk;
  auto archive = openArchive(io, db, &exitCode);
  if (!archive) return exitCode;
  std::vector<ReadoutRow> rows;
  if (const int rc = archive->alerts(from, level, &rows)) return archiveFailure(io, *archive, rc);
  printRows(io, rows, csv);
  return kExitOk;
}

int runCheck(Args& args, CliIO& io, const std::optional<QString>& db) {
  if (!args.positional().isEmpty()) args.fail(QStringLiteral("archive check takes no arguments"));
  if (!args.ok()) return usageError(io, kCommand, args.error());
  int exitCode = kExitOk;
  auto archive = openArchive(io, db, &exitCode);
  if (!archive) return exitCode;
  CheckReport report;
  if (const int rc = archive->check(&report)) return archiveFailure(io, *archive, rc);
  for (const QString& fault : report.faults) io.out << fault << "\n";
  io.out << report.readouts << " read-outs, " << report.conflicts << " conflicts, " << report.periods
         << " wear periods checked: "
         << (report.faults.isEmpty() ? QStringLiteral("no faults")
                                     : QString::number(report.faults.size()) + QStringLiteral(" faults"))
         << Qt::endl;
  if (!report.faults.isEmpty()) return failure(io, kErrArchiveFaults, archive->location().displayText());
  return kExitOk;
}

int runReport(Args& args, CliIO& io, const std::optional<QString>& db) {
  const std::optional<QString> person = args.value(QStringLiteral("--person"));
  const bool all = args.flag(QStringLiteral("--all"));
  const std::optional<QString> periodText = args.value(QStringLiteral("--period"));
  const std::optional<QString> pdf = args.value(QStringLiteral("--pdf"));
  if (!args.positional().isEmpty()) args.fail(QStringLiteral("archive report takes no other arguments"));
  if (person.has_value() == all) args.fail(QStringLiteral("choose one of --person NAME and --all"));
  if (person && person->trimmed().isEmpty()) args.fail(QStringLiteral("the person needs a name"));
  std::optional<ReportPeriod> period;
  if (!periodText)
    args.fail(QStringLiteral("--period 2026Q3 or --period 2026 is needed"));
  else if (!(period = ParseReportPeriod(*periodText)))
    args.fail(
        QStringLiteral("--period takes a quarter (2026Q3) or a year (2026), not \"%1\"").arg(*periodText));
  if (!pdf || pdf->isEmpty()) args.fail(QStringLiteral("--pdf OUT.pdf is needed"));
  if (!args.ok()) return usageError(io, kCommand, args.error());
  // Text in a PDF needs fonts, which only a GUI application (offscreen) has.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    return fail(io,
                QStringLiteral("archive report needs the program's graphics libraries (no GUI application)"));
  int exitCode = kExitOk;
  auto archive = openArchive(io, db, &exitCode);
  if (!archive) return exitCode;
  const ArchiveSettings settings = ReadArchiveSettings(io.configPath);
  ReportDocument document;
  const int rc =
      all ? BuildSummaryReport(*archive, *period, settings, ArchiveNow(), &document)
          : BuildPersonReport(*archive, person->trimmed(), *period, settings, ArchiveNow(), &document);
  if (rc == kErrArchiveNoPerson) return failure(io, rc, person->trimmed());
  if (rc) return archiveFailure(io, *archive, rc);
  QString detail;
  if (const int wrc = WriteReportPdf(document, *pdf, &detail)) return failure(io, wrc, detail);
  io.out << *pdf << ": " << PaginateReport(document).size() << " pages, " << document.rows.size() << " rows"
         << Qt::endl;
  return kExitOk;
}

int run(Args& args, CliIO& io) {
  const std::optional<QString> db = args.value(QStringLiteral("--db"));
  const QStringList& words = args.remaining();
  const QString sub = words.isEmpty() ? QString() : words.first();
  const struct {
    const char* name;
    int (*run)(Args&, CliIO&, const std::optional<QString>&);
  } kSubcommands[] = {{"import", runImport}, {"assign", runAssign}, {"history", runHistory},
                      {"totals", runTotals}, {"alerts", runAlerts}, {"check", runCheck},
                      {"report", runReport}};
  for (const auto& s : kSubcommands)
    if (sub == QLatin1String(s.name)) {
      Args rest(words.mid(1));
      if (!args.ok()) return usageError(io, kCommand, args.error());
      return s.run(rest, io, db);
    }
  return usageError(io, kCommand,
                    sub.isEmpty() ? QStringLiteral("archive needs what to do")
                                  : QStringLiteral("unknown archive command \"%1\"").arg(sub));
}

const CommandRegistrar registrar(
    {"archive",
     "archive [--db URL] import FILE.dat... | assign DOSIMETER PERSON --from DATE [--to DATE] | "
     "history (--dosimeter ID | --person NAME) [--from DATE] [--to DATE] [--csv] | "
     "totals [--person NAME] [--at DATE] [--csv] | alerts [--from DATE] [--level USV] [--csv] | check | "
     "report (--person NAME | --all) --period 2026Q3|2026 --pdf OUT.pdf",
     "the dose archive: import data files (each read-out once), assign dosimeters to persons for wear "
     "periods, a dosimeter's or person's read-outs, quarter-to-date, year-to-date and lifetime totals, "
     "read-outs at or above a level, the check of what is stored, and a person's dose report or the "
     "service summary of a quarter or a year as PDF. URL: sqlite:PATH, a path, or "
     "postgresql://user[:password]@host[:port]/dbname; by default [Dose archive] Database of the "
     "configuration file, else quelm/archive.sqlite in the user's data folder. Dates: YYYY-MM-DD or "
     "\"YYYY-MM-DD HH:MM\" in the reader's time; a date alone as an upper bound takes in the whole day",
     run});

}  // namespace
}  // namespace quelm::cli
