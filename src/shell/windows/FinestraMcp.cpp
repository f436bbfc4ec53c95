#include "shell/windows/FinestraMcp.h"

#include "assistant/capture/UscitaMcp.h"
#include "assistant/tools/McpServer.h"
#include "shell/sessionview/SessioneMcp.h"
#include "connections/record/Tipi.h"
#include "fonda/settings/FSettings.h"
#include "fui/log/FLog.h"
#include "shell/macros/Macro.h"
#include "shell/registry/RegistroSessioni.h"
#include "shell/sessionview/SessioneTerminale.h"
#include "shell/windows/OperazioniFinestra.h"

#include <QPointer>

#include <exception>
#include <utility>

namespace Nivara {

namespace {

QString NonTrovata(int n)
{
    return QStringLiteral("sessione %1 non trovata").arg(n);
}

QString NuovaNonConnessa(int id)
{
    return QStringLiteral("ok, sessione %1 (non connessa)").arg(id);
}

// What nuova_sessione answers once the connect of session `id` is over: none, or the error text.
QString EsitoNuova(int id, const QString& connessione, const std::optional<QString>& errore)
{
    if (errore)
        return QStringLiteral("sessione %1 creata ma non connessa: ").arg(id) + *errore;
    return QStringLiteral("ok, sessione %1 connessa a \u00ab").arg(id) + connessione + QStringLiteral("\u00bb");
}

// A connection opened from its record alone (connetti with tipo) has no saved one of its name behind it.
bool Salvata(FONDA::FSettings& settings, const Connessione& aperta)
{
    const std::optional<Connessione> salvata = Connessione::Leggi(settings, aperta.Nome);
    return salvata && salvata->Riassunto() == aperta.Riassunto();
}

QString NomeDi(const SessioneTerminale& sessione)
{
    return sessione.Nome() ? *sessione.Nome() : sessione.TitoloAutomatico();
}

// A session as a tool holds it. A read of the output may wait on a pipe thread while the user closes the
// session: the handle keeps the capture alive on its own and reaches the session only on the UI thread,
// through a guard that tells when it is gone.
class ManigliaSessione : public ISessioneMcp {
public:
    ManigliaSessione(SessioneTerminale& sessione, McpServer& server)
        : sessione_(&sessione), id_(sessione.Id()), uscita_(sessione.UscitaCondivisa()), server_(server)
    {
    }

