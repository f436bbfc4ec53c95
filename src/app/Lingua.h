#pragma once

class QCoreApplication;

namespace Nivara {

// The program speaks Italian: the UI kit's texts (FLang) and Qt's own (standard buttons, the file picker,
// the text boxes' menus) from the system's Qt translations.
class Lingua {
public:
    Lingua() = delete;

    // Sets both for the application. True when Qt's translation was found; without it Qt's own texts stay
    // English and a warning is logged.
    static bool Italiano(QCoreApplication& app);
};

} // namespace Nivara
