#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QTime>

#include <optional>

namespace FONDA::RENDER {

// Turns a block of bytes into coloured terminal text (for FTerminale::Ricevi): a hexadecimal dump with an
// ASCII column, or the visible text with control bytes shown as symbols. Every line starts with the local
// time and, when asked, the milliseconds since the previous block.
class Esadecimale {
public:
    Esadecimale() = delete;

    // Bytes per line for a terminal of the given width, 4 to 40.
    static int PerRiga(int colonne, bool esadecimale);

    // etichetta: short tag such as "RX", may be empty; colore: an SGR sequence such as "\x1B[36m", empty for none.
    // perRiga below 1 counts as 1; a null buffer or a count below 1 is an empty block.
    static QString Righe(const char* dati, qsizetype numero, const QString& etichetta, const QString& colore,
                         bool conDelta, double deltaMs, int perRiga);
    static QString Testo(const char* dati, qsizetype numero, const QString& colore, bool conDelta, double deltaMs,
                         int perRiga);

    // The same with the time stamp given instead of read from the clock.
    static QString Righe(const char* dati, qsizetype numero, const QString& etichetta, const QString& colore,
                         bool conDelta, double deltaMs, int perRiga, const QTime& ora);
    static QString Testo(const char* dati, qsizetype numero, const QString& colore, bool conDelta, double deltaMs,
                         int perRiga, const QTime& ora);

    // The same texts as UTF-8, appended to uscita: what FTerminale::Ricevi and the output capture take,
    // written straight into one buffer (etichetta and colore are UTF-8 too). For traffic that is
    // formatted chunk after chunk.
    static void RigheUtf8(QByteArray& uscita, const char* dati, qsizetype numero, QByteArrayView etichetta,
                          QByteArrayView colore, bool conDelta, double deltaMs, int perRiga, const QTime& ora);
    static void TestoUtf8(QByteArray& uscita, const char* dati, qsizetype numero, QByteArrayView colore,
                          bool conDelta, double deltaMs, int perRiga, const QTime& ora);

    // The bytes written as hexadecimal pairs ("01 03 00 0A", "0103000A"; blanks anywhere, either case).
    // None, with errore set to an Italian sentence saying what is wrong, for a character that is no
    // hexadecimal digit, an odd number of digits, or no digit at all.
    static std::optional<QByteArray> Leggi(const QString& testo, QString& errore);
};

} // namespace FONDA::RENDER
