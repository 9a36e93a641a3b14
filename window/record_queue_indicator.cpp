#include "window/record_queue_indicator.h"

#include <QMetaObject>
#include <QStatusBar>
#include <mutex>

using namespace Qt::StringLiterals;

namespace window {

QString WaitingRecordsText(const records::StoreStatus& status) {
    if (status.waiting == 0)
        return {};
    if (status.waiting == 1)
        return u"1 bilan en attente d'envoi"_s;
    return u"%1 bilans en attente d'envoi"_s.arg(status.waiting);
}

// The store may call its listener from its thread while the indicator goes
// away: the relay outlives the indicator and forgets it under its lock.
struct RecordQueueIndicator::Relay {
    std::mutex mutex;
    RecordQueueIndicator* indicator = nullptr;

    void Post() {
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
    store_.SetStatusListener([relay = relay_] { relay->Post(); });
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
    setToolTip(QString::fromStdString(status.error));
    setVisible(!text.isEmpty());
}

} // namespace window