    QString McpStato() override
    {
        return Su([](SessioneMcp& s) { return s.McpStato(); });
    }
    QString McpConnetti(const QString& nome) override
    {
        return Su([&](SessioneMcp& s) { return s.McpConnetti(nome); });
    }
    std::shared_ptr<RispostaAttesa> McpAvviaConnetti(const QString& nome) override
    {
        if (sessione_.isNull())
            return ISessioneMcp::McpAvviaConnetti(nome); // answers "sessione N non trovata"
        return SessioneMcp(*sessione_).McpAvviaConnetti(nome);
    }
    QString McpDisconnetti() override
    {
        return Su([](SessioneMcp& s) { return s.McpDisconnetti(); });
    }
    QString McpInvia(const QString& testo, bool invio) override
    {
        return Su([&](SessioneMcp& s) { return s.McpInvia(testo, invio); });
    }
    QString McpTasto(const QString& tasto) override
    {
        return Su([&](SessioneMcp& s) { return s.McpTasto(tasto); });
    }
    QString McpPulisci() override
    {
        return Su([](SessioneMcp& s) { return s.McpPulisci(); });
    }
    // On the pipe thread: waits on the capture only; whether the session is still connected is asked on
    // the UI thread, once the wait is over.
    QString McpLeggiUscita(int attesaMs, const QString& finoA) override
    {
        return uscita_->LeggiPerAssistente(attesaMs, finoA, id_, [this] {
            return server_.Ui([this] { return !sessione_.isNull() && sessione_->Connessa(); });
        });
    }
    // The model belongs to the session's view: it is read on the UI thread, where the session cannot go
    // away halfway.
    QString McpSchermo(int righeStorico) override
    {
        return server_.Ui([&] { return Su([&](SessioneMcp& s) { return s.McpSchermo(righeStorico); }); });
    }
    // As McpSchermo: the model is read on the UI thread.
    QString McpCerca(const QString& testo, bool regex, int massimo, bool& errore) override
    {
        errore = true;
        return server_.Ui([&] {
            if (sessione_.isNull())
                return NonTrovata(id_);
            return SessioneMcp(*sessione_).McpCerca(testo, regex, massimo, errore);
        });
    }
    QString McpSalvaStorico(const QString& file) override
    {
        return Su([&](SessioneMcp& s) { return s.McpSalvaStorico(file); });
    }
    std::optional<QByteArray> McpSchermata() override
    {
        if (sessione_.isNull())
            return std::nullopt;
        return SessioneMcp(*sessione_).McpSchermata();
    }
    void ImpostaEsadecimale(bool esadecimale) override
    {
        if (!sessione_.isNull())
            sessione_->ImpostaEsadecimale(esadecimale);
    }
    std::function<std::optional<QByteArray>()> McpScatta() override
    {
        if (sessione_.isNull())
            return [] { return std::optional<QByteArray>(); };
        return sessione_->McpScatta();
    }
    int McpNumero() override { return id_; }
    std::shared_ptr<UscitaMcp> McpUscita() override { return uscita_; }
    QString McpInviaByte(const QByteArray& dati) override
    {
        if (sessione_.isNull())
            return NonTrovata(id_);
        return sessione_->McpInviaByte(dati);
    }
    QString McpConnettiRecord(const Connessione& record) override
    {
        if (sessione_.isNull())
            return NonTrovata(id_);
        return sessione_->McpConnettiRecord(record);
    }
    std::shared_ptr<RispostaAttesa> McpAvviaConnettiRecord(const Connessione& record) override
    {
        if (sessione_.isNull())
            return ISessioneMcp::McpAvviaConnettiRecord(record); // answers "sessione N non trovata"
        return sessione_->McpAvviaConnetti(record);
    }
    QString McpLineeSeriali(std::optional<bool> dtr, std::optional<bool> rts) override
    {
        return Su([&](SessioneMcp& s) { return s.McpLineeSeriali(dtr, rts); });
    }
    QString McpInviaBreak(int durataMs) override
    {
        return Su([&](SessioneMcp& s) { return s.McpInviaBreak(durataMs); });
    }
    QString McpImpostaSeriale(std::optional<int> baud, std::optional<QString> formato,
                              std::optional<QString> flusso) override
    {
        return Su([&](SessioneMcp& s) { return s.McpImpostaSeriale(baud, formato, flusso); });
    }
    QString McpRegistra(bool attivo, const QString& formato, bool orari) override
    {
        return Su([&](SessioneMcp& s) { return s.McpRegistra(attivo, formato, orari); });
    }
    std::shared_ptr<RispostaAttesa> McpAvviaFile(bool invia, const QString& percorso, const QString& protocollo) override
    {
        if (sessione_.isNull()) {
            auto risposta = std::make_shared<RispostaAttesa>();
            risposta->Dai(NonTrovata(id_));
            return risposta;
        }
        return SessioneMcp(*sessione_).McpAvviaFile(invia, percorso, protocollo);
    }
    QString McpFileInCorso() override
    {
        return Su([](SessioneMcp& s) { return s.McpFileInCorso(); });
    }

private:
    template <typename F>
    QString Su(F&& azione)
    {
        if (sessione_.isNull())
            return NonTrovata(id_);
        SessioneMcp adattatore(*sessione_);
        return azione(adattatore);
    }

