#pragma once

#include <QAbstractScrollArea>
#include <string_view>

namespace reading {

class SerialLine;

// The live character screen of the received stream: 80 columns by 100 rows,
// no emulation, no wrap. Typed characters go out on the line while it is open.
class TerminalView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TerminalView(QWidget* parent = nullptr);
    ~TerminalView() override;

    // Target of typed characters; the view does not own the line.
    void SetComPort(SerialLine* line);

    void ReceiveChunk(std::string_view chunk);

Q_SIGNALS:
    // Writing a typed character failed; text is the line's error text.
    void WriteFailed(const QString& text);
};

} // namespace reading
