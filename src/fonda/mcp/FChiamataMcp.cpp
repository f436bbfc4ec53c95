#include "fonda/mcp/FChiamataMcp.h"

#include "fonda/mcp/FServerMcp.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace FONDA {

namespace {

// The client whose calls this thread serves.
std::uint64_t& ClienteDelFilo()
{
    thread_local std::uint64_t cliente = 0;
    return cliente;
}

bool IsContainer(const FJsonTool::Jnode& node)
{
    return node.child || node.array;
}

// Half to even, clamped to the 32-bit range.
qint32 RoundToInt(double value)
{
    constexpr double low = std::numeric_limits<qint32>::min();
    constexpr double high = std::numeric_limits<qint32>::max();
    if (value <= low)
        return std::numeric_limits<qint32>::min();
    if (value >= high)
        return std::numeric_limits<qint32>::max();
    // The fraction is measured from the floor, so negative values need no case of their own: 2.5
    // stays at 2, 3.5 goes to 4, and -2.5 has floor -3, which is odd, and goes to -2.
    const double floor = std::floor(value);
    const double fraction = value - floor;
    double rounded = floor;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(floor, 2.0) != 0.0))
        rounded = floor + 1.0;
    return static_cast<qint32>(std::min(rounded, high));
}

// Decimal integer with optional surrounding white space and sign; false on anything else or an overflow.
bool ParseInteger(const QString& text, qint32& result)
{
    const QString trimmed = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < trimmed.size() && (trimmed[i] == u'+' || trimmed[i] == u'-')) {
        negative = trimmed[i] == u'-';
        ++i;
    }
    if (i == trimmed.size())
        return false;
    qint64 value = 0;
    for (; i < trimmed.size(); ++i) {
        const char16_t c = trimmed[i].unicode();
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
        // One more than the largest positive value is let through, so that "-2147483648" can still
        // be negated below; the range check after the sign then rejects a positive 2147483648.
        // Stopping here also keeps the 64-bit sum from overflowing on long digit strings.
        if (value > qint64(std::numeric_limits<qint32>::max()) + 1)
            return false;
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return false;
    result = static_cast<qint32>(value);
    return true;
}

} // namespace

FChiamataMcp::FChiamataMcp(QString nome, FJsonTool::JnodePtr argomenti, FServerMcp* server,
                           std::optional<QString> tokenProgresso, std::stop_token fermata)
    : nome_(std::move(nome)), argomenti_(std::move(argomenti)), server_(server),
      tokenProgresso_(std::move(tokenProgresso)), fermata_(std::move(fermata)), cliente_(ClienteDelFilo())
{
}

namespace {
thread_local std::stop_token fermataCorrente;
}

std::stop_token FChiamataMcp::FermataCorrente()
{
    return fermataCorrente;
}

FChiamataMcp::Corrente::Corrente(std::stop_token fermata) : prima_(std::exchange(fermataCorrente, std::move(fermata))) {}

FChiamataMcp::Corrente::~Corrente()
{
    fermataCorrente = std::move(prima_);
}

void FChiamataMcp::ServiCliente(std::uint64_t cliente)
{
    ClienteDelFilo() = cliente;
}

std::uint64_t FChiamataMcp::NuovoCliente()
{
    static std::atomic<std::uint64_t> ultimo{0};
    return ++ultimo;
}

FJsonTool::JnodePtr FChiamataMcp::Nodo(const QString& name) const
{
    FJsonTool::JnodePtr node = FServerMcp::Figlio(argomenti_, name);
    if (node && node->isNull)
        return nullptr;
    return node;
}

QString FChiamataMcp::Richiesto(const QString& name) const
{
    const FJsonTool::JnodePtr node = Nodo(name);
    const QString text = node && !IsContainer(*node) ? node->getValueString() : QString();
    if (text.isEmpty())
        throw std::invalid_argument((QStringLiteral("missing argument «") + name + QStringLiteral("»")).toStdString());
    return text;
}

// An empty string counts as given and is returned as it is, unlike in Richiesto.
QString FChiamataMcp::Testo(const QString& name, const QString& standard) const
{
    const FJsonTool::JnodePtr node = Nodo(name);
    if (!node || IsContainer(*node))
        return standard;
    return node->getValueString();
}

// The JSON number 12.5 is rounded to 12, but the string "12.5" is no decimal integer and gives the
// default.
qint32 FChiamataMcp::Intero(const QString& name, qint32 standard) const
{
    const FJsonTool::JnodePtr node = Nodo(name);
    if (!node)
        return standard;
    if (node->type == 2)
        return std::isnan(node->number) ? standard : RoundToInt(node->number);
    qint32 value = 0;
    return ParseInteger(node->getValueString(), value) ? value : standard;
}

bool FChiamataMcp::Booleano(const QString& name, bool standard) const
{
    const FJsonTool::JnodePtr node = Nodo(name);
    if (!node)
        return standard;
    if (node->type == 3)
        return node->boolValue;
    const QString text = node->getValueString().trimmed().toLower();
    if (text == u"true" || text == u"si" || text == u"yes" || text == u"1")
        return true;
    if (text == u"false" || text == u"no" || text == u"0")
        return false;
    return standard;
}

} // namespace FONDA
