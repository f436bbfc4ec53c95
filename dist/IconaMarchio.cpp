// Build-time tool: the brand logo, as the program paints it, written out as the icons of the desktop
// theme (a scalable SVG and PNGs of the given sizes), so the installed icons never drift from the window's.
//   nivara_icone <output folder> <icon name> <size>...
// writes <folder>/scalable/apps/<name>.svg and <folder>/<n>x<n>/apps/<name>.png.
#include "shell/look/Marchio.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <cstdio>

namespace {

bool Cartella(const QString& percorso)
{
    if (QDir().mkpath(percorso))
        return true;
    std::fprintf(stderr, "nivara_icone: cannot create %s\n", qPrintable(percorso));
    return false;
}

bool ScriviSvg(const QString& file, int lato)
{
    QSvgGenerator svg;
    svg.setFileName(file);
    svg.setSize(QSize(lato, lato));
    svg.setViewBox(QRect(0, 0, lato, lato));
    svg.setTitle(QStringLiteral("NIVARA"));
    QPainter pittore;
    if (!pittore.begin(&svg))
        return false;
    Nivara::Marchio::DisegnaLogo(pittore, QRectF(0, 0, lato, lato));
    return pittore.end();
}

} // namespace

int main(int argc, char** argv)
{
    // No display is needed to paint into files.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: nivara_icone <folder> <name> <size>...\n");
        return 2;
    }
    const QDir radice(args[1]);
    const QString nome = args[2];

    const QString scalabile = radice.filePath(QStringLiteral("scalable/apps"));
    if (!Cartella(scalabile) || !ScriviSvg(QDir(scalabile).filePath(nome + ".svg"), 256)) {
        std::fprintf(stderr, "nivara_icone: the SVG was not written\n");
        return 1;
    }
    for (int i = 3; i < args.size(); ++i) {
        bool ok = false;
        const int lato = args[i].toInt(&ok);
        if (!ok || lato < 1 || lato > 4096) {
            std::fprintf(stderr, "nivara_icone: bad size %s\n", qPrintable(args[i]));
            return 2;
        }
        const QString sotto = radice.filePath(QStringLiteral("%1x%1/apps").arg(lato));
        const QString file = QDir(sotto).filePath(nome + ".png");
        if (!Cartella(sotto) || !Nivara::Marchio::LogoImmagine(lato).save(file, "PNG")) {
            std::fprintf(stderr, "nivara_icone: %s was not written\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
