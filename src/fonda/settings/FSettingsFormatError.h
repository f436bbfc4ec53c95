#pragma once

#include <QString>

#include <stdexcept>

namespace FONDA {

// A settings text that does not follow its format; the message says where and why.
class FSettingsFormatError : public std::runtime_error {
public:
    explicit FSettingsFormatError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

} // namespace FONDA
