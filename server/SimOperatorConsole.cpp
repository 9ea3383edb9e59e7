/*
 * Gives the simulator its operator interface. A random token, written to a file only its owner may
 * read, guards the control port. Each control connection reads lines; once the first line matches
 * the token, every further line goes to Command and its answer is written back. Command splits a
 * line into a lowercase word and the rest, and either answers at once or hands off to MailCommand,
 * DividendCommand, QuoteCommand or StatusText, which act on the engine, the feed and the
 * connection tables.
 */
#include "server/SimServer.h"

#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/Log.h"
#include "model/PriceMath.h"
#include "protocol/TradingProtocol.h"
#include "server/SimConnection.h"

namespace corvane {

namespace {

// The longest line a control command can be (with its line end); a longer one ends the
// connection. Before the token only the token's length is needed.
constexpr int kControlLineLimit = 4096;
// The token is 32 hex characters, so 256 leaves room for a line end and stray spaces while an
// unauthorized peer can buffer only that much.
constexpr int kControlTokenLineLimit = 256;

// Compares two texts of the same length in a time that does not depend on where they differ.
bool SameSecret(const QByteArray& a, const QByteArray& b) {
    // Every byte pair is XOR-ed and OR-ed into diff with no early exit, so one differing bit
    // anywhere leaves diff nonzero.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

// On failure it returns false with error filled and the token cleared. On success controlToken_
// holds the hex text and controlTokenFile_ the path that StartText and RemoveControlToken use.
bool TSimServer::WriteControlToken(QString& error) {
    // Any local user can reach the port; only who can read this file (the simulator's user)
    // knows the token.
    controlTokenFile_ = options_.ControlTokenFile.isEmpty()
                            ? options_.Database + QStringLiteral(".control-token")
                            : options_.ControlTokenFile;
    // Four random 32-bit words give 16 bytes, which toHex turns into 32 lowercase hex characters;
    // for example the bytes 0x0a 0xff become "0aff".
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    controlToken_ = QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
    QFile::remove(controlTokenFile_);  // a file of someone else's making is not reused
    QFile file(controlTokenFile_);
    // NewOnly fails if a file appeared at the path between the remove and the open, and the
    // owner-only mode applies from creation. The write check counts the token plus its newline.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(controlToken_ + '\n') != controlToken_.size() + 1 || !file.flush()) {
        error = QStringLiteral("cannot write the control token file %1: %2")
                    .arg(controlTokenFile_, file.errorString());
        controlToken_.clear();
        return false;
    }
    // The mode is set once more after writing; the result of this call does not decide the start.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

// Reads at most kControlTokenLineLimit bytes and compares them trimmed, so a file that no longer
// holds this run's token is left alone. controlToken_ is cleared either way, and an empty token
// makes every later comparison at the control port fail.
void TSimServer::RemoveControlToken() {
    // Only a file that this run wrote (it holds this run's token) is removed.
    if (!controlToken_.isEmpty() && !controlTokenFile_.isEmpty()) {
        QFile file(controlTokenFile_);
        if (file.open(QIODevice::ReadOnly) &&
            file.read(kControlTokenLineLimit).trimmed() == controlToken_) {
            file.close();
            QFile::remove(controlTokenFile_);
        }
    }
    controlToken_.clear();
}

QString TSimServer::StartText() const {
    QString text =
        QStringLiteral(
            "corvane-sim listening on %1: trading %2, quotes %3, chart data %4, news %5, "
            "control %6\n")
            .arg(options_.Host)
            .arg(TradePort())
            .arg(QuotePort())
            .arg(ChartPort())
            .arg(NewsPort())
            .arg(ControlPort());
    if (ControlPort() > 0)
        text += QStringLiteral(
                    "control token in %1 (readable by this user only); send its content as the "
                    "first line on the control port\n")
                    .arg(controlTokenFile_);
    // The database line needs both engine and feed; without them the text ends after the ports and
    // the token hint.
    if (engine_ && feed_)
        text += QStringLiteral("database %1, %2 accounts, %3 products, %4 ticks per second\n")
                    .arg(options_.Database)
                    .arg(engine_->AccountCount())
                    .arg(feed_->ProductCount())
                    .arg(tickRate_);
    return text;
}

// Drains every pending connection. Each socket is parented to the server and deletes itself on
// disconnect. Its per-connection state is a shared authorized flag and a single-shot timer owned
// by the socket, so both go away with it.
void TSimServer::OnControlConnection() {
    while (QTcpSocket* socket = control_->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->write("corvane-sim control; send the token first (see the control token file)\n");
        // Shared by the timeout and the read handler, two separate lambdas that must see the same
        // flag.
        auto authorized = std::make_shared<bool>(false);
        // Who has not sent the token in time is not waited for.
        auto* tokenWait = new QTimer(socket);
        tokenWait->setSingleShot(true);
        connect(tokenWait, &QTimer::timeout, socket, [socket, authorized] {
            if (*authorized) return;
            WriteLogFmt("corvane-sim: control connection from %s closed: no token in time",
                        qPrintable(socket->peerAddress().toString()));
            socket->abort();
        });
        // A negative wait option is clamped to 0, so the check runs at the first pass of the event
        // loop.
        tokenWait->start(std::max(0, options_.ControlTokenWaitMs));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, authorized, tokenWait] {
            auto tooLong = [socket] {
                WriteLogFmt("corvane-sim: control connection from %s closed: line too long",
                            qPrintable(socket->peerAddress().toString()));
                socket->abort();
            };
            // Checked on every pass because tooLong, the bad-token path and an exit command all
            // end the connection inside this loop.
            while (socket->state() == QAbstractSocket::ConnectedState) {
                // For example, 300 bytes with no newline before the token: canReadLine is false
                // and 300 >= 256, so the connection is aborted.
                const qint64 limit = *authorized ? kControlLineLimit : kControlTokenLineLimit;
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() >= limit) tooLong();
                    return;
                }
                // A line is whole only when its end is within the limit.
                const QByteArray raw = socket->readLine(limit + 1);
                if (!raw.endsWith('\n')) {
                    tooLong();
                    return;
                }
                if (!*authorized) {
                    // The first line is the token; anything else ends the connection.
                    const QByteArray given = raw.trimmed();
                    // The size check comes first because SameSecret indexes b by a's length. An
                    // empty controlToken_ (never written or already removed) refuses every line.
                    const bool match = !controlToken_.isEmpty() &&
                                       given.size() == controlToken_.size() &&
                                       SameSecret(given, controlToken_);
                    if (!match) {
                        WriteLogFmt("corvane-sim: control connection from %s refused: bad token",
                                    qPrintable(socket->peerAddress().toString()));
                        // disconnectFromHost lets the refusal go out before closing; returning
                        // leaves any further buffered lines unread.
                        socket->write("bad token\n");
                        socket->disconnectFromHost();
                        return;
                    }
                    *authorized = true;
                    // The timeout handler would also return on the flag. continue then reads a
                    // command that may already follow the token in the same read.
                    tokenWait->stop();
                    socket->write("ok; type \"help\"\n");
                    continue;
                }
                const QString line = QString::fromUtf8(raw);
                // The QPointer turns null if the socket is destroyed while Command runs, and the
                // handler then stops without touching it.
                QPointer<QTcpSocket> guard(socket);
                const QString answer = Command(line);
                if (!guard) return;
                socket->write(answer.toUtf8());
                // exit ends only this connection, after its answer. quit answers the same but also
                // makes Command request the end of the simulator.
                if (line.trimmed() == u"exit") socket->disconnectFromHost();
            }
        });
    }
}

