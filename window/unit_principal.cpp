#include "unit_principal.h"

#include "Unit_a_propos.h"
#include "serial/qt_serial_port_device.h"
#include "ui_unit_principal.h"
#include "window/application_fonts.h"
#include "window/check_verdict_box.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLayout>
#include <QLineEdit>
#include <QStyle>
#include <QWindow>
#include <filesystem>

using namespace Qt::StringLiterals;

namespace {

// Fills in the real modal boxes for the presenters the caller left empty, and
// keeps the application error boxes to one at a time.
TForm1Services WithDefaultPresenters(TForm1Services services, QWidget* owner) {
    if (!services.adapterErrors) {
        services.adapterErrors = [owner](const std::string& text) {
            window::ShowAdapterErrorBox(owner, QString::fromUtf8(text));
        };
    }
    if (!services.checkVerdicts) {
        services.checkVerdicts = [owner](const QString& text, bool passed) {
            window::ShowCheckVerdictBox(owner, text, passed);
        };
    }
    if (!services.applicationErrors) {
        services.applicationErrors = [owner](const QString& text) {
            window::ShowApplicationErrorBox(owner, text);
        };
    }
    // Failures go on while a box is open (reading runs in its modal loop).
    services.applicationErrors = window::OneBoxAtATime(std::move(services.applicationErrors));
    return services;
}

#ifndef Q_OS_WIN
// Port names here ("ttyUSB12", "pts/3") are longer than "COM7": the port box
// grows into the free space before the meter panel, and its font shrinks
// when the longest usual name would still not show whole.
void FitPortBoxToPortNames(QLineEdit& box, int freeSpaceEnd) {
    constexpr int gapBeforePanel = 3;
    constexpr qreal smallestPointSize = 7;
    const QString longestName = u"ttyUSB99"_s;
    box.resize(freeSpaceEnd - gapBeforePanel - box.x(), box.height());
    // The text area is inside the frame and the box's own two-pixel margin.
    const int frame = box.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &box);
    const QMargins margins = box.textMargins();
    const int textWidth = box.width() - 2 * (frame + 2) - margins.left() - margins.right();
    QFont font = box.font();
    while (QFontMetrics(font).horizontalAdvance(longestName) >= textWidth &&
           font.pointSizeF() > smallestPointSize) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
    }
    box.setFont(font);
}
#endif

std::unique_ptr<station::Station> OwnStation(const TForm1Services& services) {
    if (services.station != nullptr)
        return nullptr;
    station::StationSetup setup;
    setup.driver = services.driver;
    setup.programFolder = services.logFolderParent;
    setup.records = services.records;
    return std::make_unique<station::Station>(std::move(setup));
}

} // namespace

TForm1::TForm1(TForm1Services services, TForm_a_propos& about, QWidget* parent)
    : QMainWindow(parent)
    , ui(std::make_unique<Ui::TForm1>())
    , services_(WithDefaultPresenters(std::move(services), this))
    , ownStation_(OwnStation(services_))
    , station_(services_.station != nullptr ? *services_.station : *ownStation_)
    , about_(about)
    , d2xx_(*services_.driver, services_.adapterErrors)
    , iotst_(d2xx_)
    , readingSession_(
          services_.serialDevice ? services_.serialDevice() : serial::MakeSystemSerialDevice(),
          services_.logFolderParent,
          {
              // Every chunk reaches the screen before its frames reach the log.
              .chunkArrived =
                  [this](std::string_view chunk) { ui->ComTerminal1->ReceiveChunk(chunk); },
              .frameLogged = [this](std::string_view frame, const checking::FrameCheck& check,
                                    bool) { ComDataPacket1Packet(frame, check); },
              .chunkDone = [this](std::string_view chunk) { statusLine_->CountChunk(chunk); },
              .discarded = [this](frames::FrameSplitter::Discard reason,
                                  std::size_t bytes) { statusLine_->CountDiscard(reason, bytes); },
              .logFailed =
                  [this](const std::string& text) {
                      PostApplicationError(QString::fromUtf8(text));
                  },
          }) {
    ui->setupUi(this);
    window::UseScalableFaceForOwnFonts(*this);
    // These labels fit their captions in whatever face the system provides.
    for (QLabel* label : {ui->Label1, ui->Label2, ui->Label4}) {
        label->adjustSize();
    }
    // The client area is Panel1 below the menu bar, whatever the frame does.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // Set here, not in the form: making the box read-only resets its pointer.
    ui->Edit_port_com->setCursor(Qt::ForbiddenCursor);
#ifndef Q_OS_WIN
    FitPortBoxToPortNames(*ui->Edit_port_com, ui->Panel3->x());
#endif
    move(436, 187);

    SetUpStatusLine();
    SetUpCheckCancel();
    SetUpOperatorCommand();
    SetUpReportCommand();
    WireEvents();
}

TForm1::~TForm1() {
    // The children are destroyed after this body, and their focus changes
    // must not reach a half-destroyed window.
    disconnect(focusWatch_);
    // A report being written is finished: its file is never left half made.
    if (reportThread_.joinable())
        reportThread_.join();
}

