#include "adapter/libftdi_driver.h"
#include "app/Unit_a_propos.h"
#include "app/unit_principal.h"
#include "emulated_ftdi_box.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <grp.h>
#include <memory>
#include <unistd.h>

using namespace adapter;
using namespace adapter::testing;
using namespace Qt::StringLiterals;

// An operator without the program's udev rule: the box's serial port is open
// to them, its USB device node is not writable. The process gives up root
// first, since root is never refused.

namespace {

const std::string UsbBox = "Interface USB -> Compteur";
constexpr gid_t NobodyGroup = 65534;
constexpr uid_t NobodyUser = 65534;

bool BecomeUnprivileged() {
    if (geteuid() != 0)
        return true;
    return setgroups(0, nullptr) == 0 && setgid(NobodyGroup) == 0 && setuid(NobodyUser) == 0 &&
           geteuid() != 0;
}

struct WindowBench {
    explicit WindowBench(FtDriver& driver) {
        TForm1Services services;
        services.driver = &driver;
        services.adapterErrors = [this](const std::string& text) {
            adapterErrors << QString::fromStdString(text);
        };
        services.applicationErrors = [this](const QString& text) {
            applicationErrors << text;
        };
        services.logFolderParent = folder.path().toStdString();
        window = std::make_unique<TForm1>(services, about);
    }

    template <typename Widget>
    Widget* Find(const char* name) const {
        return window->findChild<Widget*>(QLatin1StringView(name));
    }

    QTemporaryDir folder;
    QStringList adapterErrors;
    QStringList applicationErrors;
    TForm_a_propos about;
    std::unique_ptr<TForm1> window;
};

} // namespace

class BoxWithoutUsbAccessTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void driverListsAndFindsThePort();
    void detectionThenSwitching();
};

void BoxWithoutUsbAccessTest::initTestCase() {
    if (!EmulatedFtdiBox::Available())
        QSKIP("needs the USB emulation: run under umockdev-wrapper");
    QVERIFY2(BecomeUnprivileged(), "cannot give up root");
}

void BoxWithoutUsbAccessTest::driverListsAndFindsThePort() {
    EmulatedFtdiBox box(UsbBox, "ttyUSB2");
    box.RefuseUsbWriteAccess();
    LibftdiDriver driver;

    std::int32_t count = 0;
    QCOMPARE(driver.DeviceCount(count), ft::Ok);
    QCOMPARE(count, 1);
    char description[64] = {};
    QCOMPARE(driver.DescriptionByIndex(0, description, sizeof description), ft::Ok);
    QCOMPARE(std::string(description), UsbBox);
    FtHandle handle = 0;
    QCOMPARE(driver.OpenByDescription(UsbBox.c_str(), handle), ft::Ok);
    std::string port;
    QCOMPARE(driver.ComPortName(handle, port), ft::Ok);
    QCOMPARE(port, "ttyUSB2");
    std::uint32_t queued = 1;
    QCOMPARE(driver.QueueStatus(handle, queued), ft::Ok);

    QCOMPARE(driver.SetLatencyTimer(handle, 16), ft::DeviceNotOpened);
    QCOMPARE(driver.FailureAdvice(), MissingUsbPermissionAdvice("/dev/bus/usb/001/002"));
    QCOMPARE(driver.Close(handle), ft::Ok);
    QVERIFY(driver.FailureAdvice().empty());
    QVERIFY(box.VendorRequests().empty());
}

void BoxWithoutUsbAccessTest::detectionThenSwitching() {
    EmulatedFtdiBox box(UsbBox, "ttyUSB0");
    box.RefuseUsbWriteAccess();
    LibftdiDriver driver;
    WindowBench bench(driver);

    bench.window->Panel1Enter();

    QCOMPARE(bench.Find<QLabel>("Label_messages_interface")->text(),
             u"'Interface USB -> Compteur ' d\u00e9tect\u00e9e !"_s);
    QVERIFY(bench.Find<QLabel>("Label_messages")->isHidden());
    QCOMPARE(bench.Find<QLineEdit>("Edit_port_com")->text(), u"ttyUSB0"_s);
    QVERIFY(bench.Find<QPushButton>("Button_connecter")->isEnabled());
    QVERIFY(bench.adapterErrors.isEmpty());

    bench.window->Buttoncpt1onClick();

    const QString permissionLine =
        QString::fromStdString(MissingUsbPermissionAdvice("/dev/bus/usb/001/002"));
    QCOMPARE(bench.adapterErrors,
             QStringList{u"FT_SetLatencyTimer  - Device not opened...\n"_s + permissionLine});
    QVERIFY(permissionLine.contains(u"sudo cp scripts/udev/60-qualven-box.rules"_s));
    QVERIFY(box.VendorRequests().empty());
    QVERIFY(bench.applicationErrors.isEmpty());
}

QTEST_MAIN(BoxWithoutUsbAccessTest)
#include "tst_box_without_usb_access.moc"
