#include "archive/ArchiveLocation.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>
#include <cmath>

#include "base/ErrorCodes.h"
#include "base/IniFile.h"

namespace quelm {

QString ArchiveLocation::displayText() const {
  if (kind == SQLite) return path;
  QString text = QStringLiteral("postgresql://");
  if (!user.isEmpty()) text += user + QLatin1Char('@');
  const bool socket = host.startsWith(QLatin1Char('/'));
  if (!socket) text += host + QLatin1Char(':') + QString::number(port);
  text += QLatin1Char('/') + database;
  if (socket) text += QStringLiteral("?host=") + host;
  return text;
}

int ParseArchiveLocation(const QString& text, ArchiveLocation* location, QString* error) {
  ArchiveLocation l;
  const QString t = text.trimmed();
  const auto refuse = [error](const QString& why) {
    *error = why;
    return int{kErrArchiveAddress};
  };
  if (t.isEmpty()) {
    l.path = DefaultArchivePath();
  } else if (t.startsWith(QStringLiteral("postgresql://")) || t.startsWith(QStringLiteral("postgres://"))) {
    // By hand rather than QUrl: a socket host ("user@/db?host=/run/x") and
    // passwords with reserved characters are common in such addresses.
    static const QRegularExpression re(QStringLiteral(
        "^postgres(?:ql)?://(?:([^:@/]*)(?::([^@/]*))?@)?([^:/?]*)(?::([0-9]{1,5}))?/([^?/]+)(?:\\?(.*))?$"));
    const QRegularExpressionMatch m = re.match(t);
    if (!m.hasMatch())
      return refuse(QStringLiteral("a server address reads postgresql://user[:password]@host[:port]/dbname"));
    const auto decoded = [](const QString& s) { return QUrl::fromPercentEncoding(s.toUtf8()); };
    l.kind = ArchiveLocation::PostgreSQL;
    l.user = decoded(m.captured(1));
    l.password = decoded(m.captured(2));
    l.host = decoded(m.captured(3));
    l.database = decoded(m.captured(5));
    if (!m.captured(4).isEmpty()) {
      l.port = m.captured(4).toInt();
      if (l.port < 1 || l.port > 65535) return refuse(QStringLiteral("the port must be 1 to 65535"));
    }
    const QUrlQuery query(m.captured(6));
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
      if (key != QLatin1String("host"))
        return refuse(QStringLiteral("unknown address option \"%1\"").arg(key));
      l.host = value;
    }
    if (l.host.isEmpty()) l.host = QStringLiteral("localhost");
  } else {
    l.path = t.startsWith(QStringLiteral("sqlite:")) ? t.mid(7) : t;
    if (l.path.isEmpty()) return refuse(QStringLiteral("sqlite: needs a file name"));
    if (l.path.contains(QStringLiteral("://")))
      return refuse(QStringLiteral("\"%1\" is neither a file nor a postgresql:// address").arg(t));
  }
  *location = l;
  return kOk;
}

QString DefaultArchivePath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/quelm/archive.sqlite");
}

ArchiveSettings ReadArchiveSettings(const QString& configPath) {
  ArchiveSettings s;
  const IniFile ini(configPath);
  const QString section = QStringLiteral("Dose archive");
  s.database = ini.ReadString(section, QStringLiteral("Database"), QString());
  s.archiveDownloads = ini.ReadInteger(section, QStringLiteral("ArchiveDownloads"), 1) != 0;
  const auto level = [&](const char* key, double fallback) {
    const double v = ini.ReadFloat(section, QLatin1String(key), fallback);
    return std::isfinite(v) && v > 0 ? v : fallback;
  };
  s.notificationLevel = level("NotificationLevel", s.notificationLevel);
  s.annualLimit = level("AnnualLimit", s.annualLimit);
  return s;
}

bool WriteArchiveDatabase(const QString& configPath, const QString& database) {
  IniFile ini(configPath);
  if (ini.status() == IniFile::LoadStatus::Unreadable) return false;
  ini.WriteString(QStringLiteral("Dose archive"), QStringLiteral("Database"), database.trimmed());
  return ini.UpdateFile();
}

}  // namespace quelm
