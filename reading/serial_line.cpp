#include "serial_line.h"

namespace reading {

class SerialLine::Private {};

SerialLine::SerialLine(QObject* parent)
    : QObject(parent)
    , d_(std::make_unique<Private>()) {}

SerialLine::~SerialLine() = default;

} // namespace reading
