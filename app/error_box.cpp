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

void ShowApplicationErrorBox(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(ApplicationTitle), text,
                    QMessageBox::Ok, parent);
    box.exec();
}

void ShowAdapterErrorBox(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Critical, u"Error"_s, text, QMessageBox::Ok, parent);
    box.exec();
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
