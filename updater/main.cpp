// pelmora-updater: applies a verified, unpacked update package to the
// program folder and starts the program again (see UpdaterProgram).
#include "update/UpdaterProgram.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Pelmora"));
    QCoreApplication::setOrganizationName(QStringLiteral("Pelmora"));
    return UpdaterProgram::run(QCoreApplication::arguments().mid(1));
}
