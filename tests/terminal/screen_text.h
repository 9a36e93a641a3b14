#pragma once

#include "terminal/terminal_screen.h"

#include <QString>

// A row of the screen as text: '~' for an empty cell, trailing empty cells
// left out, so that tests compare rows as plain strings.
inline QString RowText(const terminal::TerminalScreen& screen, int row) {
    QString text;
    for (int column = 0; column < screen.Columns(); ++column) {
        const auto character = screen.Cell(column, row).character;
        text.append(character == 0 ? QLatin1Char('~') : QChar(char16_t{character}));
    }
    while (text.endsWith(QLatin1Char('~'))) {
        text.chop(1);
    }
    return text;
}
