#pragma once

#include <QString>

#include <stdexcept>

namespace FONDA {

// A settings file that exists but could not be read (permissions, I/O error, a
// folder in its place). Such a file is never overwritten by the store.
class FSettingsReadError : public std::runtime_error {
public:
    explicit FSettingsReadError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

} // namespace FONDA
