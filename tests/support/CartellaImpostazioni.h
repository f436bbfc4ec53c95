#pragma once

// The settings of one test case: nivara.ini in a fresh temporary folder (removed with the object).

#include "fonda/settings/FSettings.h"
#include "support/TestFolder.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace Nivara::Test {

class CartellaImpostazioni : public TestFolder {
public:
    QString Ini() const { return File(QStringLiteral("nivara.ini")); }

    // What the file holds now (empty when there is none).
    QByteArray Testo() const { return ReadAll(Ini()); }

    // A store on the file; contenuto, when not null, is written as the file first.
    std::unique_ptr<FONDA::FSettings> Apri(const QByteArray& contenuto = QByteArray()) const
    {
        if (!contenuto.isNull())
            WriteAll(Ini(), contenuto);
        return FONDA::FSettings::Open(Ini());
    }
};

} // namespace Nivara::Test
