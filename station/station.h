#pragma once

#include "adapter/ft_driver.h"
#include "adapter/meter_box.h"
#include "boxcheck/box_check.h"
#include "boxcheck/check_report.h"
#include "records/record_store.h"
#include "station/profile_file.h"

#include <QDateTime>
#include <QSettings>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace station {

// What the start-up gives the station, from the command line.
struct StationSetup {
    // The chip driver that reaches the boxes; must outlive the station.
    adapter::FtDriver* driver = nullptr;
    // Folder in which "enregistrements" holds the logs and the record.
    std::filesystem::path programFolder;
    // Where the records go; the bench's own file in the log folder when
    // null. Must outlive the station.
    records::RecordStore* records = nullptr;
    // Who checks, as given on the command line; when empty, the operator
    // of the settings, else the system user.
    QString operatorName;
    // The checks' options, the same for every door: the profile's frames and
    // limits, with the command line's choices over them (StartStation makes
    // them so).
    boxcheck::CheckOptions checkOptions;
    // The station profile in use, with its name and hash for the records.
    LoadedProfile profile = BuiltInProfile();
    // The program's version, for the record.
    QString version;
    // The settings file (INI); empty for the user's settings.
    QString settingsFile;
    // The time of day of the records and of the day's counters; the system
    // clock when empty.
    std::function<QDateTime()> now;
};

// What learning the bench's meters from a box gave.
struct LearnOutcome {
    // The meters are kept in the settings, and read back the same.
    bool learned = false;
    // The settings could not be written: not the box's fault.
    bool settingsFailed = false;
    // "Compteurs du banc appris : …" or "Compteurs du banc non appris : …".
    QString text;
};

// The test station: made once at start from the command line and the
// settings, it makes every check of a box, whichever door asks (the
// window, the command line, bench mode), with the same options, learned
// meters, operator, record context and record store, so that a box gets
// the same check and the same record whatever started it.
class Station {
public:
    explicit Station(StationSetup setup);
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    adapter::FtDriver& Driver() const { return *setup_.driver; }
    records::RecordStore& Records() const { return *records_; }
    const std::filesystem::path& ProgramFolder() const { return setup_.programFolder; }
    const boxcheck::CheckOptions& CheckOptions() const { return setup_.checkOptions; }
    // The profile in use: its limits, its name and its hash.
    const LoadedProfile& Profile() const { return setup_.profile; }
    QSettings& Settings() const { return *settings_; }
    // The time of day, as the records take it.
    QDateTime Now() const { return setup_.now(); }

    // The operator that the records name.
    QString OperatorName() const;
    // The operator given on the command line, which no setting overrides.
    bool OperatorGiven() const { return !setup_.operatorName.isEmpty(); }
    // Keeps the operator in the settings; empty for the system user.
    void SetOperatorName(const QString& name);
    // The operator signed in at the bench, for this run of the program only:
    // the records name them over the settings' operator, never over the
    // command line's. Empty ends the shift.
    void SetShiftOperator(const QString& name) { shiftOperator_ = name; }

    // The bench's meters as last learned; none when never learned.
    std::optional<boxcheck::LearnedMeters> LearnedMeters() const;
    // Keeps the meters of a box known to be good, from its finished check.
    LearnOutcome Learn(const boxcheck::CheckReport& report);

    // The USB serial number of the box behind a port: from the system's
    // tables for boxes on USB, else from the driver (simulated boxes, the
    // chip maker's library).
    std::string SerialNumberOfPort(std::string_view portName) const;
    // The box at the driver, with wrappers of its own: the first one found,
    // or that of the serial number given.
    std::unique_ptr<adapter::DriverMeterBox> OpenBox(adapter::AdapterErrorPresenter presenter,
                                                     const std::string& boundSerialNumber = {});

    // The record's context of a check launched from launch.
    boxcheck::RecordContext RecordContext(const char* launch) const;
    // A check of box, launched from launch: compared with the learned
    // meters, or, when learning, with none. box must outlive the check.
    // serialDevice makes the port behind the check's line, as the door's
    // own reading makes it; the system's port when empty.
    std::unique_ptr<boxcheck::BoxCheck>
    MakeCheck(adapter::MeterBox& box, const char* launch, bool learning = false,
              std::function<std::unique_ptr<serial::SerialDevice>()> serialDevice = {}) const;

private:
    StationSetup setup_;
    std::unique_ptr<QSettings> settings_;
    std::unique_ptr<records::RecordStore> ownRecords_;
    records::RecordStore* records_ = nullptr;
    QString shiftOperator_;
};

} // namespace station
