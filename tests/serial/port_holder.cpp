// Holds a serial port open from a process of its own until its input closes,
// for the tests of exclusive opening. Prints "held" once the port is open.
#include "serial/serial_line.h"

#include <QCoreApplication>
#include <cstdio>
#include <exception>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: qualven_port_holder <port>\n", stderr);
        return 2;
    }
    serial::SerialLine line;
    line.SetPort(QString::fromLocal8Bit(argv[1]));
    try {
        line.SetConnected(true);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    char ignored = 0;
    while (::read(STDIN_FILENO, &ignored, 1) > 0) {
    }
    return 0;
}
