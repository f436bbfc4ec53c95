// The operations through which the assistant drives one session. Each answers with a text;
// one that begins with "ok" is a success, any other is shown to the assistant as an error.

#include "shell/session/Sessione.h"

#include "assistant/capture/TestoSchermo.h"
#include "assistant/capture/UscitaMcp.h"
#include "terminal/model/FTerminale.h"
#include "transport/contract/CodaInvio.h"

#include <QHash>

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
    testo += StatoFile();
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

} // namespace Nivara
