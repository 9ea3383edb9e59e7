#pragma once
// The simulator's state on disk: one SQLite database file holding accounts, companies,
// products, parameters, bills, closed trades, fund movements and system messages. Each row
// keeps its record in the binary record format next to the columns it is looked up by, so
// every field survives a restart without a column per field.
//
// A missing database is created from the seed file, a readable text file (see data/sim).
// Passwords are kept only as salted SHA-256 digests of the client's password digest.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Collection.h"

struct sqlite3;
struct sqlite3_stmt;

namespace corvane {

class TProducts;
class TCompParams;
class TSYSParams;
class TCompanyItem;
class TCustomerItem;
class TCustBills;
class TCustBillItem;
class TCustHistorys;
class TCustHistoryItem;
class TCustFunds;
class TCustFundItem;
class TMails;
class TMailItem;

// How the price walk of a product starts and moves.
struct TSimProductSetup {
    double Price = 0;           // starting mid price
    double SpreadPips = 2;      // ask - bid in pips
    double Volatility = 0.006;  // standard deviation of one day's relative move
};

// One account as stored: its record and its password check.
struct TSimAccountRow {
    std::unique_ptr<TCustomerItem> Customer;
    QString Salt;
    QString Hash;
};

// One section of the seed file: "[Kind key]" followed by "Name=value" lines.
struct TSeedSection {
    QString Kind;
    QString Key;
    std::vector<std::pair<QString, QString>> Values;
    int Line = 0;
};

// Parses the seed text (UTF-8). Lines starting with ";" or "#" are comments. False with a
// message naming the line for a line that is neither a section, a value nor a comment.
bool ParseSeedText(const QByteArray& text, std::vector<TSeedSection>& sections, QString& error);
// Sets the record's fields from the section's values by field name (ignoring case). Names in
// extra are skipped. False with a message for an unknown name or an unreadable value.
bool AssignSeedFields(TCollectionItemEx& item, const TSeedSection& section,
                      const QStringList& extra, QString& error);
// A date-time of the seed: a day number, "yyyy-MM-dd[ hh:mm[:ss]]", "now", or "now-<n>d" /
// "now-<n>h" / "now+<n>d" relative to the current local time.
bool ParseSeedDateTime(const QString& text, double& dayNumber);
// A SQLite value of the seed's password check for a client's password digest.
QString HashPasswordDigest(const QString& salt, const QString& digest);
QString NewSalt();

class TSimStore {
public:
    TSimStore();
    ~TSimStore();
    TSimStore(const TSimStore&) = delete;
    TSimStore& operator=(const TSimStore&) = delete;

    // Opens the database file, creating it from the seed file when it does not exist yet.
    bool Open(const QString& databaseFile, const QString& seedFile, QString& error);
    void Close();
    bool IsOpen() const { return db_ != nullptr; }
    // True when Open created the database from the seed.
    bool CreatedFromSeed() const { return created_; }

    bool LoadProducts(TProducts& products, std::map<QString, TSimProductSetup>& setups);
    bool LoadCompanies(std::vector<std::unique_ptr<TCompanyItem>>& companies);
    bool LoadCompParams(TCompParams& params);
    bool LoadSysParams(TSYSParams& params);
    bool LoadAccounts(std::vector<TSimAccountRow>& accounts);
    // Open positions and pending orders (bills of state 1 and 2).
    bool LoadOpenBills(TCustBills& bills);
    bool LoadHistory(TCustHistorys& history);
    bool LoadFunds(TCustFunds& funds);
    bool LoadMails(TMails& mails);

    // Inserts or replaces. The customer's password field is never stored.
    bool SaveCustomer(const TCustomerItem& customer, const QString& salt, const QString& hash);
    bool SaveBill(const TCustBillItem& bill);
    bool SaveSysParam(const QString& paramId, const TCollectionItemEx& record);
    bool AddHistory(const TCustHistoryItem& record);
    bool AddFund(const TCustFundItem& record);
    bool AddMail(const TMailItem& record);
    // The next value of a named counter (order numbers, row numbers, account numbers); the
    // first value is first.
    qint64 NextNumber(const QString& name, qint64 first = 1);

    // Groups writes into one transaction (nested calls count).
    void Begin();
    void Commit();

    const QString& LastError() const { return lastError_; }

private:
    bool Exec(const char* sql);
    bool CreateSchema();
    bool ImportSeed(const QString& seedFile, QString& error);
    // One section of the seed into its table: false with the reason in problem, which stays
    // empty when the database refused the row (LastError() says why).
    bool ImportSeedSection(const TSeedSection& section, int seq, QString& problem);
    bool ImportSeedProduct(const TSeedSection& section, int seq, QString& problem);
    bool ImportSeedSysParam(const TSeedSection& section, int seq, QString& problem);
    bool ImportSeedCustomer(const TSeedSection& section, QString& problem);
    // A value bound to a statement parameter.
    struct TSqlValue {
        enum Kind { Text, Integer, Real, Blob } kind;
        QByteArray bytes;
        qint64 integer = 0;
        double real = 0;
        TSqlValue(const QString& text) : kind(Text), bytes(text.toUtf8()) {}
        TSqlValue(qint64 value) : kind(Integer), integer(value) {}
        TSqlValue(int value) : kind(Integer), integer(value) {}
        TSqlValue(double value) : kind(Real), real(value) {}
        static TSqlValue FromBlob(const QByteArray& blob) {
            TSqlValue v(qint64(0));
            v.kind = Blob;
            v.bytes = blob;
            return v;
        }
    };
    // Runs one statement with bound values (no rows expected).
    bool Run(const char* sql, std::initializer_list<TSqlValue> values);
    sqlite3_stmt* Prepare(const char* sql);
    template <class Fn>
    bool ForEachBlob(const char* sql, Fn&& fn);

    sqlite3* db_ = nullptr;
    bool created_ = false;
    int transactionDepth_ = 0;
    QString lastError_;
    std::map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace corvane
