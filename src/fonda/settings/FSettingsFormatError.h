#pragma once

#include <QString>

#include <stdexcept>

namespace FONDA {

// A settings text that does not follow its format; the message says where and why.
class FSettingsFormatError : public std::runtime_error {
public:
    explicit FSettingsFormatError(const QString& message) : std::runtime_error(message.toStdString()) {}

    // What a message may quote of the damaged text: its first MaxQuoted characters, control and unprintable
    // characters (binary bytes decode to those) written as \xNN or \u{N}, and the length when cut. A damaged
    // file may hold a line of any size; the log and the user get only this much of it.
    static constexpr int MaxQuoted = 200;
    static QString Quote(const QString& text);
};

} // namespace FONDA
