#include "fonda/serial/FSerialPort.h"
#include "fonda/os/FErroriSistema.h"

#include "fonda/log/FLog.h"
#include "fonda/os/FLineaSeriale.h"
#include "fonda/tools/FTools.h"

#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <cerrno>
#include <cstring>
#include <future>

namespace FONDA {

namespace {

using Orologio = std::chrono::steady_clock;
constexpr auto Sorveglianza = std::chrono::milliseconds(1000); // how often the device node is looked for

QString TestoDi(int numero)
{
    return FErroriSistema::Testo(numero);
}

// The reasons of the device layer come in what(), in UTF-8.
QString TestoDi(const std::exception& guasto)
{
    return QString::fromUtf8(guasto.what());
}

QString ParitaCompleta(const QString& parita)
{
    const QString p = parita.trimmed();
    if (p.compare(QLatin1String("N"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("None");
    if (p.compare(QLatin1String("E"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Even");
    if (p.compare(QLatin1String("O"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Odd");
    if (p.compare(QLatin1String("M"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Mark");
    if (p.compare(QLatin1String("S"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Space");
    return p;
}

QString StopCompleti(const QString& stop)
{
    const QString s = stop.trimmed();
    if (s == QLatin1String("1"))
        return QStringLiteral("One");
    if (s == QLatin1String("2"))
        return QStringLiteral("Two");
    if (s == QLatin1String("1.5"))
        return QStringLiteral("OnePointFive");
    return s;
}

// What stands in for the devices' modem lines, when a test asks for it.
struct Sostituto {
    std::mutex blocco;
    std::function<std::shared_ptr<FComandiModem>()> fabbrica;
};

Sostituto& ModemSostituto()
{
    static Sostituto sostituto;
    return sostituto;
}

std::shared_ptr<FComandiModem> NuovoSostituto()
{
    Sostituto& sostituto = ModemSostituto();
    std::lock_guard guardia(sostituto.blocco);
    return sostituto.fabbrica ? sostituto.fabbrica() : nullptr;
}

} // namespace

struct FSerialPort::Ricezione {
    Ricezione(std::shared_ptr<FLineaSeriale> dispositivo, std::uint32_t numero)
        : linea(std::move(dispositivo)), generazione(numero)
    {
    }
    Ricezione(const Ricezione&) = delete;
    Ricezione& operator=(const Ricezione&) = delete;

    FComandiModem& Modem() const { return sostituto ? *sostituto : linea->Modem(); }

    // Ends the reading loop and any write in progress; the device closes with the last holder.
    void Ritira()
    {
        ritirata = true;
        linea->Sveglia();
    }

    const std::shared_ptr<FLineaSeriale> linea;
    const std::uint32_t generazione;
    std::shared_ptr<FComandiModem> sostituto; // a test's, in place of the device's modem lines
    bool sorveglia = false; // the name is a device node that can be watched
    std::mutex lock;        // decides, once, who reports a loss
    std::atomic<bool> ritirata{false};
};

struct FSerialPort::Stato {
    mutable std::mutex lock; // the fields below that are not atomic
    std::mutex scrittura;    // keeps each send whole
    std::mutex codaLock;

    QString nome;
    QString parita;
    QString stop;
    QString ultimoErrore;
    int baud = 0;
    int bitDati = 8;
    FSerialHandshake flusso = FSerialHandshake::None;

    RicevutiByte ricevuti;
    PortaPersa persa;
    PerByte perByte;
    PerRiga perRiga;
    bool modoCoda = false;
    QString riga; // reading thread only
    // Guarded by codaLock. Neither open nor close empties it, so lines received before a close can
    // still be taken afterwards.
    std::deque<QString> coda;

    std::optional<QStringList> cartelleBlocchi;

    std::atomic<std::uint32_t> generazione{0};
    std::atomic<bool> aperta{false};
    std::atomic<bool> perduta{false};
    // The record that send uses; empty while the port is closed or lost.
    std::shared_ptr<Ricezione> corrente;
    std::thread lettore;

    // aperta alone is not enough. The first opening gets number 1, close moves the counter to 2
    // and the next opening gets 3: aperta is true again, but record 1 still does not match.
    bool Attiva(const Ricezione& record) const { return aperta.load() && record.generazione == generazione.load(); }

    QString Nome() const
    {
        std::lock_guard guardia(lock);
        return nome;
    }

    std::shared_ptr<Ricezione> Corrente() const
    {
        std::lock_guard guardia(lock);
        return corrente;
    }

    // Joins the reading thread of the last opening. On that very thread (a callback closing
    // the port) it cannot be joined: it is kept for a later call, or let go when staccare.
    void RaccogliLettore(bool staccare)
    {
        std::unique_lock guardia(lock);
        if (!lettore.joinable())
            return;
        if (lettore.get_id() == std::this_thread::get_id()) {
            if (staccare)
                lettore.detach(); // it owns what it needs and ends right after the callback
            return;
        }
        // The thread is moved out and the lock released before the join: the reading thread takes
        // the same lock in Nome, Ricevuti and Persa, so joining while holding it would deadlock.
        std::thread vecchio = std::move(lettore);
        guardia.unlock();
        vecchio.join();
    }

    void Ricevuti(const char* dati, int numero);
    void Persa(const std::shared_ptr<Ricezione>& record, const QString& motivo);
    static void RxLoop(const std::shared_ptr<Stato>& s, const std::shared_ptr<Ricezione>& record);
};

// Hands one block first whole to ricevuti, then byte by byte to perByte, and gathers lines for the
// queue and perRiga. If a callback throws, RxLoop logs it and the rest of the block is not
// processed.
void FSerialPort::Stato::Ricevuti(const char* dati, int numero)
{
    RicevutiByte suiByte;
    PerByte suByte;
    PerRiga suRiga;
    bool coda = false;
    {
        // Copies let the callbacks run without the lock, so they may call the setters, the getters
        // or close. A callback replaced meanwhile takes effect from the next block.
        std::lock_guard guardia(lock);
        suiByte = ricevuti;
        suByte = perByte;
        suRiga = perRiga;
        coda = modoCoda;
    }
    if (suiByte)
        suiByte(dati, numero);
    const bool tutto = FLog::AllLogOn.load();
    if (!suByte && !suRiga && !coda && !tutto)
        return;
    for (int i = 0; i < numero; ++i) {
        // Plain char may be signed: 0xE9 would then be -23 and fail the test against 31 below.
        const auto byte = static_cast<unsigned char>(dati[i]);
        if (tutto)
            FLog::AllLog(QStringLiteral("RX:") + QString::number(byte));
        if (suByte)
            suByte(byte);
        if (!coda && !suRiga)
            continue;
        // A carriage return ends a line and other control characters are dropped, so "AB\r\nCD\r"
        // yields "AB" and "CD". A lone carriage return yields an empty line.
        if (byte > 31) {
            riga.append(QChar(byte));
        } else if (byte == '\r') {
            if (coda) {
                {
                    std::lock_guard guardia(codaLock);
                    this->coda.push_back(riga);
                }
                FLog::Log(QStringLiteral("QUEUE:") + riga);
            } else {
                FLog::Log(QStringLiteral("[") + Nome() + QStringLiteral("]:") + riga);
            }
            // The line callback runs in queue mode too, after the line has been queued.
            if (suRiga)
                suRiga(riga);
            riga.clear();
        }
    }
}

void FSerialPort::Stato::Persa(const std::shared_ptr<Ricezione>& record, const QString& motivo)
{
    {
        // Testing and clearing aperta under the record's lock lets one report through at most.
        // When close came first, Attiva is already false and nothing is reported.
        std::lock_guard guardia(record->lock);
        if (!Attiva(*record))
            return;
        aperta = false;
    }
    PortaPersa avviso;
    QString nomePorta;
    {
        std::lock_guard guardia(lock);
        ultimoErrore = motivo;
        // Lets Lost() tell a loss from an ordinary close; the next opening attempt clears it.
        perduta = true;
        // Only this record is dropped, never that of a newer opening.
        if (corrente == record)
            corrente.reset();
        avviso = persa;
        nomePorta = nome;
    }
    // Also interrupts a send still writing to the lost device. The thread object stays in lettore
    // until a later open, close or destructor collects it.
    record->Ritira();
    FLog::Log(QStringLiteral("PERSA PORTA SERIALE :") + nomePorta + QStringLiteral(" (") + motivo + QStringLiteral(")"));
    if (!avviso)
        return;
    // An exception leaving the thread's function would end the whole program, so nothing from the
    // callback may get past here.
    try {
        avviso(motivo);
    } catch (const std::exception& guasto) {
        FLog::Log(QStringLiteral("Eccezione nel delegato di porta persa ") + nomePorta, guasto);
    } catch (...) {
        FLog::Log(QStringLiteral("Eccezione nel delegato di porta persa ") + nomePorta);
    }
}

void FSerialPort::Stato::RxLoop(const std::shared_ptr<Stato>& s, const std::shared_ptr<Ricezione>& record)
{
    static constexpr int Dimensione = 4096;
    char buffer[Dimensione];
    auto controllo = Orologio::now() + Sorveglianza;
    // A closed opening ends here without a word; only the current one may report a loss.
    while (!record->ritirata && s->Attiva(*record)) {
        int attesa = -1;
        if (record->sorveglia) {
            const auto resto = std::chrono::duration_cast<std::chrono::milliseconds>(controllo - Orologio::now());
            attesa = static_cast<int>(std::max<std::int64_t>(0, resto.count()));
        }
        const FSveglia::Esito esito = record->linea->Attendi(attesa);
        if (record->ritirata || esito == FSveglia::Esito::Suonata)
            return;
        if (esito == FSveglia::Esito::Errore) {
            const QString motivo = TestoDi(errno);
            FLog::Log(QStringLiteral("Eccezione porta seriale ") + s->Nome() + QStringLiteral(": ") + motivo);
            s->Persa(record, motivo);
            return;
        }
        if (record->sorveglia && Orologio::now() >= controllo) {
            controllo = Orologio::now() + Sorveglianza;
            const QString nome = s->Nome();
            if (s->Attiva(*record) && !Esiste(nome)) {
                s->Persa(record, QStringLiteral("la porta ") + nome + QStringLiteral(" non c'e' piu'"));
                return;
            }
        }
        if (esito != FSveglia::Esito::Pronto)
            continue;
        const int letti = record->linea->Leggi(buffer, Dimensione);
        if (letti > 0) {
            try {
                s->Ricevuti(buffer, letti);
            } catch (const std::exception& guasto) {
                FLog::Log(QStringLiteral("Eccezione nel delegato di ricezione della porta ") + s->Nome(), guasto);
            } catch (...) {
                FLog::Log(QStringLiteral("Eccezione nel delegato di ricezione della porta ") + s->Nome());
            }
            continue;
        }
        if (letti < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (!s->Attiva(*record))
            return;
        if (letti == 0) {
            s->Persa(record, QStringLiteral("la porta non da' piu' dati"));
        } else {
            const QString motivo = TestoDi(errno);
            FLog::Log(QStringLiteral("Eccezione porta seriale ") + s->Nome() + QStringLiteral(": ") + motivo);
            s->Persa(record, motivo);
        }
        return;
    }
}

FSerialPort::FSerialPort(std::optional<QStringList> cartelleBlocchi) : s_(std::make_shared<Stato>())
{
    s_->cartelleBlocchi = std::move(cartelleBlocchi);
}

FSerialPort::~FSerialPort()
{
    // When this runs inside a callback, close() leaves the thread joinable, and destroying a
    // joinable std::thread ends the program. The second call therefore detaches it.
    close();
    s_->RaccogliLettore(true);
}

bool FSerialPort::open(const QString& name, int baud, const QString& parity, int dataBits, const QString& stopBits,
                       FSerialHandshake handshake)
{
    if (s_->aperta) {
        std::lock_guard guardia(s_->lock);
        s_->ultimoErrore = QStringLiteral("la porta ") + name + QStringLiteral(" e' gia' aperta");
        FLog::Log(QStringLiteral("PORTA GIA APERTA"));
        return false;
    }
    // The thread of an earlier opening has ended or is about to: collect it first.
    s_->RaccogliLettore(true);
    const QString parita = ParitaCompleta(parity);
    const QString stop = StopCompleti(stopBits);
    {
        std::lock_guard guardia(s_->lock);
        s_->nome = name;
        s_->baud = baud;
        s_->parita = parita;
        s_->bitDati = dataBits;
        s_->stop = stop;
        s_->flusso = handshake;
        s_->ultimoErrore.clear();
        s_->riga.clear();
    }
    s_->perduta = false;
    std::shared_ptr<Ricezione> record;
    try {
        record = std::make_shared<Ricezione>(FLineaSeriale::Apri(name, baud, parita, dataBits, stop, handshake,
                                                                    s_->cartelleBlocchi),
                                             ++s_->generazione);
        record->sorveglia = Esiste(name);
        record->sostituto = NuovoSostituto();
        {
            std::lock_guard guardia(s_->lock);
            s_->corrente = record;
            s_->aperta = true;
            // The system keeps 15 bytes of a thread's name. The thread is named before open returns.
            const QByteArray nomeThread = (QStringLiteral("FSerialPort ") + name).toUtf8().left(15);
            std::promise<void> nominato;
            std::future<void> pronto = nominato.get_future();
            s_->lettore = std::thread([s = s_, record, nomeThread, &nominato] {
                FTools::NomeThread(nomeThread.constData());
                nominato.set_value();
                Stato::RxLoop(s, record);
            });
            pronto.wait();
        }
    } catch (const std::exception& guasto) {
        s_->aperta = false;
        {
            std::lock_guard guardia(s_->lock);
            s_->ultimoErrore = TestoDi(guasto);
            s_->corrente.reset();
        }
        if (record)
            record->Ritira();
        s_->RaccogliLettore(true);
        FLog::Log(QStringLiteral("Eccezione porta seriale ") + name, guasto);
        return false;
    }
    FLog::Log(QStringLiteral("APERTA PORTA SERIALE :") + name + QStringLiteral(" VEL=") + QString::number(baud)
              + QStringLiteral(" FLUSSO=") + HandshakeName(handshake));
    return true;
}

// May be called again on a closed port: corrente is empty, nothing is logged and the result is
// still true.
bool FSerialPort::close()
{
    // Cleared, and the number advanced, before the wake-up below, so the loop sees itself retired
    // and does not report the closing as a loss.
    s_->aperta = false;
    ++s_->generazione; // retires the reading loop of the current opening
    std::shared_ptr<Ricezione> record;
    {
        std::lock_guard guardia(s_->lock);
        record = std::move(s_->corrente);
        s_->corrente.reset();
    }
    if (record)
        record->Ritira();
    // From a callback the thread is this very one; it is kept for a later open, close or the
    // destructor to collect.
    s_->RaccogliLettore(false);
    if (record) {
        record.reset(); // the device closes here, or when a send still in progress lets go
        FLog::Log(QStringLiteral("CHIUSA PORTA SERIALE :") + s_->Nome());
    }
    return true;
}

bool FSerialPort::send(const char* dati, int numero)
{
    if (numero < 0 || (numero > 0 && !dati))
        return false;
    const std::shared_ptr<Ricezione> record = s_->Corrente();
    if (!record || !s_->Attiva(*record))
        return false;
    // One writer at a time: a partial write must not let another call's bytes in between.
    std::lock_guard scrittura(s_->scrittura);
    switch (record->linea->ScriviTutto(dati, numero)) {
    case FSveglia::Scrittura::Fatta:
        return true;
    case FSveglia::Scrittura::Suonata:
        return false; // closed or lost meanwhile
    case FSveglia::Scrittura::Errore:
        break;
    }
    FLog::AllLog(QStringLiteral("Scrittura fallita sulla porta ") + s_->Nome() + QStringLiteral(": ")
                 + TestoDi(errno));
    return false;
}

namespace {

QString NonAperta()
{
    return QStringLiteral("la porta non e' aperta");
}

} // namespace

int FSerialPort::Linee(QString* errore) const
{
    const std::shared_ptr<Ricezione> record = s_->Corrente();
    if (!record || !s_->Attiva(*record)) {
        if (errore)
            *errore = NonAperta();
        return -1;
    }
    const int linee = record->Modem().Linee();
    if (linee < 0 && errore)
        *errore = TestoDi(errno);
    return linee;
}

std::optional<QString> FSerialPort::ImpostaLinee(unsigned linee, bool alto)
{
    const std::shared_ptr<Ricezione> record = s_->Corrente();
    if (!record || !s_->Attiva(*record))
        return NonAperta();
    if (!record->Modem().Imposta(linee & (FComandiModem::Dtr | FComandiModem::Rts), alto))
        return TestoDi(errno);
    return std::nullopt;
}

std::optional<QString> FSerialPort::Break(bool acceso)
{
    const std::shared_ptr<Ricezione> record = s_->Corrente();
    if (!record || !s_->Attiva(*record))
        return NonAperta();
    if (!record->Modem().Break(acceso))
        return TestoDi(errno);
    return std::nullopt;
}

std::optional<QString> FSerialPort::Riconfigura(int baud, const QString& parity, int dataBits,
                                                const QString& stopBits, FSerialHandshake handshake)
{
    const std::shared_ptr<Ricezione> record = s_->Corrente();
    if (!record || !s_->Attiva(*record))
        return NonAperta();
    const QString parita = ParitaCompleta(parity);
    const QString stop = StopCompleti(stopBits);
    try {
        // Not behind the write lock: a send may wait there for a far end that does not read.
        record->linea->Riconfigura(baud, parita, dataBits, stop, handshake);
    } catch (const std::exception& guasto) {
        return TestoDi(guasto);
    }
    {
        std::lock_guard guardia(s_->lock);
        s_->baud = baud;
        s_->parita = parita;
        s_->bitDati = dataBits;
        s_->stop = stop;
        s_->flusso = handshake;
    }
    FLog::Log(QStringLiteral("RICONFIGURATA PORTA SERIALE :") + s_->Nome() + QStringLiteral(" VEL=")
              + QString::number(baud) + QStringLiteral(" FLUSSO=") + HandshakeName(handshake));
    return std::nullopt;
}

void FSerialPort::SostituisciModem(std::function<std::shared_ptr<FComandiModem>()> fabbrica)
{
    Sostituto& sostituto = ModemSostituto();
    std::lock_guard guardia(sostituto.blocco);
    sostituto.fabbrica = std::move(fabbrica);
}

bool FSerialPort::Esiste(const QString& name)
{
    // For a symbolic link the target is what counts, so a link left behind by a removed device
    // reads as gone.
    return !name.isEmpty() && QFileInfo::exists(name);
}

bool FSerialPort::Attiva(const Ricezione& record) const
{
    return s_->Attiva(record);
}

// Like the other setters, may be called while the port is open: Ricevuti takes fresh copies for
// each block.
void FSerialPort::SetRicevutiByte(RicevutiByte callback)
{
    std::lock_guard guardia(s_->lock);
    s_->ricevuti = std::move(callback);
}

void FSerialPort::SetPortaPersa(PortaPersa callback)
{
    std::lock_guard guardia(s_->lock);
    s_->persa = std::move(callback);
}

void FSerialPort::SetPerByte(PerByte callback)
{
    std::lock_guard guardia(s_->lock);
    s_->perByte = std::move(callback);
}

void FSerialPort::SetPerRiga(PerRiga callback)
{
    std::lock_guard guardia(s_->lock);
    s_->perRiga = std::move(callback);
}

void FSerialPort::SetModoCoda(bool attivo)
{
    std::lock_guard guardia(s_->lock);
    s_->modoCoda = attivo;
}

// Takes the oldest line without waiting. nullopt means the queue is empty, while an empty string
// is a line that held only a carriage return.
std::optional<QString> FSerialPort::PrendiRiga()
{
    std::lock_guard guardia(s_->codaLock);
    if (s_->coda.empty())
        return std::nullopt;
    QString riga = s_->coda.front();
    s_->coda.pop_front();
    return riga;
}

QString FSerialPort::PortName() const
{
    return s_->Nome();
}

// Gives the completed name, not the text passed in: after opening with "N" it returns "None".
QString FSerialPort::Parity() const
{
    std::lock_guard guardia(s_->lock);
    return s_->parita;
}

QString FSerialPort::StopBits() const
{
    std::lock_guard guardia(s_->lock);
    return s_->stop;
}

int FSerialPort::Baud() const
{
    std::lock_guard guardia(s_->lock);
    return s_->baud;
}

int FSerialPort::DataBits() const
{
    std::lock_guard guardia(s_->lock);
    return s_->bitDati;
}

FSerialHandshake FSerialPort::Handshake() const
{
    std::lock_guard guardia(s_->lock);
    return s_->flusso;
}

QString FSerialPort::LastError() const
{
    std::lock_guard guardia(s_->lock);
    return s_->ultimoErrore;
}

bool FSerialPort::IsOpen() const
{
    return s_->aperta.load();
}

bool FSerialPort::Lost() const
{
    return s_->perduta.load();
}

QString FSerialPort::HandshakeName(FSerialHandshake handshake)
{
    switch (handshake) {
    case FSerialHandshake::None:
        return QStringLiteral("None");
    case FSerialHandshake::XOnXOff:
        return QStringLiteral("XOnXOff");
    case FSerialHandshake::RequestToSend:
        return QStringLiteral("RequestToSend");
    case FSerialHandshake::RequestToSendXOnXOff:
        return QStringLiteral("RequestToSendXOnXOff");
    }
    // Reached only by a value outside the enumeration.
    return QStringLiteral("None");
}

} // namespace FONDA