// A leading @ makes the first word the account: "@acc1 hello there" gives to "acc1" and content
// "hello there", and "@acc1" alone gives empty content. Without @, to stays empty and the whole
// text is the content.
QString TSimServer::MailCommand(const QString& rest) {
    if (rest.isEmpty()) return QStringLiteral("mail needs a text\n");
    QString to, content = rest;
    if (rest.startsWith(u'@')) {
        const qsizetype gap = rest.indexOf(u' ');
        to = rest.mid(1, gap < 0 ? -1 : gap - 1);
        content = gap < 0 ? QString() : rest.mid(gap + 1);
        if (!engine_->FindAccount(to)) return QStringLiteral("no account %1\n").arg(to);
    }
    engine_->SendMail(to, QStringLiteral("System message"), content);
    return QStringLiteral("sent\n");
}

// Needs exactly two words, the second a finite number of magnitude at most 1e9; negative amounts
// pass. "acc1 12.5" books 12.5, while "acc1 1e10" is refused. A false from PayDividend is reported
// as an unknown account.
QString TSimServer::DividendCommand(const QString& rest) {
    const QStringList parts = rest.split(u' ', Qt::SkipEmptyParts);
    bool ok = parts.size() == 2;
    const double amount = ok ? parts[1].toDouble(&ok) : 0;
    if (!ok || !std::isfinite(amount) || std::abs(amount) > 1e9)
        return QStringLiteral("dividend needs an account and an amount\n");
    if (!engine_->PayDividend(parts[0], amount, QStringLiteral("dividend")))
        return QStringLiteral("no account %1\n").arg(parts[0]);
    return QStringLiteral("booked\n");
}

