#pragma once
// The outcome of one operation of the session: a request to the server, or a chain of them
// (a login with its line choice, the account load). The operation returns it at once; its
// outcome arrives as finished(ok), exactly once and never from inside the call that started
// the operation. Receivers connect with their own object as context, so an outcome for a
// window that was closed meanwhile is dropped by Qt. The request deletes itself after
// finished; its fields are valid inside the handlers of that signal.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace corvane {

class TCollectionEx;
class TCollectionItemEx;

class TSessionRequest : public QObject {
    Q_OBJECT
public:
    explicit TSessionRequest(QObject* parent = nullptr);

    bool Ok() const { return ok_; }
    bool Ended() const { return ended_; }
    // A response arrived at all (the last one, for chains).
    bool Answered() const { return answered_; }
    // The request left but no answer came: the server may have carried it out.
    bool OutcomeUnknown() const { return outcomeUnknown_; }
    // The localized text to show on failure; empty when there is nothing to tell.
    const QString& Message() const { return message_; }
    // The server's message id of a refusal (10002 when no answer came), where it has one.
    int ErrorId() const { return errorId_; }
    // The server's response code and data (after the header).
    int ResponseCode() const { return responseCode_; }
    const QByteArray& Response() const { return response_; }
    // Order submissions: the order went to the server (set the moment it is written, which
    // may be inside the submitting call).
    bool Written() const { return written_; }
    // Order submissions: the ticket under which the order's pushed reply reaches its
    // receiver (known at once, before finished).
    quint64 Ticket() const { return ticket_; }
    // A login: the number (1-5) of the server that accepted it and the line used.
    int Server() const { return server_; }
    int Line() const { return line_; }

    // The response's records into a list in one step: when the request succeeded and every
    // record decodes, they replace the list's records. Otherwise false, and the list is
    // emptied (or left as it is with keepOnFailure).
    bool ReadInto(TCollectionEx& list, bool keepOnFailure = false) const;
    // The response as one record, copied over only when it decodes whole.
    bool ReadRecord(TCollectionItemEx& record) const;

    // ---- For the operation that answers ----

    void SetAnswer(int responseCode, QByteArray response);
    void SetMessage(const QString& message) { message_ = message; }
    void SetErrorId(int id) { errorId_ = id; }
    void SetOutcomeUnknown(bool unknown) { outcomeUnknown_ = unknown; }
    void SetTicket(quint64 ticket) { ticket_ = ticket; }
    void SetWritten() { written_ = true; }
    void SetLogin(int server, int line) {
        server_ = server;
        line_ = line;
    }
    // Reports the step a chain starts (1-based) of its steps.
    void ReportStep(int step, int steps) { Q_EMIT progress(step, steps); }
    // Ends it now with finished(ok) (from the event loop only) and deletes it later; once.
    void Finish(bool ok);
    // Ends it on the next turn of the event loop: for outcomes known inside the starting call.
    void FinishLater(bool ok);

Q_SIGNALS:
    // A chain started a step (the account load: 1..9 of 9).
    void progress(int step, int steps);
    void finished(bool ok);

private:
    bool ok_ = false;
    bool ended_ = false;
    bool answered_ = false;
    bool outcomeUnknown_ = false;
    bool written_ = false;
    QString message_;
    int errorId_ = 0;
    int responseCode_ = 0;
    QByteArray response_;
    quint64 ticket_ = 0;
    int server_ = 0;
    int line_ = 0;
};

// Decodes every record of a buffer into new records of the list's item class without touching
// the list. False when a record does not decode (records is then incomplete).
bool DecodeRecords(const TCollectionEx& list, const char* data, qsizetype length,
                   std::vector<std::unique_ptr<TCollectionItemEx>>& records);
// Decodes a buffer and, only when every record decoded, puts the records into the list under
// its lock (replacing its records when replace is set). False leaves the list unchanged.
bool ReplaceRecords(TCollectionEx& list, const char* data, qsizetype length, bool replace);
// Empties a list under its lock.
void ClearList(TCollectionEx& list);
// Decodes one record into a fresh record of the target's class and copies it over only when
// the whole record decoded, so a damaged record never leaves the target half overwritten.
bool DecodeRecordInto(TCollectionItemEx& target, const char* data, int length);

}  // namespace corvane
