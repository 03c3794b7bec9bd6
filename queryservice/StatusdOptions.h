#pragma once

#include "queryservice/MasterSettings.h"
#include "queryservice/TargetPolicy.h"
#include "queryservice/Watcher.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The stand-alone status service's command line.
namespace utq {

struct StatusdOptions {
    QHostAddress address{QHostAddress::LocalHost};
    quint16 port = 8080;
    int maxQueriesInFlight = 64;
    int maxQueriesPerClientPerSecond = 5;
    int maxQueriesPerClient = 4;
    int connectionsPerClient = 16;
    int maxConnections = 1000;
    int idleSeconds = 15;
    int sendSeconds = 30;
    int maxHeadBytes = 16 * 1024;
    int pageSeconds = 5;
    int reuseMs = 1500;
    int maxLookups = 16;
    int lookupsPerClient = 2;
    QList<Subnet> allowed;        // special-purpose or own ranges asked all the same
    QStringList serverNames;      // Host names served, lower case; empty: see the usage
    QList<Subnet> trustedProxies; // whose X-Forwarded-For or Forwarded is believed
    QList<queryservice::MasterAddress> masters = queryservice::defaultUt99Masters();
    int listSeconds = 300; // the lists' refresh
    bool lan = false;      // the lists include this machine's networks
    QString history;       // the history's SQLite file or PostgreSQL address; empty: none
    QList<queryservice::WatchedServer> watch; // watched beyond the clan's servers
    int sampleSeconds = 60;                   // each watched server is asked this often
    QList<Subnet> metricsFrom;                // who may read /healthz and /metrics; empty:
                                              // loopback
    bool jsonLog = false;                     // --log-format json
};

// Reads `arguments` (without the program's name); none, with `error` set, when they make no
// sense.
std::optional<StatusdOptions> parseStatusdOptions(const QStringList& arguments, QString& error);

inline constexpr char kStatusdUsage[] =
    "Usage: utquery-statusd [ADDRESS:PORT] [OPTION...]\n"
    "Serves the game servers' status pages over HTTP, querying each server when its page is\n"
    "asked for. A client is an IPv4 address or an IPv6 /64 network.\n"
    "  ADDRESS:PORT                where to listen (default 127.0.0.1:8080; [::1]:8080 for IPv6)\n"
    "  --max-queries N             status pages being made at once, at most (default 64)\n"
    "  --per-client N              status pages per client per second, at most (default 5)\n"
    "  --queries-per-client N      status pages being made for one client, at most (default 4)\n"
    "  --connections-per-client N  open connections of one client, at most (default 16)\n"
    "  --max-connections N         open connections in all, at most (default 1000); when all\n"
    "                              are taken, the clients holding most lose an idle one first\n"
    "  --idle-seconds N            a connection with no request in progress and nothing left to\n"
    "                              send closes after N s (default 15)\n"
    "  --send-seconds N            an answer must be read within N s, at any pace (default 30)\n"
    "  --max-head BYTES            largest request head taken (default 16384); no request takes\n"
    "                              a body\n"
    "  --page-seconds N            a status page is answered within N s, the server's name\n"
    "                              look-up included (default 5)\n"
    "  --reuse-ms N                a server's answer serves further pages for N ms, so a burst\n"
    "                              of reloads asks the server once (default 1500; 0: never)\n"
    "  --max-lookups N             server names being looked up at once, at most (default 16);\n"
    "                              a page whose name finds no room is answered \"busy\" at once\n"
    "  --lookups-per-client N      server names being looked up for one client, at most\n"
    "                              (default 2)\n"
    "                              Names are read from /etc/hosts first, and found names are\n"
    "                              kept for their TTL (30 s to 1 h) for 4096 names; a name not\n"
    "                              found, or not in time, is not asked again for 10 s. The\n"
    "                              clan's own servers are never refused, and keep their last\n"
    "                              good address for when their name server is silent.\n"
    "  --allow CIDR                servers in this range are asked although they are special\n"
    "                              (loopback, private, link-local, documentation, multicast and\n"
    "                              the rest of IANA's special-purpose registry) or this\n"
    "                              machine's own addresses, which are refused otherwise, on\n"
    "                              loopback too (repeatable; a clan whose game servers run on\n"
    "                              this machine gives --allow 127.0.0.1/32 or its address)\n"
    "  --server-name NAME          a name this service is reached by; requests whose Host is\n"
    "                              another name get 421 (repeatable; any port). Without it:\n"
    "                              on loopback only localhost, 127.x.y.z and [::1] are served,\n"
    "                              elsewhere any name\n"
    "  --master HOST:PORT          a master server the UT99 list is asked from (repeatable; it\n"
    "                              replaces the defaults: master.333networks.com:28900,\n"
    "                              master.errorist.eu:28900, master.oldunreal.com:28900 and\n"
    "                              master2.oldunreal.com:28900)\n"
    "  --list-seconds N            the lists are asked afresh every N s, first at start-up\n"
    "                              (default 300, at least 60); a page only reads them\n"
    "  --lan                       the lists also hold the UT99 and UT3 servers that answer a\n"
    "                              broadcast on this machine's networks\n"
    "  --history PATH|URL          keeps the watched servers' player counts: in the SQLite file\n"
    "                              PATH (made when missing; another copy of the service on the\n"
    "                              same file only reads it), or in the PostgreSQL database\n"
    "                              postgresql://USER:PASSWORD@HOST:PORT/DATABASE. Samples are\n"
    "                              kept 14 days, hourly summaries 400 days. A file that is not\n"
    "                              a history is never changed: the service says so and serves\n"
    "                              live status without history\n"
    "  --watch GAME:HOST:PORT      with --history: watches this server (GAME ut99, ut2004 or\n"
    "                              ut3; PORT as its status page takes it) beyond the clan's\n"
    "                              servers (repeatable)\n"
    "  --sample-seconds N          each watched server is asked every N s (default 60)\n"
    "  --metrics-from CIDR         clients in this range may read /healthz and /metrics\n"
    "                              (repeatable; default 127.0.0.0/8 and ::1): what the service\n"
    "                              is doing is for its operators, not for the public it serves\n"
    "  --log-format text|json      one line per request on standard output: text (the\n"
    "                              default; without a time stamp of its own when started by\n"
    "                              systemd, whose journal adds one) or one JSON object a line\n"
    "  --version                   prints the program's name and version\n"
    "  --trusted-proxy CIDR        a reverse proxy in this range carries the requests: each is\n"
    "                              counted (and logged) for the client named last in\n"
    "                              X-Forwarded-For or Forwarded that is not a trusted proxy\n"
    "                              itself, and its connections are not bound per client\n"
    "                              (repeatable; from anyone else these headers are ignored)\n"
    "SIGTERM or SIGINT: no more requests are taken, those under way have 3 s to be answered, the\n"
    "history's last samples are written, and the service exits with status 0. A wrong option\n"
    "exits with status 2, a port it cannot listen on with 1.\n"
    "Fixed bounds: a server's answer keeps at most 256 players, 256 spectators, 256 rules,\n"
    "16 teams, 16 colour runs a name (1,024 in all) and 65,536 characters of text; answers\n"
    "kept for reuse take at most 12 MiB together.\n";

} // namespace utq
