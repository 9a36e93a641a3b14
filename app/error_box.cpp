#include "error_box.h"

#include <QMessageBox>
#include <exception>

using namespace Qt::StringLiterals;

namespace app {

QString ApplicationErrorText(const QString& message) {
    // Any character past '.' in code order gets the full stop: letters,
    // digits, ')' does not, 'é' does. Code units suffice: every non-ASCII unit,
    // surrogates included, sorts after '.'.
    if (message.isEmpty() || message.back() <= u'.') {
        return message;
    }
    return message + u'.';
}

namespace {

void ShowErrorBox(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Critical, caption, QString(), QMessageBox::Ok, parent);
    // A port or file name that looks like markup is shown as it stands.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.exec();
}

} // namespace

void ShowApplicationErrorBox(QWidget* parent, const QString& text) {
    ShowErrorBox(parent, QString::fromUtf8(ApplicationTitle), text);
}

void ShowAdapterErrorBox(QWidget* parent, const QString& text) {
    ShowErrorBox(parent, u"Error"_s, text);
}

void RunGuarded(const ErrorBoxPresenter& presenter, const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        presenter(ApplicationErrorText(QString::fromUtf8(error.what())));
    } catch (...) {
        presenter(ApplicationErrorText(u"Erreur inattendue"_s));
    }
}

} // namespace app
