#include "fonda/os/FIdentita.h"

#include <QByteArray>

#include <type_traits>

#include <pwd.h>
#include <unistd.h>

namespace FONDA {

static_assert(std::is_unsigned_v<uid_t> && sizeof(uid_t) == sizeof(FIdUtente));

FIdUtente FIdentita::IdUtente()
{
    return ::geteuid();
}

namespace {

// One field of the effective user's entry in the password database, empty when there is none.
// getpwuid_r: the bridge and the window's threads may ask at the same time.
QString Voce(char* passwd::*campo)
{
    long dimensione = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (dimensione <= 0)
        dimensione = 16384;
    QByteArray spazio(static_cast<qsizetype>(dimensione), '\0');
    struct passwd voce {};
    struct passwd* trovata = nullptr;
    if (::getpwuid_r(::geteuid(), &voce, spazio.data(), static_cast<size_t>(spazio.size()), &trovata) == 0 && trovata
        && trovata->*campo)
        return QString::fromLocal8Bit(trovata->*campo);
    return {};
}

} // namespace

QString FIdentita::NomeUtente()
{
    const uid_t uid = ::geteuid();
    QString nome = Voce(&passwd::pw_name);
    if (nome.isEmpty())
        nome = QString::number(uid);
    return nome;
}

QString FIdentita::ShellDiAccesso()
{
    return Voce(&passwd::pw_shell);
}

std::int64_t FIdentita::IdProcesso()
{
    return ::getpid();
}

} // namespace FONDA
