/*
 * Runs the command line under QCoreApplication, which needs no graphical session.
 */
#include "app/cli/cli_app.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return lumivane::runCli(app);
}
