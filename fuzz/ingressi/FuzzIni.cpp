// libFuzzer target for the INI settings through their file: any text is read; when it reads, saving it and
// reading the saved file gives the same keys and values, and a file the store wrote is saved again unchanged. A key and a
// value taken from the input are written, refused cleanly or read back as written (less the white space
// around the value, which the form does not keep).
#include "fonda/settings/FSettings.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <stdexcept>

using FONDA::FSettings;

namespace {

[[noreturn]] void Errore(const char* cosa, const QString& dettaglio = QString())
{
    std::fprintf(stderr, "INI: %s %s\n", cosa, dettaglio.left(300).toUtf8().constData());
    std::abort();
}

const QString& Percorso()
{
    static QTemporaryDir* cartella = new QTemporaryDir;
    static const QString percorso = QDir(cartella->path()).filePath(QStringLiteral("prova.ini"));
    return percorso;
}

std::unique_ptr<FSettings> Apri()
{
    auto store = FSettings::Open(Percorso());
    store->SetAutoSave(false);
    store->SetWriteDefaults(false);
    return store;
}

// The store's keys and values as UTF-8 would carry them: the file is saved in UTF-8, so text read from a
// UTF-16 file with unpaired surrogates comes back with those replaced, as any UTF-8 writer does.
QString ComeUtf8(const QString& testo)
{
    return QString::fromUtf8(testo.toUtf8());
}

std::map<QString, QString> Valori(FSettings& store)
{
    std::map<QString, QString> valori;
    for (const QString& chiave : store.Keys())
        valori[ComeUtf8(chiave)] = ComeUtf8(store.GetString(chiave, QString()));
    return valori;
}

QByteArray Contenuto()
{
    QFile file(Percorso());
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Saves what the store holds, whether or not it changed.
void Salva(FSettings& store)
{
    store.Change(QStringLiteral("fuzz.segno"), 1);
    store.Remove(QStringLiteral("fuzz.segno"));
    store.Save();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t n)
{
    {
        QFile file(Percorso());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            Errore("la prova non scrive il suo file");
        file.write(reinterpret_cast<const char*>(dati), static_cast<qint64>(n));
    }
    QFile::remove(Percorso() + QStringLiteral(".bad"));
    auto primo = Apri();
    if (primo->LoadError())
        return 0;
    const std::map<QString, QString> letti = Valori(*primo);

    try {
        Salva(*primo);
    } catch (const std::exception& e) {
        Errore("un file letto non si salva:", QString::fromUtf8(e.what()));
    }
    auto secondo = Apri();
    if (secondo->LoadError())
        Errore("il file salvato non si rilegge:", *secondo->LoadError());
    if (Valori(*secondo) != letti)
        Errore("chiavi o valori cambiati dal salvataggio");
    // What the program writes is stable: saving its own file again changes nothing.
    Salva(*secondo);
    const QByteArray salvato = Contenuto();
    Salva(*Apri());
    if (Contenuto() != salvato)
        Errore("un salvataggio del file salvato lo cambia");

    // A key and a value from the input: written and read back, or refused with the store unchanged.
    const QString testo = QString::fromUtf8(reinterpret_cast<const char*>(dati), static_cast<qsizetype>(n));
    qsizetype taglio = testo.isEmpty() ? 0 : dati[0] % (testo.size() + 1);
    // Never between the halves of a character outside the BMP: neither half alone is text.
    if (taglio > 0 && taglio < testo.size() && testo[taglio].isLowSurrogate())
        ++taglio;
    const QString chiave = testo.left(taglio), valore = testo.mid(taglio);
    try {
        secondo->Change(chiave, valore);
    } catch (const std::invalid_argument&) {
        if (Valori(*secondo) != letti)
            Errore("un valore rifiutato ha cambiato lo store");
        return 0;
    }
    Salva(*secondo);
    auto terzo = Apri();
    if (terzo->LoadError())
        Errore("il file con il valore nuovo non si rilegge:", *terzo->LoadError());
    // The format keeps no white space around a value: it reads back trimmed (a known limit of the form).
    if (terzo->GetString(chiave, QStringLiteral("\x01mancante")) != valore.trimmed())
        Errore("il valore scritto non si rilegge:", chiave);
    return 0;
}
