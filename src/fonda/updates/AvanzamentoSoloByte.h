#pragma once

#include <QtGlobal>

#include <functional>
#include <optional>
#include <utility>

namespace FONDA {

// Adapts a progress report that wants the bytes received only to the download's (received, total) report.
class AvanzamentoSoloByte {
public:
    explicit AvanzamentoSoloByte(std::function<void(qint64)> avanti) : avanti_(std::move(avanti)) {}

    void Avanza(qint64 ricevuti, std::optional<qint64> /*totale*/) const
    {
        if (avanti_)
            avanti_(ricevuti);
    }

private:
    std::function<void(qint64)> avanti_;
};

} // namespace FONDA
