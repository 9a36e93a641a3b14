#pragma once

#include "records/record_store.h"

#include <QLabel>
#include <QString>
#include <memory>

class QStatusBar;

namespace window {

// "N bilans en attente d'envoi", "copie tableur en retard de N bilans", both,
// or empty when the store holds nothing back.
QString WaitingRecordsText(const records::StoreStatus& status);

// A place in the window's status bar that says how many records wait on this
// bench for the store to take them, and how late the spreadsheet's copy is,
// with the causes as its tip.
// Hidden while nothing waits. The store reports from its own thread; the
// label follows on the window's.
class RecordQueueIndicator : public QLabel {
    Q_OBJECT
public:
    // The store must outlive the indicator.
    RecordQueueIndicator(QStatusBar& bar, records::RecordStore& store);
    ~RecordQueueIndicator() override;

    void Refresh();

private:
    struct Relay;
    records::RecordStore& store_;
    std::shared_ptr<Relay> relay_;
};

} // namespace window
