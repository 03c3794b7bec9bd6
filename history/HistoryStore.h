#pragma once

#include "history/Sample.h"

#include <QHash>
#include <QSqlDatabase>
#include <QString>

#include <functional>

// The history's database through Qt SQL: one SQLite file, or a PostgreSQL server, with the same
// schema. A store is used from one thread only. It never deletes, moves or overwrites a file it
// cannot use: it says why and stays closed.
namespace utq::history {

// Where the history is kept: a file path, or "postgresql://user:password@host:port/database".
struct StoreTarget {
    QString text;
    bool isPostgres() const;
};

// The schema this build writes; a database of a newer one is left alone.
inline constexpr int kSchemaVersion = 2;

// How long what is kept lasts.
struct Retention {
    int sampleDays = 14;
    int hourDays = 400;
};

class HistoryStore {
public:
    enum class Mode {
        Closed,  // not usable: problem() says why
        Reading, // pages read it; another copy of the program writes it
        Writing, // this store writes it
    };

    // `connectionName`: Qt SQL's name of this store's connection, unique in the process.
    HistoryStore(StoreTarget target, QString connectionName);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    // Opens the database, makes or migrates its schema when it may write. `write`: false to
    // only read it. Returns the mode it is in.
    Mode open(bool write = true);
    Mode mode() const { return mode_; }
    // What is wrong, as a user reads it ("history.sqlite is not a database: …"); empty when
    // nothing is. A store that writes may have a problem and still be open (a full disk, a
    // server gone away): its writes fail until the problem passes.
    QString problem() const { return problem_; }

    // Writes `samples` and their hours' summaries in one transaction. False, with problem()
    // set, when nothing was written; the caller keeps them to write again.
    bool write(const QList<Sample>& samples);
    // Drops samples and summaries older than `retention` allows at `nowMs`.
    bool prune(qint64 nowMs, Retention retention = {});

    // One server's samples (when `withSamples`) and hourly summaries in [fromMs, toMs).
    Series read(const ServerKey& server, qint64 fromMs, qint64 toMs, bool withSamples);
    // Each of `servers`' samples since `sinceMs`, as peak players per `bucketMs`.
    QHash<ServerKey, QList<Bucket>> buckets(const QList<ServerKey>& servers, qint64 sinceMs,
                                            qint64 bucketMs);

private:
    // implementation's own
};

} // namespace utq::history
