/*
 * Shows the store's backlog as a label in the status bar. A report from the store passes through a
 * shared relay, which queues Refresh on the label's thread. The queued call carries no data:
 * Refresh asks the store for its status anew, so late or repeated calls only show the latest
 * state.
 */
#include "window/record_queue_indicator.h"

#include <QMetaObject>
#include <QStatusBar>
#include <QStringList>
#include <mutex>

using namespace Qt::StringLiterals;

namespace window {

namespace {

QString Records(std::size_t count) {
    return QString::fromUtf8(records::RecordCountText(count));
}

} // namespace

QString WaitingRecordsText(const records::StoreStatus& status) {
    QStringList parts;
    if (status.waiting > 0)
        parts += Records(status.waiting) + u" en attente d'envoi"_s;
    if (status.spreadsheetLate > 0)
        parts += u"copie tableur en retard de "_s + Records(status.spreadsheetLate);
    return parts.join(u" ; "_s);
}

// The store may call its listener from its thread while the indicator goes
// away: the relay outlives the indicator and forgets it under its lock.
struct RecordQueueIndicator::Relay {
    std::mutex mutex;
    RecordQueueIndicator* indicator = nullptr;

    void Post() {
        // Held across the queuing too, so that the destructor cannot clear the pointer between the
        // test and the call.
        const std::lock_guard guard(mutex);
        if (indicator != nullptr)
            QMetaObject::invokeMethod(indicator, &RecordQueueIndicator::Refresh,
                                      Qt::QueuedConnection);
    }
};

RecordQueueIndicator::RecordQueueIndicator(QStatusBar& bar, records::RecordStore& store)
    : QLabel(&bar)
    , store_(store)
    , relay_(std::make_shared<Relay>()) {
    setObjectName(u"RecordQueue"_s);
    relay_->indicator = this;
    bar.addPermanentWidget(this);
    // The listener shares ownership of the relay and captures no pointer to the indicator, so a
    // late call finds a live object.
    store_.SetStatusListener([relay = relay_] { relay->Post(); });
    // Shows what the store already held back before the listener was set.
    Refresh();
}

RecordQueueIndicator::~RecordQueueIndicator() {
    store_.SetStatusListener({});
    const std::lock_guard guard(relay_->mutex);
    relay_->indicator = nullptr;
}

void RecordQueueIndicator::Refresh() {
    const records::StoreStatus status = store_.Status();
    const QString text = WaitingRecordsText(status);
    setText(text);
    QStringList causes;
    for (const std::string& cause : {status.error, status.spreadsheetError}) {
        if (!cause.empty())
            causes += QString::fromStdString(cause);
    }
    setToolTip(causes.join(u'\n'));
    setVisible(!text.isEmpty());
}

} // namespace window
