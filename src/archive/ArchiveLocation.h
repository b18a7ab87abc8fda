#pragma once
// Where the dose archive lives and how it is configured: an SQLite file (the
// default, under the user's data folder) or a PostgreSQL server shared by the
// readers and workstations of a service; the notification level and annual
// limit beside it. Read from the configuration file's [Dose archive] section
// and from the command line's --db.

#include <QString>
#include <QStringList>
#include <optional>

namespace quelm {

struct ArchiveLocation {
  enum Kind { SQLite, PostgreSQL };
  Kind kind = SQLite;
  QString path;  // SQLite: the file
  // PostgreSQL: without a password the server's client library looks in
  // PGPASSWORD and the password file (~/.pgpass), as every client does.
  QString host;  // a name, an address or a socket folder ("/run/postgresql")
  int port = 5432;
  QString user;
  QString password;
  QString database;

  // What messages and the "source" of a read-out show: never the password.
  QString displayText() const;
  // The files that hold the archive, which nothing else may be written
  // over: SQLite's file; none for a server.
  QStringList files() const { return kind == SQLite ? QStringList{path} : QStringList{}; }
};

// "sqlite:PATH", a bare path, or
// "postgresql://user[:password]@host[:port]/dbname[?host=/socket/folder]"
// ("postgres://" too; user, password and name percent-encoded). Better than
// a password in the address: the server's password file (~/.pgpass) or
// PGPASSWORD, which the client library reads when the address holds none.
// Empty text means the default file; an archive in memory is refused. An
// address without a password gets the one kept for the session, if any
// (KeepSessionPassword).
// kOk, or kErrArchiveAddress with *error saying why (never the text,
// which may hold a password).
int ParseArchiveLocation(const QString& text, ArchiveLocation* location, QString* error);

// quelm/archive.sqlite under the user's data folder (XDG data home).
QString DefaultArchivePath();

// --- The password of a server, never shown or stored with its address.
// What the options window shows and the configuration file keeps: the
// address as typed without its password, which goes into *password (empty
// when it held none). A text that is no server address is returned as it is.
QString AddressWithoutPassword(const QString& text, QString* password);
// The usual PostgreSQL password file: PGPASSFILE, or ~/.pgpass.
QString PasswordFilePath();
// Puts the password of the location's server, port, database and user
// into the password file, replacing a line for the same four; the file is
// made readable by its owner only (the client library ignores it
// otherwise). False, with *error naming the file and why, when it could
// not be written.
bool StorePassword(const ArchiveLocation& location, const QString& password, QString* error);
// A password kept in this program's memory only, for as long as it runs:
// ParseArchiveLocation gives it to an address of that server, port,
// database and user that holds none. An empty password forgets it.
void KeepSessionPassword(const ArchiveLocation& location, const QString& password);

struct ArchiveSettings {
  QString database;                 // empty: the default file
  bool archiveDownloads = true;     // the window's downloads are archived
  double notificationLevel = 1000;  // uSv per read-out
  double annualLimit = 20000;       // uSv per year, shown beside yearly totals
  // Percent: a read-out whose recomputed dose differs from the reader's by
  // more goes on the review list. None (the default): never.
  std::optional<double> recomputeTolerance;
  // Percent: a read-out batch whose control ratio (measured/known) lies
  // beyond 1 +- it is out of limits, in place of 3 standard deviations of
  // the batches before it. None (the default): the standard deviations.
  std::optional<double> controlTolerance;
  // One line for each key that is there but unusable and so keeps its
  // default, naming the file, the key and the text, for the program to show.
  QStringList problems;
};

// The [Dose archive] section of a configuration file: Database,
// ArchiveDownloads (0 switches it off), NotificationLevel, AnnualLimit,
// RecomputeTolerance, ControlTolerance; reals with a decimal point whatever
// the user's settings (a comma where the text holds no point).
// A missing file, key or unusable value keeps the default; an unusable
// value is also named in problems.
ArchiveSettings ReadArchiveSettings(const QString& configPath);

// What makes the configuration file, or a setting of it, unusable: one
// line each, said once at start by the window's log and by quelm-cli.
QStringList ConfigurationProblems(const QString& configPath);
// Writes [Dose archive] Database, keeping every other key of the file.
// False when the file could not be written, for the caller to report
// (reportUnableToWrite); a file that cannot be read is not written at all.
bool WriteArchiveDatabase(const QString& configPath, const QString& database);

}  // namespace quelm
