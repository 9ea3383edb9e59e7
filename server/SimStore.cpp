/*
 * Keeps the simulator's state in one SQLite file: every record is a serialized blob stored beside
 * the few key columns used for lookups and ordering. Open creates the schema on each run and, when
 * schema_version holds no row, imports a seed text of "[Kind Key]" sections with Name=value lines
 * inside one transaction, deleting the database files if the import fails. Run, ForEachBlob and
 * NextNumber share the prepared statements cached by Prepare. The Load methods rebuild collections
 * from the blobs, while Save and Add write them with INSERT OR REPLACE. The seed parsers and the
 * password salting and hashing used for seeded accounts live here as well.
 */
#include "server/SimStore.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <sqlite3.h>

#include "core/Log.h"
#include "core/Utils.h"
#include "model/CompParams.h"
#include "model/CustBills.h"
#include "model/CustFunds.h"
#include "model/CustHistorys.h"
#include "model/Customer.h"
#include "model/Mails.h"
#include "model/Products.h"
#include "model/SYSParams.h"

namespace corvane {

namespace {

// The blob stored for a record is its TSerializer form; Decode reads it back.
QByteArray Encode(const TCollectionItemEx& item) {
    QByteArray out;
    TSerializer::WriteObject(item, out);
    return out;
}

// False when the blob does not read back as the item; the loaders then return false for that row.
bool Decode(TCollectionItemEx& item, const void* data, int length) {
    qsizetype used = 0;
    return TSerializer::ReadObject(item, static_cast<const char*>(data), length, length, used);
}

// Keys use COLLATE NOCASE so ids and symbols match in any case; IF NOT EXISTS lets the schema run
// on every open without touching existing data.
const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS products (
  symbol TEXT PRIMARY KEY COLLATE NOCASE, seq INTEGER NOT NULL, record BLOB NOT NULL,
  sim_price REAL NOT NULL, sim_spread REAL NOT NULL, sim_volatility REAL NOT NULL);
CREATE TABLE IF NOT EXISTS companies (
  comp_id TEXT PRIMARY KEY COLLATE NOCASE, record BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS comp_params (
  comp_id TEXT NOT NULL COLLATE NOCASE, symbol TEXT NOT NULL COLLATE NOCASE,
  record BLOB NOT NULL, PRIMARY KEY (comp_id, symbol));
CREATE TABLE IF NOT EXISTS sys_params (
  param_id TEXT PRIMARY KEY COLLATE NOCASE, seq INTEGER NOT NULL, record BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS customers (
  cust_id TEXT PRIMARY KEY COLLATE NOCASE, pw_salt TEXT NOT NULL, pw_hash TEXT NOT NULL,
  record BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS bills (
  bill_id TEXT PRIMARY KEY COLLATE NOCASE, cust_id TEXT NOT NULL COLLATE NOCASE,
  state INTEGER NOT NULL, record BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS bills_state ON bills (state);
CREATE TABLE IF NOT EXISTS history (
  fid INTEGER PRIMARY KEY, cust_id TEXT NOT NULL COLLATE NOCASE, close_dt REAL NOT NULL,
  record BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS funds (
  fid INTEGER PRIMARY KEY, cust_id TEXT NOT NULL COLLATE NOCASE, dt_log REAL NOT NULL,
  record BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS mails (fid INTEGER PRIMARY KEY, record BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS counters (name TEXT PRIMARY KEY, value INTEGER NOT NULL);
)sql";

// Written only after a complete seed import, so a row in schema_version marks a finished database.
constexpr int kSchemaVersion = 1;

}  // namespace

// ---- Seed text ----

bool ParseSeedText(const QByteArray& text, std::vector<TSeedSection>& sections, QString& error) {
    // "[product EURUSD]" gives Kind "product" and Key "EURUSD"; "[compparam A EURUSD]" gives Kind
    // "compparam" and Key "A EURUSD". Blank lines and lines starting with ";" or "#" are skipped,
    // and Line is 1-based for messages.
    sections.clear();
    const QStringList lines = QString::fromUtf8(text).split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']')) {
                error = QStringLiteral("line %1: section header without \"]\"").arg(i + 1);
                return false;
            }
            const QString inner = line.mid(1, line.size() - 2).trimmed();
            TSeedSection section;
            const qsizetype space = inner.indexOf(u' ');
            section.Kind = space < 0 ? inner : inner.left(space);
            section.Key = space < 0 ? QString() : inner.mid(space + 1).trimmed();
            section.Line = i + 1;
            sections.push_back(std::move(section));
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // eq <= 0 rejects lines without "=" and lines starting with it; the value keeps any later
        // "=". A Name=value line before the first section is an error.
        if (eq <= 0 || sections.empty()) {
            error = QStringLiteral("line %1: expected Name=value inside a section").arg(i + 1);
            return false;
        }
        sections.back().Values.emplace_back(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    return true;
}

bool ParseSeedDateTime(const QString& text, double& dayNumber) {
    // Accepts "now", "now+2d", "now-3h" or "now+30m" in any case; "now-6h" gives NowDayNumber()
    // minus 0.25.
    static const QRegularExpression relative(QStringLiteral("^now(?:([+-])(\\d+)([dhm]))?$"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = relative.match(text.trimmed());
    if (m.hasMatch()) {
        double value = NowDayNumber();
        if (m.capturedLength(1) > 0) {
            const double n = m.captured(2).toDouble();
            const QChar unit = m.captured(3).toLower()[0];
            const double days = unit == u'd' ? n : unit == u'h' ? n / 24 : n / 1440;
            value += m.captured(1) == u"-" ? -days : days;
        }
        dayNumber = value;
        return true;
    }
    bool ok = false;
    // A plain number is taken as a day number as it stands; only text that is no number is tried
    // against the date formats.
    const double number = text.toDouble(&ok);
    if (ok) {
        dayNumber = number;
        return true;
    }
    for (const char* format : {"yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd hh:mm", "yyyy-MM-dd"}) {
        const QDateTime moment = QDateTime::fromString(text.trimmed(), QLatin1String(format));
        if (moment.isValid()) {
            dayNumber = ToDayNumber(moment);
            return true;
        }
    }
    return false;
}

bool AssignSeedFields(TCollectionItemEx& item, const TSeedSection& section,
                      const QStringList& extra, QString& error) {
    // Each name is looked up in the item's field table, skipping the names in extra that the
    // caller handles itself; an unknown name fails with the section's line. Values are read by
    // field group: text as is, floats as numbers (date-times through ParseSeedDateTime), every
    // other group as a 64-bit integer, so "Seq=x" fails as an unreadable value.
    for (const auto& [name, value] : section.Values) {
        if (extra.contains(name, Qt::CaseInsensitive)) continue;
        const QByteArray latin = name.toLatin1();
        const FieldDesc* field = item.FindField(latin.constData());
        if (!field) {
            error = QStringLiteral("line %1: [%2] has no field \"%3\"")
                        .arg(section.Line)
                        .arg(section.Kind, name);
            return false;
        }
        bool ok = true;
        switch (GroupOf(field->type)) {
            case FieldGroup::Text:
                FieldValue::SetText(item, *field, value);
                break;
            case FieldGroup::Float: {
                double number = 0;
                if (field->type == FieldType::DateTime) {
                    ok = ParseSeedDateTime(value, number);
                } else {
                    number = value.toDouble(&ok);
                }
                if (ok) FieldValue::SetFloat(item, *field, number);
                break;
            }
            default: {
                const qint64 number = value.toLongLong(&ok);
                if (ok) FieldValue::SetOrdinal(item, *field, number);
                break;
            }
        }
        if (!ok) {
            error = QStringLiteral("line %1: [%2] field \"%3\": unreadable value \"%4\"")
                        .arg(section.Line)
                        .arg(section.Kind, name, value);
            return false;
        }
    }
    return true;
}

QString NewSalt() {
    QByteArray bytes(16, '\0');
    // Four 32-bit random words fill the 16 bytes, which become 32 hex characters.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 4);
    return QString::fromLatin1(bytes.toHex());
}

QString HashPasswordDigest(const QString& salt, const QString& digest) {
    // SHA-256 over the salt followed by the digest, as 64 hex characters; it takes the password's
    // digest, not the password itself.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(salt.toUtf8());
    hash.addData(digest.toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}

// ---- Store ----

TSimStore::TSimStore() = default;

TSimStore::~TSimStore() {
    Close();
}

void TSimStore::Close() {
    // Cached statements must be finalized before the connection closes; resetting the depth makes
    // the next Begin issue BEGIN again.
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    statements_.clear();
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
    transactionDepth_ = 0;
}

bool TSimStore::Exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        lastError_ = QString::fromUtf8(message ? message : "unknown SQLite error");
        sqlite3_free(message);
        WriteLogFmt("corvane-sim: database error: %s", qPrintable(lastError_));
        return false;
    }
    return true;
}

sqlite3_stmt* TSimStore::Prepare(const char* sql) {
    auto found = statements_.find(sql);
    // A cached statement is reset and its bindings cleared, so each caller starts from a fresh
    // execution.
    if (found != statements_.end()) {
        sqlite3_reset(found->second);
        sqlite3_clear_bindings(found->second);
        return found->second;
    }
    sqlite3_stmt* statement = nullptr;
    // On failure nothing is cached and null is returned, which Run and ForEachBlob turn into
    // false.
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
        lastError_ = QString::fromUtf8(sqlite3_errmsg(db_));
        WriteLogFmt("corvane-sim: database error: %s", qPrintable(lastError_));
        return nullptr;
    }
    statements_.emplace(sql, statement);
    return statement;
}

bool TSimStore::Run(const char* sql, std::initializer_list<TSqlValue> values) {
    if (!db_) return false;
    sqlite3_stmt* statement = Prepare(sql);
    if (!statement) return false;
    // Values bind in order from index 1; SQLITE_TRANSIENT makes SQLite copy the bytes, since the
    // TSqlValue list lives only for this call.
    int index = 1;
    for (const TSqlValue& v : values) {
        switch (v.kind) {
            case TSqlValue::Text:
                sqlite3_bind_text(statement, index, v.bytes.constData(), int(v.bytes.size()),
                                  SQLITE_TRANSIENT);
                break;
            case TSqlValue::Blob:
                sqlite3_bind_blob(statement, index, v.bytes.constData(), int(v.bytes.size()),
                                  SQLITE_TRANSIENT);
                break;
            case TSqlValue::Integer:
                sqlite3_bind_int64(statement, index, v.integer);
                break;
            case TSqlValue::Real:
                sqlite3_bind_double(statement, index, v.real);
                break;
        }
        ++index;
    }
    const int rc = sqlite3_step(statement);
    // Reset right after the step so the cached statement can run again; only the first result row
    // is seen, which is why SQLITE_ROW also counts as success.
    sqlite3_reset(statement);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        lastError_ = QString::fromUtf8(sqlite3_errmsg(db_));
        WriteLogFmt("corvane-sim: database error: %s", qPrintable(lastError_));
        return false;
    }
    return true;
}

template <class Fn>
bool TSimStore::ForEachBlob(const char* sql, Fn&& fn) {
    if (!db_) return false;
    sqlite3_stmt* statement = Prepare(sql);
    if (!statement) return false;
    bool ok = true;
    int rc;
    // Every row is offered to fn even after one fails; the result is false when any row failed or
    // stepping ended in an error instead of SQLITE_DONE.
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        if (!fn(statement)) ok = false;
    }
    sqlite3_reset(statement);
    return ok && rc == SQLITE_DONE;
}

bool TSimStore::CreateSchema() {
    return Exec(kSchema);
}

bool TSimStore::Open(const QString& databaseFile, const QString& seedFile, QString& error) {
    Close();
    // A missing file means a new database; an existing file without schema_version is also treated
    // as new below.
    created_ = !QFileInfo::exists(databaseFile);
    if (sqlite3_open_v2(databaseFile.toUtf8().constData(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        error = QStringLiteral("cannot open database %1: %2")
                    .arg(databaseFile, QString::fromUtf8(db_ ? sqlite3_errmsg(db_) : "no memory"));
        Close();
        return false;
    }
    sqlite3_busy_timeout(db_, 2000);
    Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
    if (!CreateSchema()) {
        error = lastError_;
        Close();
        return false;
    }
    bool empty = true;
    ForEachBlob("SELECT version FROM schema_version", [&](sqlite3_stmt*) {
        empty = false;
        return true;
    });
    if (empty) {
        created_ = true;
        // A failed import removes the database and its WAL and shared-memory files, so the next
        // start imports the seed from scratch.
        if (!ImportSeed(seedFile, error)) {
            Close();
            QFile::remove(databaseFile);
            QFile::remove(databaseFile + QStringLiteral("-wal"));
            QFile::remove(databaseFile + QStringLiteral("-shm"));
            return false;
        }
    }
    return true;
}

bool TSimStore::ImportSeed(const QString& seedFile, QString& error) {
    QFile file(seedFile);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read the seed file %1").arg(seedFile);
        return false;
    }
    std::vector<TSeedSection> sections;
    if (!ParseSeedText(file.readAll(), sections, error)) {
        error = seedFile + QStringLiteral(": ") + error;
        return false;
    }
    Begin();
    bool ok = true;
    // seq counts every section, of any kind, so products and system parameters keep their order in
    // the seed.
    int seq = 0;
    for (const TSeedSection& s : sections) {
        QString problem;
        if (!ImportSeedSection(s, ++seq, problem)) {
            // An empty problem means the failure came from SQLite, whose message is in lastError_.
            error = problem.isEmpty() ? lastError_ : seedFile + QStringLiteral(": ") + problem;
            ok = false;
            break;
        }
    }
    // The version row is written only when every section imported.
    if (ok) ok = Run("INSERT INTO schema_version VALUES (?)", {qint64(kSchemaVersion)});
    Commit();
    return ok;
}

bool TSimStore::ImportSeedSection(const TSeedSection& s, int seq, QString& problem) {
    // Kinds match in any case.
    const QString kind = s.Kind.toLower();
    if (kind == u"product") return ImportSeedProduct(s, seq, problem);
    if (kind == u"sysparam") return ImportSeedSysParam(s, seq, problem);
    if (kind == u"customer") return ImportSeedCustomer(s, problem);
    if (kind == u"company") {
        TCompanyItem c;
        c.CompId = s.Key;
        return AssignSeedFields(c, s, {}, problem) &&
               Run("INSERT OR REPLACE INTO companies VALUES (?,?)",
                   {c.CompId, TSqlValue::FromBlob(Encode(c))});
    }
    if (kind == u"compparam") {
        TCompParamItem c;
        // The key must be exactly "company symbol"; any other word count leaves both ids empty.
        const QStringList parts = s.Key.split(u' ', Qt::SkipEmptyParts);
        if (parts.size() == 2) {
            c.CompId = parts[0];
            c.Symbol = parts[1];
        }
        return AssignSeedFields(c, s, {}, problem) &&
               Run("INSERT OR REPLACE INTO comp_params VALUES (?,?,?)",
                   {c.CompId, c.Symbol, TSqlValue::FromBlob(Encode(c))});
    }
    if (kind == u"bill") {
        TCustBillItem b;
        b.BillId = s.Key;
        return AssignSeedFields(b, s, {}, problem) && SaveBill(b);
    }
    // Records whose key is their number, each kind with its own writer.
    auto numbered = [&](auto item, auto key, auto add) {
        item.*key = s.Key.toInt();
        return AssignSeedFields(item, s, {}, problem) && (this->*add)(item);
    };
    if (kind == u"history")
        return numbered(TCustHistoryItem{}, &TCustHistoryItem::FID, &TSimStore::AddHistory);
    if (kind == u"fund") return numbered(TCustFundItem{}, &TCustFundItem::FID, &TSimStore::AddFund);
    if (kind == u"mail") return numbered(TMailItem{}, &TMailItem::FId, &TSimStore::AddMail);
    // Only Value lines are written; a counter section without one writes nothing and still
    // succeeds.
    if (kind == u"counter") {
        bool ok = true;
        for (const auto& [name, value] : s.Values)
            if (name.compare(u"Value", Qt::CaseInsensitive) == 0)
                ok = Run("INSERT OR REPLACE INTO counters VALUES (?,?)",
                         {s.Key, value.toLongLong()});
        return ok;
    }
    problem = QStringLiteral("line %1: unknown section kind \"%2\"").arg(s.Line).arg(s.Kind);
    return false;
}

bool TSimStore::ImportSeedProduct(const TSeedSection& s, int seq, QString& problem) {
    TProductItem p;
    p.Symbol = s.Key;
    // SimPrice, SimSpread and SimVolatility are no fields of the record; they go into their own
    // columns for the price feed.
    if (!AssignSeedFields(p, s, {"SimPrice", "SimSpread", "SimVolatility"}, problem)) return false;
    TSimProductSetup setup;
    for (const auto& [name, value] : s.Values) {
        if (name.compare(u"SimPrice", Qt::CaseInsensitive) == 0) setup.Price = value.toDouble();
        if (name.compare(u"SimSpread", Qt::CaseInsensitive) == 0)
            setup.SpreadPips = value.toDouble();
        if (name.compare(u"SimVolatility", Qt::CaseInsensitive) == 0)
            setup.Volatility = value.toDouble();
    }
    if (p.Symbol.isEmpty() || p.Symbol.size() > 8 || setup.Price <= 0 || p.dUnit <= 0) {
        problem = QStringLiteral(
                      "line %1: a product needs a symbol of 1 to 8 characters, dUnit and SimPrice")
                      .arg(s.Line);
        return false;
    }
    // A product without Seq takes its section's position in the seed.
    if (p.Seq == 0) p.Seq = seq;
    return Run("INSERT OR REPLACE INTO products VALUES (?,?,?,?,?,?)",
               {p.Symbol, qint64(p.Seq), TSqlValue::FromBlob(Encode(p)), setup.Price,
                setup.SpreadPips, setup.Volatility});
}

bool TSimStore::ImportSeedSysParam(const TSeedSection& s, int seq, QString& problem) {
    TSYSParamItem p;
    p.ParamId = s.Key;
    // Set before the fields so that a State line in the seed still overrides it.
    p.State = 1;
    if (!AssignSeedFields(p, s, {}, problem)) return false;
    // "local": the zone of this machine, so that bar times meet the client's clock.
    if (p.ParamId.compare(u"ServerTimeZone", Qt::CaseInsensitive) == 0 &&
        p.ParamValue.compare(u"local", Qt::CaseInsensitive) == 0)
        p.ParamValue = QString::number(LocalZoneHours());
    return Run("INSERT OR REPLACE INTO sys_params VALUES (?,?,?)",
               {p.ParamId, qint64(seq), TSqlValue::FromBlob(Encode(p))});
}

bool TSimStore::ImportSeedCustomer(const TSeedSection& s, QString& problem) {
    TCustomerItem c;
    c.CustId = s.Key;
    // LoginPassword is kept out of the record; only its salted hash is stored.
    if (!AssignSeedFields(c, s, {"LoginPassword"}, problem)) return false;
    QString password;
    for (const auto& [name, value] : s.Values)
        if (name.compare(u"LoginPassword", Qt::CaseInsensitive) == 0) password = value;
    // A practice account's first password is its number.
    if (password.isEmpty()) password = c.CustId;
    const QString salt = NewSalt();
    return SaveCustomer(c, salt, HashPasswordDigest(salt, PasswordDigest(password)));
}

void TSimStore::Begin() {
    // Transactions nest by count: Begin, Begin, Commit, Commit issue one BEGIN and one COMMIT.
    if (transactionDepth_++ == 0) Exec("BEGIN");
}

void TSimStore::Commit() {
    // A Commit without a matching Begin does nothing.
    if (transactionDepth_ > 0 && --transactionDepth_ == 0) Exec("COMMIT");
}

bool TSimStore::LoadProducts(TProducts& products, std::map<QString, TSimProductSetup>& setups) {
    // Products come in seq order, then by symbol; setups are keyed by the upper-case symbol, the
    // form the server uses to look them up.
    products.Clear();
    setups.clear();
    return ForEachBlob(
        "SELECT record, sim_price, sim_spread, sim_volatility FROM products ORDER BY seq, symbol",
        [&](sqlite3_stmt* st) {
            auto item = std::make_unique<TProductItem>();
            if (!Decode(*item, sqlite3_column_blob(st, 0), sqlite3_column_bytes(st, 0)))
                return false;
            TSimProductSetup setup;
            setup.Price = sqlite3_column_double(st, 1);
            setup.SpreadPips = sqlite3_column_double(st, 2);
            setup.Volatility = sqlite3_column_double(st, 3);
            setups[item->Symbol.toUpper()] = setup;
            products.Append(std::move(item));
            return true;
        });
}

bool TSimStore::LoadCompanies(std::vector<std::unique_ptr<TCompanyItem>>& companies) {
    companies.clear();
    return ForEachBlob("SELECT record FROM companies ORDER BY comp_id", [&](sqlite3_stmt* st) {
        auto item = std::make_unique<TCompanyItem>();
        if (!Decode(*item, sqlite3_column_blob(st, 0), sqlite3_column_bytes(st, 0))) return false;
        companies.push_back(std::move(item));
        return true;
    });
}

namespace {
template <class Collection>
auto BlobLoader(Collection& collection) {
    // The lambda holds the collection by reference, so it must run while the collection lives;
    // NewItem supplies the collection's own item type.
    return [&collection](sqlite3_stmt* st) {
        auto item = collection.NewItem();
        if (!Decode(*item, sqlite3_column_blob(st, 0), sqlite3_column_bytes(st, 0))) return false;
        collection.Append(std::move(item));
        return true;
    };
}
}  // namespace

bool TSimStore::LoadCompParams(TCompParams& params) {
    params.Clear();
    return ForEachBlob("SELECT record FROM comp_params ORDER BY comp_id, symbol",
                       BlobLoader(params));
}

bool TSimStore::LoadSysParams(TSYSParams& params) {
    params.Clear();
    return ForEachBlob("SELECT record FROM sys_params ORDER BY seq", BlobLoader(params));
}

bool TSimStore::LoadAccounts(std::vector<TSimAccountRow>& accounts) {
    accounts.clear();
    return ForEachBlob(
        "SELECT record, pw_salt, pw_hash FROM customers ORDER BY cust_id", [&](sqlite3_stmt* st) {
            TSimAccountRow row;
            row.Customer = std::make_unique<TCustomerItem>();
            if (!Decode(*row.Customer, sqlite3_column_blob(st, 0), sqlite3_column_bytes(st, 0)))
                return false;
            row.Salt = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
            row.Hash = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
            accounts.push_back(std::move(row));
            return true;
        });
}

bool TSimStore::LoadOpenBills(TCustBills& bills) {
    bills.Clear();
    // Rows whose state column is 1 or 2, in insertion order; since INSERT OR REPLACE writes a new
    // row, a bill saved again sorts after those written before it.
    return ForEachBlob("SELECT record FROM bills WHERE state IN (1, 2) ORDER BY rowid",
                       BlobLoader(bills));
}

bool TSimStore::LoadHistory(TCustHistorys& history) {
    history.Clear();
    return ForEachBlob("SELECT record FROM history ORDER BY close_dt, fid", BlobLoader(history));
}

bool TSimStore::LoadFunds(TCustFunds& funds) {
    funds.Clear();
    return ForEachBlob("SELECT record FROM funds ORDER BY dt_log, fid", BlobLoader(funds));
}

bool TSimStore::LoadMails(TMails& mails) {
    mails.Clear();
    return ForEachBlob("SELECT record FROM mails ORDER BY fid", BlobLoader(mails));
}

bool TSimStore::SaveCustomer(const TCustomerItem& customer, const QString& salt,
                             const QString& hash) {
    // A copy is stored with the password cleared and bOnline zeroed; the caller's item is
    // unchanged and only the salt and hash stand for the password.
    TCustomerItem stored = customer;
    stored.password.clear();
    stored.bOnline = 0;
    return Run("INSERT OR REPLACE INTO customers VALUES (?,?,?,?)",
               {customer.CustId, salt, hash, TSqlValue::FromBlob(Encode(stored))});
}

bool TSimStore::SaveBill(const TCustBillItem& bill) {
    // The state column repeats the record's state so the bills_state index can select bills
    // without decoding blobs.
    return Run("INSERT OR REPLACE INTO bills (bill_id, cust_id, state, record) VALUES (?,?,?,?)",
               {bill.BillId, bill.CustId, qint64(bill.State), TSqlValue::FromBlob(Encode(bill))});
}

bool TSimStore::SaveSysParam(const QString& paramId, const TCollectionItemEx& record) {
    // A new id gets the seq one past the largest and so loads last; an existing id keeps its seq
    // and only its record is replaced.
    return Run(
        "INSERT INTO sys_params VALUES (?, (SELECT COALESCE(MAX(seq), 0) + 1 FROM sys_params), ?) "
        "ON CONFLICT(param_id) DO UPDATE SET record = excluded.record",
        {paramId, TSqlValue::FromBlob(Encode(record))});
}

bool TSimStore::AddHistory(const TCustHistoryItem& record) {
    // FID is the primary key, so a record with a known FID replaces the old one.
    return Run(
        "INSERT OR REPLACE INTO history VALUES (?,?,?,?)",
        {qint64(record.FID), record.CUSTID, record.CLOSEDT, TSqlValue::FromBlob(Encode(record))});
}

bool TSimStore::AddFund(const TCustFundItem& record) {
    return Run(
        "INSERT OR REPLACE INTO funds VALUES (?,?,?,?)",
        {qint64(record.FID), record.CUSTID, record.DTLOG, TSqlValue::FromBlob(Encode(record))});
}

bool TSimStore::AddMail(const TMailItem& record) {
    return Run("INSERT OR REPLACE INTO mails VALUES (?,?)",
               {qint64(record.FId), TSqlValue::FromBlob(Encode(record))});
}

qint64 TSimStore::NextNumber(const QString& name, qint64 first) {
    // Returns the next number and stores it: without a row and first 1000 it returns 1000, the
    // next call 1001; a stored value below first - 1, say 5, is raised so the result is again
    // 1000.
    qint64 value = first - 1;
    bool found = false;
    sqlite3_stmt* st = Prepare("SELECT value FROM counters WHERE name = ?");
    if (st) {
        const QByteArray key = name.toUtf8();
        sqlite3_bind_text(st, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW) {
            value = sqlite3_column_int64(st, 0);
            found = true;
        }
        sqlite3_reset(st);
    }
    if (!found || value < first - 1) value = first - 1;
    ++value;
    Run("INSERT OR REPLACE INTO counters VALUES (?,?)", {name, value});
    return value;
}

}  // namespace corvane
