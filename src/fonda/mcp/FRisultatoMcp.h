#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace FONDA {

// A tool's result: content items (ready JSON texts, in the order added) and the error flag.
class FRisultatoMcp {
public:
    // One text item, error flag set.
    static FRisultatoMcp DiErrore(const QString& text);

    FRisultatoMcp& AggiungiTesto(const QString& text);
    // The bytes go out in standard Base64.
    FRisultatoMcp& AggiungiImmagine(const QByteArray& bytes, const QString& mimeType);

    const QStringList& Contenuti() const { return contenuti_; }
    bool Errore() const { return errore_; }
    void SetErrore(bool errore) { errore_ = errore; }

    // {"content":[...],"isError":...}
    QString Json() const;

private:
    QStringList contenuti_;
    bool errore_ = false;
};

} // namespace FONDA
