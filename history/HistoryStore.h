#pragma once

#include "history/Sample.h"
#include "history/Schema.h"

#include <QHash>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLockFile;
class QSqlQuery;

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
    // Closes the connection and lets go of the file; open() may open it again.
    void close();
    Mode mode() const { return mode_; }
    // Whether what keeps it from writing may pass (a server unreachable, another program's
    // lock, a full disk), so that writing again later is worth it. False for a damaged file,
    // a folder, a newer schema: those stay as they are until the user acts.
    bool mayOpenLater() const { return mayOpenLater_; }
    // What is wrong, as a user reads it ("history.sqlite is not a database: …"); empty when
    // nothing is. A store that writes may have a problem and still be open (a full disk, a
    // server gone away): its writes fail until the problem passes.
    QString problem() const { return problem_; }

    // Writes `samples` and their hours' summaries in one transaction. False, with problem()
    // set, when nothing was written; the caller keeps them to write again.
    bool write(const QList<Sample>& samples);
    // Drops samples and summaries older than `retention` allows at `nowMs`.
    bool prune(qint64 nowMs, Retention retention = {});

    // One server's samples (when `withSamples`) in [fromMs, toMs), oldest first; the hours
    // that overlap the range, and the time of each map played in them, longest first.
    Series read(const ServerKey& server, qint64 fromMs, qint64 toMs, bool withSamples);
    // Each of `servers`' samples since `sinceMs`, as peak players per `bucketMs` (buckets that
    // hold samples, oldest first; each bucket starts at a multiple of `bucketMs`).
    QHash<ServerKey, QList<Bucket>> buckets(const QList<ServerKey>& servers, qint64 sinceMs,
                                            qint64 bucketMs);

private:
    Mode openSqlite(bool write);
    Mode openPostgres(bool write);
    Mode closedFor(const QString& problem, bool mayOpenLater);
    // Makes or migrates the schema of the open connection; false with the store closed.
    bool prepareSchema();
    bool readyToWrite();
    bool readyToRead();
    // Sets problem() (and closes the store, when it should) for a failed statement.
    void noteFailure(const QSqlError& error);
    bool beginWriting(QSqlError& error);
    void rollBack();
    bool writeRows(const QList<Sample>& samples, QSqlError& error);
    // Leaves out of `samples` those of the unconfirmed batch, when the server did commit it.
    bool dropCommitted(QList<Sample>& samples, QSqlError& error);
    std::optional<qint64> serverId(const ServerKey& server, bool create, QSqlError& error);
    QSqlDatabase database() const;
    QString place() const;

    StoreTarget target_;
    Dialect dialect_ = Dialect::Sqlite;
    QString connectionName_;
    Mode mode_ = Mode::Closed;
    QString problem_;
    bool wantsToWrite_ = false;
    bool mayOpenLater_ = false;
    int schemaVersion_ = 0;
    std::unique_ptr<QLockFile> lock_;
    QHash<ServerKey, qint64> serverIds_;
    // A batch whose COMMIT went out on a connection that broke before the answer came.
    QList<Sample> unconfirmed_;
};

} // namespace utq::history