    QPointer<SessioneTerminale> sessione_;
    const int id_;
    const std::shared_ptr<UscitaMcp> uscita_;
    McpServer& server_;
};

// apri_ponte's answer for the bridge in session id: none once open, else the error.
QString EsitoPonte(int id, const QString& a, const QString& b, const std::optional<QString>& errore)
{
    const QString numero = QString::number(id);
    if (errore)
        return QStringLiteral("ponte non aperto (sessione ") + numero + QStringLiteral("): ") + *errore;
    return QStringLiteral("ok, ponte nella sessione ") + numero + QStringLiteral(": A \u00ab") + a
           + QStringLiteral("\u00bb \u21c4 B \u00ab") + b + QStringLiteral("\u00bb (leggi_uscita mostra il traffico)");
}

} // namespace

FinestraMcp::FinestraMcp(RegistroSessioni& registro, OperazioniFinestra& operazioni, FONDA::FSettings& settings)
    : registro_(registro), operazioni_(operazioni), settings_(settings), server_(std::make_unique<McpServer>(*this))
{
}

FinestraMcp::~FinestraMcp() = default;

std::shared_ptr<ISessioneMcp> FinestraMcp::TrovaSessione(int n)
{
    SessioneTerminale* sessione = registro_.Trova(n);
    if (!sessione)
        return nullptr;
    return std::make_shared<ManigliaSessione>(*sessione, *server_);
}

QString FinestraMcp::McpSessioni()
{
    QStringList righe;
    for (SessioneTerminale* sessione : registro_.Tutte()) {
        QString riga = (sessione == registro_.Attiva() ? QStringLiteral("* ") : QStringLiteral("  "))
                       + QString::number(sessione->Id()) + QStringLiteral(": ") + NomeDi(*sessione);
        if (sessione->TrasportoA() && sessione->ConnessioneA()) {
            riga += QStringLiteral(" (connessa: ") + sessione->ConnessioneA()->Riassunto() + u')';
            if (!Salvata(settings_, *sessione->ConnessioneA()))
                riga += QStringLiteral(" (non salvata)");
        } else
            riga += QStringLiteral(" (non connessa)");
        riga += registro_.Staccata(sessione) ? QStringLiteral(" [finestra]") : QStringLiteral(" [scheda]");
        righe << riga;
    }
    return righe.join(u'\n');
}

QString FinestraMcp::McpNuovaSessione(const QString& connessione)
{
    if (const std::optional<QString> lungo = Connessione::NomeTroppoLungo(connessione))
        return *lungo;
    SessioneTerminale* sessione = operazioni_.NuovaSessione(std::nullopt);
    if (connessione.isEmpty())
        return NuovaNonConnessa(sessione->Id());
    return EsitoNuova(sessione->Id(), connessione, sessione->Connetti(connessione));
}

std::shared_ptr<RispostaAttesa> FinestraMcp::McpAvviaNuovaSessione(const QString& connessione)
{
    if (const std::optional<QString> lungo = Connessione::NomeTroppoLungo(connessione)) {
        auto risposta = std::make_shared<RispostaAttesa>();
        risposta->Dai(*lungo);
        return risposta;
    }
    SessioneTerminale* sessione = operazioni_.NuovaSessione(std::nullopt);
    if (connessione.isEmpty()) {
        auto risposta = std::make_shared<RispostaAttesa>();
        risposta->Dai(NuovaNonConnessa(sessione->Id()));
        return risposta;
    }
    // The connect's answer, read as this tool answers: a text beginning with "ok" is the connection made.
    std::shared_ptr<RispostaAttesa> risposta = sessione->McpAvviaConnetti(connessione);
    risposta->Riformula([id = sessione->Id(), connessione](const QString& testo) {
        return EsitoNuova(id, connessione, testo.startsWith(QStringLiteral("ok")) ? std::nullopt
                                                                                  : std::optional<QString>(testo));
    });
    return risposta;
}

QString FinestraMcp::McpRinomina(int n, const QString& nome)
{
    if (const std::optional<QString> lungo = Connessione::NomeTroppoLungo(nome))
        return *lungo;
    SessioneTerminale* sessione = registro_.Trova(n);
    if (!sessione)
        return NonTrovata(n);
    operazioni_.RinominaSessione(*sessione, nome);
    return QStringLiteral("ok, sessione %1: \u00ab").arg(sessione->Id()) + NomeDi(*sessione)
           + QStringLiteral("\u00bb");
}

QString FinestraMcp::McpChiudiSessione(int n)
{
    SessioneTerminale* sessione = registro_.Trova(n);
    if (!sessione)
        return NonTrovata(n);
    const int id = sessione->Id();
    operazioni_.ChiudiSessione(sessione);
    return QStringLiteral("ok, chiusa la sessione %1").arg(id);
}

QString FinestraMcp::McpStacca(int n, bool staccata)
{
    SessioneTerminale* sessione = registro_.Trova(n);
    if (!sessione)
        return NonTrovata(n);
    if (registro_.Staccata(sessione) != staccata)
        operazioni_.StaccaORiaggancia(sessione);
    return QStringLiteral("ok");
}

QString FinestraMcp::McpNuovoPonte(const QString& a, const QString& b)
{
    const auto [sessione, errore] = operazioni_.ApriPonte(a, b);
    return EsitoPonte(sessione->Id(), a, b, errore);
}

std::shared_ptr<RispostaAttesa> FinestraMcp::McpAvviaNuovoPonte(const QString& a, const QString& b)
{
    // As ApriPonte, a new session in a new tab; its errors are shown in it.
    SessioneTerminale* sessione = operazioni_.NuovaSessione(std::nullopt);
    const int id = sessione->Id();
    return sessione->McpAvviaPonte(
        a, b, [id, a, b](const std::optional<QString>& errore) { return EsitoPonte(id, a, b, errore); });
}

QString FinestraMcp::McpMacro()
{
    const QList<Macro> macro = Macro::Tutte(settings_);
    if (macro.isEmpty())
        return QStringLiteral("nessuna macro salvata");
    QStringList righe;
    for (const Macro& m : macro) {
        QString riga = m.Nome;
        if (!m.Tasto.isEmpty())
            riga += QStringLiteral(" [") + m.Tasto + u']';
        riga += QStringLiteral(": ") + m.Righe.join(QStringLiteral(" | "));
        if (m.Pausa > 0)
            riga += QStringLiteral(" (pausa %1 ms)").arg(m.Pausa);
        righe << riga;
    }
    return righe.join(u'\n');
}

QString FinestraMcp::McpEseguiMacro(const QString& nome, int n)
{
    const std::optional<Macro> macro = Macro::Leggi(settings_, nome);
    if (!macro)
        return QStringLiteral("macro \u00ab") + nome + QStringLiteral("\u00bb non trovata");
    SessioneTerminale* sessione = registro_.Trova(n);
    if (!sessione)
        return NonTrovata(n);
    if (const std::optional<QString> errore = operazioni_.AvviaMacro(*sessione, *macro))
        return *errore;
    return QStringLiteral("ok, macro \u00ab") + nome + QStringLiteral("\u00bb mandata alla sessione %1 (%2 righe)")
                                                          .arg(sessione->Id())
                                                          .arg(macro->Righe.size());
}

QString FinestraMcp::McpElenco()
{
    const QList<Connessione> connessioni = Connessione::Tutte(settings_);
    if (connessioni.isEmpty())
        return QStringLiteral("nessuna connessione salvata (salva_connessione per crearne una)");
    QStringList righe;
    for (const Connessione& c : connessioni) {
        QString riga = c.Nome + QStringLiteral(" \u2014 ") + c.Riassunto();
        for (SessioneTerminale* sessione : registro_.Tutte())
            if (sessione->TrasportoA() && sessione->ConnessioneA() && sessione->ConnessioneA()->Nome == c.Nome)
                riga += QStringLiteral(" [aperta nella sessione %1]").arg(sessione->Id());
        righe << riga;
    }
    return righe.join(u'\n');
}

QString FinestraMcp::McpPorte()
{
    return QStringLiteral("seriali: ") + Connessione::Porte(Tipi::Seriale).join(QStringLiteral(", "));
}

void FinestraMcp::McpPipeNonAperta(const QString& motivo)
{
    operazioni_.Avvisa(QStringLiteral("L'assistente non puo' raggiungere NIVARA: la pipe non si apre.\n\n") + motivo);
}

QString FinestraMcp::McpSalva(const Connessione& record)
{
    if (const std::optional<QString> errore = Connessione::NomeNonValido(record.Nome))
        return *errore;
    if (!Tipi::Elenco().contains(record.Tipo))
        return QStringLiteral("tipo non valido: ") + record.Tipo;
    bool cera = false;
    try {
        // Salva checks every field before it writes: writing over the old record first means a refused
        // one never costs the user the connection that was there.
        cera = Connessione::Leggi(settings_, record.Nome).has_value();
        record.Salva(settings_);
        if (cera) {
            Connessione::Togli(settings_, record.Nome);
            record.Salva(settings_);
        }
    } catch (const std::exception& errore) {
        return QString::fromUtf8(errore.what());
    }
    FUI::FLog::Info(QStringLiteral("connessione salvata da Claude: ") + record.Nome + QStringLiteral(" (")
                    + record.Riassunto() + u')');
    SessioneTerminale::AnnunciaConnessioniCambiate();
    // The assistant hears when a connection of that name was there before and is now gone.
    return (cera ? QStringLiteral("ok, sostituita \u00ab") : QStringLiteral("ok, salvata \u00ab")) + record.Nome
           + QStringLiteral("\u00bb");
}

} // namespace Nivara
