// Writes the program's emblem as the hicolor theme's pixel sizes:
// render_icons DIR NAME SIZE... makes DIR/SIZExSIZE/apps/NAME.png.
#include "ui/pictures.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    // The arguments are read back from the application object, which comes first.
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 4) {
        std::fprintf(stderr, "usage: render_icons DIR NAME SIZE...\n");
        // Fewer than one size is a usage error.
        return 64;
    }
    for (const QString& size : arguments.mid(3)) {
        // %2 is used twice, so size 48 in DIR icons gives icons/48x48/apps.
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(arguments[1], size);
        const QString file = QStringLiteral("%1/%2.png").arg(dir, arguments[2]);
        // The first failure stops the run with status 1, and sizes already written stay.
        if (!QDir().mkpath(dir) || !pictures::emblem(size.toInt()).save(file)) {
            std::fprintf(stderr, "render_icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
