/*
 * Creates the Qt widget application from the arguments and returns zero.
 */
#include "velkor/app.h"

#include <QApplication>

namespace velkor {

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    return 0;
}

}  // namespace velkor
