// The operations through which the assistant drives one session. Each answers with a text;
// one that begins with "ok" is a success, any other is shown to the assistant as an error.

#include "shell/session/Sessione.h"

#include "assistant/capture/TestoSchermo.h"
#include "assistant/capture/UscitaMcp.h"
#include "assistant/tools/CartelleLavoro.h"
#include "fonda/os/FErroriSistema.h"
#include "fonda/os/FFileIntero.h"
#include "terminal/model/FTerminale.h"
#include "terminal/model/FTerminaleEsporta.h"
#include "terminal/model/FTerminaleRicerca.h"
#include "transport/contract/CodaInvio.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <algorithm>
#include <mutex>

namespace Nivara {

using FONDA::RENDER::FTerminale;
using FONDA::RENDER::FTerminaleTasto;

namespace {

QString Vero(bool valore)
{
    return valore ? QStringLiteral("True") : QStringLiteral("False");
}

// Key names the assistant may use, after trimming, lower case and without spaces.
std::optional<FTerminaleTasto> TastoDalNome(const QString& nome)
{
    static const QHash<QString, FTerminaleTasto> nomi = {
        {QStringLiteral("su"), FTerminaleTasto::Su},           {QStringLiteral("up"), FTerminaleTasto::Su},
        {QStringLiteral("giu"), FTerminaleTasto::Giu},         {QStringLiteral("gi\u00f9"), FTerminaleTasto::Giu},
        {QStringLiteral("down"), FTerminaleTasto::Giu},        {QStringLiteral("destra"), FTerminaleTasto::Destra},
        {QStringLiteral("right"), FTerminaleTasto::Destra},    {QStringLiteral("sinistra"), FTerminaleTasto::Sinistra},
        {QStringLiteral("left"), FTerminaleTasto::Sinistra},   {QStringLiteral("inizio"), FTerminaleTasto::Inizio},
        {QStringLiteral("home"), FTerminaleTasto::Inizio},     {QStringLiteral("fine"), FTerminaleTasto::Fine},
        {QStringLiteral("end"), FTerminaleTasto::Fine},        {QStringLiteral("pagsu"), FTerminaleTasto::PagSu},
        {QStringLiteral("pgup"), FTerminaleTasto::PagSu},      {QStringLiteral("paggiu"), FTerminaleTasto::PagGiu},
        {QStringLiteral("pgdn"), FTerminaleTasto::PagGiu},     {QStringLiteral("ins"), FTerminaleTasto::Ins},
        {QStringLiteral("canc"), FTerminaleTasto::Canc},       {QStringLiteral("del"), FTerminaleTasto::Canc},
        {QStringLiteral("invio"), FTerminaleTasto::Invio},     {QStringLiteral("enter"), FTerminaleTasto::Invio},
        {QStringLiteral("tab"), FTerminaleTasto::Tab},         {QStringLiteral("esc"), FTerminaleTasto::Esc},
        {QStringLiteral("indietro"), FTerminaleTasto::Indietro}, {QStringLiteral("backspace"), FTerminaleTasto::Indietro},
    };
    if (const auto trovato = nomi.constFind(nome); trovato != nomi.cend())
        return *trovato;
    // "f" and a number from 1 to 12, written plainly.
    if (nome.size() >= 2 && nome.size() <= 3 && nome.at(0) == u'f' && nome.at(1) != u'0') {
        bool numero = false;
        const int n = nome.mid(1).toInt(&numero);
        if (numero && n >= 1 && n <= 12 && QString::number(n) == nome.mid(1))
            return static_cast<FTerminaleTasto>(static_cast<int>(FTerminaleTasto::F1) + n - 1);
    }
    return std::nullopt;
}

} // namespace

QString Sessione::Fallito(Esito esito) const
{
    switch (esito) {
    case Esito::NonConnessa:
        return QStringLiteral("sessione %1 non connessa").arg(id_);
    case Esito::Ponte:
        return QStringLiteral("sessione %1: e' un ponte, che ascolta soltanto; non ho mandato niente").arg(id_);
    case Esito::NonRiuscito:
        return QStringLiteral("sessione %1: invio non riuscito: ").arg(id_) + motivoInvio_;
    case Esito::Piena:
        return QStringLiteral("sessione %1: ").arg(id_) + CodaInvio::TestoPiena(rifiutati_);
    case Esito::Mandato:
        break;
    }
    return QString();
}

QString Sessione::McpStato() const
{
    int colonne = 0;
    int righe = 0;
    {
        const FTerminale& modello = *modello_;
        std::lock_guard guardia(modello.Blocco);
        colonne = modello.Colonne();
        righe = modello.Righe();
    }
    const QString misura = QStringLiteral("terminale %1x%2").arg(colonne).arg(righe);
    QString testo;
    if (trasportoA_ && connessioneA_ && trasportoB_ && connessioneB_) {
        // A bridge: both sides, and what went each way.
        testo = QStringLiteral("sessione %1: ponte fra A \u00ab").arg(id_) + connessioneA_->Nome
                + QStringLiteral("\u00bb: ") + trasportoA_->Nome() + QStringLiteral(" e B \u00ab")
                + connessioneB_->Nome + QStringLiteral("\u00bb: ") + trasportoB_->Nome()
                + QStringLiteral("; A\u2192B ") + Byte(ponte_.DaAaB.load()) + QStringLiteral(", B\u2192A ")
                + Byte(ponte_.DaBaA.load()) + QStringLiteral("; ") + misura;
    } else if (trasportoA_ && connessioneA_) {
        testo = QStringLiteral("sessione %1: connessa a \u00ab").arg(id_) + connessioneA_->Nome
                + QStringLiteral("\u00bb: ") + trasportoA_->Nome() + QStringLiteral("; ") + misura;
        if (!trasportoA_->Interattivo())
            testo += QStringLiteral("; invio=") + connessioneA_->Invio + QStringLiteral(" eco=")
                     + Vero(connessioneA_->Eco) + QStringLiteral(" lf->crlf=") + Vero(connessioneA_->Lf);
    } else {
        testo = QStringLiteral("sessione %1: non connessa; ").arg(id_) + misura;
    }
    if (const QString riconnessione = TestoRiconnessione(); !riconnessione.isEmpty())
        testo += QStringLiteral("; ") + riconnessione;
    if (staccata_)
        testo += QStringLiteral("; in una finestra sua");
    testo += StatoFile();
    return testo;
}

QString Sessione::McpConnetti(const QString& nome)
{
    if (const std::optional<QString> errore = Connetti(nome))
        return *errore;
    return McpConnessa();
}

QString Sessione::McpConnettiRecord(const Connessione& record)
{
    if (const std::optional<QString> errore = Apri(record))
        return *errore;
    return McpConnessa();
}

QString Sessione::McpConnessa() const
{
    return QStringLiteral("ok, sessione %1 connessa a \u00ab").arg(id_) + connessioneA_->Nome
           + QStringLiteral("\u00bb (") + connessioneA_->Riassunto() + QStringLiteral(")");
}

QString Sessione::McpDisconnetti()
{
    // An attempt still running would connect after "not connected" was answered: it is ended instead.
    if (InCorso()) {
        Annulla();
        return QStringLiteral("ok, tentativo di connessione annullato");
    }
    if (!trasportoA_)
        return QStringLiteral("ok, non era connessa");
    Chiudi(QStringLiteral("disconnesso da Claude"));
    return QStringLiteral("ok");
}

QString Sessione::McpInvia(const QString& testo, bool invio)
{
    if (!trasportoA_)
        return Fallito(Esito::NonConnessa);
    QByteArray dati = testo.toUtf8();
    if (invio)
        dati.append('\r');
    // Only bytes the connection took are reported as sent; a connection that cannot take them says so.
    const Esito esito = Manda(dati);
    if (esito != Esito::Mandato)
        return Fallito(esito);
    return QStringLiteral("ok, mandati %1 byte").arg(dati.size());
}

QString Sessione::McpInviaByte(const QByteArray& dati)
{
    // Bytes as given: a 0D stays one byte, whatever the record's Enter.
    const Esito esito = MandaGrezzi(dati);
    if (esito != Esito::Mandato)
        return Fallito(esito);
    return QStringLiteral("ok, mandati %1 byte").arg(dati.size());
}

QString Sessione::McpTasto(const QString& tasto)
{
    if (!trasportoA_)
        return Fallito(Esito::NonConnessa);
    const QByteArray dati = BytePerTasto(tasto);
    if (dati.isEmpty())
        return QStringLiteral("tasto sconosciuto: ") + tasto + QStringLiteral("\n") + NomiDeiTasti;
    const Esito esito = Manda(dati);
    if (esito != Esito::Mandato)
        return Fallito(esito);
    return QStringLiteral("ok");
}

const QString Sessione::NomiDeiTasti = QStringLiteral(
    "tasti validi: invio, tab, esc, su, giu, destra, sinistra, inizio, fine, pagsu, paggiu, ins, canc, indietro, "
    "f1..f12, una lettera o un segno; davanti, uniti da +, ctrl, alt, shift (es. ctrl+c, alt+x, shift+tab, "
    "ctrl+sinistra, ctrl+alt+canc, shift+f5); anche ctrl-c, C-c, ^C");

QByteArray Sessione::BytePerTasto(const QString& tasto) const
{
    QString nome = tasto.trimmed();
    nome.remove(u' ');
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    // "^C": the caret spelling of a control character.
    if (nome.size() == 2 && nome.at(0) == u'^') {
        ctrl = true;
        nome.remove(0, 1);
    }
    static const struct {
        QLatin1StringView prefisso;
        int modificatore; // 0 ctrl, 1 alt, 2 shift
    } modificatori[] = {
        {QLatin1StringView("control+"), 0}, {QLatin1StringView("control-"), 0}, {QLatin1StringView("ctrl+"), 0},
        {QLatin1StringView("ctrl-"), 0},    {QLatin1StringView("c-"), 0},       {QLatin1StringView("alt+"), 1},
        {QLatin1StringView("alt-"), 1},     {QLatin1StringView("meta+"), 1},    {QLatin1StringView("m-"), 1},
        {QLatin1StringView("shift+"), 2},   {QLatin1StringView("shift-"), 2},   {QLatin1StringView("s-"), 2},
    };
    for (bool ancora = true; ancora;) {
        ancora = false;
        for (const auto& m : modificatori) {
            if (nome.size() > m.prefisso.size() && nome.startsWith(m.prefisso, Qt::CaseInsensitive)) {
                (m.modificatore == 0 ? ctrl : m.modificatore == 1 ? alt : shift) = true;
                nome.remove(0, m.prefisso.size());
                ancora = true;
                break;
            }
        }
    }
    if (const auto speciale = TastoDalNome(nome.toLower()))
        return modello_->Tasto(*speciale, shift, ctrl, alt);
    if (nome.size() != 1 && !(nome.size() == 2 && nome.at(0).isHighSurrogate()))
        return QByteArray();
    // One character: shift makes a letter capital, ctrl a control character where there is one.
    QString carattere = nome;
    if (ctrl)
        carattere = carattere.toLower();
    else if (shift)
        carattere = carattere.toUpper();
    const QByteArray dati = FTerminale::Testo(carattere, ctrl, alt);
    if (ctrl && dati == FTerminale::Testo(carattere, false, alt))
        return QByteArray(); // no control character of that key: ctrl+1 is not "1"
    return dati;
}

QString Sessione::McpLeggiUscita(int attesaMs, const QString& finoA)
{
    return uscita_->LeggiPerAssistente(attesaMs, finoA, id_, [this] { return connessa_.load(); });
}

QString Sessione::McpSchermo(int righeStorico) const
{
    std::shared_ptr<FTerminale> destra;
    {
        std::lock_guard guardia(ponte_.Blocco);
        destra = modelloB_;
    }
    if (!destra)
        return TestoSchermo::Testo(*modello_, righeStorico, id_);
    // A bridge in two columns: what A sent on the left, what B sent on the right; both are read.
    return QStringLiteral("[A \u00ab") + ponteA_ + QStringLiteral("\u00bb, quello che manda A]\n")
           + TestoSchermo::Testo(*modello_, righeStorico, id_) + QStringLiteral("\n[B \u00ab") + ponteB_
           + QStringLiteral("\u00bb, quello che manda B]\n") + TestoSchermo::Testo(*destra, righeStorico, id_);
}

QString Sessione::McpCerca(const QString& testo, bool regex, int massimo, bool& errore) const
{
    errore = true;
    if (testo.isEmpty())
        return QStringLiteral("testo vuoto: niente da cercare");
    const FONDA::RENDER::FTerminaleRicerca ricerca(testo, true, regex);
    if (!ricerca.Errore().isEmpty())
        return ricerca.Errore();
    errore = false;
    massimo = std::clamp(massimo, 1, 1000);
    QStringList righe;
    int altre = 0;
    bool interrotta = false;
    {
        std::lock_guard lock(modello_->Blocco);
        const FONDA::RENDER::FTerminale& t = *modello_;
        int ultima = -1;
        for (const auto& trovata : ricerca.Cerca(t, 0, -1, &interrotta)) {
            if (trovata.Riga == ultima)
                continue; // one line per matching row
            ultima = trovata.Riga;
            if (righe.size() >= massimo) {
                ++altre;
                continue;
            }
            const int storico = t.RigheStorico();
            const FONDA::RENDER::FTerminaleRiga& riga =
                trovata.Riga < storico ? *t.RigaStorico(trovata.Riga) : t.Schermo().Riga(trovata.Riga - storico);
            righe << QStringLiteral("%1: ").arg(trovata.Riga + 1) + riga.Testo();
        }
    }
    if (interrotta)
        righe << QStringLiteral("(ricerca interrotta dopo %1 s: le righe seguenti non sono state lette)")
                     .arg(FONDA::RENDER::FTerminaleRicerca::LimiteMs / 1000);
    if (righe.isEmpty())
        return QStringLiteral("nessuna riga contiene \u00ab") + testo + QStringLiteral("\u00bb");
    if (altre > 0)
        righe << QStringLiteral("(altre %1 righe oltre il massimo di %2)").arg(altre).arg(massimo);
    return righe.join(u'\n');
}

std::optional<QString> Sessione::SalvaStorico(const QString& percorso, int formato, int* righe) const
{
    QString testo;
    {
        std::lock_guard lock(modello_->Blocco);
        testo = FONDA::RENDER::FTerminaleEsporta::Tutto(
            *modello_, static_cast<FONDA::RENDER::FTerminaleEsporta::Formato>(formato), righe);
    }
    if (!QDir().mkpath(QFileInfo(percorso).absolutePath()))
        return QStringLiteral("impossibile scrivere %1: la cartella non si crea").arg(percorso);
    // Replaced in one step: a reader sees the old file or the new one, never a part. A new file gets the
    // system's usual permissions, a replaced one keeps its own.
    FONDA::FFileIntero::Opzioni opzioni;
    opzioni.SenzaVecchio = std::nullopt;
    const auto errore = FONDA::FFileIntero::Sostituisci(percorso, testo.toUtf8(), opzioni);
    if (!errore)
        return std::nullopt;
    return QStringLiteral("impossibile scrivere %1: %2")
        .arg(percorso, FONDA::FErroriSistema::Testo(errore->Codice.value()));
}

QString Sessione::McpSalvaStorico(const QString& file) const
{
    const CartelleLavoro::Esito esito = CartelleLavoro::Consentito(CartelleLavoro::Assistente(settings_), file);
    if (!esito.Percorso)
        return esito.Errore;
    int righe = 0;
    const auto errore =
        SalvaStorico(*esito.Percorso, static_cast<int>(FONDA::RENDER::FTerminaleEsporta::DaNome(*esito.Percorso)), &righe);
    if (errore)
        return *errore;
    return QStringLiteral("ok: salvato %1 (%2 righe)").arg(*esito.Percorso).arg(righe);
}

} // namespace Nivara
