/*
 * Builds the checks of the boxes from one setup: MakeCheck joins the options, the learned meters,
 * the record context, the record store and the clock. The constructor fills in the clock and the
 * record store that the setup leaves empty, and the other methods use both without testing them.
 * The kept operator and the learned meters live in the settings and are read again at each call,
 * so what Learn or SetOperatorName stores reaches the next check, not the context or options of
 * one already made.
 */
#include "station.h"

#include "adapter/box_listing.h"
#include "adapter/usb_serial_number.h"
#include "boxcheck/learned_meters.h"
#include "frames/frame_log.h"
#include "records/bench_record_store.h"
#include "records/record_file.h"
#include "station/record_context.h"
#include "station/station_settings.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace station {

// settings_ is opened from setup_, not from the parameter, which has been moved from; setup_ must
// therefore stay declared before settings_ in the class.
Station::Station(StationSetup setup)
    : setup_(std::move(setup))
    , settings_(OpenSettings(setup_.settingsFile)) {
    if (!setup_.now)
        setup_.now = [] {
            return QDateTime::currentDateTime();
        };
    if (setup_.records == nullptr) {
        // Made only when the setup gives no store, so that ownRecords_ owns it while records_
        // points to whichever store is in use.
        ownRecords_ = std::make_unique<records::BenchRecordStore>(setup_.programFolder /
                                                                  frames::FrameLog::FolderName);
    }
    records_ = setup_.records != nullptr ? setup_.records : ownRecords_.get();
}

Station::~Station() = default;

QString Station::OperatorName() const {
    if (!setup_.operatorName.isEmpty())
        return setup_.operatorName;
    if (!shiftOperator_.isEmpty())
        return shiftOperator_;
    // Trimmed, so that a name of blanks only counts as none and gives way to the system user.
    const QString kept =
        settings_->value(QString::fromLatin1(OperatorSetting)).toString().trimmed();
    return kept.isEmpty() ? SystemUserName() : kept;
}

void Station::SetOperatorName(const QString& name) {
    settings_->setValue(QString::fromLatin1(OperatorSetting), name.trimmed());
    settings_->sync();
}

std::optional<boxcheck::LearnedMeters> Station::LearnedMeters() const {
    return boxcheck::LoadLearnedMeters(*settings_);
}

LearnOutcome Station::Learn(const boxcheck::CheckReport& report) {
    LearnOutcome outcome;
    QString whyNot;
    const std::optional<boxcheck::LearnedMeters> meters = boxcheck::LearnFrom(report, whyNot);
    if (!meters) {
        outcome.text = u"Compteurs du banc non appris : "_s + whyNot;
        return outcome;
    }
    boxcheck::SaveLearnedMeters(*settings_, *meters);
    // What a later check will read, not what this one meant to write.
    QSettings written(settings_->fileName(), settings_->format());
    // An error on the written settings and a different read-back both count as failure; reading
    // nothing back also differs from meters.
    if (settings_->status() != QSettings::NoError ||
        boxcheck::LoadLearnedMeters(written) != meters) {
        outcome.settingsFailed = true;
        outcome.text = u"Compteurs du banc non appris : les réglages ne peuvent pas être écrits "
                       "dans "_s +
                       settings_->fileName();
        return outcome;
    }
    outcome.learned = true;
    outcome.text = u"Compteurs du banc appris : "_s + boxcheck::LearnedMetersText(*meters);
    return outcome;
}

std::string Station::SerialNumberOfPort(std::string_view portName) const {
    std::string serial = adapter::UsbSerialNumber(portName);
    return serial.empty() ? adapter::SerialNumberOfPort(*setup_.driver, portName) : serial;
}

std::unique_ptr<adapter::DriverMeterBox> Station::OpenBox(adapter::AdapterErrorPresenter presenter,
                                                          const std::string& boundSerialNumber) {
    adapter::SerialNumberReader serialNumber;
    // With a serial number given, the reader answers it for whatever port is asked, with no
    // lookup. Otherwise the reader holds this and must not be called once the station is gone.
    if (boundSerialNumber.empty())
        serialNumber = [this](std::string_view portName) {
            return SerialNumberOfPort(portName);
        };
    else
        serialNumber = [boundSerialNumber](std::string_view) {
            return boundSerialNumber;
        };
    return adapter::OpenMeterBox(*setup_.driver, std::move(presenter), std::move(serialNumber),
                                 boundSerialNumber);
}

boxcheck::RecordContext Station::RecordContext(const char* launch) const {
    boxcheck::RecordContext context;
    context.operatorName = OperatorName();
    context.launch = QString::fromUtf8(launch);
    context.options = boxcheck::CheckOptionsText(setup_.checkOptions);
    context.version = setup_.version;
    context.profile = setup_.profile.name;
    context.profileHash = setup_.profile.sha256;
    return context;
}

std::unique_ptr<boxcheck::BoxCheck>
Station::MakeCheck(adapter::MeterBox& box, const char* launch, bool learning,
                   std::function<std::unique_ptr<serial::SerialDevice>()> serialDevice) const {
    // A copy, so that the learned meters are set for this check alone and setup_ keeps the options
    // as given.
    boxcheck::CheckOptions options = setup_.checkOptions;
    // Learning takes the box's meters as they are.
    options.learned = learning ? std::nullopt : LearnedMeters();
    boxcheck::BoxCheckServices services;
    services.box = &box;
    services.programFolder = setup_.programFolder;
    services.recordContext = RecordContext(launch);
    services.recordStore = records_;
    services.now = setup_.now;
    services.serialDevice = std::move(serialDevice);
    return std::make_unique<boxcheck::BoxCheck>(std::move(services), std::move(options));
}

} // namespace station
