#include "voice/features/Voce.h"

#include "fonda/events/FEvento.h"
#include "fonda/settings/FSettings.h"
#include "fui/log/FLog.h"
#include "fonda/text/Ansi.h"
#include "voice/client/ClienteCantor.h"
#include "voice/features/ChiaveCantor.h"
#include "voice/features/CompitiVoce.h"

#include <QLocale>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace Nivara {

using Cantor::Client::ClienteCantor;
using Cantor::Client::EventoCantor;
using Cantor::Client::OpzioniCantor;

namespace {

constexpr qsizetype kMassimoParlato = 600;
constexpr int kPassiAttesaInizio = 50;
constexpr std::chrono::milliseconds kPassoAttesaInizio{20};

// A dictation: pending while the start request runs, then the server's id. Each start has its own record,
// so that a start that comes back after its dictation was given up can tell.
struct Dettatura {
    QString Id;
    bool InAttesa = true;
};

struct Stato {
    std::recursive_mutex configura; // Configura and Ferma, one at a time
    std::mutex mutex;                // the client and its subscription
    std::shared_ptr<ClienteCantor> cliente;
    int iscrizione = 0;
    QString voce; // "cantor.voce" as last read, trimmed; empty: the server's own
    std::atomic<bool> attiva{false}; // cliente != nullptr, for the reading threads that ask at every chunk
    std::atomic<FONDA::FSettings*> impostazioni{nullptr};
    // The switches as last read from the settings: the reading threads ask for them at every received chunk,
    // and a read of the store takes its lock and walks its lines.
    std::atomic<bool> leggiRighe{false};
    std::atomic<bool> avvisi{false};
    std::atomic<bool> invioDettatura{false};
    std::atomic<bool> collegato{false};
    std::atomic<std::shared_ptr<const Dettatura>> dettatura;
    FONDA::FEvento<> cambiata;
};

// Never destroyed: event threads and background tasks may still look at it while the process ends.
Stato& S()
{
    static Stato* stato = new Stato;
    return *stato;
}

void Cambiata()
{
    S().cambiata.Alza();
}

bool Controllo(char16_t c)
{
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

// On the client's event thread: only the connected flag, the log and Cambiata.
void DalServer(ClienteCantor& cliente, const EventoCantor& evento)
{
    bool cambiato = false;
    {
        std::lock_guard lock(S().mutex);
        if (S().cliente.get() != &cliente)
            return; // a client already dropped
        if (evento.Tipo == QLatin1String("collegato") || evento.Tipo == QLatin1String("pronto")) {
            if (!S().collegato.exchange(true)) {
                FUI::FLog::Info(QStringLiteral("CANTOR collegato"));
                cambiato = true;
            }
        } else if (evento.Tipo == QLatin1String("scollegato")) {
            if (S().collegato.exchange(false)) {
                FUI::FLog::Warning(QStringLiteral("CANTOR scollegato: ") + evento.Messaggio);
                cambiato = true;
            }
        } else if (evento.Tipo == QLatin1String("errore")) {
            FUI::FLog::Warning(QStringLiteral("CANTOR: ") + evento.Messaggio);
        }
    }
    if (cambiato)
        Cambiata();
}

// Queued texts leave for the server one after the other, in the order they were asked for (received
// lines are spoken in their order), on one task at a time instead of a thread each; a flood of lines
// beyond what the server can take is dropped rather than piled up.
class CodaParlato {
public:
    void Metti(std::function<void()> richiesta)
    {
        std::lock_guard lock(mutex_);
        if (richieste_.size() >= kMassimoInCoda) {
            if (!saltate_)
                FUI::FLog::Warning(QStringLiteral("CANTOR: troppi testi in coda, i nuovi si saltano"));
            saltate_ = true;
            return;
        }
        richieste_.push_back(std::move(richiesta));
        if (!inCorso_)
            inCorso_ = CompitiVoce::Avvia([this] { Giro(); });
        if (!inCorso_)
            richieste_.clear();
    }

    // The client is going: what it was still to say goes with it.
    void Svuota()
    {
        std::lock_guard lock(mutex_);
        richieste_.clear();
    }

private:
    static constexpr size_t kMassimoInCoda = 200;

    void Giro()
    {
        for (;;) {
            std::function<void()> richiesta;
            {
                std::lock_guard lock(mutex_);
                if (richieste_.empty()) {
                    inCorso_ = false;
                    saltate_ = false;
                    return;
                }
                richiesta = std::move(richieste_.front());
                richieste_.pop_front();
            }
            richiesta();
        }
    }

    std::mutex mutex_;
    std::deque<std::function<void()>> richieste_;
    bool inCorso_ = false;
    bool saltate_ = false;
};

// Never destroyed, like the state: the task may still be draining it while the process ends.
CodaParlato& Coda()
{
    static CodaParlato* coda = new CodaParlato;
    return *coda;
}

} // namespace

void Voce::Configura(FONDA::FSettings& settings)
{
    std::lock_guard configura(S().configura);
    S().impostazioni.store(&settings);
    RileggiImpostazioni();
    Ferma();
    FONDA::FSettings* impostazioni = &settings;
    if (!settings.GetBool(Attivo.Chiave, Attivo.Predefinito)) {
        // A token an older settings file still holds leaves the file at the first start, voice on or off.
        if (settings.Contains(QStringLiteral("cantor.chiave"))) {
            auto sposta = [impostazioni] { (void)ChiaveCantor::Leggi(*impostazioni); };
            if (!CompitiVoce::Avvia(sposta))
                sposta();
        }
        Cambiata();
        return;
    }

    OpzioniCantor opzioni;
    opzioni.Base = settings.GetString(ChiaveIndirizzo, opzioni.Base);
    opzioni.Applicazione = QStringLiteral("nivara");

    auto cliente = std::make_shared<ClienteCantor>(opzioni);
    const int iscrizione = cliente->Evento.Aggiungi(&DalServer);
    CompitiVoce::Segui(cliente);
    {
        std::lock_guard lock(S().mutex);
        S().cliente = cliente;
        S().iscrizione = iscrizione;
        S().attiva.store(true);
    }
    FUI::FLog::Info(QStringLiteral("CANTOR abilitato: ") + cliente->BaseMostrata());
    Cambiata();

    // The credential store may take its time (a locked keyring asks its user to unlock it): the token is read
    // off the caller's thread, and the event stream opens once the client has it.
    auto chiave = [cliente, impostazioni] {
        const ChiaveCantor::Esito esito = ChiaveCantor::Leggi(*impostazioni);
        {
            std::lock_guard lock(S().mutex);
            if (S().cliente != cliente)
                return; // dropped meanwhile
        }
        if (!esito.Chiave.isEmpty())
            cliente->ImpostaToken(esito.Chiave);
        cliente->AvviaEventi(false);
    };
    if (!CompitiVoce::Avvia(chiave))
        chiave();
}

void Voce::Ferma()
{
    std::lock_guard configura(S().configura);
    std::shared_ptr<ClienteCantor> cliente;
    int iscrizione = 0;
    {
        std::lock_guard lock(S().mutex);
        cliente = std::exchange(S().cliente, nullptr);
        iscrizione = std::exchange(S().iscrizione, 0);
        S().attiva.store(false);
        S().collegato.store(false);
    }
    S().dettatura.store(nullptr);
    Coda().Svuota();
    if (!cliente)
        return;
    cliente->Evento.Togli(iscrizione);
    // Stopping the reader waits for its thread: never on the caller's.
    auto ferma = [cliente] {
        cliente->FermaEventi();
        cliente->Dispose();
    };
    if (!CompitiVoce::Avvia(ferma))
        ferma();
}

bool Voce::Attiva()
{
    return S().attiva.load();
}

bool Voce::Collegato()
{
    return S().collegato.load();
}

std::shared_ptr<ClienteCantor> Voce::Cliente()
{
    std::lock_guard lock(S().mutex);
    return S().cliente;
}

void Voce::Parla(const QString& testo, bool subito)
{
    const QString pulito = Pulito(testo);
    std::shared_ptr<ClienteCantor> cliente;
    QString voce;
    {
        std::lock_guard lock(S().mutex);
        cliente = S().cliente;
        voce = S().voce;
    }
    if (!cliente || pulito.isEmpty())
        return;
    auto parla = [cliente, pulito, voce, subito] {
        const std::optional<QString> scelta = voce.isEmpty() ? std::nullopt : std::optional<QString>(voce);
        if (!cliente->Parla(pulito, scelta, std::nullopt, !subito))
            FUI::FLog::Warning(QStringLiteral("CANTOR non parla: ") + cliente->UltimoErrore());
    };
    if (subito)
        CompitiVoce::Avvia(std::move(parla)); // interrupts: it does not wait behind the queue
    else
        Coda().Metti(std::move(parla));
}

void Voce::Zitto()
{
    const std::shared_ptr<ClienteCantor> cliente = Cliente();
    if (!cliente)
        return;
    CompitiVoce::Avvia([cliente] {
        if (cliente->Zitto() < 0)
            FUI::FLog::Warning(QStringLiteral("CANTOR non tace: ") + cliente->UltimoErrore());
    });
}

QString Voce::Prova(const QString& indirizzo, const QString& chiave)
{
    OpzioniCantor opzioni;
    opzioni.Base = indirizzo;
    opzioni.Token = chiave;
    opzioni.Applicazione = QStringLiteral("nivara");
    ClienteCantor cliente(opzioni);
    QString testo;
    if (const std::optional<Cantor::Client::StatoCantor> stato = cliente.Stato()) {
        cliente.Parla(QStringLiteral("NIVARA collegato a CANTOR."));
        testo = QStringLiteral("CANTOR ") + stato->Versione + QStringLiteral(" risponde: voce ") + stato->VoceDiSerie
                + QStringLiteral(", ascolto ") + stato->AscoltoDiSerie + QStringLiteral(", lingua ") + stato->Lingua;
        if (stato->Gpu)
            testo += QStringLiteral(", GPU");
    } else {
        // The address as the client shows it: a password written into it stays out of the window.
        testo = QStringLiteral("CANTOR non risponde su ") + cliente.BaseMostrata() + QStringLiteral(": ")
                + cliente.UltimoErrore();
    }
    cliente.Dispose();
    return testo;
}

bool Voce::InizioDettatura()
{
    const std::shared_ptr<ClienteCantor> cliente = Cliente();
    if (!cliente)
        return false;
    auto marcatore = std::make_shared<const Dettatura>();
    std::shared_ptr<const Dettatura> nessuna;
    if (!S().dettatura.compare_exchange_strong(nessuna, marcatore))
        return false;
    const bool avviato = CompitiVoce::Avvia([cliente, marcatore] {
        const std::optional<QString> id = cliente->AscoltaInizio();
        std::shared_ptr<const Dettatura> attesa = marcatore;
        if (id) {
            auto inCorso = std::make_shared<const Dettatura>(Dettatura{*id, false});
            if (!S().dettatura.compare_exchange_strong(attesa, inCorso)) {
                // Given up meanwhile (key released too long ago, voice stopped): the server would
                // otherwise go on listening.
                cliente->AscoltaFine(*id);
            }
        } else {
            S().dettatura.compare_exchange_strong(attesa, nullptr);
            FUI::FLog::Warning(QStringLiteral("CANTOR non ascolta: ") + cliente->UltimoErrore());
        }
    });
    if (!avviato) {
        std::shared_ptr<const Dettatura> attesa = marcatore;
        S().dettatura.compare_exchange_strong(attesa, nullptr);
        return false;
    }
    return true;
}

void Voce::FineDettatura(std::function<void(std::optional<QString>)> fatto)
{
    const auto nulla = [&fatto] {
        if (fatto)
            fatto(std::nullopt);
    };
    const std::shared_ptr<ClienteCantor> cliente = Cliente();
    if (!cliente || !S().dettatura.load()) {
        nulla();
        return;
    }
    for (int passo = 0; passo < kPassiAttesaInizio; ++passo) {
        const std::shared_ptr<const Dettatura> ora = S().dettatura.load();
        if (!ora || !ora->InAttesa)
            break;
        std::this_thread::sleep_for(kPassoAttesaInizio);
    }
    const std::shared_ptr<const Dettatura> presa = S().dettatura.exchange(nullptr);
    if (!presa || presa->InAttesa) {
        nulla();
        return;
    }
    const QString id = presa->Id;
    const bool avviato = CompitiVoce::Avvia([cliente, id, fatto] {
        std::optional<QString> testo;
        if (const std::optional<Cantor::Client::AscoltoCantor> ascolto = cliente->AscoltaFine(id)) {
            FUI::FLog::Info(QStringLiteral("CANTOR ha sentito «") + ascolto->Testo + QStringLiteral("» (")
                            + QLocale().toString(ascolto->Secondi, 'f', 1) + QStringLiteral(" s)"));
            testo = ascolto->Testo.trimmed();
        } else {
            FUI::FLog::Warning(QStringLiteral("CANTOR: ascolto non riuscito: ") + cliente->UltimoErrore());
        }
        if (fatto)
            fatto(testo);
    });
    if (!avviato)
        nulla();
}

QString Voce::Pulito(const QString& testo)
{
    QString pulito = testo;
    pulito.replace(FONDA::RENDER::Ansi(), QStringLiteral(" "));
    for (QChar& c : pulito)
        if (Controllo(c.unicode()))
            c = u' ';
    pulito = pulito.simplified();
    if (pulito.size() > kMassimoParlato) {
        qsizetype fine = kMassimoParlato;
        if (pulito.at(fine - 1).isHighSurrogate())
            --fine; // half a character is not spoken
        pulito.truncate(fine);
    }
    return pulito;
}

QString Voce::Dettato(const QString& testo)
{
    QString dettato;
    dettato.reserve(testo.size());
    for (qsizetype i = 0; i < testo.size(); ++i) {
        const char16_t c = testo.at(i).unicode();
        if (c == u'\r' && i + 1 < testo.size() && testo.at(i + 1) == u'\n')
            continue; // CR LF is one line break
        if (c == u'\r' || c == u'\n' || c == u'\t' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028
            || c == 0x2029)
            dettato += u' ';
        else if (!Controllo(c))
            dettato += QChar(c);
    }
    return dettato.trimmed();
}

void Voce::RileggiImpostazioni()
{
    FONDA::FSettings* settings = S().impostazioni.load();
    if (!settings)
        return;
    const auto leggi = [settings](const Impostazione& i) { return settings->GetBool(i.Chiave, i.Predefinito); };
    S().leggiRighe.store(leggi(LeggiRigheRicevute));
    S().avvisi.store(leggi(AvvisiVocali));
    S().invioDettatura.store(leggi(InvioDopoDettatura));
    const QString voce = settings->GetString(ChiaveVoce, QString()).trimmed();
    std::lock_guard lock(S().mutex);
    S().voce = voce;
}

bool Voce::LeggiRighe()
{
    return S().leggiRighe.load();
}

bool Voce::Avvisi()
{
    return S().avvisi.load();
}

bool Voce::InvioDettatura()
{
    return S().invioDettatura.load();
}

int Voce::IscriviCambiata(std::function<void()> gestore)
{
    return S().cambiata.Aggiungi(std::move(gestore));
}

void Voce::DisiscriviCambiata(int id)
{
    S().cambiata.Togli(id);
}

bool Voce::AttendiCompiti(int millisecondi)
{
    return CompitiVoce::Attendi(std::chrono::milliseconds(millisecondi));
}

} // namespace Nivara
