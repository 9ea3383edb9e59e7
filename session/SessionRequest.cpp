/*
 * Carries one operation's outcome. The answering code stores the response with SetAnswer, then
 * Finish or FinishLater ends the request once and schedules its deletion. Handlers of finished
 * read the response through ReadInto or ReadRecord. These decode it with the free functions below
 * into fresh records before any target is touched.
 */
#include "session/SessionRequest.h"

#include <mutex>

#include "core/Collection.h"

namespace corvane {

TSessionRequest::TSessionRequest(QObject* parent) : QObject(parent) {}

void TSessionRequest::SetAnswer(int responseCode, QByteArray response) {
    answered_ = true;
    responseCode_ = responseCode;
    response_ = std::move(response);
}

void TSessionRequest::Finish(bool ok) {
    if (ended_) return;
    ended_ = true;
    ok_ = ok;
    // deleteLater acts only on a later turn of the event loop, so the object stays valid for the
    // handlers of the signal emitted next.
    deleteLater();
    Q_EMIT finished(ok);
}

void TSessionRequest::FinishLater(bool ok) {
    // The queued call runs after the starting call has returned, so its caller has time to connect
    // to finished first.
    QMetaObject::invokeMethod(
        this, [this, ok] { Finish(ok); }, Qt::QueuedConnection);
}

bool TSessionRequest::ReadInto(TCollectionEx& list, bool keepOnFailure) const {
    // This needs a successful request, while ReadRecord needs only an answer.
    if (ok_ && ReplaceRecords(list, response_.constData(), response_.size(), true)) return true;
    if (!keepOnFailure) ClearList(list);
    return false;
}

bool TSessionRequest::ReadRecord(TCollectionItemEx& record) const {
    return answered_ &&
           DecodeRecordInto(record, response_.constData(), static_cast<int>(response_.size()));
}

bool DecodeRecords(const TCollectionEx& list, const char* data, qsizetype length,
                   std::vector<std::unique_ptr<TCollectionItemEx>>& records) {
    qsizetype offset = 0;
    while (offset < length) {
        std::unique_ptr<TCollectionItemEx> item = list.NewItem();
        qsizetype used = 0;
        if (!item->ReadObjectFromBuf(data + offset, length - offset, used)) return false;
        records.push_back(std::move(item));
        // A record that reports no bytes used ends the loop, so decoding cannot spin forever at
        // the same offset.
        if (used <= 0) break;
        offset += used;
    }
    return true;
}

bool ReplaceRecords(TCollectionEx& list, const char* data, qsizetype length, bool replace) {
    // A replacement refills the records the list holds.
    if (replace) return list.ReplaceFromBuf(data, length, true);
    std::vector<std::unique_ptr<TCollectionItemEx>> records;
    if (!DecodeRecords(list, data, length, records)) return false;
    std::lock_guard<std::recursive_mutex> guard(list.Mutex());
    if (replace) list.Clear();
    for (auto& record : records) list.Append(std::move(record));
    return true;
}

void ClearList(TCollectionEx& list) {
    std::lock_guard<std::recursive_mutex> guard(list.Mutex());
    list.Clear();
}

bool DecodeRecordInto(TCollectionItemEx& target, const char* data, int length) {
    // The decoded copy is of the target's own class, so AssignTo can copy it over field for field.
    std::unique_ptr<TCollectionItemEx> decoded = target.CloneEmpty();
    qsizetype used = 0;
    if (!decoded->ReadObjectFromBuf(data, length, used)) return false;
    return decoded->AssignTo(target);
}

}  // namespace corvane
