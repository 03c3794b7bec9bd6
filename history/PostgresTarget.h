#pragma once

#include <QString>

// A PostgreSQL server named as "postgresql://user:password@host:port/database", each part
// percent-decoded.
namespace utq::history {

struct PostgresTarget {
    QString host;
    int port = 5432;
    QString user;
    QString password;
    QString database;
    QString error; // why the text names no server; empty when it does

    // "host:port", as problems name it.
    QString place() const;
};

bool looksLikePostgres(const QString& text);
PostgresTarget parsePostgresTarget(const QString& text);
// The address as a problem may show it: without its password, even when it does not parse.
QString withoutPassword(const QString& text);

} // namespace utq::history
