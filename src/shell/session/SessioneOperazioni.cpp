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
    if (trasportoA_ && connessioneA_) {
        testo = QStringLiteral("sessione %1: connessa a \u00ab").arg(id_) + connessioneA_->Nome
                + QStringLiteral("\u00bb: ") + trasportoA_->Nome() + QStringLiteral("; ") + misura;
        if (!trasportoA_->Interattivo())
            testo += QStringLiteral("; invio=") + connessioneA_->Invio + QStringLiteral(" eco=")
                     + Vero(connessioneA_->Eco) + QStringLiteral(" lf->crlf=") + Vero(connessioneA_->Lf);
    } else {
        testo = QStringLiteral("sessione %1: non connessa; ").arg(id_) + misura;
    }
    if (staccata_)
        testo += QStringLiteral("; in una finestra sua");
    return testo;
}

QString Sessione::McpConnetti(const QString& nome)
{
    if (const std::optional<QString> errore = Connetti(nome))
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

QString Sessione::McpTasto(const QString& tasto)
{
    if (!trasportoA_)
        return Fallito(Esito::NonConnessa);
    QString nome = tasto.trimmed().toLower();
    nome.remove(u' ');
    QByteArray dati;
    if (nome.size() == 6 && nome.startsWith(QLatin1String("ctrl+"))) {
        dati = FTerminale::Testo(nome.right(1), true, false);
    } else if (const auto speciale = TastoDalNome(nome)) {
        dati = modello_->Tasto(*speciale, false, false, false);
    }
    if (dati.isEmpty())
        return QStringLiteral("tasto sconosciuto: ") + tasto;
    const Esito esito = Manda(dati);
    if (esito != Esito::Mandato)
        return Fallito(esito);
    return QStringLiteral("ok");
}

QString Sessione::McpLeggiUscita(int attesaMs, const QString& finoA)
{
    return uscita_->LeggiPerAssistente(attesaMs, finoA, id_, [this] { return connessa_.load(); });
}

QString Sessione::McpSchermo(int righeStorico) const
{
    return TestoSchermo::Testo(*modello_, righeStorico, id_);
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
