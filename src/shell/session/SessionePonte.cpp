// The bridge's engine: two saved connections joined inside one session, each side's chunks forwarded to
// the other, counted, formatted and queued for the display (SchermoPonte).

#include "shell/session/Sessione.h"

#include "assistant/capture/UscitaMcp.h"
#include "fonda/settings/FSettings.h"
#include "fonda/tools/FTools.h"
#include "fui/log/FLog.h"
#include "shell/session/SchermoPonte.h"
#include "terminal/hex/Esadecimale.h"
#include "terminal/model/FTerminale.h"

#include <QLocale>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <exception>

namespace Nivara {

using FONDA::RENDER::Esadecimale;
using FONDA::RENDER::FTerminale;
using FUI::FLog;

namespace {

// What side A may send while B is still opening, kept for B; beyond it A's bytes are not forwarded.
constexpr qsizetype PerBMassimo = qsizetype(1) << 20;

QString Titolo(const Connessione& record, const ITrasporto& trasporto)
{
    return record.Nome + QStringLiteral(" (") + trasporto.Nome() + QStringLiteral(")");
}

} // namespace

QString Sessione::Byte(std::int64_t numero)
{
    if (numero < 10000)
        return QString::number(numero) + QStringLiteral(" B");
    if (numero < 10000000)
        return QLocale().toString(static_cast<double>(numero) / 1024.0, 'f', 1) + QStringLiteral(" kB");
    return QLocale().toString(static_cast<double>(numero) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

void Sessione::CollegaPonte(ITrasporto& trasporto, ITrasporto* altro, bool daA,
                                     const std::shared_ptr<Cancello>& cancello)
{
    // Released with the transport, after its reading thread has ended: by then the display has written
    // all that this side sent, so what the session writes next (the closing notice) follows the traffic.
    class Scia {
    public:
        explicit Scia(std::weak_ptr<SchermoPonte> schermo) : schermo_(std::move(schermo)) {}
        Scia(const Scia&) = delete;
        Scia& operator=(const Scia&) = delete;
        ~Scia()
        {
            if (const auto schermo = schermo_.lock()) {
                schermo->Attendi();
                schermo->Chiuso();
            }
        }

    private:
        std::weak_ptr<SchermoPonte> schermo_;
    };
    auto scia = std::make_shared<Scia>(SchermoDelPonte());

    // The other side outlives this callback: both transports are closed, which ends their reading
    // threads, before either is released.
    trasporto.SetRicevuti([cancello, altro, daA, scia](const char* dati, int numero) {
        (void)scia;
        std::lock_guard guardia(cancello->Blocco);
        if (!cancello->Destinataria)
            return;
        if (cancello->PerB) {
            if (cancello->PerB->size() + numero <= PerBMassimo)
                cancello->PerB->append(dati, numero);
        } else {
            // A failed forward (the other side gone) is ignored: the chunk is still shown.
            (void)altro->Invia(dati, numero);
        }
        cancello->Destinataria->Traffico(dati, numero, daA);
    });
    trasporto.SetChiuso([cancello, daA](const QString& motivo) {
        std::lock_guard guardia(cancello->Blocco);
        Sessione* sessione = cancello->Destinataria;
        if (!sessione)
            return;
        const std::uint64_t tentativo = cancello->Tentativo;
        const QString testo = (daA ? QStringLiteral("A: ") : QStringLiteral("B: ")) + motivo;
        QMetaObject::invokeMethod(
            sessione, [sessione, tentativo, testo] { sessione->PersoPonte(tentativo, testo); },
            Qt::QueuedConnection);
    });
}

void Sessione::PersoPonte(std::uint64_t tentativo, const QString& motivo)
{
    // A side lost while the other still opens: kept for the end of the attempt, which is not waited for here.
    if (tentativo_ && tentativo_->RecordB && tentativo_->Varco->Tentativo == tentativo) {
        if (!tentativo_->PersoPonte)
            tentativo_->PersoPonte = motivo;
        return;
    }
    // A report from a bridge that is already closed or replaced closes nothing.
    if (!trasportoA_ || !trasportoB_ || !cancelloA_ || cancelloA_->Tentativo != tentativo)
        return;
    Chiudi(motivo);
    // The tab stays the bridge's: its columns, its names and the news that it closed.
    Stato(QStringLiteral("ponte chiuso \u00b7 ") + motivo);
}

bool Sessione::PonteChiuso() const
{
    return !trasportoA_ && modelloB_ && !ponteA_.isEmpty();
}

std::optional<QString> Sessione::RiapriPonte()
{
    if (!PonteChiuso())
        return QStringLiteral("nessun ponte chiuso");
    const QString a = ponteA_;
    const QString b = ponteB_;
    AvviaPonte(a, b);
    return std::nullopt;
}

void Sessione::RidimensionaPonte()
{
    if (modelloB_)
        SchermoDelPonte()->Rifai();
}

void Sessione::PulisciColonne()
{
    const auto destra = ModelloB();
    if (!destra)
        return;
    const auto schermo = SchermoDelPonte();
    std::lock_guard mostra(schermo->Blocco());
    schermo->Scarta();
    destra->Ricevi(QByteArrayLiteral("\x1b[3J\x1b[2J\x1b[H"));
}

std::optional<QString> Sessione::ApriPonte(const QString& nomeA, const QString& nomeB)
{
    if (std::optional<QString> errore = IniziaPonte(nomeA, nomeB, false))
        return errore;
    return Concludi();
}

void Sessione::AvviaPonte(const QString& nomeA, const QString& nomeB)
{
    if (std::optional<QString> errore = IniziaPonte(nomeA, nomeB, true))
        emit Concluso(errore);
}

std::optional<QString> Sessione::IniziaPonte(const QString& nomeA, const QString& nomeB, bool avvisa)
{
    if (QString::compare(nomeA, nomeB, Qt::CaseInsensitive) == 0)
        return QStringLiteral("A e B devono essere due connessioni diverse");
    FermaRiconnessione();

    auto tentativo = std::make_unique<Tentativo>();
    tentativo->Avvisa = avvisa;
    try {
        std::optional<Connessione> recordA = Connessione::Leggi(settings_, nomeA);
        std::optional<Connessione> recordB = Connessione::Leggi(settings_, nomeB);
        if (!recordA || !recordB)
            return QStringLiteral("connessione \u00ab") + (!recordA ? nomeA : nomeB)
                   + QStringLiteral("\u00bb non trovata");
        for (const Connessione* record : {&*recordA, &*recordB})
            if (std::optional<QString> rifiuto = DaAccettare(*record))
                return rifiuto;

        if (tentativo_)
            Annulla();
        if (trasportoA_)
            Chiudi(QStringLiteral("disconnesso"));
        modello_->ReimpostaModi();

        tentativo->Record = *recordA;
        tentativo->RecordB = recordB;
        tentativo->Trasporto = recordA->Crea(id_);
        tentativo->TrasportoB = recordB->Crea(id_);
        ITrasporto& a = *tentativo->Trasporto;
        ITrasporto& b = *tentativo->TrasportoB;
        a.Ridimensiona(colonneVista_, righeVista_);
        b.Ridimensiona(colonneVista_, righeVista_);

        {
            std::lock_guard guardia(ponte_.Blocco);
            ponte_.DaAaB.store(0);
            ponte_.DaBaA.store(0);
            ponte_.UltimoPezzo = -1;
            ponte_.Cronometro.restart();
        }
        convertiLf_.store(false);
        convertiCr_.store(false);
        ultimoCr_ = false;

        const std::uint64_t numero = ++tentativi_;
        auto cancelloA = std::make_shared<Cancello>();
        cancelloA->Destinataria = this;
        cancelloA->Tentativo = numero;
        cancelloA->PerB.emplace();
        auto cancelloB = std::make_shared<Cancello>();
        cancelloB->Destinataria = this;
        cancelloB->Tentativo = numero;
        tentativo->Varco = cancelloA;
        tentativo->VarcoB = cancelloB;
        CollegaPonte(a, &b, true, cancelloA);
        CollegaPonte(b, &a, false, cancelloB);

        FLog::Info(QStringLiteral("[%1] ponte \u00ab").arg(id_) + recordA->Nome + QStringLiteral("\u00bb \u21c4 \u00ab")
                   + recordB->Nome + QStringLiteral("\u00bb"));

        // A device may greet as soon as it is connected: what comes before the columns are up is kept
        // for them, and what A sends before B is open is kept for B.
        SchermoDelPonte()->Trattieni();
        // A bridge shows its traffic in hex from its first chunk; directly: the switch is no news to announce.
        tentativo->EsadecimalePrima = esadecimale_.exchange(true);
        Lancia(*tentativo);
    } catch (const std::exception& errore) {
        ScartaPonte(*tentativo);
        const QString messaggio = QString::fromUtf8(errore.what());
        Avviso(messaggio);
        return messaggio;
    }
    tentativo_ = std::move(tentativo);
    Conta(avvisa);
    return std::nullopt;
}

void Sessione::ScartaPonte(Tentativo& tentativo)
{
    // What came meanwhile is shown as it would have been, before the notice of the failure.
    SchermoDelPonte()->Rilascia();
    if (tentativo.EsadecimalePrima)
        esadecimale_.store(*tentativo.EsadecimalePrima);
    // Both closed together first (their reading threads end), then the gates: see ChiudiInsieme.
    ChiudiInsieme(tentativo.Trasporto.get(), tentativo.TrasportoB.get());
    ChiudiCancello(tentativo.Varco);
    ChiudiCancello(tentativo.VarcoB);
    tentativo.Trasporto.reset();
    tentativo.TrasportoB.reset();
}

std::optional<QString> Sessione::ConcludiPonte(Tentativo& tentativo)
{
    const auto fallito = [&](const QString& testo, bool registra) -> std::optional<QString> {
        ScartaPonte(tentativo);
        Avviso(testo);
        if (registra)
            FLog::Error(QStringLiteral("[%1] ponte ").arg(id_) + testo);
        if (tentativo.Avvisa) {
            emit Cambiata();
            emit Concluso(testo);
        }
        return testo;
    };
    if (tentativo.Eccezione)
        return fallito(*tentativo.Eccezione, false);
    if (!tentativo.Aperto)
        return fallito(QStringLiteral("A non connessa: ") + tentativo.Trasporto->Errore(), true);
    if (!tentativo.ApertoB)
        return fallito(QStringLiteral("B non connessa: ") + tentativo.TrasportoB->Errore(), true);
    const std::shared_ptr<Cancello> cancelloA = tentativo.Varco;
    // What A sent while B opened goes to B from a thread of its own: a B that reads slowly or not at all
    // (a serial line at 9600 baud takes minutes for a MiB) must not hold the window. A's reading thread
    // waits on the gate meanwhile, so its later bytes follow in order; the bridge's close wakes the send.
    if (svuotaPonte_.joinable())
        svuotaPonte_.join();
    svuotaPonte_ = std::thread([cancelloA, b = tentativo.TrasportoB.get()] {
        FONDA::FTools::NomeThread("NIVARA ponte");
        std::lock_guard guardia(cancelloA->Blocco);
        if (cancelloA->PerB && !cancelloA->PerB->isEmpty())
            (void)b->Invia(cancelloA->PerB->constData(), int(cancelloA->PerB->size()));
        cancelloA->PerB.reset();
    });
    // Only now: a bridge that does not open leaves the closed one's columns as they were.
    ImpostaModelloB(nullptr);

    const Connessione& recordA = tentativo.Record;
    const Connessione& recordB = *tentativo.RecordB;
    const QString titoloA = Titolo(recordA, *tentativo.Trasporto);
    const QString titoloB = Titolo(recordB, *tentativo.TrasportoB);
    trasportoA_ = std::move(tentativo.Trasporto);
    connessioneA_ = recordA;
    ponteA_ = recordA.Nome;
    ponteB_ = recordB.Nome;
    cancelloA_ = cancelloA;
    trasportoB_ = std::move(tentativo.TrasportoB);
    connessioneB_ = recordB;
    cancelloB_ = tentativo.VarcoB;
    connessa_.store(true);
    perso_.reset();
    uscita_->Svuota();
    uscita_->Collegata(true);

    emit PonteAperto(titoloA, titoloB);
    // Without columns of its own (nobody showed them) what was kept goes where it was meant to go.
    SchermoDelPonte()->Rilascia();

    if (!ponte_.Timer) {
        ponte_.Timer = new QTimer(this);
        ponte_.Timer->setInterval(500);
        connect(ponte_.Timer, &QTimer::timeout, this, [this] {
            // A quiet bridge shows the same figures: the timer rests until the next chunk.
            const auto contati = [this] { return ponte_.DaAaB.load() + ponte_.DaBaA.load(); };
            if (contati() == ponte_.Mostrati) {
                // Marked before looking again: a chunk counted after the look finds the mark and restarts it.
                ponte_.Fermo.store(true);
                if (contati() == ponte_.Mostrati) {
                    ponte_.Timer->stop();
                    return;
                }
                ponte_.Fermo.store(false);
            }
            ponte_.Mostrati = contati();
            StatoPonte();
        });
    }
    ponte_.Fermo.store(false);
    ponte_.Mostrati = -1;
    ponte_.Timer->start();
    StatoPonte();
    emit Cambiata();
    if (tentativo.Avvisa)
        emit Concluso(std::nullopt);
    if (tentativo.PersoPonte)
        PersoPonte(cancelloA->Tentativo, *tentativo.PersoPonte);
    return std::nullopt;
}

void Sessione::ImpostaModelloB(std::shared_ptr<FTerminale> modello)
{
    if (!modello && !ModelloB())
        return;
    const auto schermo = SchermoDelPonte();
    {
        std::lock_guard mostra(schermo->Blocco());
        std::lock_guard guardia(ponte_.Blocco);
        // What is still queued would go into the clear: dropped. Chunks formatted from here on see both
        // columns. Without a right column what is queued still goes to the left one.
        if (modello) {
            schermo->Scarta();
            Scrivi(QStringLiteral("\x1b[3J\x1b[2J\x1b[H"));
        }
        modelloB_ = modello;
        schermo->ImpostaDestra(std::move(modello));
    }
    if (!modelloB_)
        emit ColonnaBTolta();
}

void Sessione::FermaTimerPonte()
{
    if (ponte_.Timer) {
        ponte_.Timer->stop();
        delete ponte_.Timer;
        ponte_.Timer = nullptr;
    }
}

std::shared_ptr<SchermoPonte> Sessione::SchermoDelPonte()
{
    std::lock_guard guardia(ponte_.Blocco);
    if (!schermoPonte_)
        schermoPonte_ = std::make_shared<SchermoPonte>(modello_);
    return schermoPonte_;
}

void Sessione::Traffico(const char* dati, int numero, bool daA)
{
    if (!dati || numero < 1)
        return;
    // "A→B " or "B→A " and the formatted text, in one buffer: the capture takes it all, the column the text.
    static constexpr QByteArrayView VersoB("A\xE2\x86\x92" "B ");
    static constexpr QByteArrayView VersoA("B\xE2\x86\x92" "A ");
    const QByteArrayView verso = daA ? VersoB : VersoA;
    QByteArray testo;
    {
        std::lock_guard guardia(ponte_.Blocco);
        if (!schermoPonte_)
            schermoPonte_ = std::make_shared<SchermoPonte>(modello_);
        SchermoPonte& schermo = *schermoPonte_;
        const std::int64_t ora = ponte_.Cronometro.isValid() ? ponte_.Cronometro.nsecsElapsed() : 0;
        const bool conTempo = ponte_.UltimoPezzo >= 0;
        const double millisecondi = conTempo ? static_cast<double>(ora - ponte_.UltimoPezzo) / 1e6 : 0.0;
        ponte_.UltimoPezzo = ora;
        (daA ? ponte_.DaAaB : ponte_.DaBaA).fetch_add(numero);
        if (ponte_.Fermo.exchange(false))
            QMetaObject::invokeMethod(
                this, [this] {
                    if (ponte_.Timer)
                        ponte_.Timer->start();
                },
                Qt::QueuedConnection);

        FTerminale* destra = modelloB_.get();
        int larghezza = schermo.Colonne(*modello_, false);
        if (destra)
            larghezza = std::min(larghezza, schermo.Colonne(*destra, true));
        SchermoPonte::Pezzo pezzo;
        pezzo.Dati = QByteArray(dati, numero);
        pezzo.Ora = QTime::currentTime();
        pezzo.ConTempo = conTempo;
        pezzo.Millisecondi = millisecondi;
        pezzo.Esadecimale = esadecimale_.load();
        pezzo.PerRiga = SchermoPonte::PerRiga(larghezza, pezzo.Esadecimale);
        pezzo.DaA = daA;
        pezzo.DueColonne = destra != nullptr;
        testo.append(verso);
        pezzo.Righe = SchermoPonte::Formatta(testo, pezzo, pezzo.PerRiga);
        pezzo.Testo = testo;
        pezzo.Inizio = verso.size();
        const QByteArray perAssistente =
            PerAssistente(verso, dati, numero, pezzo.Esadecimale, conTempo, millisecondi, pezzo.Ora,
                          daA ? ponte_.RestoDaA : ponte_.RestoDaB);
        schermo.Metti(std::move(pezzo));
        testo = perAssistente;
    }
    uscita_->Aggiungi(testo);
}

QByteArray Sessione::PerAssistente(QByteArrayView verso, const char* dati, int numero,
                                   bool esadecimale, bool conTempo, double millisecondi, const QTime& ora,
                                   QByteArray& resto)
{
    QByteArray righe;
    if (esadecimale) {
        Esadecimale::RigheUtf8(righe, dati, numero, {}, {}, conTempo, millisecondi, 16, ora);
    } else {
        // The time header alone (a chunk of no bytes), then the text.
        Esadecimale::TestoUtf8(righe, dati, 0, {}, conTempo, millisecondi, 16, ora);
        while (righe.endsWith('\n') || righe.endsWith('\r'))
            righe.chop(1);
        QByteArray byte = resto + QByteArray(dati, numero);
        resto.clear();
        // A character still missing bytes waits for the next chunk (at most three bytes of it).
        qsizetype fine = byte.size();
        for (qsizetype i = std::max<qsizetype>(0, fine - 3); i < fine; ++i) {
            const auto b = static_cast<unsigned char>(byte[i]);
            const qsizetype serve = b >= 0xF0 && b < 0xF8 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            if (b >= 0xC0 && b < 0xF8 && i + serve > fine) {
                resto = byte.mid(i);
                byte.truncate(i);
                break;
            }
        }
        const QString testo = QString::fromUtf8(byte);
        QString visibile;
        visibile.reserve(testo.size() + 8);
        for (const QChar c : testo) {
            switch (c.unicode()) {
            case 0x09: visibile += QChar(0x2192); break;
            case 0x0A: visibile += QChar(0x2193); visibile += u'\n'; break;
            case 0x0D: visibile += QChar(0x21B5); break;
            case 0x1B: visibile += QChar(0x00A4); break;
            default:
                // Other controls as their pictures (U+2400...), so that no byte vanishes in the capture.
                if (c.unicode() < 0x20)
                    visibile += QChar(0x2400 + c.unicode());
                else if (c.unicode() == 0x7F)
                    visibile += QChar(0x2421);
                else
                    visibile += c;
            }
        }
        if (visibile.endsWith(u'\n'))
            visibile.chop(1);
        righe += visibile.toUtf8();
        righe += "\r\n";
    }
    // Every row with its direction.
    QByteArray uscita;
    uscita.reserve(righe.size() + 16 * verso.size());
    for (qsizetype da = 0; da < righe.size();) {
        qsizetype fine = righe.indexOf('\n', da);
        fine = fine < 0 ? righe.size() : fine + 1;
        uscita += verso;
        uscita += QByteArrayView(righe).sliced(da, fine - da);
        if (!uscita.endsWith('\n'))
            uscita += "\r\n";
        da = fine;
    }
    return uscita;
}

void Sessione::StatoPonte()
{
    if (!trasportoB_ || !connessioneA_ || !connessioneB_)
        return;
    Stato(QStringLiteral("ponte ") + connessioneA_->Nome + QStringLiteral(" \u21c4 ") + connessioneB_->Nome
          + QStringLiteral(" \u00b7 A\u2192B ") + Byte(ponte_.DaAaB.load()) + QStringLiteral(" \u00b7 B\u2192A ")
          + Byte(ponte_.DaBaA.load()));
}

} // namespace Nivara
