#pragma once

#include "shell/session/IVoceSessione.h"

namespace Nivara {

// What the terminal sessions see of the voice while a voice client exists: each call goes to Voce. The
// main window installs one (SessioneTerminale::ImpostaVoce) when a client appears and removes it when the
// client goes.
class VoceSessione : public IVoceSessione {
public:
    bool LeggiRighe() const override;
    bool Avvisi() const override;
    void Parla(const QString& testo, bool subito) override;
    using IVoceSessione::Parla;
    void Zitto() override;
    bool InizioDettatura() override;
    // The recognised text comes on a background thread; it is made typeable (Voce::Dettato) and handed
    // back on the UI thread.
    FONDA::FPromessa<std::optional<QString>> FineDettatura() override;
    bool InvioDettatura() const override;
};

} // namespace Nivara
