#pragma once

#include <QObject>
#include <QString>

namespace FONDA {
class FSettings;
}

namespace Nivara {

// What the user chose for every terminal: font, spacing, scrollback, cursor, colours, selection and paste,
// bells, the F keys kept while connected and what Ctrl+Shift+T opens. Stored under "terminale.*"; a store
// without a key gives the value every terminal had before the key existed.
struct PreferenzeTerminale {
    enum class Cursore { Blocco, Sottolineato, Barra };

    static constexpr int CorpoMinimo = 8;
    static constexpr int CorpoMassimo = 32;
    static constexpr int CorpoDiSerie = 13;
    static constexpr double InterlineaMinima = 1.0;
    static constexpr double InterlineaMassima = 2.0;
    static constexpr int StoricoMinimo = 1000;
    static constexpr int StoricoMassimo = 100000;
    static constexpr int StoricoDiSerie = 10000;

    static inline const QString ChiaveFamiglia = QStringLiteral("terminale.famiglia");
    static inline const QString ChiaveCorpo = QStringLiteral("terminale.carattere");
    static inline const QString ChiaveInterlinea = QStringLiteral("terminale.interlinea");
    static inline const QString ChiaveStorico = QStringLiteral("terminale.storico");
    static inline const QString ChiaveCursore = QStringLiteral("terminale.cursore");
    static inline const QString ChiaveLampeggio = QStringLiteral("terminale.lampeggio");
    static inline const QString ChiaveColori = QStringLiteral("terminale.colori");
    static inline const QString ChiaveCopiaSelezione = QStringLiteral("terminale.copia_selezione");
    static inline const QString ChiaveChiediIncolla = QStringLiteral("terminale.incolla.chiedi");
    static inline const QString ChiaveCampanella = QStringLiteral("terminale.campanella");
    static inline const QString ChiaveAttivita = QStringLiteral("terminale.attivita");
    static inline const QString ChiaveF2 = QStringLiteral("terminale.tasti.f2");
    static inline const QString ChiaveF5 = QStringLiteral("terminale.tasti.f5");
    static inline const QString ChiaveF12 = QStringLiteral("terminale.tasti.f12");
    static inline const QString ChiaveCtrlShiftT = QStringLiteral("terminale.ctrl_shift_t");
    // The values of ChiaveCtrlShiftT: a new empty terminal, or one running a local shell.
    static inline const QString NuovoTerminale = QStringLiteral("terminale");
    static inline const QString NuovaShell = QStringLiteral("shell");

    QString Famiglia;                  // empty: the terminal's own list of monospaced families
    int Corpo = CorpoDiSerie;          // pixels
    double Interlinea = 1.0;           // the font's line height times this
    int Storico = StoricoDiSerie;      // scrollback rows
    Cursore FormaCursore = Cursore::Blocco; // when the program asks for none
    bool Lampeggio = false;
    QString Colori;                    // a colour theme's name; empty: as the window
    bool CopiaSelezione = false;       // a selection goes to the clipboard when the mouse lets go
    bool ChiediIncolla = true;         // a paste of several lines asks first
    bool Campanella = true;
    bool Attivita = true;
    // Each set: that key keeps its NIVARA command (connections, connect, log) while connected.
    bool F2 = false;
    bool F5 = false;
    bool F12 = false;
    bool CtrlShiftTShell = false;

    // Read without writing defaults back; out-of-range values are brought within range.
    static PreferenzeTerminale Leggi(FONDA::FSettings& settings);
    // Writes the keys whose value differs from prima's, so that an untouched preference stays unwritten and
    // keeps following the program's default (the caller saves the file).
    void Scrivi(FONDA::FSettings& settings, const PreferenzeTerminale& prima) const;

    // The shape as the terminal's DECSCUSR numbers it (steady; one less when blinking).
    int CodiceCursore() const;
    static QString NomeCursore(Cursore forma); // "blocco", "sottolineato", "barra"

    bool operator==(const PreferenzeTerminale&) const = default;

    // Tells every open terminal that the stored preferences changed (the settings window calls it after a
    // save); UI thread.
    static void Annuncia();
};

// The process-wide notice of PreferenzeTerminale::Annuncia; a receiver connected to Cambiate stops hearing
// it when it goes.
class AvvisoPreferenze : public QObject {
    Q_OBJECT
public:
    static AvvisoPreferenze& Istanza();

signals:
    void Cambiate();
};

} // namespace Nivara