// The feed validates the bid and builds the tick, the engine applies it, then SendTicks pushes it.
// parts[0] is evaluated only when ok, and ok requires two words, so a one-word line never indexes
// past the list.
QString TSimServer::QuoteCommand(const QString& rest) {
    const QStringList parts = rest.split(u' ', Qt::SkipEmptyParts);
    bool ok = parts.size() == 2;
    const double bid = ok ? parts[1].toDouble(&ok) : 0;
    TTickRecord tick;
    if (!ok || !feed_->SetBid(parts[0], bid, WallNow(), tick))
        return QStringLiteral("quote needs a product and a positive bid\n");
    ++ticksMade_;
    engine_->ApplyTick(tick);
    SendTicks({tick});
    return QStringLiteral("%1 bid %2 ask %3\n")
        .arg(tick.Symbol())
        .arg(tick.bid, 0, 'g', 10)
        .arg(tick.ask, 0, 'g', 10);
}

// Subscribed counts only logged-in sessions, and the skipped frames are summed over the current
// quote clients only. QString::arg fills the lowest-numbered placeholder left, so the calls fill
// %1 to %9, then %10 (subscribed) and %11 (hold), in the order written.
QString TSimServer::StatusText() const {
    int loggedIn = 0, subscribed = 0;
    for (auto& [c, s] : sessions_) {
        loggedIn += s.LoggedIn ? 1 : 0;
        subscribed += s.LoggedIn && s.Subscribed ? 1 : 0;
    }
    quint64 dropped = 0;
    for (auto& [c, q] : quoteClients_) dropped += c->DroppedFrames();
    return QStringLiteral(
               "trading sessions %1 (logged in %2, subscribed %10), quote clients %3, accounts "
               "%4\n"
               "tick rate %5/s, ticks made %6, quote frames skipped for slow clients %7\n"
               "%8%9%11")
               .arg(sessions_.size())
               .arg(loggedIn)
               .arg(quoteClients_.size())
               .arg(engine_->AccountCount())
               .arg(tickRate_)
               .arg(ticksMade_)
               .arg(dropped)
               .arg(paused_ ? QStringLiteral("paused\n") : QString())
               .arg(engine_->TradingOn ? QString() : QStringLiteral("trading off\n"))
               .arg(subscribed)
               .arg(holdSeconds_ > 0
                        ? QStringLiteral("answers to orders held for %1 s\n").arg(holdSeconds_)
                        : QString()) +
           (replay_ ? replay_->Command(QStringLiteral("status"), replayClock_.elapsed())
                    : QString());
}