void TForm1::WireEvents() {
    const auto handler = [this](void (TForm1::*method)()) {
        return [this, method] {
            RunHandler(method);
        };
    };
    connect(ui->Button_quitter, &QPushButton::clicked, this, handler(&TForm1::Button_quitterClick));
    connect(ui->Button_connecter, &QPushButton::clicked, this,
            handler(&TForm1::Button_connecterClick));
    connect(ui->Files1, &QAction::triggered, this, handler(&TForm1::Files1Click));
    connect(ui->Apropos1, &QAction::triggered, this, handler(&TForm1::Apropos1Click));
    connect(ui->Testautomatique1, &QAction::triggered, this,
            handler(&TForm1::Testautomatique1Click));
    connect(ui->Apprendrecompteurs1, &QAction::triggered, this,
            handler(&TForm1::Apprendrecompteurs1Click));

    // A radio button is a tab stop only while it is selected; the mouse can
    // still focus the others.
    for (QRadioButton* radio : {ui->Buttoncpt1on, ui->Buttoncpt2on, ui->RadioButton1,
                                ui->Button_historique, ui->Button_standard}) {
        connect(radio, &QRadioButton::toggled, radio, [radio](bool checked) {
            radio->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
        });
    }
    // The frames go to the log of the choices as they stand: the mode choice
    // stays free while reading. Followed before any handler runs, so that
    // frames delivered inside a handler's error box go to the new file.
    for (QRadioButton* choice : {ui->Buttoncpt1on, ui->Buttoncpt2on, ui->RadioButton1,
                                 ui->Button_historique, ui->Button_standard}) {
        connect(choice, &QRadioButton::toggled, this,
                [this] { readingSession_.SetDestination(SelectedDestination()); });
    }
    // A meter button's handler runs when it becomes selected, so a click on
    // the selected one runs nothing.
    const std::pair<QRadioButton*, void (TForm1::*)()> meterButtons[] = {
        {ui->Buttoncpt1on, &TForm1::Buttoncpt1onClick},
        {ui->Buttoncpt2on, &TForm1::Buttoncpt2onClick},
        {ui->RadioButton1, &TForm1::RadioButton1Click},
    };
    for (const auto& [radio, method] : meterButtons) {
        connect(radio, &QRadioButton::toggled, this, [this, method = method](bool checked) {
            if (checked) {
                RunHandler(method);
            }
        });
    }

    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, &TForm1::OnFocusChanged);

    connect(ui->ComTerminal1, &terminal::TerminalView::KeysTyped, this,
            &TForm1::ComTerminal1KeysTyped);
    connect(&readingSession_.Line(), &serial::SerialLine::WriteFailed, this,
            &TForm1::PostApplicationError);
    connect(&readingSession_.Line(), &serial::SerialLine::LineLost, this, &TForm1::OnLineLost,
            Qt::QueuedConnection);
    connect(&readingSession_.Line(), &serial::SerialLine::DeliveryFailed, this,
            &TForm1::PostApplicationError);
}

void TForm1::RunHandler(void (TForm1::*handler)()) {
    window::RunGuarded(services_.applicationErrors, [this, handler] { (this->*handler)(); });
}

void TForm1::OnFocusChanged(QWidget* /*old*/, QWidget* now) {
    if (now != nullptr && ui->Panel1->isAncestorOf(now)) {
        DetectInterfaceOnce();
    }
}

bool TForm1::DetectInterfaceOnce() {
    if (detectionDone_) {
        return false;
    }
    RunHandler(&TForm1::Panel1Enter);
    return true;
}

// A window that is never activated (no window manager, the focus kept by
// another program) still detects the box before the operator can choose a
// meter. Queued, so that the window is on the screen while detection runs.
void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!detectionDone_) {
        QMetaObject::invokeMethod(this, &TForm1::DetectInterfaceOnce, Qt::QueuedConnection);
    }
}

void TForm1::PostApplicationError(const QString& message) {
    QMetaObject::invokeMethod(
        this,
        [this, text = window::ApplicationErrorText(message)] { services_.applicationErrors(text); },
        Qt::QueuedConnection);
}

void TForm1::Button_quitterClick() {
    quitter();
}

void TForm1::Files1Click() {
    quitter();
}

void TForm1::Apropos1Click() {
    // Transient for this window: the desktop keeps it above this one and
    // gives it no taskbar entry of its own.
    about_.winId();
    about_.windowHandle()->setTransientParent(windowHandle());
    about_.exec();
    // Back to the operator: the focus returns to the control that held it.
    activateWindow();
}

void TForm1::quitter() {
    // A running check is recorded as cancelled and leaves no meter routed.
    if (CheckRunning()) {
        check_->Cancel(QString::fromUtf8(window::CheckCancelledByQuitting));
    }
    check_.reset();
    // A line that fails to close leaves here: the meters stay routed and the
    // window open, so that a later "Quitter" tries again.
    readingSession_.Stop();
    iotst_.RouteMeter(0, interfaceDescription_);
    close();
}
