#pragma once

#include <QString>
#include <QStringList>

namespace Nivara {

// The ssh options a connection written by the assistant may carry without asking the user: only those that
// change neither a local file, nor what runs on this computer, nor what is forwarded. Read piece by piece
// as the ssh transport passes them (split at spaces and tabs) and as ssh's own option parser reads them.
class OpzioniPermesse {
public:
    OpzioniPermesse() = delete;

    // The pieces outside the list, in order, each as written (an -o with its value when the value is a
    // piece of its own); empty when every option is allowed.
    static QStringList Fuori(const QString& opzioni);
};

} // namespace Nivara