// The first word is matched case-insensitively and the rest is trimmed. An empty line gives an
// empty answer, which the control connection writes as nothing.
QString TSimServer::Command(const QString& line) {
    const QString text = line.trimmed();
    const qsizetype space = text.indexOf(u' ');
    const QString word = (space < 0 ? text : text.left(space)).toLower();
    const QString rest = space < 0 ? QString() : text.mid(space + 1).trimmed();
    if (word.isEmpty()) return {};
    if (word == u"help") {
        return QStringLiteral(
            "mail TEXT            push a system message to every subscribed client\n"
            "mail @ACCOUNT TEXT   push a system message to one account\n"
            "dividend ACCOUNT N   book a dividend of N dollars on an account\n"
            "products             push the product list to every subscribed client\n"
            "kick ACCOUNT         end that account's sessions (push 108)\n"
            "drop                 drop every connection\n"
            "pause | resume       stop / start answering trading and chart requests\n"
            "hold N               send the answers to orders N seconds late (0: at once)\n"
            "rate N               ticks per second (0 stops the quotes)\n"
            "quote SYMBOL BID     move a product to that bid at once (one tick)\n"
            "trading on|off       allow or refuse every trade (30001)\n"
            "replay pause|resume  stop / go on serving the recording\n"
            "replay speed N       replay at N times the recorded pace\n"
            "replay seek TIME     jump to a moment of the recording\n"
            "replay status        position in the recording, ticks served, lines skipped\n"
            "rollover [N]         charge N nights of interest now (default 1)\n"
            "status               connections, accounts, tick figures\n"
            "quit                 end the simulator\n");
    }
    if (word == u"mail") return MailCommand(rest);
    if (word == u"dividend") return DividendCommand(rest);
    if (word == u"products") {
        Broadcast(TradingCode::LoadProducts, engine_->Products().ToBytes());
        return QStringLiteral("sent\n");
    }
    if (word == u"kick") {
        // The targets are collected as guarded pointers before any is touched. Each is re-checked
        // with LiveSession, and again after Reply, so a session gone in between is skipped.
        int n = 0;
        const auto targets = Targets(
            sessions_, [&](const TSession& s) { return s.LoggedIn && SameKey(s.CustId, rest); });
        for (const QPointer<TSimConnection>& c : targets) {
            if (!LiveSession(c)) continue;
            Reply(c, 0, TradingCode::Terminate);
            if (c) c->Close();
            ++n;
        }
        return QStringLiteral("%1 session(s) ended\n").arg(n);
    }
    if (word == u"drop") {
        // Counted before CloseAll, so the answer reports the connections that existed when the
        // command came.
        const int n = static_cast<int>(sessions_.size() + quoteClients_.size());
        CloseAll();
        return QStringLiteral("%1 connection(s) dropped\n").arg(n);
    }
    if (word == u"pause" || word == u"resume") {
        paused_ = word == u"pause";
        return paused_ ? QStringLiteral("not answering\n") : QStringLiteral("answering\n");
    }
    if (word == u"hold") {
        bool ok = false;
        const int seconds = rest.toInt(&ok);
        // "hold 5" holds for five seconds; "hold -1", a non-number or more than kMaxHoldSeconds is
        // refused.
        if (!ok || seconds < 0 || seconds > kMaxHoldSeconds)
            return QStringLiteral("hold needs 0 to %1 seconds\n").arg(kMaxHoldSeconds);
        holdSeconds_ = seconds;
        return seconds == 0 ? QStringLiteral("answering orders at once\n")
                            : QStringLiteral("answers to orders held for %1 s\n").arg(seconds);
    }
    if (word == u"rate") {
        bool ok = false;
        const double rate = rest.toDouble(&ok);
        // 0 is accepted (per help it stops the quotes); the answer shows tickRate_ as SetTickRate
        // left it.
        if (!ok || rate < 0 || rate > TSimOptions::kMaxTickRate)
            return QStringLiteral("rate needs 0 to 1000000\n");
        SetTickRate(rate);
        return QStringLiteral("%1 ticks per second\n").arg(tickRate_);
    }
    if (word == u"quote") return QuoteCommand(rest);
    if (word == u"trading") {
        // rest is trimmed but not lowercased, so only exactly "on" or "off" passes, and "ON" is
        // refused.
        if (rest != u"on" && rest != u"off") return QStringLiteral("trading on|off\n");
        engine_->TradingOn = rest == u"on";
        return QStringLiteral("trading %1\n").arg(rest);
    }
    if (word == u"replay") {
        if (!replay_) return QStringLiteral("no replay (start with --replay FILE)\n");
        return replay_->Command(rest, replayClock_.elapsed());
    }
    if (word == u"rollover") {
        bool ok = true;
        // No argument means one night; "rollover 3" charges three nights, and the answer shows the
        // count Rollover returns.
        const int nights = rest.isEmpty() ? 1 : rest.toInt(&ok);
        if (!ok || nights < 1 || nights > 366) return QStringLiteral("rollover needs 1 to 366\n");
        return QStringLiteral("interest on %1 position(s)\n").arg(settlement_->Rollover(nights));
    }
    if (word == u"status") return StatusText();
    // Both words answer "bye". Only quit raises QuitRequested, and it does so from a zero-delay
    // timer, so this answer is returned and written before the signal is emitted.
    if (word == u"quit" || word == u"exit") {
        if (word == u"quit") QTimer::singleShot(0, this, [this] { Q_EMIT QuitRequested(); });
        return QStringLiteral("bye\n");
    }
    return QStringLiteral("unknown command \"%1\"; type help\n").arg(word);
}

}  // namespace corvane
