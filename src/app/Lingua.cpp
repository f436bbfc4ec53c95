#include "app/Lingua.h"

#include "fui/lang/FLang.h"
#include "fui/log/FLog.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace Nivara {

bool Lingua::Italiano(QCoreApplication& app)
{
    FUI::FLang::SetLanguage(QStringLiteral("it"));
    const QString cartella = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* qt = new QTranslator(&app);
    if (!qt->load(QStringLiteral("qtbase_it"), cartella)) {
        delete qt;
        FUI::FLog::Warning("traduzione italiana di Qt non trovata in " + cartella);
        return false;
    }
    QCoreApplication::installTranslator(qt);
    return true;
}

} // namespace Nivara
