/*
 * Turns error texts and escaped exceptions into modal boxes. RunGuarded hands what a handler
 * throws to a presenter; when OneBoxAtATime made that presenter, the first text opens a box and
 * later ones are only counted. These can arrive before the first call returns because the box runs
 * its own event loop.
 */
#include "error_box.h"

#include <QMessageBox>
#include <exception>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace window {

QString ApplicationErrorText(const QString& message) {
    // Any character past '.' in code order gets the full stop: letters,
    // digits, ')' does not, 'é' does. Code units suffice: every non-ASCII unit,
    // surrogates included, sorts after '.'.
    if (message.isEmpty() || message.back() <= u'.') {
        return message;
    }
    return message + u'.';
}

ErrorBoxPresenter OneBoxAtATime(ErrorBoxPresenter presenter) {
    struct State {
        ErrorBoxPresenter presenter;
        bool open = false;
        qint64 meanwhile = 0;
        QString last;
    };
    // Copies of the returned function share this state, so an open box holds back errors reported
    // through any of them.
    auto state = std::make_shared<State>();
    state->presenter = std::move(presenter);
    return [state](const QString& text) {
        if (state->open) {
            ++state->meanwhile;
            state->last = text;
            return;
        }
        state->open = true;
        // The destructor clears the flag even if the presenter throws; otherwise every later error
        // would be counted and never shown.
        const struct Closed {
            State& state;
            ~Closed() { state.open = false; }
        } closed{*state};
        QString shown = text;
        for (;;) {
            state->presenter(shown);
            if (state->meanwhile == 0) {
                return;
            }
            // Three errors during the first box give one more box with count 3. The text is built
            // before the reset, and the count restarts at zero for errors that come during that
            // next box.
            shown = ErrorsMeanwhileText(state->meanwhile, state->last);
            state->meanwhile = 0;
            state->last.clear();
        }
    };
}

QString ErrorsMeanwhileText(qint64 count, const QString& last) {
    // The count is filled in before the last error is appended, so a "%1" inside that error stays
    // as it is.
    const QString head =
        count == 1
            ? u"Une autre erreur est survenue pendant que le message précédent était affiché :"_s
            : u"%1 autres erreurs sont survenues pendant que le message précédent était "
              "affiché ; la dernière :"_s.arg(count);
    return head + u"\n\n"_s + last;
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

} // namespace window
