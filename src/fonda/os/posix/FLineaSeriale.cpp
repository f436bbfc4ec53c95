#include "fonda/os/FLineaSeriale.h"
#include "fonda/os/FErroriSistema.h"

#include "fonda/os/FBloccoUucp.h"
#include "fonda/os/posix/FSerialLinea.h"
#include "fonda/os/posix/FSerialVelocita.h"

#include <QFile>

#include <stdexcept>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace FONDA {

namespace {

#if defined(CMSPAR)
constexpr tcflag_t ParitaFissa = CMSPAR;
#else
constexpr tcflag_t ParitaFissa = 0; // no mark or space parity here (macOS): refused below
#endif

// A failure of the device: what() is the text shown to the user.
class Guasto : public std::runtime_error {
public:
    explicit Guasto(const QString& testo) : std::runtime_error(testo.toStdString()) {}
};

QString TestoDi(int numero)
{
    return FErroriSistema::Testo(numero);
}

bool Uguale(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// The termios constant of a speed in the standard list, or B0 when it has none.
speed_t Costante(int baud)
{
    struct Voce {
        int baud;
        speed_t costante;
    };
    static const Voce voci[] = {
        {50, B50},         {75, B75},         {110, B110},         {134, B134},         {150, B150},
        {200, B200},       {300, B300},       {600, B600},         {1200, B1200},       {1800, B1800},
        {2400, B2400},     {4800, B4800},     {9600, B9600},       {19200, B19200},     {38400, B38400},
        {57600, B57600},   {115200, B115200}, {230400, B230400},
#ifdef B460800
        {460800, B460800}, {500000, B500000}, {576000, B576000},   {921600, B921600},   {1000000, B1000000},
        {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
        {3500000, B3500000}, {4000000, B4000000},
#endif
    };
    for (const Voce& voce : voci) {
        if (voce.baud == baud)
            return voce.costante;
    }
    return B0;
}

// Why name cannot be opened, errno given: the lack of rights names the group the device belongs to.
QString Rifiuto(const QString& nome, int errore)
{
    if (errore == EBUSY)
        throw FPortaOccupata(nome, 0); // held exclusively by another opening
    if (errore == EACCES || errore == EPERM) {
        struct stat info {};
        if (::stat(QFile::encodeName(nome).constData(), &info) == 0) {
            const group* gruppo = ::getgrgid(info.st_gid);
            const QString nomeGruppo =
                gruppo ? QString::fromLocal8Bit(gruppo->gr_name) : QString::number(info.st_gid);
            return QStringLiteral("non hai i permessi su ") + nome
                   + QStringLiteral(": aggiungi il tuo utente al gruppo \u00AB") + nomeGruppo
                   + QStringLiteral("\u00BB");
        }
    }
    return nome + QStringLiteral(": ") + TestoDi(errore);
}

// The speed and frame given (checked by the caller) on the open device; throws with the reason.
void ImpostaDispositivo(int fd, const QString& nome, int baud, const QString& parita, int bitDati,
                        const QString& stop, FSerialHandshake flusso)
{
    termios impostazioni{};
    if (::tcgetattr(fd, &impostazioni) != 0)
        throw Guasto(nome + QStringLiteral(": ") + TestoDi(errno));
    FSerialImpostaLinea(impostazioni, parita, bitDati, stop, flusso);
    const speed_t costante = Costante(baud);
    if (costante != B0) {
        ::cfsetispeed(&impostazioni, costante);
        ::cfsetospeed(&impostazioni, costante);
    }
    if (::tcsetattr(fd, TCSANOW, &impostazioni) != 0)
        throw Guasto(nome + QStringLiteral(": ") + TestoDi(errno));
    if (costante == B0) {
        if (const int errore = FSerialVelocitaLibera(fd, baud))
            throw Guasto(nome + QStringLiteral(": velocita' ") + QString::number(baud) + QStringLiteral(": ")
                         + TestoDi(errore));
    }
}

// Opens name in raw mode with the line settings given (checked by the caller); throws with the reason.
int ApriDispositivo(const QString& nome, int baud, const QString& parita, int bitDati, const QString& stop,
                    FSerialHandshake flusso)
{
    const int fd = ::open(QFile::encodeName(nome).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw Guasto(Rifiuto(nome, errno));
    try {
        // No second opening while this one lasts (the system lets root through all the same).
        if (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY)
            throw Guasto(nome + QStringLiteral(": ") + TestoDi(errno));
        ImpostaDispositivo(fd, nome, baud, parita, bitDati, stop, flusso);
    } catch (...) {
        ::close(fd);
        throw;
    }
    return fd;
}

// The modem lines and BREAK of one descriptor, through the terminal's own requests.
class ModemDelDispositivo : public FComandiModem {
public:
    explicit ModemDelDispositivo(int fd) : fd_(fd) {}

    int Linee() override
    {
        int stato = 0;
        if (::ioctl(fd_, TIOCMGET, &stato) != 0)
            return -1;
        struct Voce {
            int sistema;
            unsigned linea;
        };
        static const Voce voci[] = {{TIOCM_DTR, Dtr}, {TIOCM_RTS, Rts}, {TIOCM_CTS, Cts},
                                    {TIOCM_DSR, Dsr}, {TIOCM_CAR, Dcd}, {TIOCM_RNG, Ri}};
        unsigned linee = 0;
        for (const Voce& voce : voci)
            if (stato & voce.sistema)
                linee |= voce.linea;
        return static_cast<int>(linee);
    }

    bool Imposta(unsigned linee, bool alto) override
    {
        const int bit = ((linee & Dtr) ? TIOCM_DTR : 0) | ((linee & Rts) ? TIOCM_RTS : 0);
        return ::ioctl(fd_, alto ? TIOCMBIS : TIOCMBIC, &bit) == 0;
    }

    bool Break(bool acceso) override { return ::ioctl(fd_, acceso ? TIOCSBRK : TIOCCBRK) == 0; }

private:
    const int fd_;
};

} // namespace

FPortaOccupata::FPortaOccupata(const QString& nome, std::int64_t occupante)
    : std::runtime_error((InUso(nome) + (occupante > 0 ? QStringLiteral(" dal processo ") + QString::number(occupante)
                                                       : QString()))
                             .toStdString()),
      occupante_(occupante)
{
}

QString FPortaOccupata::InUso(const QString& nome)
{
    return QStringLiteral("la porta \u00AB") + nome + QStringLiteral("\u00BB e' gia' in uso");
}

void FSerialImpostaLinea(termios& impostazioni, const QString& parita, int bitDati, const QString& stop,
                         FSerialHandshake flusso)
{
    if (bitDati < 5 || bitDati > 8)
        throw std::invalid_argument(("bit di dati non validi: " + QString::number(bitDati)).toStdString());
    tcflag_t bitParita = 0;
    if (Uguale(parita, "None"))
        bitParita = 0;
    else if (Uguale(parita, "Even"))
        bitParita = PARENB;
    else if (Uguale(parita, "Odd"))
        bitParita = PARENB | PARODD;
    else if (Uguale(parita, "Mark") && ParitaFissa != 0)
        bitParita = PARENB | PARODD | ParitaFissa;
    else if (Uguale(parita, "Space") && ParitaFissa != 0)
        bitParita = PARENB | ParitaFissa;
    else
        throw std::invalid_argument(("parita' non valida: " + parita).toStdString());
    bool dueStop = false;
    if (Uguale(stop, "Two")) {
        dueStop = true;
    } else if (Uguale(stop, "OnePointFive")) {
        // The line sends one and a half stop bits for CSTOPB with 5 data bits, and has no other way to.
        if (bitDati != 5)
            throw std::invalid_argument("stop non validi: 1.5 solo con 5 bit di dati");
        dueStop = true;
    } else if (!Uguale(stop, "One")) {
        throw std::invalid_argument(("stop non validi: " + stop).toStdString());
    }

    ::cfmakeraw(&impostazioni);
    static const tcflag_t dimensioni[] = {CS5, CS6, CS7, CS8};
    impostazioni.c_cflag &= ~(CSIZE | PARENB | PARODD | ParitaFissa | CSTOPB | CRTSCTS);
    impostazioni.c_cflag |= CLOCAL | CREAD | bitParita | (dueStop ? CSTOPB : 0) | dimensioni[bitDati - 5];
    impostazioni.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (flusso == FSerialHandshake::XOnXOff || flusso == FSerialHandshake::RequestToSendXOnXOff)
        impostazioni.c_iflag |= IXON | IXOFF;
    if (flusso == FSerialHandshake::RequestToSend || flusso == FSerialHandshake::RequestToSendXOnXOff)
        impostazioni.c_cflag |= CRTSCTS;
    impostazioni.c_cc[VMIN] = 1;
    impostazioni.c_cc[VTIME] = 0;
}

std::shared_ptr<FLineaSeriale> FLineaSeriale::Apri(const QString& nome, int baud, const QString& parita,
                                                  int bitDati, const QString& stop, FSerialHandshake flusso,
                                                  const std::optional<QStringList>& cartelleBlocchi)
{
    if (baud <= 0)
        throw Guasto(QStringLiteral("velocita' non valida: ") + QString::number(baud));
    termios prova{};
    FSerialImpostaLinea(prova, parita, bitDati, stop, flusso); // bad values go before the lock is taken
    std::shared_ptr<FLineaSeriale> linea(new FLineaSeriale());
    FBloccoUucp::Esito blocco =
        FBloccoUucp::Prendi(nome, cartelleBlocchi ? *cartelleBlocchi : FBloccoUucp::CartelleDiSerie());
    if (blocco.occupante > 0)
        throw FPortaOccupata(nome, blocco.occupante);
    linea->blocco_ = std::move(blocco.blocco);
    linea->fd_ = ApriDispositivo(nome, baud, parita, bitDati, stop, flusso);
    linea->modem_ = std::make_unique<ModemDelDispositivo>(linea->fd_);
    linea->nome_ = nome;
    if (!linea->sveglia_.Apri())
        throw Guasto(QStringLiteral("pipe: ") + TestoDi(errno));
    return linea;
}

FLineaSeriale::~FLineaSeriale()
{
    if (fd_ >= 0) {
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }
}

FSveglia::Esito FLineaSeriale::Attendi(int millisecondi) const
{
    return sveglia_.Attendi(fd_, POLLIN, millisecondi);
}

int FLineaSeriale::Leggi(char* dati, int numero) const
{
    return static_cast<int>(::read(fd_, dati, static_cast<size_t>(numero)));
}

FSveglia::Scrittura FLineaSeriale::ScriviTutto(const char* dati, int numero) const
{
    return sveglia_.ScriviTutto(fd_, dati, numero);
}

void FLineaSeriale::Sveglia()
{
    sveglia_.Suona();
}

void FLineaSeriale::Riconfigura(int baud, const QString& parita, int bitDati, const QString& stop,
                                FSerialHandshake flusso)
{
    if (baud <= 0)
        throw Guasto(QStringLiteral("velocita' non valida: ") + QString::number(baud));
    termios prova{};
    FSerialImpostaLinea(prova, parita, bitDati, stop, flusso); // refused before the device is touched
    termios prima{};
    const bool salvate = ::tcgetattr(fd_, &prima) == 0;
    const int velocitaPrima = FSerialVelocitaAttuale(fd_);
    try {
        ImpostaDispositivo(fd_, nome_, baud, parita, bitDati, stop, flusso);
    } catch (...) {
        // What the device took of the new settings goes back.
        if (salvate) {
            ::tcsetattr(fd_, TCSANOW, &prima);
            if (velocitaPrima > 0 && Costante(velocitaPrima) == B0)
                FSerialVelocitaLibera(fd_, velocitaPrima);
        }
        throw;
    }
}

} // namespace FONDA
